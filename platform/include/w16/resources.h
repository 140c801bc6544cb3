// resources.h — a program's resources as the resource compiler emits them.
//
// The resource compiler (platform/rc/) turns a resource script into a C++
// source holding constant tables of the types below and one Registration
// object; the build links that source into the program, and the object's
// constructor hands the tables to the platform before WinMain runs.
// LoadMenu, LoadIcon and DialogBox then find resources by name.
//
// The program never includes this header; the generated source, the
// platform itself and the tests do. Texts are CP1250 bytes, as the script
// held them.
#pragma once

#include "w16/w16.h"

#include <cstddef>
#include <vector>

namespace w16::res {

// A resource's name: a text (matched without regard to case) or, when text
// is null, a number (MAKEINTRESOURCE).
struct Name {
    const char* text;
    WORD number;
};

// One item of a menu. A popup has MF_POPUP in flags and its own items; a
// separator has MF_SEPARATOR and no text.
struct MenuItem {
    const char* text;
    WORD id;
    WORD flags; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
    const MenuItem* items;
    WORD count;
};

struct Menu {
    Name name;
    const MenuItem* items; // the menu bar's items
    WORD count;
};

// One control of a dialog template. Positions and sizes are dialog units.
// For an icon control (SS_ICON) text names the icon resource.
struct DialogControl {
    const char* className; // "Button", "Static", "Edit", ... or the class the script names
    const char* text;
    int16_t id;
    int16_t x, y, cx, cy;
    DWORD style;
};

struct Dialog {
    Name name;
    DWORD style;
    int16_t x, y, cx, cy;
    const char* caption;  // null: none given
    WORD fontSize;        // 0: no FONT statement (the system font)
    const char* fontName; // null: no FONT statement
    const DialogControl* controls;
    WORD count;
};

// An icon resource: the bytes of the .ico file the script named, checked by
// the compiler (directory and image headers lie inside the file).
struct Icon {
    Name name;
    const BYTE* bytes;
    DWORD size;
};

struct ResourceSet {
    const Menu* menus;
    std::size_t menuCount;
    const Dialog* dialogs;
    std::size_t dialogCount;
    const Icon* icons;
    std::size_t iconCount;
};

// Hands one script's resources to the platform. The generated source holds
// one of these at namespace scope; the set must outlive the program.
class Registration {
  public:
    explicit Registration(const ResourceSet& set);
};

// The resource of a name (a text or MAKEINTRESOURCE), searched in every
// registered set in the order of registration; null when none has it.
const Menu* FindMenu(LPCSTR name);
const Dialog* FindDialog(LPCSTR name);
const Icon* FindIcon(LPCSTR name);

// One icon image decoded for drawing: width × height pixels, top row first.
// A pixel is drawn in colour where mask is 0; where mask is 1 the screen
// shows through (colour black) or is inverted (any other colour).
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colour;
    std::vector<BYTE> mask;
};

// Picks the image of the icon closest to width × height (the most colours
// among equals) and decodes it. False when the file holds no image this
// decoder reads (planar, compressed, or cut short); pixels is then empty.
bool DecodeIcon(const Icon& icon, int width, int height, IconPixels& pixels);

} // namespace w16::res
