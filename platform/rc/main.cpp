// w16rc: the resource compiler, run by the build.
//
//   w16rc SCRIPT.rc -o OUT.cpp [--depfile OUT.d] [--set NAME]
//
// --set NAME makes the tables a resource set of that name for the
// platform's own code in place of resources registered for the program.
// Reads the script, writes the C++ source of its resources and, when asked,
// a depfile naming the script and the icon files it read, so the build
// runs the compiler again when any of them changes. A script it cannot read
// is reported as "SCRIPT.rc:LINE: message" on standard error; nothing is
// written and the exit code is 1, which stops the build.
#include "internal/operator_file.h"
#include "rc/emit.h"
#include "rc/script.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: w16rc SCRIPT.rc -o OUT.cpp [--depfile OUT.d] [--set NAME]\n");
    return 2;
}

// Writes through a temporary file, so a failed run leaves no half source.
bool WriteFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string DepfilePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string script, output, depfile, setName;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (std::strcmp(argv[i], "--depfile") == 0 && i + 1 < argc)
            depfile = argv[++i];
        else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc)
            setName = argv[++i];
        else if (argv[i][0] != '-' && script.empty())
            script = argv[i];
        else
            return Usage();
    }
    if (script.empty() || output.empty())
        return Usage();

    // A program's script is a few kilobytes; a megabyte is no script.
    static constexpr w16::FileLimit kScriptLimit{1u << 20, "a resource script"};
    std::string text, why;
    if (!w16::ReadOperatorFile(script, kScriptLimit, text, why)) {
        std::fprintf(stderr, "%s: %s\n", script.c_str(), why.c_str());
        std::remove(output.c_str()); // no stale source stands for an unread script
        return 1;
    }
    std::size_t slash = script.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : script.substr(0, slash);

    w16::rc::Script parsed;
    w16::rc::Error error;
    if (!w16::rc::ParseScript(text, folder, parsed, error)) {
        std::fprintf(stderr, "%s:%d: error: %s\n", script.c_str(), error.line,
                     error.message.c_str());
        std::remove(output.c_str());
        return 1;
    }
    std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
    if (!WriteFile(output, w16::rc::EmitSource(parsed, name, setName))) {
        std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::string deps = DepfilePath(output) + ": " + DepfilePath(script);
        for (const std::string& input : parsed.inputs)
            deps += " " + DepfilePath(input);
        if (!WriteFile(depfile, deps + "\n")) {
            std::fprintf(stderr, "%s: cannot be written\n", depfile.c_str());
            return 1;
        }
    }
    return 0;
}
