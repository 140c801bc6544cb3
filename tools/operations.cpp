// zelkorin's table of operations.
#include "tools/operations.h"

bool ApplyOperationArgument(HWND, const char* argument, ImageRecord&, std::string& error) {
    error = std::string("unknown operation: ") + argument;
    return false;
}

const char* OperationUsage() { return ""; }
