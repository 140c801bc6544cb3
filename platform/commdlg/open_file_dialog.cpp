// GetOpenFileName: the platform's open-file dialog.
//
// A modal dialog from the platform's own template: the name field, the
// files of the folder that match the chosen filter, the folders to move
// through ("[..]" and "[name]"), the filter choice, OK and Cancel ("Mégse").
// Choosing a file puts its name into the name field; a double click or
// Enter takes it. OK with a name: a file that exists is the answer; a
// folder is entered; wildcards become the list's patterns; a name that does
// not exist gets the platform's message and the dialog stays. The answer
// goes into the caller's buffers only when it fits them; a cancelled dialog
// leaves the record as it was.
//
// The record is accepted only with lStructSize 72, the size it has on the
// platform we stand in for. OFN_HIDEREADONLY is always in effect: the
// dialog has no read-only box.
#include "commdlg/dialog_controls.h"
#include "commdlg/open_file_state.h"
#include "internal/platform_client.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/resources.h"
#include "w16/testing.h"

#include <functional>

#include <string>
#include <vector>

extern const w16::res::ResourceSet w16OpenFileResources;

namespace w16::commdlg {
namespace {

enum : int16_t {
    kNameField = 1152,
    kFileList = 1120,
    kFolderList = 1121,
    kFolderText = 1088,
    kFilterList = 1136,
};

struct OpenFileDialog {
    OPENFILENAME* ofn;
    OpenFileState state;
    bool chosen = false;
};

// The dialog running now; the dialog is modal, so there is one at most.
OpenFileDialog* current = nullptr;

std::function<BOOL(OPENFILENAME&)>& Handler() {
    static std::function<BOOL(OPENFILENAME&)> handler;
    return handler;
}

std::string FieldText(HWND dialog, int16_t id) {
    char buffer[256];
    GetWindowText(GetDlgItem(dialog, id), buffer, sizeof buffer);
    return buffer;
}

// The folder's path as it fits its line: the end of it, after "...".
std::string FolderLine(const std::string& path) {
    constexpr std::size_t kChars = 22;
    if (path.size() <= kChars)
        return path;
    return "..." + path.substr(path.size() - (kChars - 3));
}

void ShowState(HWND dialog, const OpenFileDialog& d, bool nameFromPatterns) {
    const OpenFileState& s = d.state;
    SetListRows(GetDlgItem(dialog, kFileList), s.Entries().files, -1);
    std::vector<std::string> folders;
    for (const std::string& f : s.Entries().directories)
        folders.push_back("[" + f + "]");
    SetListRows(GetDlgItem(dialog, kFolderList), folders, -1);
    SetDlgItemText(dialog, kFolderText, FolderLine(s.FolderText()).c_str());
    if (nameFromPatterns)
        SetDlgItemText(dialog, kNameField, s.Patterns().c_str());
}

void Say(HWND dialog, const std::string& name, LPCSTR what) {
    std::string text = name + "\n" + what;
    char title[128];
    GetWindowText(dialog, title, sizeof title);
    MessageBox(dialog, text.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
}

void EnterSelectedFolder(HWND dialog, OpenFileDialog& d) {
    HWND list = GetDlgItem(dialog, kFolderList);
    int row = ListSelection(list);
    if (row < 0 || std::size_t(row) >= d.state.Entries().directories.size())
        return;
    if (d.state.EnterFolder(d.state.Entries().directories[std::size_t(row)]))
        ShowState(dialog, d, true);
}

void Confirm(HWND dialog, OpenFileDialog& d) {
    if (GetFocus() == GetDlgItem(dialog, kFolderList) &&
        ListSelection(GetDlgItem(dialog, kFolderList)) >= 0) {
        EnterSelectedFolder(dialog, d);
        return;
    }
    std::string typed = FieldText(dialog, kNameField);
    switch (d.state.Submit(typed)) {
    case OpenFileState::Outcome::Nothing:
        return;
    case OpenFileState::Outcome::NewPatterns:
    case OpenFileState::Outcome::FolderChanged:
        ShowState(dialog, d, true);
        return;
    case OpenFileState::Outcome::Missing:
        Say(dialog, typed,
            CP1250("A fájl nem található.\nEllenőrizze, hogy helyesen adta-e meg a fájl nevét."));
        return;
    case OpenFileState::Outcome::Unnamable:
        Say(dialog, typed,
            CP1250(
                "A fájl helye olyan betűt tartalmaz, amelyet a rendszer nem tud megjeleníteni."));
        return;
    case OpenFileState::Outcome::Chosen:
        if (!d.state.WriteAnswer(*d.ofn)) {
            Say(dialog, d.state.PathText(), CP1250("A fájl neve túl hosszú."));
            return;
        }
        d.chosen = true;
        EndDialog(dialog, IDOK);
        return;
    }
}

BOOL OpenFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    OpenFileDialog* d = current;
    if (d == nullptr)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        std::vector<std::string> filters;
        for (const Filter& f : d->state.Filters())
            filters.push_back(f.description);
        SetListRows(GetDlgItem(dialog, kFilterList), filters, d->state.FilterIndex());
        ShowState(dialog, *d, false);
        SetDlgItemText(dialog, kNameField,
                       d->state.NameField().empty() ? d->state.Patterns().c_str()
                                                    : d->state.NameField().c_str());
        SetFocus(GetDlgItem(dialog, kNameField));
        return FALSE; // the focus is set
    }
    case WM_COMMAND: {
        WORD code = HIWORD(lParam);
        switch (wParam) {
        case IDOK:
            Confirm(dialog, *d);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kFileList: {
            std::string name = ListRow(GetDlgItem(dialog, kFileList),
                                       ListSelection(GetDlgItem(dialog, kFileList)));
            if (!name.empty())
                SetDlgItemText(dialog, kNameField, name.c_str());
            if (code == kListDoubleClicked && !name.empty())
                Confirm(dialog, *d);
            return TRUE;
        }
        case kFolderList:
            if (code == kListDoubleClicked)
                EnterSelectedFolder(dialog, *d);
            return TRUE;
        case kFilterList:
            if (code == kListSelectionChanged) {
                d->state.SelectFilter(ListSelection(GetDlgItem(dialog, kFilterList)));
                ShowState(dialog, *d, true);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

} // namespace
} // namespace w16::commdlg

void w16::SetOpenFileHandler(std::function<BOOL(OPENFILENAME&)> handler) {
    w16::commdlg::Handler() = std::move(handler);
}

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    using namespace w16::commdlg;
    if (ofn == nullptr || ofn->lStructSize != OPENFILENAME_SIZE || ofn->lpstrFile == nullptr ||
        current != nullptr) {
        w16::trace::Line("getopenfilename")
            .Num("size", ofn != nullptr ? long(ofn->lStructSize) : 0)
            .Bool("ok", false);
        return FALSE;
    }
    if (Handler() || w16::InConsoleMode()) {
        BOOL answer = Handler() ? Handler()(*ofn) : FALSE;
        w16::trace::Line("getopenfilename")
            .Bool("ok", answer != FALSE)
            .Bool("dialog", false)
            .Text("file", answer ? ofn->lpstrFile : "")
            .Num("filterIndex", long(ofn->nFilterIndex));
        return answer;
    }
    const w16::res::Dialog* t = nullptr;
    for (std::size_t i = 0; i < w16OpenFileResources.dialogCount; ++i)
        t = &w16OpenFileResources.dialogs[i];
    if (t == nullptr)
        return FALSE;
    w16::res::Dialog dialog = *t;
    if (ofn->lpstrTitle != nullptr)
        dialog.caption = ofn->lpstrTitle;

    RegisterDialogControls();
    OpenFileDialog d{ofn, OpenFileState(*ofn)};
    current = &d;
    int16_t result = w16::client::RunDialogTemplate(dialog, ofn->hwndOwner, OpenFileProc, 0);
    current = nullptr;
    bool chosen = result == IDOK && d.chosen;
    w16::trace::Line("getopenfilename")
        .Bool("ok", chosen)
        .Text("file", chosen ? ofn->lpstrFile : "")
        .Text("title", chosen && ofn->lpstrFileTitle != nullptr ? ofn->lpstrFileTitle : "")
        .Num("filterIndex", long(ofn->nFilterIndex));
    return chosen ? TRUE : FALSE;
}
