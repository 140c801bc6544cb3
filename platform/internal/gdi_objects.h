// The table of GDI objects. Each object has a 16-bit handle; the kinds that
// GDI knows derive from GdiObject.
#pragma once

#include "w16/w16.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace w16 {

enum class GdiKind { Palette, Bitmap, Brush, DeviceContext };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    bool stock = false; // stock objects are never deleted nor counted
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(GdiKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
    // Where each entry landed in the system palette of an 8-bit display at
    // its last realization, and the system palette's generation after it;
    // the mapping holds while the generation is unchanged.
    std::vector<BYTE> mapping;
    uint32_t mappedGeneration = 0;
};

// Stores the object and returns its new handle (0 when the table is full).
HGDIOBJ AddGdiObject(std::unique_ptr<GdiObject> object);
// The object of a handle, or null when the handle names none of that kind.
GdiObject* FindGdiObject(HGDIOBJ handle);
template <class T> T* FindGdi(HGDIOBJ handle, GdiKind kind) {
    GdiObject* o = FindGdiObject(handle);
    return o != nullptr && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
// Removes the object; false when the handle names none or a stock object.
bool RemoveGdiObject(HGDIOBJ handle);

} // namespace w16
