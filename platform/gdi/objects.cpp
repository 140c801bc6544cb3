// The GDI object table, and the palette calls.
#include "gdi/dc.h"
#include "internal/faults.h"
#include "internal/gdi_objects.h"
#include "w16/testing.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace w16 {
namespace {

// Owns the GDI objects in a map from handle to object, with the palette and deletion calls built
// on top. AddGdiObject takes ownership and returns the handle, FindGdiObject lends a pointer that
// lasts until the object is removed, and RemoveGdiObject destroys it. Stock objects are neither
// counted nor removable, so an object's stock flag must be settled before it is added and stay as
// it is, or the live count drifts.
struct ObjectTable {
    std::unordered_map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
    unsigned live = 0;  // objects that are not stock
    WORD next = 0x0100; // handles are handed out in turn, so stale ones stay stale
};

ObjectTable& Table() {
    static ObjectTable table;
    return table;
}

} // namespace

HGDIOBJ AddGdiObject(std::unique_ptr<GdiObject> object) {
    ObjectTable& t = Table();
    if (t.objects.size() >= 0xFE00)
        return 0;
    // After 0xFFFE the WORD wraps to 0 and is stepped up to 0x0100 again. So 0 is never a handle
    // and can mean failure, and the small values that BrushColour reads as system colours stay
    // free.
    while (t.next < 0x0100 || t.objects.count(t.next) != 0)
        t.next = WORD(t.next + 2);
    HGDIOBJ handle = t.next;
    t.next = WORD(t.next + 2);
    if (!object->stock)
        ++t.live;
    t.objects.emplace(handle, std::move(object));
    return handle;
}

GdiObject* FindGdiObject(HGDIOBJ handle) {
    ObjectTable& t = Table();
    auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second.get();
}

bool RemoveGdiObject(HGDIOBJ handle) {
    ObjectTable& t = Table();
    auto it = t.objects.find(handle);
    if (it == t.objects.end() || it->second->stock)
        return false;
    t.objects.erase(it);
    --t.live;
    return true;
}

unsigned LiveGdiObjectCount() {
    return Table().live;
}

} // namespace w16

HPALETTE CreatePalette(FARPTR logPalette) {
    if (w16::ShouldFail(w16::FailCall::CreatePalette))
        return 0;
    const BYTE* head = FarBytes(logPalette, 4, w16::FarAccess::Read);
    // The header is little-endian: bytes 00 03 10 00 give version 0x300 and 16 entries. The size
    // of the second read, here 64 bytes, is known only from this count.
    WORD version = WORD(head[0] | head[1] << 8);
    WORD count = WORD(head[2] | head[3] << 8);
    if (version != 0x300 || count == 0)
        return 0;
    FARPTR first = {WORD(logPalette.off + 4), logPalette.sel};
    const BYTE* entries = FarBytes(first, DWORD(count) * 4, w16::FarAccess::Read);
    auto palette = std::make_unique<w16::PaletteObject>();
    palette->entries.resize(count);
    std::memcpy(palette->entries.data(), entries, std::size_t(count) * 4);
    return w16::AddGdiObject(std::move(palette));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, FARPTR entries) {
    auto* p = w16::FindGdi<w16::PaletteObject>(palette, w16::GdiKind::Palette);
    if (p == nullptr || start >= p->entries.size())
        return 0;
    // Cut to what is left after start: 16 entries, start 10 and count 20 give 6. A count of 0
    // returns before the caller's memory is asked for.
    UINT n = UINT(std::min<std::size_t>(count, p->entries.size() - start));
    if (n == 0)
        return 0;
    BYTE* out = FarBytes(entries, DWORD(n) * 4, w16::FarAccess::Write);
    std::memcpy(out, p->entries.data() + start, std::size_t(n) * 4);
    return n;
}

// A DC is deleted with DeleteDC, and a bitmap selected into a DC stays
// until it is selected out.
BOOL DeleteObject(HGDIOBJ object) {
    w16::GdiObject* o = w16::FindGdiObject(object);
    if (o == nullptr || o->kind == w16::GdiKind::DeviceContext)
        return FALSE;
    // The kind is tested first because the cast is valid only for a bitmap.
    if (o->kind == w16::GdiKind::Bitmap &&
        static_cast<w16::gdi::BitmapObject*>(o)->selectedInto != 0)
        return FALSE;
    // Stock objects are refused in RemoveGdiObject, so deleting one gives FALSE.
    return w16::RemoveGdiObject(object) ? TRUE : FALSE;
}
