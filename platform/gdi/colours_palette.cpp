// Colour formats of the display depths and the system palette.
#include "gdi/colours.h"
#include "gdi/palette.h"
#include "gdi/surface.h"

#include <algorithm>

namespace w16::gdi {

// Turns colours into the device values of each pixel format and back, and keeps the 256-entry
// system palette that 8-bit values index. Indexed8 is decoded here through the palette passed in,
// but encoding it needs the logical palette of a device context. Realize maps a logical palette
// onto system entries with FindExact, TakeFree and Nearest and stores the mapping in that palette.
// The generation number ties the two together: a mapping counts as current only while its
// generation matches the system palette's.
COLORREF SystemColour(int index) {
    if (index < 0 || index > COLOR_BTNHIGHLIGHT)
        return RGB(0, 0, 0);
    return kDefaultScheme[index];
}

PixelFormat FormatForBits(int bits) {
    switch (bits) {
    case 1:
        return PixelFormat::Mono;
    case 4:
        return PixelFormat::Vga16;
    case 8:
        return PixelFormat::Indexed8;
    case 15:
        return PixelFormat::Rgb555;
    case 16:
        return PixelFormat::Rgb565;
    case 32:
        return PixelFormat::Rgb32;
    default:
        return PixelFormat::Rgb24;
    }
}

int BitsOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::Mono:
        return 1;
    case PixelFormat::Vga16:
        return 4;
    case PixelFormat::Indexed8:
        return 8;
    case PixelFormat::Rgb555:
        return 15;
    case PixelFormat::Rgb565:
        return 16;
    case PixelFormat::Rgb24:
        return 24;
    case PixelFormat::Rgb32:
        return 32;
    }
    return 24;
}

bool IsIndexed(PixelFormat format) {
    return format == PixelFormat::Mono || format == PixelFormat::Vga16 ||
           format == PixelFormat::Indexed8;
}

namespace {

// Ties go to the lower index, since only a strictly smaller distance replaces the best. On the
// mono table RGB(128, 128, 128) is 49152 from black and 48387 from white, so it becomes 1.
template <std::size_t N> uint32_t NearestOf(const COLORREF (&table)[N], COLORREF c) {
    uint32_t best = 0;
    long bestDistance = ColourDistance(table[0], c);
    for (uint32_t i = 1; i < N; ++i) {
        long d = ColourDistance(table[i], c);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Widens a 5- or 6-bit channel to 8 bits, repeating its top bits, so that
// full intensity stays 255.
BYTE Widen(uint32_t v, int bits) {
    // For 5 bits the shifts are 3 and 2, so 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255; for
    // 6 bits they are 2 and 4. The callers mask v to its width first.
    return BYTE((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

} // namespace

uint32_t EncodeColour(PixelFormat format, COLORREF c) {
    uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (format) {
    case PixelFormat::Mono:
        return NearestOf(kMonoColours, c);
    case PixelFormat::Vga16:
        return NearestOf(kVgaColours, c);
    case PixelFormat::Indexed8:
        return 0; // needs a palette: see the device context
    case PixelFormat::Rgb555:
        // The low bits are dropped, so a round trip is not exact: a green of 128 is stored as 16
        // and decodes as 132.
        return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case PixelFormat::Rgb565:
        return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case PixelFormat::Rgb24:
    case PixelFormat::Rgb32:
        // Red goes in the high byte, the reverse of a COLORREF: RGB(1, 2, 3) is 0x030201 there and
        // 0x010203 here.
        return r << 16 | g << 8 | b;
    }
    return 0;
}

COLORREF DecodeColour(PixelFormat format, uint32_t v, const SystemPalette& palette) {
    switch (format) {
    case PixelFormat::Mono:
        return kMonoColours[v & 1];
    case PixelFormat::Vga16:
        return kVgaColours[v & 15];
    case PixelFormat::Indexed8:
        return palette.Colour(int(v & 255));
    case PixelFormat::Rgb555:
        return RGB(Widen(v >> 10 & 31, 5), Widen(v >> 5 & 31, 5), Widen(v & 31, 5));
    case PixelFormat::Rgb565:
        return RGB(Widen(v >> 11 & 31, 5), Widen(v >> 5 & 63, 6), Widen(v & 31, 5));
    case PixelFormat::Rgb24:
    case PixelFormat::Rgb32:
        return RGB(v >> 16 & 255, v >> 8 & 255, v & 255);
    }
    return 0;
}

void Surface::Fill(const Rect& r, uint32_t value) {
    // Cutting to the surface first keeps each row's run inside the pixel array.
    Rect c = r.Intersect(Bounds());
    for (int y = c.top; y < c.bottom; ++y)
        std::fill_n(pixels.begin() + std::ptrdiff_t(std::size_t(y) * width + c.left), c.Width(),
                    value);
}

// ------------------------------------------------------------ system palette

void SystemPalette::Reset() {
    colours_.fill(RGB(0, 0, 0));
    used_.fill(false);
    for (const StaticColour& s : kStaticColours) {
        colours_[s.index] = s.colour;
        used_[s.index] = true;
    }
    // Makes mappings from before the reset stale, so that Realize builds them again.
    ++generation_;
}

// Returns the system index, not the position in the table: white is the table's item 19 but gives
// 255.
BYTE SystemPalette::NearestStatic(COLORREF c) const {
    BYTE best = kStaticColours[0].index;
    long bestDistance = ColourDistance(kStaticColours[0].colour, c);
    for (const StaticColour& s : kStaticColours) {
        long d = ColourDistance(s.colour, c);
        if (d < bestDistance) {
            best = s.index;
            bestDistance = d;
        }
    }
    return best;
}

int SystemPalette::FindExact(COLORREF c) const {
    // Unused entries still hold a colour, black or a left-over one, so the used flag has to be
    // tested as well.
    for (int i = 0; i < 256; ++i)
        if (used_[std::size_t(i)] && colours_[std::size_t(i)] == c)
            return i;
    return -1;
}

int SystemPalette::Nearest(COLORREF c) const {
    int best = 0;
    // -1 means no used entry has been seen yet, as a real distance is at least 0.
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        if (!used_[std::size_t(i)])
            continue;
        long d = ColourDistance(colours_[std::size_t(i)], c);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Hands out the lowest free entry first and gives -1 once all 236 are taken. The static entries
// lie outside the range.
int SystemPalette::TakeFree(COLORREF c) {
    for (int i = kFirstFreeEntry; i <= kLastFreeEntry; ++i) {
        if (!used_[std::size_t(i)]) {
            used_[std::size_t(i)] = true;
            colours_[std::size_t(i)] = c;
            return i;
        }
    }
    return -1;
}

UINT SystemPalette::Realize(PaletteObject& palette, bool foreground) {
    if (palette.mappedGeneration == generation_ && palette.mapping.size() == palette.entries.size())
        return 0;
    // Taken before entries are freed, so that the changes are counted against what was in effect
    // on entry.
    std::array<COLORREF, 256> before = colours_;
    std::array<bool, 256> usedBefore = used_;
    if (foreground) {
        // Only the flags are cleared; the colours stay. A palette that takes the same entries
        // again with the same colours therefore counts as no change.
        for (int i = kFirstFreeEntry; i <= kLastFreeEntry; ++i)
            used_[std::size_t(i)] = false;
    }
    palette.mapping.assign(palette.entries.size(), 0);
    for (std::size_t i = 0; i < palette.entries.size(); ++i) {
        const PALETTEENTRY& e = palette.entries[i];
        COLORREF c = RGB(e.peRed, e.peGreen, e.peBlue);
        int index = -1;
        if (e.peFlags & PC_EXPLICIT) {
            index = e.peRed; // the entry names a system entry by number
        } else {
            // Such an entry skips the search for an equal colour and gets a system entry of its
            // own while one is free.
            bool fresh = (e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)) != 0;
            if (!fresh)
                index = FindExact(c);
            if (index < 0)
                index = TakeFree(c);
            if (index < 0)
                index = Nearest(c);
        }
        palette.mapping[i] = BYTE(index);
    }
    UINT changed = 0;
    for (int i = 0; i < 256; ++i)
        if (used_[std::size_t(i)] &&
            (!usedBefore[std::size_t(i)] || before[std::size_t(i)] != colours_[std::size_t(i)]))
            ++changed;
    // Freed entries are not in the count, so the flags are compared too; other palettes may still
    // map to those entries.
    bool same = changed == 0 && used_ == usedBefore;
    if (!same)
        ++generation_;
    // Stored after the increment, so this palette is current while those mapped earlier fall
    // behind.
    palette.mappedGeneration = generation_;
    return changed;
}

} // namespace w16::gdi
