// Writing a read script as a C++ source of constant tables (w16/resources.h)
// and the Registration that hands them to the platform at start-up.
#pragma once

#include "rc/script.h"

#include <string>

namespace w16::rc {

// The C++ source for script; source names the script in the header comment.
std::string EmitSource(const Script& script, const std::string& source);

} // namespace w16::rc
