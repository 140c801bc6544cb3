// The colour tables of the emulated display: the default colour scheme of
// the system colours, the 20 static colours of an 8-bit display, the 16
// colours of a 4-bit display and the 2 of a 1-bit one.
#pragma once

#include "w16/w16.h"

namespace w16::gdi {

// The default scheme, by COLOR_* index.
inline constexpr COLORREF kDefaultScheme[COLOR_BTNHIGHLIGHT + 1] = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(192, 192, 192), // COLOR_BACKGROUND (the desktop)
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(255, 255, 255), // COLOR_INACTIVECAPTION
    RGB(255, 255, 255), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(255, 255, 255), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
};

// The static colours of an 8-bit display: the first ten and the last ten
// entries of the system palette, which no logical palette can change.
struct StaticColour {
    BYTE index;
    COLORREF colour;
};
inline constexpr StaticColour kStaticColours[20] = {
    {0, RGB(0, 0, 0)},         {1, RGB(128, 0, 0)},       {2, RGB(0, 128, 0)},
    {3, RGB(128, 128, 0)},     {4, RGB(0, 0, 128)},       {5, RGB(128, 0, 128)},
    {6, RGB(0, 128, 128)},     {7, RGB(192, 192, 192)},   {8, RGB(192, 220, 192)},
    {9, RGB(166, 202, 240)},   {246, RGB(255, 251, 240)}, {247, RGB(160, 160, 164)},
    {248, RGB(128, 128, 128)}, {249, RGB(255, 0, 0)},     {250, RGB(0, 255, 0)},
    {251, RGB(255, 255, 0)},   {252, RGB(0, 0, 255)},     {253, RGB(255, 0, 255)},
    {254, RGB(0, 255, 255)},   {255, RGB(255, 255, 255)},
};
inline constexpr int kFirstFreeEntry = 10; // entries 10..245 are free for logical palettes
inline constexpr int kLastFreeEntry = 245;

// The colours of a 16-colour display, by device value.
inline constexpr COLORREF kVgaColours[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

// The colours of a 2-colour display, by device value.
inline constexpr COLORREF kMonoColours[2] = {RGB(0, 0, 0), RGB(255, 255, 255)};

// The system colour of an index of the scheme (black for an unknown index).
COLORREF SystemColour(int index);

// The squared distance between two colours, for nearest-colour matching.
inline long ColourDistance(COLORREF a, COLORREF b) {
    long dr = long(GetRValue(a)) - GetRValue(b);
    long dg = long(GetGValue(a)) - GetGValue(b);
    long db = long(GetBValue(a)) - GetBValue(b);
    return dr * dr + dg * dg + db * db;
}

} // namespace w16::gdi
