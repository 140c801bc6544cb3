// Run-time conversions between CP1250 and UTF-8.
#include "w16/cp1250.h"

namespace w16::cp1250 {
namespace {

// Has no four-byte form, so cp must stay at or below U+FFFF, as CP1250's characters do. U+0160
// takes the middle branch and becomes C5 A0.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        char32_t cp = ToUnicode(static_cast<unsigned char>(c));
        // A zero from ToUnicode for any byte but NUL itself marks a byte without a character,
        // which becomes U+FFFD.
        AppendUtf8(out, cp == 0 && c != '\0' ? char32_t(0xFFFD) : cp);
    }
    return out;
}

// On false, out keeps the characters converted before the failure. It is cleared first, so utf8
// must not view it.
bool FromUtf8(std::string_view utf8, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        long cp = DecodeUtf8(utf8, i);
        if (cp < 0)
            return false;
        int b = FromUnicode(char32_t(cp));
        if (b < 0)
            return false;
        out += char(b);
    }
    return true;
}

} // namespace w16::cp1250
