// What the open-file dialog knows and decides, apart from its window: the
// filters the caller gave, the folder it shows, the files and folders listed
// there, what a typed name means, and the answer written back into the
// caller's OPENFILENAME.
//
// Texts are CP1250, as the program sees them; host names are UTF-8. A host
// name that CP1250 cannot hold is not listed. Folders are host paths, and
// the answer is the full host path in CP1250. The dialog keeps its folder
// to itself: the process's current directory is never changed, so the
// program's own relative file names keep working after a choice.
#pragma once

#include "w16/w16.h"

#include <string>
#include <string_view>
#include <vector>

namespace w16::commdlg {

struct Filter {
    std::string description; // CP1250
    std::string patterns;    // CP1250, ';' between patterns: "*.bmp;*.dib"
};

// The description and pattern pairs of lpstrFilter (each a NUL-terminated
// text, the list ended by an empty one). A pair without its pattern ends
// the list. Never reads past the list's end nor beyond 32 KB.
std::vector<Filter> ReadFilters(LPCSTR filter);

// Whether a name matches one of the ';'-separated patterns ('*' and '?'),
// without regard to case (letters of CP1250 included). "*.*" matches
// every name, with or without an extension.
bool MatchesPatterns(std::string_view name, std::string_view patterns);

struct Listing {
    std::vector<std::string> files;       // CP1250, sorted without regard to case
    std::vector<std::string> directories; // CP1250; ".." first unless at the root
};

// The files of folder that match the patterns and its subfolders. Names
// starting with '.' are hidden files and are not listed.
Listing ListFolder(const std::string& folderUtf8, std::string_view patterns);

class OpenFileState {
  public:
    // The caller's record: filters, filter index, initial folder and name.
    explicit OpenFileState(const OPENFILENAME& ofn);

    const std::vector<Filter>& Filters() const { return filters_; }
    int FilterIndex() const { return filterIndex_; } // 0-based; -1 when no filter
    const std::string& FolderUtf8() const { return folder_; }
    std::string FolderText() const; // CP1250, '?' for what it cannot hold
    const std::string& NameField() const { return name_; }
    const Listing& Entries() const { return listing_; }
    const std::string& Patterns() const { return patterns_; }

    void SelectFilter(int index);
    // Enters a listed subfolder or ".."; false when it cannot be entered.
    bool EnterFolder(const std::string& nameCp1250);
    void SetNameField(const std::string& cp1250) { name_ = cp1250; }

    enum class Outcome {
        Nothing,       // an empty name
        NewPatterns,   // wildcards: the list now shows what they match
        FolderChanged, // a folder: the dialog shows it now
        Chosen,        // a file: PathText and TitleText hold the answer
        Missing,       // no such file (the dialog says so and stays)
        Unnamable,     // the path holds a character CP1250 cannot hold
    };
    // What pressing OK with this name means.
    Outcome Submit(const std::string& typedCp1250);

    const std::string& PathText() const { return path_; }   // CP1250, full path
    const std::string& TitleText() const { return title_; } // CP1250, the name alone

    // Writes the chosen file into ofn: path, title, offsets and the filter
    // index (1-based). False, writing nothing, when the path or the title
    // does not fit its buffer with its NUL.
    bool WriteAnswer(OPENFILENAME& ofn) const;

  private:
    void Relist();

    std::vector<Filter> filters_;
    int filterIndex_ = -1;
    std::string patterns_;
    std::string folder_;
    std::string name_;
    Listing listing_;
    bool mustExist_ = false;
    std::string path_;
    std::string title_;
};

} // namespace w16::commdlg
