// Drawing helpers of USER in the Windows 3.1 manner: raised and pressed
// frames from named colours, arrows, the focus rectangle, text with
// mnemonics and tabs, word wrapping, and the icons of the platform.
#pragma once

#include "gdi/dc.h"
#include "gdi/region.h"

#include <string>
#include <string_view>
#include <vector>

namespace w16::user {

using gdi::DeviceContext;
using gdi::Rect;

COLORREF Sys(int index); // a system colour of the scheme

// A raised face: `depth` lines of highlight on the top and left, of shadow
// on the bottom and right; the face inside is filled when `fill`.
void RaisedFace(DeviceContext& dc, const Rect& r, int highlightDepth, int shadowDepth, bool fill);
// A pressed face: one line of shadow on the top and left, the rest face.
void PressedFace(DeviceContext& dc, const Rect& r);
// The dotted focus rectangle: every other pixel of the outline.
void FocusRectangle(DeviceContext& dc, const Rect& r, COLORREF colour);

enum class Arrow { Up, Down, Left, Right };
// A solid triangle pointing `way`, centred in r, `size` pixels from base to tip.
void DrawArrow(DeviceContext& dc, const Rect& r, Arrow way, int size, COLORREF colour);

// ------------------------------------------------------------------- text

// The mnemonic of a text: the character after a single '&' (upper-cased),
// 0 when there is none. "&&" stands for a plain '&'.
unsigned char MnemonicOf(std::string_view text);
std::string WithoutMnemonic(std::string_view text);
// An upper-case CP1250 character, for comparing mnemonics with keys.
unsigned char UpperCp1250(unsigned char c);

// Draws a text with its mnemonic underlined; returns the width drawn.
int DrawMnemonicText(DeviceContext& dc, int x, int y, std::string_view text, COLORREF colour);
int MnemonicTextWidth(std::string_view text);

// One line of text with tabs: a tab moves to the next multiple of 8
// average character widths, counted from the start of the line.
int LineWidth(std::string_view line);
int DrawLine(DeviceContext& dc, int x, int y, std::string_view line, COLORREF colour);

// Splits a text into lines: "\r\n", "\n\r", "\n" and "\r" end a line; a line
// wider than maxWidth breaks after the last blank that fits. A single word
// wider than maxWidth is broken between characters when breakWords is set
// and stands alone on its line otherwise. Tabs stay in the lines.
std::vector<std::string> WrapText(std::string_view text, int maxWidth, bool breakWords);

// ------------------------------------------------------------------ icons

enum class SystemIcon { None, Stop, Exclamation, Question, Information, Application };
// Draws one of the platform's 32 x 32 icons with its top left at (x, y).
void DrawSystemIcon(DeviceContext& dc, int x, int y, SystemIcon icon);

} // namespace w16::user
