// The sizes of the parts of a window and of the controls, in pixels, as a
// VGA display of Windows 3.1 has them. The outer size of a window includes
// its frame, caption and menu bar, so its client area starts at
//   window origin + frame + caption + menu bar
// (each term present only when the style asks for it).
#pragma once

namespace w16::user::metrics {

inline constexpr int kBorder = 1; // the line around a window (WS_BORDER, WS_CAPTION)
inline constexpr int kModalFrame =
    4; // a modal dialog's frame: outer line, 2 of caption colour, inner line
inline constexpr int kCaption = 19;     // the caption bar (18) and the line under it
inline constexpr int kCaptionBar = 18;  // the caption bar alone
inline constexpr int kMenuBar = 19;     // one line of menu bar (18) and the line under it
inline constexpr int kMenuBarLine = 18; // the menu bar alone
inline constexpr int kCaptionBox =
    18; // system-menu box and minimize box: width (height = kCaptionBar)
inline constexpr int kScrollWidth = 17; // a vertical scroll bar's width, and its arrows' height
inline constexpr int kThumbHeight = 17; // the scroll box
inline constexpr int kIconSize = 32;
inline constexpr int kMenuItemHeight = 18;     // one line of a popup menu
inline constexpr int kMenuSeparatorHeight = 8; // a separator of a popup menu
inline constexpr int kMenuBarPadding = 8;      // blank on each side of a menu bar item's text
inline constexpr int kPopupMargin = 16; // blank left of a popup item's text (check mark column)
inline constexpr int kEditMargin = 2;   // blank left and right of an edit control's text

} // namespace w16::user::metrics
