// Reading a resource script: a small lexer and a recursive reader, stopping
// at the first fault with its line.
#include "rc/script.h"

#include "internal/operator_file.h"
#include "rc/ico_format.h"
#include "w16/w16.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

namespace w16::rc {
namespace {

// Style names the script may use, with the platform's values.
#define STYLE_NAME(n)                                                                              \
    { #n, uint32_t(n) }
// The macro makes both the text and the value from one word, so a new style needs one entry here.
// Style() compares these names exactly, case included, unlike the keywords of the script.
constexpr std::pair<const char*, uint32_t> kStyleNames[] = {
    STYLE_NAME(WS_OVERLAPPED),    STYLE_NAME(WS_POPUP),        STYLE_NAME(WS_CHILD),
    STYLE_NAME(WS_MINIMIZE),      STYLE_NAME(WS_VISIBLE),      STYLE_NAME(WS_DISABLED),
    STYLE_NAME(WS_CLIPSIBLINGS),  STYLE_NAME(WS_CLIPCHILDREN), STYLE_NAME(WS_MAXIMIZE),
    STYLE_NAME(WS_CAPTION),       STYLE_NAME(WS_BORDER),       STYLE_NAME(WS_DLGFRAME),
    STYLE_NAME(WS_VSCROLL),       STYLE_NAME(WS_HSCROLL),      STYLE_NAME(WS_SYSMENU),
    STYLE_NAME(WS_THICKFRAME),    STYLE_NAME(WS_GROUP),        STYLE_NAME(WS_TABSTOP),
    STYLE_NAME(WS_MINIMIZEBOX),   STYLE_NAME(WS_MAXIMIZEBOX),  STYLE_NAME(DS_SETFONT),
    STYLE_NAME(DS_MODALFRAME),    STYLE_NAME(SS_LEFT),         STYLE_NAME(SS_CENTER),
    STYLE_NAME(SS_RIGHT),         STYLE_NAME(SS_ICON),         STYLE_NAME(BS_PUSHBUTTON),
    STYLE_NAME(BS_DEFPUSHBUTTON), STYLE_NAME(ES_LEFT),         STYLE_NAME(ES_MULTILINE),
    STYLE_NAME(ES_AUTOVSCROLL),   STYLE_NAME(ES_READONLY),
};
#undef STYLE_NAME

// What a dialog has without a STYLE statement.
constexpr uint32_t kDefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Every control is a visible child window.
constexpr uint32_t kControlBase = WS_CHILD | WS_VISIBLE;

constexpr const char* kMemoryOptions[] = {"MOVEABLE", "FIXED",      "PURE",       "IMPURE",
                                          "PRELOAD",  "LOADONCALL", "DISCARDABLE"};

// The classes CONTROL may name without quotes.
constexpr std::pair<const char*, const char*> kClassWords[] = {
    {"BUTTON", "Button"},   {"STATIC", "Static"},       {"EDIT", "Edit"},
    {"LISTBOX", "ListBox"}, {"SCROLLBAR", "ScrollBar"}, {"COMBOBOX", "ComboBox"},
};

// Compares without regard to case. Both words must end together, so END does not match ENDING.
bool SameWord(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

// BEGIN and { both arrive as Open, END and } both as Close, so the reader needs no separate case
// for either spelling. It also means that BEGIN and END cannot serve as unquoted names.
enum class Kind { End, Word, Number, String, Comma, Bar, Open, Close };

struct Token {
    Kind kind = Kind::End;
    std::string text; // Word: the word; String: the decoded bytes
    long value = 0;   // Number
    int line = 0;
};

// An icon file holds a few images of at most 256 x 256 pixels, some hundred
// kilobytes; anything larger is no icon.
constexpr FileLimit kIconLimit{1u << 20, "an icon file"};

// A fault with the line it was met on; the reader unwinds to ParseScript.
struct Fault {
    int line;
    std::string message;
};

class Lexer {
  public:
    explicit Lexer(const std::string& text) : s_(text) {}

    // Gives one token per call, stamped with the line it starts on. At the end of the text nothing
    // moves, so further calls keep returning End.
    Token Next() {
        SkipBlanks();
        Token t;
        t.line = line_;
        if (i_ >= s_.size())
            return t;
        char c = s_[i_];
        if (c == ',' || c == '|' || c == '{' || c == '}') {
            ++i_;
            t.kind = c == ','   ? Kind::Comma
                     : c == '|' ? Kind::Bar
                     : c == '{' ? Kind::Open
                                : Kind::Close;
            return t;
        }
        if (c == '"')
            return ReadString(t);
        // This test must come before the one for words, because digits and the minus sign are word
        // bytes too. A minus counts as a sign only when a digit follows: -5 is a number, -x is a
        // word.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && i_ + 1 < s_.size() &&
             std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))
            return ReadNumber(t);
        if (c == '#')
            throw Fault{line_,
                        "preprocessor lines are not supported; write numbers in place of names"};
        if (IsWordByte(c)) {
            std::size_t start = i_;
            while (i_ < s_.size() && IsWordByte(s_[i_]))
                ++i_;
            t.kind = Kind::Word;
            t.text = s_.substr(start, i_ - start);
            if (SameWord(t.text, "BEGIN"))
                t.kind = Kind::Open;
            else if (SameWord(t.text, "END"))
                t.kind = Kind::Close;
            return t;
        }
        throw Fault{line_, std::string("unexpected character '") + c + "'"};
    }

  private:
    // Path characters are included so that a file name such as icons/main.ico or icons\main.ico is
    // one token without quotes. Blanks and comments are looked for only between tokens, so a // in
    // the middle of a word stays part of it.
    static bool IsWordByte(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '.' || c == '/' || c == '\\' || c == ':' ||
               c == '-';
    }

    void SkipBlanks() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            // Lines are counted by the line feed alone; the carriage return of a CR LF pair is
            // skipped as a blank and does not count twice.
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                // The opening line is kept for the fault, since the scan for the end may run to
                // the last line of the script.
                int opened = line_;
                i_ += 2;
                while (i_ + 1 < s_.size() && !(s_[i_] == '*' && s_[i_ + 1] == '/')) {
                    // Line feeds inside the comment must be counted, or the lines of all later
                    // faults would be too low.
                    if (s_[i_] == '\n')
                        ++line_;
                    ++i_;
                }
                if (i_ + 1 >= s_.size())
                    throw Fault{opened, "comment is never closed"};
                i_ += 2;
            } else {
                return;
            }
        }
    }

    // Decodes the text up to its closing quote into t.text, without the quotes. Faults carry the
    // line of the opening quote, which is also the only line a text may occupy.
    Token& ReadString(Token& t) {
        t.kind = Kind::String;
        ++i_;
        for (;;) {
            if (i_ >= s_.size() || s_[i_] == '\n' || s_[i_] == '\r')
                throw Fault{t.line, "text is not closed on its line"};
            char c = s_[i_++];
            unsigned char u = static_cast<unsigned char>(c);
            if (c == '"') {
                // A quote directly followed by another stands for one quote and does not end the
                // text: "say ""hi""" yields say "hi".
                if (i_ < s_.size() && s_[i_] == '"') {
                    t.text += '"';
                    ++i_;
                    continue;
                }
                return t;
            }
            if (c == '\\') {
                // A backslash as the very last byte of the script gives a zero byte here, which
                // falls to the default case and is a fault.
                char e = i_ < s_.size() ? s_[i_++] : '\0';
                switch (e) {
                case 't':
                    t.text += '\t';
                    break;
                case 'n':
                    t.text += '\n';
                    break;
                case 'r':
                    t.text += '\r';
                    break;
                case '\\':
                    t.text += '\\';
                    break;
                case '"':
                    t.text += '"';
                    break;
                default:
                    throw Fault{t.line, std::string("unknown escape '\\") + e + "' in a text"};
                }
                continue;
            }
            // These five bytes are no character of CP1250: the script is
            // not in its code page (often a UTF-8 file).
            if (u == 0x81 || u == 0x83 || u == 0x88 || u == 0x90 || u == 0x98)
                throw Fault{t.line, "text holds a byte that is no CP1250 character (is the script "
                                    "stored in another code page?)"};
            // The test uses the unsigned value, so bytes from 0x80 up, the accented letters of the
            // code page, are not taken for control characters. A plain tab is let through.
            if (u < 0x20 && c != '\t')
                throw Fault{t.line, "text holds a control character"};
            t.text += c;
        }
    }

    Token& ReadNumber(Token& t) {
        t.kind = Kind::Number;
        bool negative = s_[i_] == '-';
        if (negative)
            ++i_;
        std::size_t start = i_;
        // The whole run of letters and digits is taken, so that 12abc is one fault and not the
        // number 12 followed by a word.
        while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_])))
            ++i_;
        std::string digits = s_.substr(start, i_ - start);
        // A long suffix as in C is dropped before conversion: 10L is 10.
        if (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l'))
            digits.pop_back();
        char* end = nullptr;
        // strtoul leaves errno alone on success, so an old error left in it would make a good
        // number fail.
        errno = 0;
        // Base 0 follows the prefixes of C: 0x10 is 16 and 010 is 8. In 08 the conversion stops at
        // the 8, so the end test below refuses it.
        unsigned long v = std::strtoul(digits.c_str(), &end, 0);
        // Values are held to 32 bits, enough for a full style word. The narrower limits of ids and
        // coordinates are checked by the reader.
        if (digits.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul)
            throw Fault{t.line, "'" + s_.substr(start, i_ - start) + "' is not a number"};
        t.value = negative ? -long(v) : long(v);
        return t;
    }

    // The text is referred to, not copied, so it must outlive the lexer.
    const std::string& s_;
    std::size_t i_ = 0;
    int line_ = 1;
};

// Reads with one token of lookahead: t_ is the next token not yet used. A reading method starts
// with t_ on its first token and leaves it on the first one after its part, which is what lets the
// methods be chained and nested. Faults are thrown, so no method returns an error to check.
class Reader {
  public:
    Reader(const std::string& text, const std::string& folder, Script& script)
        : lex_(text), folder_(folder), script_(script) {
        // Fetches the first token, so the constructor itself can throw a Fault.
        Advance();
    }

    void ReadAll() {
        while (t_.kind != Kind::End)
            ReadResource();
    }

  private:
    void Advance() {
        // Keeps the line of the token being left, for Missing. It is 0 while the first token is
        // current, as there is nothing before it.
        previousLine_ = t_.line;
        t_ = lex_.Next();
    }

    [[noreturn]] void Fail(const std::string& message) { throw Fault{t_.line, message}; }

    // A piece missing at the end of a statement is found only at the next
    // line's first token; the fault belongs to the unfinished line.
    [[noreturn]] void Missing(const std::string& message) {
        throw Fault{previousLine_ != 0 && previousLine_ < t_.line ? previousLine_ : t_.line,
                    message};
    }

    static std::string Describe(const Token& t) {
        switch (t.kind) {
        case Kind::End:
            return "the end of the script";
        case Kind::Word:
            return "'" + t.text + "'";
        case Kind::Number:
            return "the number " + std::to_string(t.value);
        case Kind::String:
            return "a text";
        case Kind::Comma:
            return "','";
        case Kind::Bar:
            return "'|'";
        case Kind::Open:
            return "BEGIN";
        case Kind::Close:
            return "END";
        }
        return "?";
    }

    void Expect(Kind kind, const char* what) {
        if (t_.kind != kind)
            Missing(std::string("expected ") + what + ", found " + Describe(t_));
        Advance();
    }

    // Only unquoted words can be keywords; a quoted "MENU" is a String token and does not match.
    bool IsWord(const char* w) const { return t_.kind == Kind::Word && SameWord(t_.text, w); }

    bool SkipComma() {
        if (t_.kind != Kind::Comma)
            return false;
        Advance();
        return true;
    }

    // Both bounds are included. The range is checked before Advance, while t_ is still the number,
    // so the fault gets the number's own line.
    long Number(const char* what, long low, long high) {
        if (t_.kind != Kind::Number)
            Missing(std::string("expected ") + what + ", found " + Describe(t_));
        long v = t_.value;
        if (v < low || v > high)
            Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
        Advance();
        return v;
    }

    // The bounds are those of a signed 16-bit value, so the cast loses nothing.
    int16_t Coordinate(const char* what) { return int16_t(Number(what, -32768, 32767)); }
    // Ids are 16-bit: 65535 and -1 are the same id.
    uint16_t Id() { return uint16_t(Number("an id", -32768, 65535)); }

    std::string Text(const char* what) {
        if (t_.kind != Kind::String)
            Missing(std::string("expected ") + what + " in double quotes, found " + Describe(t_));
        // Copied out first, because Advance overwrites t_.
        std::string s = t_.text;
        Advance();
        return s;
    }

    // Joins names and numbers with OR: WS_POPUP | 0x10 goes round twice and returns both sets of
    // bits. A bar at the end goes round once more and is a fault, since no style follows it.
    uint32_t Style() {
        uint32_t style = 0;
        for (;;) {
            if (t_.kind == Kind::Number) {
                style |= uint32_t(t_.value);
            } else if (t_.kind == Kind::Word) {
                // Zero cannot mean "not found", because names such as WS_OVERLAPPED and SS_LEFT
                // have the value zero; the optional tells the two apart.
                std::optional<uint32_t> v;
                for (const auto& [name, value] : kStyleNames)
                    if (t_.text == name)
                        v = value;
                if (!v)
                    Fail("unknown style name '" + t_.text + "'");
                style |= *v;
            } else {
                Missing("expected a style, found " + Describe(t_));
            }
            Advance();
            if (t_.kind != Kind::Bar)
                return style;
            Advance();
        }
    }

    // Takes the options in any order and number, including none, and stops at the first token that
    // is not one.
    void SkipMemoryOptions() {
        for (;;) {
            bool found = false;
            for (const char* o : kMemoryOptions)
                found = found || IsWord(o);
            if (!found)
                return;
            Advance();
        }
    }

    void ReadResource() {
        ResourceName name;
        // The name's line is kept because the tokens after it are already read when a duplicate is
        // found.
        int line = t_.line;
        if (t_.kind == Kind::Number) {
            // Zero is refused as a resource number; the largest is 65535, so the cast loses
            // nothing.
            name.number = uint16_t(Number("a resource number", 1, 65535));
        } else if (t_.kind == Kind::Word) {
            name.text = t_.text;
            Advance();
        } else {
            Fail("expected a resource name, found " + Describe(t_));
        }
        if (IsWord("MENU")) {
            Advance();
            // Names need to be unique only within their kind: a menu and a dialog may share one.
            // The check comes before the body, so a duplicate is reported even if its body has a
            // fault too.
            CheckUnique(script_.menus, name, "menu", line);
            ReadMenu(name);
        } else if (IsWord("DIALOG")) {
            Advance();
            CheckUnique(script_.dialogs, name, "dialog", line);
            ReadDialog(name);
        } else if (IsWord("ICON")) {
            Advance();
            CheckUnique(script_.icons, name, "icon", line);
            ReadIcon(name);
        } else {
            Fail("expected MENU, DIALOG or ICON after the name, found " + Describe(t_));
        }
    }

    // An empty text marks a number, so a word and a number are never the same name. Words are
    // compared without regard to case, as the lookup at run time does; of two names differing only
    // in case, it would find just one.
    static bool SameName(const ResourceName& a, const ResourceName& b) {
        if (a.text.empty() || b.text.empty())
            return a.text.empty() && b.text.empty() && a.number == b.number;
        return SameWord(a.text, b.text.c_str());
    }

    template <class T>
    void CheckUnique(const std::vector<T>& list, const ResourceName& name, const char* kind,
                     int line) {
        for (const T& r : list)
            if (SameName(r.name, name))
                throw Fault{line,
                            std::string("a second ") + kind + " named " +
                                (name.text.empty() ? std::to_string(name.number) : name.text)};
    }

    void ReadMenu(const ResourceName& name) {
        SkipMemoryOptions();
        Menu menu;
        menu.name = name;
        // The line where the item block starts, kept for the fault about an empty menu, which is
        // known only after END has been read.
        int line = t_.line;
        ReadMenuItems(menu.items);
        if (menu.items.empty())
            throw Fault{line, "a menu needs at least one item"};
        script_.menus.push_back(std::move(menu));
    }

    // Reads one block from BEGIN through END and calls itself for the block of each popup, so the
    // nesting of the script becomes the nesting of items. If the script ends inside a block, the
    // End token matches no statement and fails, which ends the loop.
    void ReadMenuItems(std::vector<MenuItem>& items) {
        Expect(Kind::Open, "BEGIN");
        while (t_.kind != Kind::Close) {
            MenuItem item;
            if (IsWord("MENUITEM")) {
                Advance();
                if (IsWord("SEPARATOR")) {
                    Advance();
                    // A separator keeps its empty text and the id 0, and takes no options.
                    item.flags = MF_SEPARATOR;
                } else {
                    item.text = Text("the item's text");
                    Expect(Kind::Comma, "',' before the item's id");
                    item.id = Id();
                    item.flags = MenuOptions();
                }
            } else if (IsWord("POPUP")) {
                int line = t_.line;
                Advance();
                item.text = Text("the popup's text");
                // A popup has no id in the script, so it stays 0. Its options stand between the
                // text and BEGIN.
                item.flags = uint16_t(MF_POPUP | MenuOptions());
                ReadMenuItems(item.items);
                if (item.items.empty())
                    throw Fault{line, "a popup needs at least one item"};
            } else {
                Fail("expected MENUITEM, POPUP or END, found " + Describe(t_));
            }
            items.push_back(std::move(item));
        }
        Advance();
    }

    // Options may follow each other with or without a comma, and they add up: GRAYED, CHECKED sets
    // both flags. A comma promises another option, so one with nothing valid after it is a fault;
    // without a comma, an unknown token just ends the list.
    uint16_t MenuOptions() {
        uint16_t flags = 0;
        for (;;) {
            bool comma = SkipComma();
            if (IsWord("GRAYED"))
                flags |= MF_GRAYED;
            else if (IsWord("INACTIVE"))
                flags |= MF_DISABLED;
            else if (IsWord("CHECKED"))
                flags |= MF_CHECKED;
            else if (comma)
                Fail("expected GRAYED, INACTIVE or CHECKED, found " + Describe(t_));
            else
                return flags;
            Advance();
        }
    }

    void ReadDialog(const ResourceName& name) {
        SkipMemoryOptions();
        Dialog d;
        d.name = name;
        d.x = Coordinate("the dialog's x");
        Expect(Kind::Comma, "','");
        d.y = Coordinate("the dialog's y");
        Expect(Kind::Comma, "','");
        d.cx = Coordinate("the dialog's width");
        Expect(Kind::Comma, "','");
        d.cy = Coordinate("the dialog's height");
        uint32_t style = kDefaultDialogStyle;
        // The statements may come in any order. A repeated one replaces what the earlier one gave.
        while (t_.kind != Kind::Open) {
            if (IsWord("STYLE")) {
                Advance();
                // STYLE replaces the default style and does not add to it, so WS_BORDER is gone
                // unless it is named again. The caption and font flags are added after the loop,
                // so they do not depend on the order of the statements.
                style = Style();
            } else if (IsWord("CAPTION")) {
                Advance();
                d.caption = Text("the caption");
                d.hasCaption = true;
            } else if (IsWord("FONT")) {
                Advance();
                d.fontSize = uint16_t(Number("the font's size", 1, 255));
                Expect(Kind::Comma, "',' before the font's face");
                d.fontName = Text("the font's face");
                d.hasFont = true;
            } else {
                Fail("expected STYLE, CAPTION, FONT or BEGIN, found " + Describe(t_));
            }
        }
        // A caption brings its title bar, a font the flag that says the
        // template names one, whatever STYLE said.
        if (d.hasCaption)
            style |= WS_CAPTION;
        if (d.hasFont)
            style |= DS_SETFONT;
        d.style = style;
        // The loop above ends only on BEGIN, so it can be passed without a check.
        Advance();
        // A missing END cannot loop forever: ReadControl fails on the End token because it is not
        // a word.
        while (t_.kind != Kind::Close)
            d.controls.push_back(ReadControl());
        Advance();
        script_.dialogs.push_back(std::move(d));
    }

    // Reads the four numbers and the commas between them, but none after the height; the caller
    // decides what may follow.
    void Place(Control& c) {
        c.x = Coordinate("x");
        Expect(Kind::Comma, "','");
        c.y = Coordinate("y");
        Expect(Kind::Comma, "','");
        c.cx = Coordinate("the width");
        Expect(Kind::Comma, "','");
        c.cy = Coordinate("the height");
    }

    // Tries the five statements of the same shape from the table first, then ICON and CONTROL,
    // whose parts come in a different order.
    Control ReadControl() {
        struct Statement {
            const char* word;
            const char* className;
            uint32_t style;
        };
        // Each row gives the window class and the style bits that its keyword stands for.
        static constexpr Statement kStatements[] = {
            {"LTEXT", "Static", SS_LEFT | WS_GROUP},
            {"RTEXT", "Static", SS_RIGHT | WS_GROUP},
            {"CTEXT", "Static", SS_CENTER | WS_GROUP},
            {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP},
            {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
        };
        Control c;
        if (t_.kind != Kind::Word)
            Fail("expected a control statement or END, found " + Describe(t_));
        for (const Statement& s : kStatements) {
            if (!IsWord(s.word))
                continue;
            Advance();
            c.className = s.className;
            c.text = Text("the control's text");
            Expect(Kind::Comma, "','");
            // Ids are stored signed here: 65535 and -1 both become -1.
            c.id = int16_t(Id());
            Expect(Kind::Comma, "','");
            Place(c);
            c.style = kControlBase | s.style;
            // The optional style is joined to the bits already set and cannot take any away: an
            // LTEXT keeps WS_GROUP and WS_VISIBLE whatever is written.
            if (SkipComma())
                c.style |= Style();
            return c;
        }
        if (IsWord("ICON")) {
            Advance();
            c.className = "Static";
            // The icon's name may be a plain word or a quoted text. It is not checked against the
            // icons of this script, so a wrong name is no fault here.
            if (t_.kind == Kind::Word) {
                c.text = t_.text;
                Advance();
            } else {
                c.text = Text("the icon's name");
            }
            Expect(Kind::Comma, "','");
            c.id = int16_t(Id());
            Expect(Kind::Comma, "','");
            c.x = Coordinate("x");
            Expect(Kind::Comma, "','");
            c.y = Coordinate("y");
            c.style = kControlBase | SS_ICON;
            // The size is optional and stays 0 x 0 when left out. A style can be given only after
            // a size, since the first comma here is taken to start the width.
            if (SkipComma()) {
                c.cx = Coordinate("the width");
                Expect(Kind::Comma, "','");
                c.cy = Coordinate("the height");
                if (SkipComma())
                    c.style |= Style();
            }
            return c;
        }
        if (IsWord("CONTROL")) {
            Advance();
            c.text = Text("the control's text");
            Expect(Kind::Comma, "','");
            c.id = int16_t(Id());
            Expect(Kind::Comma, "','");
            // A quoted class is taken as it stands, so a script can name a class that is not in
            // the table. An unquoted word must be one of kClassWords.
            if (t_.kind == Kind::String) {
                c.className = t_.text;
            } else if (t_.kind == Kind::Word) {
                for (const auto& [word, cls] : kClassWords)
                    if (IsWord(word))
                        c.className = cls;
                // The name starts out empty and is set only by a match, so still being empty means
                // the word is not in the table.
                if (c.className.empty())
                    Fail("unknown control class '" + t_.text + "'");
            } else {
                Fail("expected the control's class, found " + Describe(t_));
            }
            // Catches a class given as an empty pair of quotes.
            if (c.className.empty())
                Fail("the control's class is empty");
            // Done only after the checks, whose messages need the class token still in t_.
            Advance();
            Expect(Kind::Comma, "','");
            // CONTROL must have its style, and has it before the position, where the other
            // statements put an optional one last.
            c.style = kControlBase | Style();
            Expect(Kind::Comma, "','");
            Place(c);
            return c;
        }
        Fail("unknown control statement '" + t_.text + "'");
    }

    void ReadIcon(const ResourceName& name) {
        SkipMemoryOptions();
        // The file is opened after the token has been passed, so the line is kept here for faults
        // about its content.
        int line = t_.line;
        std::string file;
        if (t_.kind == Kind::String || t_.kind == Kind::Word)
            file = t_.text;
        else
            Fail("expected the icon's file name, found " + Describe(t_));
        Advance();
        Icon icon;
        icon.name = name;
        // A path starting with a slash is used as it is; others are put behind the script's
        // folder, so app.ico in the folder rc becomes rc/app.ico.
        icon.path = file.size() > 0 && file[0] == '/' ? file : folder_ + "/" + file;
        std::string bytes, why;
        if (!ReadOperatorFile(icon.path, kIconLimit, bytes, why))
            throw Fault{line, "the icon file " + icon.path + " " + why};
        icon.bytes.assign(bytes.begin(), bytes.end());
        // The images are read only to check the file, so a bad icon stops the build and not the
        // running program. The icon keeps the file's whole bytes, which DecodeIcon reads again.
        std::vector<ico::Image> images;
        if (!ico::ReadImages(icon.bytes.data(), icon.bytes.size(), images, why))
            throw Fault{line, icon.path + ": " + why};
        // Recorded for the depfile. A file used by two icons is listed twice.
        script_.inputs.push_back(icon.path);
        script_.icons.push_back(std::move(icon));
    }

    Lexer lex_;
    Token t_;
    int previousLine_ = 0;
    std::string folder_;
    Script& script_;
};

} // namespace

bool ParseScript(const std::string& text, const std::string& folder, Script& script, Error& error) {
    // Drops whatever the caller's script held. After a fault it may hold the resources completed
    // before it, so it is of use only when the result is true.
    script = Script{};
    try {
        // The reader is built inside the try because its constructor already reads a token. An
        // empty folder becomes "." since joining it with a slash would otherwise point at the
        // root.
        Reader reader(text, folder.empty() ? "." : folder, script);
        reader.ReadAll();
        return true;
    } catch (const Fault& f) {
        error.line = f.line;
        error.message = f.message;
        return false;
    }
}

} // namespace w16::rc
