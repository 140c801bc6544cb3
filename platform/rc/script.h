// The resource compiler's reading of a resource script.
//
// A script holds menus, dialog templates and icons in the usual syntax:
//
//   NAME MENU BEGIN POPUP "text" BEGIN MENUITEM "text", id [, GRAYED|INACTIVE|CHECKED]
//                                      MENUITEM SEPARATOR END END
//   NAME DIALOG x, y, cx, cy
//   STYLE name | name | 0x10      CAPTION "text"      FONT size, "face"
//   BEGIN
//     LTEXT|RTEXT|CTEXT|PUSHBUTTON|DEFPUSHBUTTON "text", id, x, y, cx, cy [, style]
//     ICON name, id, x, y [, cx, cy [, style]]
//     CONTROL "text", id, class, style, x, y, cx, cy
//   END
//   NAME ICON file.ico
//
// Names are words or numbers; ids are numbers (no #define); styles are the
// platform's style names and numbers joined by |. BEGIN/END may be written
// { and }. Comments are // and /* */. Memory options (MOVEABLE, PURE,
// DISCARDABLE, ...) are accepted and have no effect. Texts are taken byte
// for byte: the script is stored in CP1250. Escapes in texts: \t \n \r \\ \"
// and "" for a quote. An .ico file is found relative to the script's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace w16::rc {

struct ResourceName {
    std::string text; // empty: a number
    uint16_t number = 0;
};

struct MenuItem {
    std::string text;
    uint16_t id = 0;
    uint16_t flags = 0; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
    std::vector<MenuItem> items;
};

struct Menu {
    ResourceName name;
    std::vector<MenuItem> items;
};

struct Control {
    std::string className;
    std::string text;
    int16_t id = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
};

struct Dialog {
    ResourceName name;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    bool hasCaption = false;
    std::string caption;
    bool hasFont = false;
    uint16_t fontSize = 0;
    std::string fontName;
    std::vector<Control> controls;
};

struct Icon {
    ResourceName name;
    std::string path; // as found
    std::vector<uint8_t> bytes;
};

struct Script {
    std::vector<Menu> menus;
    std::vector<Dialog> dialogs;
    std::vector<Icon> icons;
    std::vector<std::string> inputs; // files read besides the script (for the build's dependencies)
};

struct Error {
    int line = 0;
    std::string message;
};

// Reads a script held in text; folder is where its .ico files are looked for.
// False on the first fault, described in error.
bool ParseScript(const std::string& text, const std::string& folder, Script& script, Error& error);

} // namespace w16::rc
