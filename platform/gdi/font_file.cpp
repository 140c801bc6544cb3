// Finds the System font's file through fontconfig.
#include "gdi/font.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <string>

namespace w16::gdi {

// Asks fontconfig for DejaVu Sans Bold and accepts only that face: a
// substitute would change every text's width.
std::string FindSystemFontFile() {
    if (!FcInit())
        MissingSystemFont("fontconfig cannot be initialised");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must run before the match: the first applies the configuration's rules,
    // the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    if (match != nullptr) {
        FcChar8* family = nullptr;
        FcChar8* path = nullptr;
        int weight = 0, slant = 0, width = 0;
        // FcFontMatch returns the closest font it has, not necessarily the one asked for, so
        // family, weight and slant are read back and must agree. A missing width is accepted, but
        // a width other than normal, such as a condensed face, is refused. The path is read last,
        // after every other check has passed.
        bool right = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                     std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0 &&
                     FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                     weight == FC_WEIGHT_BOLD &&
                     FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch &&
                     slant == FC_SLANT_ROMAN &&
                     (FcPatternGetInteger(match, FC_WIDTH, 0, &width) != FcResultMatch ||
                      width == FC_WIDTH_NORMAL) &&
                     FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
        // The path points into the match, so it is copied before the match is destroyed.
        if (right)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcFini(); // fontconfig is asked once; its tables are not needed any more
    // Empty both when nothing matched and when the match was refused. MissingSystemFont does not
    // return, so callers never get an empty path.
    if (file.empty())
        MissingSystemFont("fontconfig knows no DejaVu Sans Bold");
    return file;
}

} // namespace w16::gdi
