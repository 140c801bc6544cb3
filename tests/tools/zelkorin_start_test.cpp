// zelkorin starts with no shared library beyond the C library's: the
// libraries of the picture kinds come with the picture module of each kind,
// opened when a file of that kind is read or written, and libtbb when the
// bands first call into it. A module or library that cannot be opened fails the
// command that needs it with the reason, and no other command.
#include "zelkorin_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zelkorin_test;

// What the dynamic loader says it started during a run (LD_DEBUG=libs):
// one line per library, "calling init: PATH".
std::string LibrariesStarted(const std::vector<std::string>& args, int& status) {
    RunResult r = Zelkorin(args, {"LD_DEBUG=libs"});
    status = r.status;
    std::string started;
    std::size_t at = 0;
    while ((at = r.err.find("calling init: ", at)) != std::string::npos) {
        std::size_t end = r.err.find('\n', at);
        started += r.err.substr(at, end - at) + "\n";
        at = end;
    }
    return started;
}

TEST(ZelkorinStart, LinksNoLibraryThatOnlySomeFilesOrPicturesNeed) {
    const std::string libraries = LinkedLibraries(ZELKORIN);
    std::vector<const char*> unused = {"libtbb",  "libjpeg", "libtiff",
                                       "libwebp", "libgif",  "libzstd"};
#ifdef MIRVALEN_STATIC_CXX_RUNTIME
    unused.insert(unused.end(), {"libstdc++", "libgcc_s"});
#endif
#ifdef MIRVALEN_STATIC_PNG
    unused.insert(unused.end(), {"libpng", "libz."});
#endif
    for (const char* name : unused)
        EXPECT_EQ(libraries.find(name), std::string::npos) << name << " in\n" << libraries;
}

// Each run starts the libraries its files and pictures need, and no other.
TEST(ZelkorinStart, OpensEachLibraryWhenARunFirstNeedsIt) {
    const std::string out = (Scratch() / "start.bmp").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> started, notStarted;
    } cases[] = {
        {{"--version"}, {}, {"libtbb", "zelkorin-", "libtiff", "libjpeg", "libstdc++"}},
        {{"pictures/halasz.pcx", out}, {}, {"libtbb", "zelkorin-", "libtiff", "libjpeg"}},
        // Small pictures are worked on one thread: no libtbb.
        {{"pictures/halasz.pcx", (Scratch() / "start.png").string(), "negative", "rotate=10"},
         {},
         {"libtbb", "zelkorin-", "libstdc++"}},
        {{"pictures/halasz.pcx", (Scratch() / "start.jpg").string()},
         {"zelkorin-jpeg.so", "libjpeg"},
         {"libtbb", "zelkorin-tiff", "libtiff", "libwebp", "libgif"}},
        {{"pictures/halasz.pcx", (Scratch() / "start.tif").string()},
         {"zelkorin-tiff.so", "libtiff"},
         {"libtbb", "zelkorin-jpeg", "zelkorin-webp", "libgif"}},
        {{"--threads=4", "pictures/vurno.pcx", out, "resize=1400,1100,bilinear"},
         {"libtbb"},
         {"zelkorin-", "libtiff"}},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string started = LibrariesStarted(c.args, status);
        const std::string run = c.args[0] + " ...: started\n" + started;
        EXPECT_EQ(status, 0) << run;
        for (const char* name : c.started)
            EXPECT_NE(started.find(name), std::string::npos) << name << " not started by " << run;
        for (const std::string name : c.notStarted) {
#ifndef MIRVALEN_STATIC_CXX_RUNTIME
            if (name == "libstdc++")
                continue; // the sanitizers' builds link the shared C++ runtime
#endif
            EXPECT_EQ(started.find(name), std::string::npos) << name << " started by " << run;
        }
    }
}

// A copy of the program in a folder of its own, with the package's program
// folder beside it holding `module` ("" for none, "empty" for an empty
// file) as the JPEG and TIFF modules.
std::string ProgramBeside(const std::string& name, const std::string& module) {
    const fs::path root = Scratch() / name;
    fs::create_directories(root / "bin");
    fs::copy_file(ZELKORIN, root / "bin" / "zelkorin", fs::copy_options::overwrite_existing);
    if (module.empty())
        return (root / "bin" / "zelkorin").string();
    const fs::path folder = root / "libexec" / "mirvalen";
    fs::create_directories(folder);
    for (const char* file : {"zelkorin-jpeg.so", "zelkorin-tiff.so"}) {
        if (module == "empty")
            WriteFile(folder / file, "");
        else
            fs::copy_file(module, folder / file, fs::copy_options::overwrite_existing);
    }
    return (root / "bin" / "zelkorin").string();
}

const std::string kModules = ZELKORIN_PICTURE_MODULES;

TEST(ZelkorinStart, AModuleThatCannotBeUsedFailsTheKindsThatNeedItWithTheReason) {
    struct Case {
        const char* name;
        std::string module;
        const char* reason;
    } cases[] = {
        {"no-module", "", "which cannot be loaded: "},
        {"empty-module", "empty", "which cannot be loaded: "},
        {"other-library", ZELKORIN_LIBRARY, "is not it"},
        {"other-kind", kModules + "/zelkorin-gif.so", "is not it"},
    };
    // A TIFF file written by the program with its modules in place.
    const fs::path tif = Scratch() / "module.tif";
    RunResult r = Zelkorin({"pictures/halasz.pcx", tif.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases) {
        const std::string program = ProgramBeside(c.name, c.module);
        const fs::path out = Scratch() / (std::string(c.name) + ".jpg");
        r = Execute(program, {"pictures/halasz.pcx", out.string()});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("JPEG files are read and written through zelkorin's picture module "
                             "of their kind, "),
                  std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(NothingLeftAt(out)) << c.name;
        const fs::path bmp = Scratch() / (std::string(c.name) + ".bmp");
        r = Execute(program, {tif.string(), bmp.string()});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("TIFF files are read and written through zelkorin's picture module"),
                  std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_TRUE(NothingLeftAt(bmp)) << c.name;
        // PCX, BMP and PNG files need no module.
        r = Execute(program, {"pictures/halasz.pcx", bmp.string()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        const fs::path png = Scratch() / (std::string(c.name) + ".png");
        r = Execute(program, {bmp.string(), png.string()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    }
    // The TIFF module put in its place beside the copy reads the TIFF file:
    // the same picture as the PCX file read directly.
    const std::string program = ProgramBeside("module", kModules + "/zelkorin-tiff.so");
    const fs::path bmp = Scratch() / "module.bmp";
    r = Execute(program, {tif.string(), bmp.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadAll(bmp.string()) == ReadAll((Scratch() / "no-module.bmp").string()));
}

TEST(ZelkorinStart, ALibtbbThatCannotBeUsedEndsTheBandsWithTheReason) {
    struct Case {
        const char* name;
        std::string file; // stands as libtbb.so.12
        const char* reason;
    } cases[] = {
        {"empty-libtbb", "", "cannot be loaded: "},
        {"other-libtbb", kModules + "/zelkorin-gif.so", "lacks a function"},
    };
    for (const Case& c : cases) {
        const fs::path folder = Scratch() / c.name;
        fs::create_directories(folder);
        if (c.file.empty())
            WriteFile(folder / TBB_LIBRARY_NAME, "");
        else
            fs::copy_file(c.file, folder / TBB_LIBRARY_NAME, fs::copy_options::overwrite_existing);
        const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + folder.string()};
        const fs::path out = Scratch() / (std::string(c.name) + ".bmp");
        RunResult r = Zelkorin(
            {"--threads=4", "pictures/vurno.pcx", out.string(), "resize=1400,1100,bilinear"}, env);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("zelkorin: ") + TBB_LIBRARY_NAME +
                             ", which the threads for large pictures need, " + c.reason),
                  std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_TRUE(NothingLeftAt(out)) << c.name;
        // A run that needs no bands needs no libtbb.
        r = Zelkorin({"pictures/vurno.pcx", out.string()}, env);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    }
}

} // namespace
