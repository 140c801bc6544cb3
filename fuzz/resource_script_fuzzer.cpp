// The resource compiler's script reader and source writer on any text: the
// input is the script, read with a folder that holds one real icon file
// (icon.ico), so that ICON statements reach the icon decoder as well as
// missing files, folders and devices.
//
// Findings, besides a crash or a sanitizer report (an exception that
// escapes the reader is a crash):
// - a refusal without the line of the fault (a line from 1 to one past the
//   script's last) or without a message;
// - a success with an icon that holds no bytes or a resource without a
//   name, or whose source the writer cannot make.
#include "fuzz_harness.h"

#include "rc/emit.h"
#include "rc/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace fuzzharness;

namespace {

// A program's icon: one 32 x 32 image of 16 colours (766 bytes, as the
// demonstration's), made once per process in a folder of its own.
struct IconFolder {
    std::string path;

    IconFolder() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/rc-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            Finding("cannot create the icon folder %s", pattern.c_str());
        path = pattern;
        std::string icon(6 + 16 + 40 + 64 + 32 * 16 + 32 * 4, '\0');
        auto put = [&](size_t at, uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k)
                icon[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
        };
        put(2, 1, 2);  // an icon file
        put(4, 1, 2);  // of one image
        put(6, 32, 1); // 32 wide
        put(7, 32, 1); // 32 high
        put(8, 16, 1); // 16 colours
        put(10, 1, 2); // planes
        put(12, 4, 2); // bits
        put(14, uint32_t(icon.size() - 22), 4);
        put(18, 22, 4); // where the image starts
        put(22, 40, 4); // its header
        put(26, 32, 4);
        put(30, 64, 4); // colour and mask rows
        put(34, 1, 2);
        put(36, 4, 2);
        std::ofstream(path + "/icon.ico", std::ios::binary) << icon;
    }
    ~IconFolder() {
        std::remove((path + "/icon.ico").c_str());
        rmdir(path.c_str());
    }
};

const IconFolder& Folder() {
    static IconFolder folder;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Scripts are a few kilobytes; the compiler refuses more than a megabyte.
    if (size > 64 * 1024)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    w16::rc::Script script;
    w16::rc::Error error;
    if (!w16::rc::ParseScript(text, Folder().path, script, error)) {
        int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
        if (error.line < 1 || error.line > lines + 1)
            Finding("a refusal at line %d of a script of %d lines: %s", error.line, lines,
                    error.message.c_str());
        if (error.message.empty())
            Finding("a refusal at line %d without a message", error.line);
        return 0;
    }
    for (const w16::rc::Icon& icon : script.icons)
        if (icon.bytes.empty())
            Finding("the icon %s was read with no bytes", icon.path.c_str());
    auto unnamed = [](const w16::rc::ResourceName& n) { return n.text.empty() && n.number == 0; };
    for (const w16::rc::Menu& m : script.menus)
        if (unnamed(m.name))
            Finding("a menu without a name");
    for (const w16::rc::Dialog& d : script.dialogs)
        if (unnamed(d.name))
            Finding("a dialog without a name");
    std::string source = w16::rc::EmitSource(script, "fuzz.rc", "");
    if (source.empty())
        Finding("no source written for a script that was read");
    return 0;
}

// The reader allocates no global memory: nothing to make fail.
int FuzzFailureSweep(const uint8_t*, size_t) {
    return 0;
}
