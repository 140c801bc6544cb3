// Device-independent bitmaps made into device bitmaps, and BitBlt.
//
// CreateDIBitmap reads an uncompressed 8-bit (with its colour table) or
// 24-bit bitmap, rows bottom-up, and converts it to the device format of
// the DC it is given, matching colours through that DC's palette. The
// pixel rows are read through far pointers as the program hands them over:
// a block over 64 KB continues in the selector 8 further on at every 64 KB
// step, and every piece is checked against its limit, so rows that the
// block does not hold end the program with a far-pointer fault instead of
// reading beyond it.
#include "gdi/dc.h"
#include "gdi/display.h"
#include "internal/faults.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace w16::gdi {
namespace {

constexpr DWORD kSelectorStep = 8; // from one 64 KB piece of a block to the next

DWORD ReadDword(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
WORD ReadWord(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

// Copies `count` bytes that start `offset` bytes after `base` in a block
// that may span several 64 KB pieces.
void ReadHuge(FARPTR base, DWORD offset, BYTE* out, DWORD count) {
    DWORD linear = DWORD(base.off) + offset;
    while (count > 0) {
        FARPTR p{WORD(linear & 0xFFFF), DWORD(base.sel + (linear >> 16) * kSelectorStep)};
        DWORD chunk = std::min<DWORD>(count, 0x10000 - p.off);
        std::memcpy(out, FarBytes(p, chunk, FarAccess::Read), chunk);
        out += chunk;
        linear += chunk;
        count -= chunk;
    }
}

FARPTR Advance(FARPTR p, DWORD bytes) {
    DWORD linear = DWORD(p.off) + bytes;
    return FARPTR{WORD(linear & 0xFFFF), DWORD(p.sel + (linear >> 16) * kSelectorStep)};
}

struct DibHeader {
    DWORD size;
    LONG width;
    LONG height;
    WORD planes;
    WORD bitCount;
    DWORD compression;
    DWORD coloursUsed;
};

DibHeader ReadHeader(FARPTR p) {
    const BYTE* b = FarBytes(p, 40, FarAccess::Read);
    return DibHeader{ReadDword(b),     LONG(ReadDword(b + 4)), LONG(ReadDword(b + 8)),
                     ReadWord(b + 12), ReadWord(b + 14),       ReadDword(b + 16),
                     ReadDword(b + 32)};
}

bool Supported(const DibHeader& h) {
    return h.size >= 40 && h.width >= 1 && h.width <= 32767 && h.height >= 1 && h.height <= 32767 &&
           h.planes == 1 && (h.bitCount == 8 || h.bitCount == 24) && h.compression == BI_RGB;
}

// The device value of every entry of an 8-bit bitmap's colour table; entries
// beyond the table's end come out black.
std::vector<uint32_t> TableValues(const DeviceContext& dc, FARPTR info) {
    DibHeader h = ReadHeader(info);
    DWORD count = h.coloursUsed == 0 || h.coloursUsed > 256 ? 256 : h.coloursUsed;
    const BYTE* table = FarBytes(Advance(info, h.size), count * 4, FarAccess::Read);
    std::vector<uint32_t> values(256, dc.Encode(RGB(0, 0, 0)));
    for (DWORD i = 0; i < count; ++i)
        values[i] = dc.Encode(RGB(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
    return values;
}

// Three-byte pixels (blue, green, red) as 0x00RRGGBB values: count pixels
// from p, whose last pixel may be followed by one byte more that is read and
// not used.
void WidenPixels(const BYTE* p, uint32_t* line, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x, p += 3) {
        uint32_t bgrx;
        static_assert(std::endian::native == std::endian::little);
        std::memcpy(&bgrx, p, 4); // blue, green, red, next: 0x??RRGGBB
        line[x] = bgrx & 0xFFFFFF;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, four pixels at a time by a byte shuffle, on processors that have
// one; the last pixels go as above, so nothing is read past that one byte.
__attribute__((target("ssse3"))) void WidenPixelsShuffled(const BYTE* p, uint32_t* line,
                                                          std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    std::size_t x = 0;
    // A load of 16 bytes from pixel x stays within the row and its spare
    // byte while x + 5 pixels remain.
    for (; x + 5 <= count; x += 4, p += 12)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(line + x),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread));
    WidenPixels(p, line + x, count - x);
}

// Asked once, at the first conversion, when the processor's features are
// surely known.
bool Shuffles() {
    static const bool shuffles = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return shuffles;
}
#endif

void Convert(const DeviceContext& dc, const DibHeader& h, FARPTR bits, FARPTR info, Surface& out) {
    const DWORD rowBytes = ((DWORD(h.width) * h.bitCount + 31) / 32) * 4;
    // One byte to spare: a 24-bit pixel is read as the four bytes from its
    // blue one on, the last pixel's fourth byte lying past the row.
    std::vector<BYTE> row(rowBytes + 1);
    std::vector<uint32_t> table;
    if (h.bitCount == 8)
        table = TableValues(dc, info);
    // Direct-colour displays pack a colour with a few shifts; the others match
    // it against a palette, so each colour is matched once.
    const PixelFormat format = dc.surface->format;
    const bool direct = format == PixelFormat::Rgb555 || format == PixelFormat::Rgb565 ||
                        format == PixelFormat::Rgb24 || format == PixelFormat::Rgb32;
    const bool packed = format == PixelFormat::Rgb24 || format == PixelFormat::Rgb32;
    std::unordered_map<COLORREF, uint32_t> matched; // 24-bit colours already matched
    for (LONG r = 0; r < h.height; ++r) {
        ReadHuge(bits, DWORD(r) * rowBytes, row.data(), rowBytes);
        uint32_t* line = &out.At(0, int(h.height - 1 - r)); // rows are stored bottom-up
        const BYTE* p = row.data();
        if (h.bitCount == 8) {
            for (LONG x = 0; x < h.width; ++x)
                line[x] = table[p[x]];
        } else if (packed) {
#if defined(__x86_64__) && defined(__GNUC__)
            if (Shuffles()) {
                WidenPixelsShuffled(p, line, std::size_t(h.width));
                continue;
            }
#endif
            WidenPixels(p, line, std::size_t(h.width));
        } else if (direct) {
            for (LONG x = 0; x < h.width; ++x, p += 3)
                line[x] = EncodeColour(format, RGB(p[2], p[1], p[0]));
        } else {
            for (LONG x = 0; x < h.width; ++x, p += 3) {
                COLORREF c = RGB(p[2], p[1], p[0]);
                auto it = matched.find(c);
                if (it == matched.end())
                    it = matched.emplace(c, dc.Encode(c)).first;
                line[x] = it->second;
            }
        }
    }
}

} // namespace
} // namespace w16::gdi

using w16::gdi::DeviceContext;
using w16::gdi::FindDC;

HBITMAP CreateDIBitmap(HDC dc, FARPTR header, DWORD init, FARPTR bits, FARPTR info, UINT usage) {
    if (w16::ShouldFail(w16::FailCall::CreateDIBitmap))
        return 0;
    DeviceContext* d = FindDC(dc);
    if (d == nullptr || IsNullFar(header))
        return 0;
    w16::gdi::DibHeader h = w16::gdi::ReadHeader(header);
    if (!w16::gdi::Supported(h))
        return 0;
    bool initialise = (init & CBM_INIT) != 0;
    if (initialise) {
        if (IsNullFar(bits) || IsNullFar(info) || usage != DIB_RGB_COLORS)
            return 0;
        // The layout of the rows comes from the header that describes them.
        w16::gdi::DibHeader described = w16::gdi::ReadHeader(info);
        if (!w16::gdi::Supported(described) || described.width != h.width ||
            described.height != h.height || described.bitCount != h.bitCount)
            return 0;
    }
    // Initial rows give every pixel a value; without them the bitmap is
    // black.
    auto bitmap = initialise ? std::make_unique<w16::gdi::BitmapObject>(int(h.width), int(h.height),
                                                                        d->surface->format,
                                                                        w16::gdi::Unfilled{})
                             : std::make_unique<w16::gdi::BitmapObject>(int(h.width), int(h.height),
                                                                        d->surface->format);
    if (initialise)
        w16::gdi::Convert(*d, h, bits, info, bitmap->surface);
    return w16::AddGdiObject(std::move(bitmap));
}

BOOL BitBlt(HDC dest, int16_t x, int16_t y, int16_t width, int16_t height, HDC source,
            int16_t xSource, int16_t ySource, DWORD rop) {
    DeviceContext* d = FindDC(dest);
    DeviceContext* s = FindDC(source);
    if (d == nullptr || s == nullptr || rop != SRCCOPY)
        return FALSE;
    if (width <= 0 || height <= 0)
        return TRUE;
    // The source rectangle in source surface pixels, cut to the surface.
    w16::gdi::Rect wanted =
        w16::gdi::Rect::Sized(xSource + s->originX, ySource + s->originY, width, height);
    w16::gdi::Rect from = wanted.Intersect(s->surface->Bounds());
    if (from.Empty())
        return TRUE;
    const int dx = x + d->originX - wanted.left; // source surface -> destination surface
    const int dy = y + d->originY - wanted.top;
    w16::gdi::Region target(from.Offset(dx, dy));
    target.Intersect(d->clip);
    if (target.Empty())
        return TRUE;

    // Within one surface the rectangles may overlap, so the source is read
    // from a copy made first; between two surfaces it is read in place.
    const w16::gdi::Surface& src = *s->surface;
    w16::gdi::Surface& dst = *d->surface;
    std::vector<uint32_t> copy;
    const uint32_t* pixels = src.pixels.data(); // the source rectangle's pixels
    std::size_t stride = std::size_t(src.width);
    int left = 0, top = 0; // source surface position of pixels[0]
    if (&src == &dst) {
        copy.resize(std::size_t(from.Width()) * from.Height());
        for (int row = 0; row < from.Height(); ++row)
            std::copy_n(&src.pixels[std::size_t(from.top + row) * src.width + from.left],
                        from.Width(), &copy[std::size_t(row) * from.Width()]);
        pixels = copy.data();
        stride = std::size_t(from.Width());
        left = from.left;
        top = from.top;
    }
    const bool same = src.format == dst.format;
    std::unordered_map<uint32_t, uint32_t> converted;
    for (const w16::gdi::Rect& r : target.Rects()) {
        for (int ty = r.top; ty < r.bottom; ++ty) {
            const uint32_t* in =
                pixels + std::size_t(ty - dy - top) * stride + std::size_t(r.left - dx - left);
            uint32_t* out = &dst.At(r.left, ty);
            if (same) {
                std::copy_n(in, r.Width(), out);
                continue;
            }
            for (int i = 0; i < r.Width(); ++i) {
                auto it = converted.find(in[i]);
                if (it == converted.end())
                    it = converted.emplace(in[i], d->Encode(s->Decode(in[i]))).first;
                out[i] = it->second;
            }
        }
        d->Touched(r);
    }
    return TRUE;
}
