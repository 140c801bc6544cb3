// Where the help viewer finds a help file, and reading it.
#include "help/viewer.h"

#include "internal/platform_client.h"
#include "internal/program_files.h"
#include "internal/trace.h"
#include "w16/cp1250.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace w16::helpviewer {
namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string CurrentDirectory() {
    std::vector<char> buf(PATH_MAX + 1);
    return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string();
}

// Where the file is: as given with a folder (from the calling program's
// current directory), else in that directory, the calling program's
// folders (its own and its installed data folder), the viewer's own. The
// folders looked in are added to tried.
std::string Locate(const std::string& name, const std::vector<std::string>& from,
                   const std::string& cwd, std::string& tried) {
    std::string here = cwd.empty() ? std::string(".") : cwd;
    if (name.find('/') != std::string::npos)
        return name[0] == '/' || cwd.empty() ? name : here + "/" + name;
    std::vector<std::string> folders{here};
    folders.insert(folders.end(), from.begin(), from.end());
    folders.push_back(files::ProgramFolder());
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        if (IsFile(folder + "/" + name))
            return folder + "/" + name;
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    return name;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Reads the help file named by a request or the command line; a file that
// cannot be read gets the viewer's box (owned by its window when it has
// one) and leaves what is shown as it was.
bool OpenHelpFile(const std::string& name, const std::vector<std::string>& from,
                  const std::string& cwd) {
    std::string tried;
    std::string path = Locate(name, from, cwd, tried);
    help::ParseError error;
    std::string shown;
    if (!cp1250::FromUtf8(name, shown))
        shown = "?";
    trace::Line("helpfile").Utf8("path", path);
    help::HelpFile file;
    if (!help::LoadHelpFile(path, file, error)) {
        if (!IsFile(path) && !tried.empty())
            std::fprintf(stderr, "w16help: %s not found in %s\n", name.c_str(), tried.c_str());
        else if (error.line > 0)
            std::fprintf(stderr, "w16help: %s:%d: %s\n", path.c_str(), error.line,
                         error.message.c_str());
        else
            std::fprintf(stderr, "w16help: %s: %s\n", path.c_str(), error.message.c_str());
        std::string text = std::string(CP1250("A súgó fájl nem nyitható meg:")) + "\n" + shown;
        if (error.line > 0)
            text += "\n" + std::string(CP1250("A fájl hibás (")) + std::to_string(error.line) +
                    CP1250(". sor).");
        MessageBox(viewer.window, text.c_str(), CP1250("Súgó"), MB_OK | MB_ICONSTOP);
        return false;
    }
    viewer.file = std::move(file);
    viewer.path = path;
    viewer.topic = nullptr;
    viewer.back.clear();
    viewer.visited.clear();
    viewer.keywords = help::KeywordIndex(viewer.file);
    viewer.name = viewer.file.title.empty() ? shown : viewer.file.title;
    if (viewer.window != 0) {
        std::string caption = std::string(CP1250("Súgó - ")) + viewer.name;
        SetWindowText(viewer.window, caption.c_str());
        bool browse = !viewer.file.browse.empty();
        ShowWindow(viewer.previous, browse ? SW_SHOWNORMAL : SW_HIDE);
        ShowWindow(viewer.next, browse ? SW_SHOWNORMAL : SW_HIDE);
    }
    return true;
}

} // namespace w16::helpviewer
