// Writing a read script as a C++ source of constant tables (w16/resources.h)
// and the Registration that hands them to the platform at start-up.
#pragma once

#include "rc/script.h"

#include <string>

namespace w16::rc {

// The C++ source for script; source names the script in the header comment.
// With setName empty, the resources are registered for lookup by name (a
// program's). Otherwise no registration is made: the set is defined as
// `const w16::res::ResourceSet setName` for the platform's own code, which
// keeps its dialogs apart from the program's.
std::string EmitSource(const Script& script, const std::string& source,
                       const std::string& setName = "");

} // namespace w16::rc
