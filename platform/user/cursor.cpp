// LoadCursor, SetCursor, LoadIcon and DrawIcon.
#include "user/cursor.h"

#include "gdi/display.h"
#include "internal/trace.h"
#include "user/draw.h"
#include "user/seams.h"
#include "w16/resources.h"

#include <map>
#include <vector>

namespace w16::user {
namespace {

// Keeps the table of loaded icons behind their handles and remembers which cursor is shown.
// Loading fills an IconImage, with either the kind of a system icon or the decoded pixels of a
// resource, and files it under a new handle; asking again for the same one gives the same handle.
// Drawing looks the handle up and either passes it to DrawSystemIcon or sets the pixels one by
// one, and the host's form of an icon comes from that same drawing on a private surface. Cursors
// need no table, as their handles are numbers that are compared to choose a host shape.
struct IconImage {
    SystemIcon system = SystemIcon::None;
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colour;
    std::vector<BYTE> mask; // 1: the screen shows through (black) or is inverted (other colours)
};

// Entries are added and never removed, so an icon handle stays good until the program ends.
struct Icons {
    std::map<HICON, IconImage> images;
    std::map<HICON, std::shared_ptr<const host::HostIcon>> forHost;
    std::map<const void*, HICON> loaded; // resource -> handle, so a name loads once
    WORD next = 0xC000;
    HCURSOR shown = 0;
};

Icons& State() {
    static Icons s;
    return s;
}

// Any other handle, 0 included, counts as the arrow.
host::Cursor ShapeOf(HCURSOR c) {
    if (c == LoadCursor(0, IDC_WAIT))
        return host::Cursor::Wait;
    if (c == LoadCursor(0, IDC_IBEAM))
        return host::Cursor::IBeam;
    return host::Cursor::Arrow;
}

const char* NameOf(host::Cursor c) {
    switch (c) {
    case host::Cursor::Wait:
        return "wait";
    case host::Cursor::IBeam:
        return "ibeam";
    case host::Cursor::Arrow:
        return "arrow";
    }
    return "arrow";
}

HICON AddIcon(IconImage image) {
    Icons& s = State();
    // Handles run 0xC000, 0xC004, 0xC008 and so on; 0 is left to mean that loading failed.
    HICON h = s.next;
    s.next = WORD(s.next + 4);
    s.images.emplace(h, std::move(image));
    return h;
}

} // namespace

void ShowCursorShape(HCURSOR cursor) {
    Icons& s = State();
    if (cursor == s.shown)
        return;
    host::Cursor before = ShapeOf(s.shown);
    // Stored before the test for a display, so that SetCursor gives back the right previous cursor
    // in console mode too.
    s.shown = cursor;
    if (!gdi::Display::Ready() || InConsoleMode())
        return;
    host::Cursor now = ShapeOf(cursor);
    gdi::Display::Get().Backend().SetCursor(now);
    // The host hears of each new handle, the trace only of a new shape: going from 0 to the arrow
    // writes no line.
    if (now != before)
        trace::Line("cursor").Utf8("shape", NameOf(now));
}

bool DrawIconAt(gdi::DeviceContext& dc, int x, int y, HICON icon) {
    auto it = State().images.find(icon);
    if (it == State().images.end())
        return false;
    const IconImage& img = it->second;
    if (img.system != SystemIcon::None) {
        DrawSystemIcon(dc, x, y, img.system);
        return true;
    }
    for (int row = 0; row < img.height; ++row)
        for (int col = 0; col < img.width; ++col) {
            // Pixels lie row by row: in an icon 32 wide, row 2, column 5 is at 2 * 32 + 5 = 69.
            std::size_t at = std::size_t(row) * img.width + col;
            COLORREF c = img.colour[at];
            if (!img.mask[at]) {
                dc.Pixel(x + col, y + row, c);
            } else if (c != RGB(0, 0, 0)) {
                // The surface is read in its own coordinates, so the origin is added here, while
                // Pixel gets the context's coordinates. The clip is tested before the read; a
                // pixel of (255, 0, 10) underneath becomes (0, 255, 245).
                int sx = x + col + dc.originX, sy = y + row + dc.originY;
                if (dc.clip.Contains(sx, sy)) {
                    COLORREF under = dc.Decode(dc.surface->At(sx, sy));
                    dc.Pixel(x + col, y + row,
                             RGB(255 - GetRValue(under), 255 - GetGValue(under),
                                 255 - GetBValue(under)));
                }
            }
        }
    return true;
}

// The first call draws and keeps the picture, and later calls return that same object.
std::shared_ptr<const host::HostIcon> HostIconOf(HICON icon) {
    Icons& s = State();
    if (auto it = s.forHost.find(icon); it != s.forHost.end())
        return it->second;
    auto img = s.images.find(icon);
    if (img == s.images.end())
        return nullptr;
    // Drawn onto a surface of its own; what the icon leaves untouched shows
    // the screen through.
    constexpr uint32_t kUntouched = 0xFF000000u;
    gdi::Surface surface(img->second.width, img->second.height, gdi::PixelFormat::Rgb24);
    surface.Fill(surface.Bounds(), kUntouched);
    gdi::DeviceContext dc(gdi::DcKind::Memory);
    dc.surface = &surface;
    // DrawIconAt tests this clip before it inverts a pixel, so it has to cover the whole surface.
    dc.clip = gdi::Region(surface.Bounds());
    DrawIconAt(dc, 0, 0, icon);
    auto out = std::make_shared<host::HostIcon>();
    out->width = surface.width;
    out->height = surface.height;
    out->pixels.reserve(surface.pixels.size());
    // A pixel that still holds the marker becomes 0, fully transparent; the others get an opaque
    // top byte, so 0x00123456 becomes 0xFF123456.
    for (uint32_t v : surface.pixels)
        out->pixels.push_back(v == kUntouched ? 0u : 0xFF000000u | v);
    s.forHost[icon] = out;
    return out;
}

} // namespace w16::user

using namespace w16::user;

HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
    // The predefined cursors are numbers; their handles are the same numbers.
    return IS_INTRESOURCE(name) ? HCURSOR(w16::ResourceNumber(name)) : HCURSOR(0);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = State().shown;
    // Recorded before ShowCursorShape, which returns early for an unchanged cursor, so repeated
    // calls are recorded too.
    w16::RecordSetCursor(cursor == LoadCursor(0, IDC_WAIT));
    ShowCursorShape(cursor);
    return previous;
}

// The five system numbers are tried first and hide a program's icon of the same number; other
// numbers and strings go to the resources. Returns 0 when nothing is found or the icon can't be
// decoded.
HICON LoadIcon(HINSTANCE, LPCSTR name) {
    if (name == nullptr)
        return 0;
    if (IS_INTRESOURCE(name)) {
        WORD number = w16::ResourceNumber(name);
        SystemIcon kind = SystemIcon::None;
        switch (number) {
        case 32512:
            kind = SystemIcon::Application;
            break;
        case 32513:
            kind = SystemIcon::Stop;
            break;
        case 32514:
            kind = SystemIcon::Question;
            break;
        case 32515:
            kind = SystemIcon::Exclamation;
            break;
        case 32516:
            kind = SystemIcon::Information;
            break;
        default:
            break;
        }
        if (kind != SystemIcon::None) {
            // Keyed by the name, an address in MAKEINTRESOURCE's block that
            // no resource record shares.
            const void* key = name;
            if (auto it = State().loaded.find(key); it != State().loaded.end())
                return it->second;
            IconImage img;
            img.system = kind;
            img.width = img.height = 32;
            HICON h = AddIcon(std::move(img));
            State().loaded[key] = h;
            return h;
        }
    }
    const w16::res::Icon* icon = w16::res::FindIcon(name);
    if (icon == nullptr)
        return 0;
    // The record's address is the key, so names that lead to the same record share one handle. A
    // failed decode isn't remembered and is tried again on the next call.
    if (auto it = State().loaded.find(icon); it != State().loaded.end())
        return it->second;
    w16::res::IconPixels pixels;
    if (!w16::res::DecodeIcon(*icon, 32, 32, pixels))
        return 0;
    IconImage img;
    img.width = pixels.width;
    img.height = pixels.height;
    img.colour = std::move(pixels.colour);
    img.mask = std::move(pixels.mask);
    HICON h = AddIcon(std::move(img));
    State().loaded[icon] = h;
    return h;
}

BOOL DrawIcon(HDC dc, int16_t x, int16_t y, HICON icon) {
    w16::gdi::DeviceContext* d = w16::gdi::FindDC(dc);
    if (d == nullptr)
        return FALSE;
    return DrawIconAt(*d, x, y, icon) ? TRUE : FALSE;
}
