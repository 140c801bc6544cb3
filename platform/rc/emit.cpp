// The generated source: every text as a C string literal of its CP1250
// bytes (octal escapes, which never run into the next character), every
// table constant, one Registration at the end.
#include "rc/emit.h"

#include <cstdio>

namespace w16::rc {
namespace {

// Turns a read script into C++ source text. EmitSource keeps the rows of the menu, dialog and icon
// tables as strings, while Emitter appends the arrays those rows point to directly to its output.
// The rows are written only afterwards, so each name is declared before it is used. The last lines
// join the tables into one ResourceSet, either registered or defined under a given name.
std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// An empty text means the resource is named by number: number 5 gives {nullptr, 5}, the text MAIN
// gives {"MAIN", 0}.
std::string NameOf(const ResourceName& n) {
    if (n.text.empty())
        return "{nullptr, " + std::to_string(n.number) + "}";
    return "{" + Literal(n.text) + ", 0}";
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

class Emitter {
  public:
    std::string out;

    // Emits the items of one level (children first) and returns the
    // name of its array.
    std::string MenuLevel(const std::vector<MenuItem>& items) {
        // The submenus must be complete before this array's opening line is added, because all
        // levels append to the same output and a child's array would otherwise land inside its
        // parent's. For a menu with one popup, the popup becomes menuItems0 and the menu itself
        // menuItems1. An item without a submenu keeps an empty name here.
        std::vector<std::string> children;
        for (const MenuItem& item : items)
            children.push_back(item.items.empty() ? "" : MenuLevel(item.items));
        std::string name = "menuItems" + std::to_string(next_++);
        out += "const MenuItem " + name + "[] = {\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& item = items[i];
            // An empty text becomes nullptr only if flag 0x0800 is set; otherwise it stays an
            // empty literal, so the reader of the table can tell the two apart.
            out += "    {" +
                   (item.text.empty() && item.flags & 0x0800 ? "nullptr" : Literal(item.text)) +
                   ", " + std::to_string(item.id) + ", " + std::to_string(item.flags) + ", " +
                   (children[i].empty() ? "nullptr" : children[i]) + ", " +
                   std::to_string(item.items.size()) + "},\n";
        }
        out += "};\n";
        return name;
    }

    std::string Controls(const Dialog& d) {
        std::string name = "controls" + std::to_string(next_++);
        // C++ has no arrays of length zero, so a dialog without controls gets a null pointer. The
        // number taken for the name is simply skipped.
        if (d.controls.empty())
            return "nullptr";
        out += "const DialogControl " + name + "[] = {\n";
        for (const Control& c : d.controls)
            out += "    {" + Literal(c.className) + ", " + Literal(c.text) + ", " +
                   std::to_string(c.id) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                   ", " + std::to_string(c.cx) + ", " + std::to_string(c.cy) + ", " + Hex(c.style) +
                   "},\n";
        out += "};\n";
        return name;
    }

    std::string Bytes(const std::vector<uint8_t>& bytes) {
        std::string name = "iconBytes" + std::to_string(next_++);
        out += "const BYTE " + name + "[] = {";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i % 16 == 0)
                out += "\n   ";
            out += " " + std::to_string(bytes[i]) + ",";
        }
        out += "\n};\n";
        return name;
    }

  private:
    // Shared by the three kinds of array and never reset, so no two arrays in one generated source
    // have the same name.
    int next_ = 0;
};

} // namespace

std::string EmitSource(const Script& script, const std::string& source,
                       const std::string& setName) {
    Emitter e;
    e.out = "// Made by the resource compiler from " + source +
            "; changes belong in the script.\n"
            "#include \"w16/resources.h\"\n\n"
            "namespace {\n"
            "using namespace w16::res;\n\n";

    // Rows wait in these vectors because building one can itself append arrays to the output.
    std::vector<std::string> menus;
    for (const Menu& m : script.menus)
        menus.push_back("    {" + NameOf(m.name) + ", " + e.MenuLevel(m.items) + ", " +
                        std::to_string(m.items.size()) + "},\n");
    std::vector<std::string> dialogs;
    for (const Dialog& d : script.dialogs) {
        std::string controls = e.Controls(d);
        // A missing caption or font is written as nullptr, a caption that is present but empty as
        // "".
        dialogs.push_back(
            "    {" + NameOf(d.name) + ", " + Hex(d.style) + ", " + std::to_string(d.x) + ", " +
            std::to_string(d.y) + ", " + std::to_string(d.cx) + ", " + std::to_string(d.cy) + ", " +
            (d.hasCaption ? Literal(d.caption) : "nullptr") + ", " + std::to_string(d.fontSize) +
            ", " + (d.hasFont ? Literal(d.fontName) : "nullptr") + ", " + controls + ", " +
            std::to_string(d.controls.size()) + "},\n");
    }
    std::vector<std::string> icons;
    for (const Icon& i : script.icons)
        icons.push_back("    {" + NameOf(i.name) + ", " + e.Bytes(i.bytes) + ", " +
                        std::to_string(i.bytes.size()) + "},\n");

    // Writes one table and returns the pointer and count that ResourceSet takes: two menus give
    // "menus, 2", none gives "nullptr, 0" and no array.
    auto table = [&](const char* type, const char* name, const std::vector<std::string>& rows) {
        if (rows.empty())
            return std::string("nullptr, 0");
        e.out += std::string("const ") + type + " " + name + "[] = {\n";
        for (const std::string& r : rows)
            e.out += r;
        e.out += "};\n";
        return std::string(name) + ", " + std::to_string(rows.size());
    };
    std::string menuTable = table("Menu", "menus", menus);
    std::string dialogTable = table("Dialog", "dialogs", dialogs);
    std::string iconTable = table("Icon", "icons", icons);
    std::string set = "{" + menuTable + ", " + dialogTable + ", " + iconTable + "}";
    if (setName.empty()) {
        // The set and its registration stay in the unnamed namespace, as no other source refers to
        // them; the constructor of the Registration does the work at start-up.
        e.out += "\nconst ResourceSet resourceSet = " + set +
                 ";\n"
                 "const Registration registration(resourceSet);\n\n"
                 "} // namespace\n";
    } else {
        // The unnamed namespace closes first, so that the set can be reached from other sources
        // while its tables remain private. The extern declaration is needed because a const at
        // namespace scope otherwise has internal linkage. setName is inserted as it stands and
        // must be a valid identifier.
        e.out += "\n} // namespace\n\n"
                 "extern const w16::res::ResourceSet " +
                 setName +
                 ";\n"
                 "const w16::res::ResourceSet " +
                 setName + " = " + set + ";\n";
    }
    return e.out;
}

} // namespace w16::rc
