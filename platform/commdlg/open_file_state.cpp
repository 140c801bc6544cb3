// The open-file dialog's state and decisions (see open_file_state.h).
#include "commdlg/open_file_state.h"

#include "w16/cp1250.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w16::commdlg {
namespace {

// Holds what the dialog shows and decides what a typed name means, with no window calls. The
// constructor fills the filters, folder, patterns and name from the caller's record, then lists
// the folder. Later changes of filter, folder or patterns end in Relist, so the listing agrees
// with folder_ and patterns_. Submit sorts typed text into an outcome, and only Chosen sets path_
// and title_; WriteAnswer must come after it. Folders and disk calls use UTF-8, while names,
// patterns and the answer use CP1250, so text is converted wherever the two meet.
constexpr std::size_t kFilterLimit = 32 * 1024;

// Lower case of the letters CP1250 holds: ASCII, Latin-1 and Latin
// Extended-A, whose capitals pair with the next code point.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // U+00D7 is the multiplication sign, not a letter; adding 32 would make it equal to the
    // division sign U+00F7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // Capitals are even in these ranges, so setting the low bit gives the small letter and leaves
    // small letters alone: U+0150 becomes U+0151.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Here capitals are odd, so the low-bit step above would miss them: U+0141 becomes U+0142, and
    // U+0142 stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    return c;
}

char32_t FoldByte(char c) {
    return Fold(cp1250::ToUnicode(static_cast<unsigned char>(c)));
}

// CP1250 has one byte per character, so '?' takes exactly one letter, accented or not. The whole
// name must match, not just a part.
bool Match(std::string_view name, std::string_view pattern) {
    // Iterative matching with one point to return to after the last '*'.
    std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            // The star first stands for nothing; each later mismatch makes it take one more
            // character. For "a.b.c" and "*.c", resume goes 0, 1, 2, 3, and then ".c" matches to
            // the end.
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldByte(pattern[p]) == FoldByte(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Orders by folded code point, not by a language's alphabet: "Zebra" comes before "árvíz". When
// one name begins the other, the shorter goes first.
bool LessFolded(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t x = FoldByte(a[i]), y = FoldByte(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool HasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// An absolute path with "." and ".." resolved by its text.
std::string Normalize(const std::string& absolute) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    // The bound includes the size so that the last part is handled like the rest. Empty parts
    // vanish, and ".." at the root stays there: "/a/./b//../c/" gives "/a/c".
    while (i <= absolute.size()) {
        std::size_t j = absolute.find('/', i);
        if (j == std::string::npos)
            j = absolute.size();
        std::string part = absolute.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// A name that starts with '/' replaces the folder; any other is taken from it, so "/a/b" with
// "../c" gives "/a/c".
std::string Join(const std::string& folder, const std::string& name) {
    if (!name.empty() && name[0] == '/')
        return Normalize(name);
    return Normalize(folder + "/" + name);
}

bool IsFolder(const std::string& utf8) {
    struct stat st;
    return ::stat(utf8.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& utf8) {
    struct stat st;
    return ::stat(utf8.c_str(), &st) == 0;
}

std::string CurrentFolder() {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) == nullptr)
        return "/";
    return buf.data();
}

} // namespace

std::vector<Filter> ReadFilters(LPCSTR filter) {
    std::vector<Filter> out;
    if (filter == nullptr)
        return out;
    std::size_t at = 0;
    // Reads one text and moves past its NUL. It returns false for an empty text or one that
    // reaches the limit without a NUL, and either ends the list.
    auto text = [&](std::string& into) {
        std::size_t length = strnlen(filter + at, kFilterLimit - std::min(at, kFilterLimit));
        into.assign(filter + at, length);
        at += length + 1;
        return length > 0 && at <= kFilterLimit;
    };
    for (;;) {
        Filter f;
        // The description must be read before its patterns, since both calls advance the same
        // position. A pair is stored only when both succeed.
        if (!text(f.description) || !text(f.patterns))
            return out;
        out.push_back(std::move(f));
    }
}

bool MatchesPatterns(std::string_view name, std::string_view patterns) {
    std::size_t i = 0;
    while (i <= patterns.size()) {
        std::size_t j = patterns.find(';', i);
        if (j == std::string_view::npos)
            j = patterns.size();
        std::string_view p = patterns.substr(i, j - i);
        while (!p.empty() && p.front() == ' ')
            p.remove_prefix(1);
        while (!p.empty() && p.back() == ' ')
            p.remove_suffix(1);
        // Matched literally, "*.*" would demand a dot and leave out a name such as "README".
        if (p == "*.*" || (!p.empty() && Match(name, p)))
            return true;
        i = j + 1;
    }
    return false;
}

Listing ListFolder(const std::string& folderUtf8, std::string_view patterns) {
    Listing out;
    DIR* dir = ::opendir(folderUtf8.c_str());
    // A folder that cannot be opened gives an empty listing, without even the ".." row.
    if (dir == nullptr)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        std::string host = e->d_name;
        if (host == "." || host == ".." || host[0] == '.')
            continue;
        std::string name;
        if (!cp1250::FromUtf8(host, name))
            continue;
        std::string full = folderUtf8 == "/" ? "/" + host : folderUtf8 + "/" + host;
        struct stat st;
        // stat follows symbolic links, so a link to a folder is listed as a folder and a broken
        // link is left out.
        if (::stat(full.c_str(), &st) != 0)
            continue;
        // Patterns limit files only; folders stay listed under any filter so the user can still
        // move through them.
        if (S_ISDIR(st.st_mode))
            out.directories.push_back(name);
        else if (S_ISREG(st.st_mode) && MatchesPatterns(name, patterns))
            out.files.push_back(name);
    }
    ::closedir(dir);
    std::sort(out.files.begin(), out.files.end(), LessFolded);
    std::sort(out.directories.begin(), out.directories.end(), LessFolded);
    // Added after sorting, which could otherwise put it behind names that start with a lower
    // character.
    if (folderUtf8 != "/")
        out.directories.insert(out.directories.begin(), "..");
    return out;
}

OpenFileState::OpenFileState(const OPENFILENAME& ofn) {
    filters_ = ReadFilters(ofn.lpstrFilter);
    if (!filters_.empty()) {
        DWORD index = ofn.nFilterIndex;
        // The caller counts filters from 1. With three filters, 2 selects index 1, while 0 or 4
        // falls back to the first.
        filterIndex_ = index >= 1 && index <= filters_.size() ? int(index - 1) : 0;
        patterns_ = filters_[std::size_t(filterIndex_)].patterns;
    } else {
        patterns_ = "*.*";
    }
    mustExist_ = (ofn.Flags & OFN_FILEMUSTEXIST) != 0;
    folder_ = Normalize(CurrentFolder());
    if (ofn.lpstrInitialDir != nullptr) {
        std::string dir = Join(folder_, cp1250::ToUtf8(ofn.lpstrInitialDir));
        // An initial folder that does not exist is ignored, and the process's current folder
        // stays.
        if (IsFolder(dir))
            folder_ = dir;
    }
    if (ofn.lpstrFile != nullptr && ofn.nMaxFile > 0) {
        // The buffer size bounds the read in case the caller's text has no NUL. Wildcards replace
        // the filter's patterns and leave name_ empty.
        std::string name(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile));
        if (HasWildcards(name))
            patterns_ = name;
        else
            name_ = name;
    }
    Relist();
}

std::string OpenFileState::FolderText() const {
    std::string out;
    if (cp1250::FromUtf8(folder_, out))
        return out;
    // Shown only: every character the code page lacks becomes '?'.
    out.clear();
    std::size_t i = 0;
    while (i < folder_.size()) {
        long cp = cp1250::DecodeUtf8(folder_, i);
        int b = cp < 0 ? -1 : cp1250::FromUnicode(char32_t(cp));
        // Steps past a byte that did not decode; it is shown as '?'.
        if (cp < 0)
            ++i;
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

void OpenFileState::Relist() {
    listing_ = ListFolder(folder_, patterns_);
}

void OpenFileState::SelectFilter(int index) {
    // Also covers -1, a list's value for no choice; the current patterns then stay.
    if (index < 0 || std::size_t(index) >= filters_.size())
        return;
    filterIndex_ = index;
    patterns_ = filters_[std::size_t(index)].patterns;
    Relist();
}

bool OpenFileState::EnterFolder(const std::string& nameCp1250) {
    std::string target = Join(folder_, cp1250::ToUtf8(nameCp1250));
    // Reading is needed to list the folder and searching to reach its entries. Both are tested
    // before folder_ changes, so a refusal leaves the state as it was.
    if (!IsFolder(target) || ::access(target.c_str(), R_OK | X_OK) != 0)
        return false;
    folder_ = target;
    Relist();
    return true;
}

OpenFileState::Outcome OpenFileState::Submit(const std::string& typedCp1250) {
    std::string typed = Trim(typedCp1250);
    if (typed.empty())
        return Outcome::Nothing;
    if (HasWildcards(typed)) {
        std::size_t slash = typed.rfind('/');
        if (slash != std::string::npos) {
            std::string dir = Join(folder_, cp1250::ToUtf8(typed.substr(0, slash + 1)));
            if (!IsFolder(dir))
                return Outcome::Missing;
            folder_ = dir;
            typed = typed.substr(slash + 1);
        }
        patterns_ = typed;
        name_ = typed;
        Relist();
        return Outcome::NewPatterns;
    }
    std::string full = Join(folder_, cp1250::ToUtf8(typed));
    // Folders are tested before files, so a folder's name opens it rather than becoming the
    // answer.
    if (IsFolder(full)) {
        if (::access(full.c_str(), R_OK | X_OK) != 0)
            return Outcome::Missing;
        folder_ = full;
        name_.clear();
        Relist();
        return Outcome::FolderChanged;
    }
    if (!Exists(full)) {
        // A new name is accepted without mustExist_ if its parent folder exists. For "/new.txt"
        // the parent text is empty and stands for the root.
        std::string parent = full.substr(0, full.rfind('/'));
        if (mustExist_ || !IsFolder(parent.empty() ? "/" : parent))
            return Outcome::Missing;
    }
    std::string path;
    // The typed part came from CP1250, but the folder before it may hold characters that CP1250
    // lacks.
    if (!cp1250::FromUtf8(full, path))
        return Outcome::Unnamable;
    path_ = path;
    title_ = path.substr(path.rfind('/') + 1);
    return Outcome::Chosen;
}

bool OpenFileState::WriteAnswer(OPENFILENAME& ofn) const {
    // The extra one is for the NUL. Both sizes are checked before the first copy, so a title that
    // does not fit cannot leave a half-written record.
    if (ofn.lpstrFile == nullptr || path_.size() + 1 > ofn.nMaxFile)
        return false;
    if (ofn.lpstrFileTitle != nullptr && title_.size() + 1 > ofn.nMaxFileTitle)
        return false;
    std::memcpy(ofn.lpstrFile, path_.c_str(), path_.size() + 1);
    if (ofn.lpstrFileTitle != nullptr)
        std::memcpy(ofn.lpstrFileTitle, title_.c_str(), title_.size() + 1);
    std::size_t offset = path_.size() - title_.size();
    std::size_t dot = title_.rfind('.');
    ofn.nFileOffset = UINT(offset);
    // For "/home/a/pic.bmp" the name starts at 8 and the extension at 12. Without a dot the offset
    // is the path's length, where the NUL stands.
    ofn.nFileExtension = UINT(dot == std::string::npos ? path_.size() : offset + dot + 1);
    // Without filters the caller's nFilterIndex is left as it was.
    if (filterIndex_ >= 0)
        ofn.nFilterIndex = DWORD(filterIndex_ + 1);
    return true;
}

} // namespace w16::commdlg
