// cp1250.h — the Central European code page 1250, at compile time and at run time.
//
// The sources are UTF-8; the program's texts must reach run time as CP1250
// bytes, as they were stored in the original program. CP1250("Előző") turns
// a UTF-8 literal into a static NUL-terminated CP1250 string during
// compilation; a character the code page cannot hold stops the build.
// The same table decodes CP1250 for display, file names and the trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace w16::cp1250 {

// Unicode code point of each byte 0x80..0xFF; 0 where the code page has none.
inline constexpr char16_t kHighHalf[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, //
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, //
};

// The code point of one CP1250 byte (0 for the five unassigned bytes).
constexpr char32_t ToUnicode(unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(kHighHalf[byte - 0x80]);
}

// The CP1250 byte of a code point, or -1 when the code page cannot hold it.
constexpr int FromUnicode(char32_t cp) {
    if (cp < 0x80)
        return int(cp);
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] != 0 && char32_t(kHighHalf[i]) == cp)
            return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns -1 on a malformed one.
constexpr long DecodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    int extra = b0 < 0x80           ? 0
                : (b0 >> 5) == 0x6  ? 1
                : (b0 >> 4) == 0xE  ? 2
                : (b0 >> 3) == 0x1E ? 3
                                    : -1;
    if (extra < 0 || i + extra >= s.size())
        return -1;
    long cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// A CP1250 string built at compile time from a UTF-8 literal.
template <std::size_t N> struct Literal {
    char bytes[N] = {};
    std::size_t length = 0;

    consteval Literal(const char (&utf8)[N]) {
        std::string_view s(utf8, N - 1);
        std::size_t i = 0;
        while (i < s.size()) {
            long cp = DecodeUtf8(s, i);
            if (cp < 0)
                throw "malformed UTF-8 in a program text";
            int b = FromUnicode(char32_t(cp));
            if (b < 0)
                throw "a program text holds a character that CP1250 cannot hold";
            bytes[length++] = static_cast<char>(b);
        }
        bytes[length] = '\0';
    }
};

template <Literal L> inline constexpr Literal<sizeof(L.bytes)> kStored = L;

// CP1250 bytes to UTF-8 (unassigned bytes become U+FFFD).
std::string ToUtf8(std::string_view cp1250);

// UTF-8 to CP1250; false when a character cannot be held (out is then unusable).
bool FromUtf8(std::string_view utf8, std::string& out);

} // namespace w16::cp1250

// CP1250("Kilépés") — a const char* to the text's CP1250 bytes.
#define CP1250(utf8) (::w16::cp1250::kStored<::w16::cp1250::Literal(utf8)>.bytes)
