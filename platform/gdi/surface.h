// Pixel surfaces: the emulated screen and device bitmaps.
//
// A surface stores one device value per pixel in the format of its display
// depth: a palette index at 1, 4 and 8 bits, a packed 5-5-5 or 5-6-5 value
// at 15 and 16 bits, 0x00RRGGBB at 24 and 32 bits. What a value looks like
// depends only on the format and, at 8 bits, on the system palette.
#pragma once

#include "gdi/region.h"
#include "w16/w16.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace w16::gdi {

enum class PixelFormat : uint8_t { Mono, Vga16, Indexed8, Rgb555, Rgb565, Rgb24, Rgb32 };

PixelFormat FormatForBits(int bits);
int BitsOf(PixelFormat format);
bool IsIndexed(PixelFormat format);

class SystemPalette;

// The device value nearest to a colour for the formats that need no
// palette (all but Indexed8). 15 and 16 bits keep the upper bits of each
// channel, as such a display does.
uint32_t EncodeColour(PixelFormat format, COLORREF colour);

// What a device value looks like; `palette` is consulted at 8 bits.
COLORREF DecodeColour(PixelFormat format, uint32_t value, const SystemPalette& palette);

// Storage whose elements are left as they come when no value is given for
// them, so that a surface about to be written whole is not cleared first.
template <class T> struct UnfilledAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnfilledAllocator<U>; };
    UnfilledAllocator() = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Asks for a surface whose every pixel its maker writes at once.
struct Unfilled {};

struct Surface {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgb24;
    std::vector<uint32_t, UnfilledAllocator<uint32_t>> pixels;

    Surface() = default;
    Surface(int w, int h, PixelFormat f)
        : width(w), height(h), format(f), pixels(std::size_t(w) * h, 0) {}
    Surface(int w, int h, PixelFormat f, Unfilled)
        : width(w), height(h), format(f), pixels(std::size_t(w) * h) {}
    Rect Bounds() const { return Rect{0, 0, width, height}; }
    uint32_t& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    void Fill(const Rect& r, uint32_t value); // r is clipped to the surface
};

} // namespace w16::gdi
