// w16fontfile: prints the System font's file as the platform finds it, for
// the build for a web page, which puts that file into the module's files.
#include "gdi/font.h"

#include <cstdio>

int main() {
    std::puts(w16::gdi::FindSystemFontFile().c_str());
    return 0;
}
