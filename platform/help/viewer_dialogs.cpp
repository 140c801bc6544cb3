// The help viewer's dialogs: the search list of titles and keywords, and
// the history of the topics visited.
#include "help/viewer.h"

#include "commdlg/dialog_controls.h"
#include "internal/platform_client.h"

#include <algorithm>

namespace w16::helpviewer {
namespace {

// The dialogs' controls (viewer.rc).
constexpr int16_t kSearchField = 101;
constexpr int16_t kSearchWords = 102;
constexpr int16_t kSearchTopics = 103;
constexpr int16_t kHistoryList = 101;

// The topics of the chosen search entry, in the lower list.
void ShowEntryTopics(HWND dialog, int entry) {
    // An entry of -1 or past the end skips the loop, so the lower list is emptied and gets
    // selection -1; otherwise its first row is selected.
    std::vector<std::string> titles;
    if (entry >= 0 && entry < int(viewer.keywords.size()))
        for (const std::string& id : viewer.keywords[std::size_t(entry)].topics)
            if (const help::Topic* t = viewer.file.Find(id))
                titles.push_back(t->title);
    commdlg::SetListRows(GetDlgItem(dialog, kSearchTopics), titles, titles.empty() ? -1 : 0);
}

// Row i is viewer.keywords[i], in the same order. The dialog uses a list selection directly as an
// index into keywords, so a row must not be sorted, merged or left out here.
std::vector<std::string> KeywordRows() {
    std::vector<std::string> rows;
    for (const help::KeywordEntry& k : viewer.keywords)
        rows.push_back(k.text);
    return rows;
}

// Reached from OK and from a double click in either list. With no entry selected, or an entry
// without topics, it returns without ending the dialog, so the user can go on choosing.
void ChooseSearchTopic(HWND dialog) {
    int entry = commdlg::ListSelection(GetDlgItem(dialog, kSearchWords));
    int topic = commdlg::ListSelection(GetDlgItem(dialog, kSearchTopics));
    if (entry < 0 || entry >= int(viewer.keywords.size()))
        return;
    const std::vector<std::string>& ids = viewer.keywords[std::size_t(entry)].topics;
    // Needed before the clamp: with no ids its upper bound would be -1, below the lower bound 0,
    // which std::clamp does not allow.
    if (ids.empty())
        return;
    // The clamp gives a usable index even when no topic row is selected. With three ids, -1
    // becomes 0 (the first topic) and 5 becomes 2 (the last).
    viewer.chosen = ids[std::size_t(std::clamp(topic, 0, int(ids.size()) - 1))];
    EndDialog(dialog, IDOK);
}

BOOL SearchProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Set while the dialog is open, so that it can be closed from outside when a request
        // arrives; RunViewerDialog resets it once DialogBox returns.
        viewer.dialog = dialog;
        // The first entry is selected at the start, or nothing (-1) when the file gives no
        // keywords.
        int first = viewer.keywords.empty() ? -1 : 0;
        commdlg::SetListRows(GetDlgItem(dialog, kSearchWords), KeywordRows(), first);
        ShowEntryTopics(dialog, first);
        SetFocus(GetDlgItem(dialog, kSearchField));
        return FALSE; // the focus is set
    }
    case WM_COMMAND: {
        // A control's message carries its id in wParam and its notification code in the high word
        // of lParam.
        WORD code = HIWORD(lParam);
        switch (wParam) {
        case IDOK:
            ChooseSearchTopic(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kSearchField:
            // Each change of the typed text moves the selection to the entry MatchKeyword picks
            // and refills the lower list to suit. Text past 255 characters is cut to fit the
            // buffer.
            if (code == commdlg::kFieldChanged) {
                char typed[256] = {};
                GetWindowText(GetDlgItem(dialog, kSearchField), typed, sizeof typed);
                int entry = help::MatchKeyword(viewer.keywords, typed);
                commdlg::SetListRows(GetDlgItem(dialog, kSearchWords), KeywordRows(), entry);
                ShowEntryTopics(dialog, entry);
            }
            return TRUE;
        case kSearchWords: {
            int entry = commdlg::ListSelection(GetDlgItem(dialog, kSearchWords));
            // The selection is tested as well as the code, because it indexes keywords below and
            // is negative when no row is selected.
            if (code == commdlg::kListSelectionChanged && entry >= 0) {
                SetDlgItemText(dialog, kSearchField,
                               viewer.keywords[std::size_t(entry)].text.c_str());
                ShowEntryTopics(dialog, entry);
            }
            if (code == commdlg::kListDoubleClicked)
                ChooseSearchTopic(dialog);
            return TRUE;
        }
        case kSearchTopics:
            if (code == commdlg::kListDoubleClicked)
                ChooseSearchTopic(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Leaves the topic's id in viewer.chosen for RunViewerDialog to follow. Without a valid row the
// dialog stays open.
void ChooseVisited(HWND dialog) {
    int row = commdlg::ListSelection(GetDlgItem(dialog, kHistoryList));
    if (row < 0 || row >= int(viewer.visited.size()))
        return;
    viewer.chosen = viewer.visited[std::size_t(row)];
    EndDialog(dialog, IDOK);
}

BOOL HistoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        viewer.dialog = dialog;
        std::vector<std::string> titles;
        for (const std::string& id : viewer.visited)
            if (const help::Topic* t = viewer.file.Find(id))
                titles.push_back(t->title);
        // The newest is the topic shown now: the one before it is chosen.
        commdlg::SetListRows(GetDlgItem(dialog, kHistoryList), titles, titles.size() > 1 ? 1 : 0);
        SetFocus(GetDlgItem(dialog, kHistoryList));
        return FALSE;
    }
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            ChooseVisited(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kHistoryList:
            if (HIWORD(lParam) == commdlg::kListDoubleClicked)
                ChooseVisited(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Runs one of the viewer's dialogs; the topic it chose is followed, unless
// a request closed it (the message loop shows that one next).
void RunViewerDialog(const char* name, DLGPROC proc) {
    commdlg::RegisterDialogControls();
    // Cleared first, so that a choice left from an earlier dialog cannot be followed.
    viewer.chosen.clear();
    // Remembered before the dialog takes the focus, to be given back when nothing is followed.
    HWND focus = GetFocus();
    int16_t result = DialogBox(0, name, viewer.window, reinterpret_cast<FARPROC>(proc));
    viewer.dialog = 0;
    // A waiting request wins over whatever was chosen: neither the choice nor the old focus is
    // acted on.
    if (!viewer.waiting.empty())
        return;
    // Follow runs only here, after the dialog has ended, so the topic never changes underneath an
    // open dialog.
    if (result == IDOK && !viewer.chosen.empty())
        Follow(viewer.chosen);
    else if (focus != 0 && IsWindowEnabled(focus))
        SetFocus(focus);
}

} // namespace

void Search() {
    RunViewerDialog("HELPSEARCH", SearchProc);
}

void History() {
    RunViewerDialog("HELPHISTORY", HistoryProc);
}

} // namespace w16::helpviewer
