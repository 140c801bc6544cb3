// Finds the System font's file in a build for a web page: the build puts
// the file that font_file.cpp finds on the building machine into the
// module's own files, at W16_WEB_FONT_FILE.
#include "gdi/font.h"

#include <string>

namespace w16::gdi {

std::string FindSystemFontFile() {
    return W16_WEB_FONT_FILE;
}

} // namespace w16::gdi
