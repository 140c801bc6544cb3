// Scratch folders for the tests (see scratch.h).
#include "support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Makes uniquely named folders and keeps a list of them, which decides what is removed at exit.
// NewDirectory adds to the list, and ScratchPath takes its shared folder from there. The first use
// registers the exit handler; the list itself is never freed, so the handler can still read it.
std::vector<std::string>& MadeDirectories() {
    static std::vector<std::string>* dirs = [] {
        auto* made = new std::vector<std::string>;
        std::atexit([] {
            const char* keep = std::getenv("MIRVALEN_KEEP_RUNS");
            if (keep == nullptr || *keep == '\0')
                RemoveRunDirectories();
        });
        return made;
    }();
    return *dirs;
}

} // namespace

std::string NewDirectory(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirvalen-" + stem + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        return std::string();
    MadeDirectories().push_back(buf.data());
    return std::string(buf.data());
}

std::string ScratchPath(const std::string& name) {
    static std::string dir;
    std::error_code ignored;
    // The folder may have gone since the last call, through RemoveRunDirectories for instance; a
    // new one is made then.
    if (dir.empty() || !fs::is_directory(dir, ignored))
        dir = NewDirectory("scratch");
    return dir + "/" + name;
}

void RemoveRunDirectories() {
    std::error_code ignored;
    for (const std::string& dir : MadeDirectories())
        fs::remove_all(dir, ignored);
    MadeDirectories().clear();
}

void KeepRunDirectories() {
    MadeDirectories().clear();
}

} // namespace testsupport
