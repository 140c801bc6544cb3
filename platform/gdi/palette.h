// The system palette of an 8-bit display and the realization of logical
// palettes into it.
//
// 256 entries: the 20 static colours at 0..9 and 246..255, which never
// change, and 236 free entries for logical palettes. Realizing a palette
// maps each of its entries to a system entry: an exact match among the
// entries in use, or a fresh free entry (always fresh for PC_NOCOLLAPSE and
// PC_RESERVED), or, when none is left, the nearest colour in use. A
// foreground realization first frees every non-static entry, so the
// foreground palette gets its colours exactly; a background one only adds.
// A palette realized again while the system palette is as it left it keeps
// its mapping and changes nothing.
#pragma once

#include "internal/gdi_objects.h"
#include "w16/w16.h"

#include <array>
#include <cstdint>

namespace w16::gdi {

class SystemPalette {
  public:
    SystemPalette() { Reset(); }

    void Reset(); // statics only, every free entry unused
    COLORREF Colour(int index) const { return colours_[std::size_t(index)]; }
    bool InUse(int index) const { return used_[std::size_t(index)]; }
    uint32_t Generation() const { return generation_; }

    // Maps the palette into the system palette; returns the number of
    // system entries that were given a new colour.
    UINT Realize(PaletteObject& palette, bool foreground);

    // The system index of the static colour nearest to c.
    BYTE NearestStatic(COLORREF c) const;

  private:
    int FindExact(COLORREF c) const;
    int Nearest(COLORREF c) const;
    int TakeFree(COLORREF c);

    std::array<COLORREF, 256> colours_{};
    std::array<bool, 256> used_{};
    uint32_t generation_ = 1;
};

} // namespace w16::gdi
