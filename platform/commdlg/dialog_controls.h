// Two controls of the platform's own dialogs, used by the open-file dialog:
// a list box and a one-line name field. They are platform classes
// ("W16ListBox", "W16NameField"), not offered to programs; their owner
// reaches their state through the calls below rather than by messages.
//
// The list box notifies its parent with WM_COMMAND (its id, and in lParam
// its window and LBN_SELCHANGE or LBN_DBLCLK). It is drawn white with the
// chosen row in the highlight colours and a dotted focus frame; the mouse
// chooses a row (a second click on it soon after is a double click), and
// Up, Down, Page Up, Page Down, Home and End move the choice; the scroll
// bar follows the rows shown.
//
// The name field holds one line of text (its window text) with a caret:
// typed characters are inserted, Backspace and Delete remove, Left, Right,
// Home and End move the caret, and the text scrolls sideways to keep the
// caret in view. A change the user makes is notified to the parent with
// WM_COMMAND (its id, and in lParam its window and EN_CHANGE).
#pragma once

#include "w16/w16.h"

#include <string>
#include <vector>

namespace w16::commdlg {

inline constexpr char kListBoxClass[] = "W16ListBox";
inline constexpr char kNameFieldClass[] = "W16NameField";

inline constexpr WORD kListSelectionChanged = 1; // LBN_SELCHANGE
inline constexpr WORD kListDoubleClicked = 2;    // LBN_DBLCLK
inline constexpr WORD kFieldChanged = 0x0300;    // EN_CHANGE: the user changed the text

// Registers both classes once.
void RegisterDialogControls();

// The list box's rows (CP1250); the choice goes to row `selected` (-1: none).
// The trace gets a "listbox" line with the rows joined by '|'.
void SetListRows(HWND list, const std::vector<std::string>& rows, int selected);
int ListSelection(HWND list);
std::string ListRow(HWND list, int row);

} // namespace w16::commdlg
