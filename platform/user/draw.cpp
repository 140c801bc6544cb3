// Drawing helpers: frames, arrows, text with mnemonics, wrapping, icons.
#include "user/draw.h"

#include "gdi/colours.h"
#include "gdi/font.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <cmath>

namespace w16::user {

// Paints the pieces that controls and dialogs are built from, straight into a DeviceContext:
// bevelled faces, arrows, dotted focus outlines, text and 32 x 32 icons. Nothing is kept between
// calls, and colours are either looked up by system index here or passed in by the caller. Text
// comes in two kinds: mnemonic text, where '&' marks a letter, and tabbed lines, where one
// pen-advance rule serves measuring, drawing and wrapping alike, so that the three agree on where
// a tab lands. Rectangles are half-open: right and bottom lie one past the last pixel.
COLORREF Sys(int index) {
    return gdi::SystemColour(index);
}

// The two depths are independent, so a face can have, say, one line of highlight and two of
// shadow. Line i is inset by i pixels on each side, which mitres the corners.
void RaisedFace(DeviceContext& dc, const Rect& r, int highlightDepth, int shadowDepth, bool fill) {
    if (fill)
        dc.Fill(r, Sys(COLOR_BTNFACE));
    const COLORREF highlight = Sys(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = Sys(COLOR_BTNSHADOW);
    for (int i = 0; i < shadowDepth; ++i) {
        dc.HLine(r.left + i, r.right - i, r.bottom - 1 - i, shadow); // bottom edge
        dc.VLine(r.right - 1 - i, r.top + i, r.bottom - i, shadow);  // right edge
    }
    // The highlight lines stop one pixel short of the right and bottom edges, so the top right and
    // bottom left corner pixels keep the shadow colour drawn above.
    for (int i = 0; i < highlightDepth; ++i) {
        dc.HLine(r.left + i, r.right - 1 - i, r.top + i, highlight);  // top edge
        dc.VLine(r.left + i, r.top + i, r.bottom - 1 - i, highlight); // left edge
    }
}

void PressedFace(DeviceContext& dc, const Rect& r) {
    dc.Fill(r, Sys(COLOR_BTNFACE));
    dc.HLine(r.left, r.right, r.top, Sys(COLOR_BTNSHADOW));  // top edge
    dc.VLine(r.left, r.top, r.bottom, Sys(COLOR_BTNSHADOW)); // left edge
}

// Dots are counted from the rectangle's own corner, not from the screen, so the pattern looks the
// same wherever the rectangle lies. A width of 10 gives dots at offsets 0, 2, 4, 6 and 8.
void FocusRectangle(DeviceContext& dc, const Rect& r, COLORREF colour) {
    // Without this test a rectangle of no height would still get dots, on the rows top and top -
    // 1.
    if (r.Empty())
        return;
    for (int x = r.left; x < r.right; ++x) {
        if ((x - r.left) % 2 == 0) {
            dc.Pixel(x, r.top, colour);
            dc.Pixel(x, r.bottom - 1, colour);
        }
    }
    for (int y = r.top; y < r.bottom; ++y) {
        if ((y - r.top) % 2 == 0) {
            dc.Pixel(r.left, y, colour);
            dc.Pixel(r.right - 1, y, colour);
        }
    }
}

void DrawArrow(DeviceContext& dc, const Rect& r, Arrow way, int size, COLORREF colour) {
    // The base is 2 * size - 1 pixels long; each row towards the tip loses
    // one pixel at either end.
    int cx = r.left + (r.Width() - 1) / 2;
    int cy = r.top + (r.Height() - 1) / 2;
    // With size 4, half runs 3, 2, 1, 0, giving lines of 7, 5, 3 and 1 pixels. A Down arrow then
    // fills rows cy - 2 to cy + 1; Up mirrors that from cy + 2 to cy - 1.
    for (int i = 0; i < size; ++i) {
        int half = size - 1 - i;
        switch (way) {
        case Arrow::Down:
            dc.HLine(cx - half, cx + half + 1, cy - size / 2 + i, colour);
            break;
        case Arrow::Up:
            dc.HLine(cx - half, cx + half + 1, cy + size / 2 - i, colour);
            break;
        case Arrow::Right:
            dc.VLine(cx - size / 2 + i, cy - half, cy + half + 1, colour);
            break;
        case Arrow::Left:
            dc.VLine(cx + size / 2 - i, cy - half, cy + half + 1, colour);
            break;
        }
    }
}

// ------------------------------------------------------------------- text

unsigned char UpperCp1250(unsigned char c) {
    // Case is worked out in Unicode, where it follows simple patterns, and the result is mapped
    // back to the code page.
    char32_t u = cp1250::ToUnicode(c);
    char32_t up = u;
    // Latin-1 letters lie 32 apart like ASCII, with the division sign 0xF7 left out. Further on
    // capitals and small letters alternate: in the first two ranges the capital is even (U+0105
    // becomes U+0104), in the last two it is odd (U+0142 becomes U+0141).
    if (u >= 'a' && u <= 'z')
        up = u - 32;
    else if ((u >= 0xE0 && u <= 0xFE && u != 0xF7))
        up = u - 32;
    else if ((u >= 0x0100 && u <= 0x0137) || (u >= 0x014A && u <= 0x0177))
        up = u & ~char32_t(1);
    else if (((u >= 0x0139 && u <= 0x0148) || (u >= 0x0179 && u <= 0x017E)) && (u % 2) == 0)
        up = u - 1;
    // A capital that the code page lacks comes back negative; the character is then returned as it
    // was.
    int b = cp1250::FromUnicode(up);
    return b < 0 ? c : static_cast<unsigned char>(b);
}

// The first single '&' wins. The loop stops before the last character, so a trailing '&' marks
// nothing.
unsigned char MnemonicOf(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        // Both characters of a pair are passed over, or the second '&' would be taken for a
        // marker: "A&&B &C" gives 'C', not 'B'.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return UpperCp1250(static_cast<unsigned char>(text[i + 1]));
    }
    return 0;
}

// Each '&' is dropped and the character after it kept unexamined, so "&&" leaves one '&' and
// "&File" leaves "File". A lone '&' at the end vanishes.
std::string WithoutMnemonic(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        out += text[i];
    }
    return out;
}

int MnemonicTextWidth(std::string_view text) {
    return gdi::TextWidth(WithoutMnemonic(text));
}

// Follows the same '&' rules as WithoutMnemonic, but character by character, because the underline
// needs the position and width of its letter.
int DrawMnemonicText(DeviceContext& dc, int x, int y, std::string_view text, COLORREF colour) {
    int start = x;
    std::size_t i = 0;
    bool underlined = false;
    while (i < text.size()) {
        bool underline = false;
        if (text[i] == '&' && i + 1 < text.size()) {
            // Only the first single '&' gets an underline, matching the one letter that MnemonicOf
            // reports; later markers are still removed.
            underline = text[i + 1] != '&' && !underlined;
            ++i;
        } else if (text[i] == '&') {
            break;
        }
        char c = text[i++];
        gdi::DrawText(dc, x, y, std::string_view(&c, 1), colour);
        int w = gdi::CharWidth(static_cast<unsigned char>(c));
        if (underline) {
            dc.HLine(x, x + w, y + gdi::kSystemFont.ascent + 1, colour);
            underlined = true;
        }
        x += w;
    }
    return x - start;
}

namespace {

constexpr int TabStop() {
    return 8 * gdi::kSystemFont.averageWidth;
}

// The pen position after one character drawn at `at` (from the line start).
int Advance(int at, unsigned char c) {
    // A tab always moves on, even from exactly on a stop: with stops every 64 pixels, 10 goes to
    // 64 and 64 goes to 128. The position must therefore be counted from the line start, not from
    // the window edge.
    if (c == '\t')
        return (at / TabStop() + 1) * TabStop();
    return at + gdi::CharWidth(c);
}

} // namespace

// The cast to unsigned char matters for characters from 0x80 up, which would be negative where
// char is signed.
int LineWidth(std::string_view line) {
    int at = 0;
    for (char c : line)
        at = Advance(at, static_cast<unsigned char>(c));
    return at;
}

int DrawLine(DeviceContext& dc, int x, int y, std::string_view line, COLORREF colour) {
    int at = 0;
    std::size_t run = 0; // start of the characters not drawn yet
    // The index runs one past the end so that the last stretch is drawn by the same branch as
    // those before a tab. For "ab\tc" that means "ab" at 0, then "c" at the tab stop.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t') {
            gdi::DrawText(dc, x + at, y, line.substr(run, i - run), colour);
            at += gdi::TextWidth(line.substr(run, i - run));
            if (i < line.size())
                at = Advance(at, '\t');
            run = i + 1;
        }
    }
    return at;
}

namespace {

// Splits the text at its line ends.
std::vector<std::string_view> HardLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // Two different end characters in a row count as one line end, two equal ones as two:
        // "\r\n" ends one line, "\n\n" leaves an empty line between.
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
            ++i;
        start = i + 1;
    }
    // The remainder is added even when empty, so an empty text gives one empty line and a text
    // ending in "\r\n" gets an empty last line. The views point into the caller's text.
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

// Each hard line is filled greedily: characters are taken until one no longer fits, then the line
// is cut at the last blank passed. With characters 10 wide and maxWidth 50, "aaa bbb" overflows at
// its second 'b' and becomes "aaa" and "bbb".
std::vector<std::string> WrapText(std::string_view text, int maxWidth, bool breakWords) {
    std::vector<std::string> out;
    for (std::string_view hard : HardLines(text)) {
        std::string line(hard);
        if (line.empty()) {
            out.emplace_back();
            continue;
        }
        std::size_t pos = 0;
        while (pos < line.size()) {
            // Widths restart at 0 for each wrapped piece, so tabs are measured from its own start,
            // as DrawLine will draw them.
            int at = 0;
            std::size_t end = pos;
            std::size_t lastBlank = std::string::npos;
            while (end < line.size()) {
                unsigned char c = static_cast<unsigned char>(line[end]);
                int next = Advance(at, c);
                // Requiring end > pos takes at least one character per piece, however small
                // maxWidth is, so the loop ends. A blank never overflows: a word that fits exactly
                // keeps its line and the blank after it becomes the break.
                if (next > maxWidth && end > pos && c != ' ')
                    break;
                if (c == ' ')
                    lastBlank = end;
                at = next;
                ++end;
            }
            if (end >= line.size()) {
                out.push_back(line.substr(pos));
                break;
            }
            std::size_t cut;
            std::size_t next;
            // A blank at pos itself is no use as a break, since the piece before it would be
            // empty.
            if (lastBlank != std::string::npos && lastBlank > pos) {
                cut = lastBlank;
                next = lastBlank + 1;
            } else if (breakWords) {
                cut = end;
                next = end;
            } else {
                // No blank to break at: the word stands alone and overhangs.
                cut = line.find(' ', end);
                if (cut == std::string::npos)
                    cut = line.size();
                next = cut < line.size() ? cut + 1 : cut;
            }
            std::string piece = line.substr(pos, cut - pos);
            while (!piece.empty() && piece.back() == ' ')
                piece.pop_back();
            out.push_back(piece);
            pos = next;
            // Blanks at the break are swallowed, so the next piece starts with a word, and blanks
            // left at the end of the line add no empty piece.
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
        }
    }
    return out;
}

// ------------------------------------------------------------------ icons

namespace {

// 5 x 7 pixel letters for the icons, one string per row.
struct Glyph5x7 {
    char letter;
    const char* rows[7];
};
// A character without an entry here draws nothing in IconLetters but still takes up its 6 columns.
constexpr Glyph5x7 kIconLetters[] = {
    {'S', {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
};

// The step of 6 is five columns of letter and one of gap, so "STOP" is 23 pixels wide.
void IconLetters(DeviceContext& dc, int x, int y, const char* word, COLORREF colour) {
    for (const char* p = word; *p != '\0'; ++p, x += 6) {
        for (const Glyph5x7& g : kIconLetters) {
            if (g.letter != *p)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g.rows[row][col] == '#')
                        dc.Pixel(x + col, y + row, colour);
        }
    }
}

// A filled disc of radius 15 in a 32 x 32 cell, with a black outline.
void Disc(DeviceContext& dc, int x, int y, COLORREF fill) {
    // The centre lies between pixels 15 and 16, which makes the disc symmetrical in an even-sized
    // cell. It covers columns and rows 1 to 30.
    auto inside = [](int px, int py) {
        double dx = px - 15.5, dy = py - 15.5;
        return dx * dx + dy * dy <= 15.2 * 15.2;
    };
    for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 32; ++px) {
            if (!inside(px, py))
                continue;
            // A pixel belongs to the outline when one of its four direct neighbours lies outside.
            bool edge = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) ||
                        !inside(px, py + 1);
            dc.Pixel(x + px, y + py, edge ? RGB(0, 0, 0) : fill);
        }
}

// A pattern of rows drawn in one colour, '#' for a pixel.
void Pattern(DeviceContext& dc, int x, int y, const char* const* rows, int count, COLORREF colour) {
    for (int r = 0; r < count; ++r)
        for (int c = 0; rows[r][c] != '\0'; ++c)
            if (rows[r][c] == '#')
                dc.Pixel(x + c, y + r, colour);
}

constexpr const char* kExclamationMark[] = {
    "..####..", ".######.", ".######.", ".######.", ".######.", "..####..", "..####..", "..####..",
    "..####..", "...##...", "...##...", "...##...", "........", "...##...", "..####..", "...##...",
};

constexpr const char* kQuestionMark[] = {
    "..######..", ".########.", "###....###", "###....###", ".......###",
    "......###.", ".....###..", "....###...", "....###...", "....###...",
    "..........", "....###...", "....###...", "....###...",
};

constexpr const char* kInformationMark[] = {
    "...###..", "...###..", "........", ".#####..", "...###..", "...###..",
    "...###..", "...###..", "...###..", "...###..", "...###..", ".#######",
};

} // namespace

void DrawSystemIcon(DeviceContext& dc, int x, int y, SystemIcon icon) {
    switch (icon) {
    case SystemIcon::None:
        return;
    case SystemIcon::Stop: {
        // A red octagon with a black outline and a white word across it.
        auto inside = [](int px, int py) {
            // Distances are folded about the middle, so one corner rule serves all four. On the
            // top row cy is 15, which leaves cx up to 7: columns 8 to 23.
            int cx = px < 16 ? 15 - px : px - 16, cy = py < 16 ? 15 - py : py - 16;
            return cx <= 15 && cy <= 15 && cx + cy <= 22;
        };
        for (int py = 0; py < 32; ++py)
            for (int px = 0; px < 32; ++px) {
                if (!inside(px, py))
                    continue;
                bool edge = px == 0 || py == 0 || px == 31 || py == 31 || !inside(px - 1, py) ||
                            !inside(px + 1, py) || !inside(px, py - 1) || !inside(px, py + 1);
                dc.Pixel(x + px, y + py, edge ? RGB(0, 0, 0) : RGB(255, 0, 0));
            }
        IconLetters(dc, x + 4, y + 12, "STOP", RGB(255, 255, 255));
        return;
    }
    case SystemIcon::Exclamation:
        Disc(dc, x, y, RGB(255, 255, 0));
        Pattern(dc, x + 12, y + 7, kExclamationMark, 16, RGB(0, 0, 0));
        return;
    case SystemIcon::Question:
        Disc(dc, x, y, RGB(255, 255, 255));
        Pattern(dc, x + 11, y + 9, kQuestionMark, 14, RGB(0, 128, 0));
        return;
    case SystemIcon::Information:
        Disc(dc, x, y, RGB(255, 255, 255));
        Pattern(dc, x + 12, y + 10, kInformationMark, 12, RGB(0, 0, 255));
        return;
    case SystemIcon::Application: {
        // A small window: a frame, a caption and a white client area.
        Rect r{x + 2, y + 4, x + 30, y + 28};
        dc.Fill(r, RGB(255, 255, 255));
        dc.Frame(r, RGB(0, 0, 0));
        // The caption fills the five rows just inside the frame, and the black line below parts it
        // from the client area.
        dc.Fill(Rect{r.left + 1, r.top + 1, r.right - 1, r.top + 6}, RGB(0, 0, 128));
        dc.HLine(r.left, r.right, r.top + 6, RGB(0, 0, 0));
        return;
    }
    }
}

} // namespace w16::user
