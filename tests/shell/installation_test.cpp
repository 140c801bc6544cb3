// The installation: cmake --install into a fresh prefix lists every file
// it puts there in its manifest; the installed program, started from a
// folder of no importance, finds its pictures, help file and help viewer
// from its own folder, names the paths it tried for a file that is gone,
// and the uninstall target takes every file away again.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Splits each line at its first '=', so a value may itself hold one, and a line without any, such
// as a group header, is skipped. Keys of different groups share the one map and a repeated key
// keeps its last value. A file that cannot be opened gives an empty map, which the caller sees as
// failed comparisons.
std::map<std::string, std::string> DesktopEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Lists files only, so an empty directory goes unnoticed here. The paths begin with the folder
// exactly as it was passed in, which lets them be compared as text with the manifest's. The
// iterator throws if the folder does not exist.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            files.insert(e.path().string());
    return files;
}

// The manifest lies in the build directory, not under the prefix, and holds one path per line. It
// describes the latest cmake --install, so it must be read before another install replaces it.
std::set<std::string> ManifestFiles() {
    std::set<std::string> files;
    std::ifstream in(std::string(MIRVALEN_BINARY_DIR) + "/install_manifest.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            files.insert(line);
    return files;
}

// Gives an empty string for a file that cannot be opened, so it can be used in a failure message
// without a check of its own.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script that goes through every page, then opens the help file.
std::vector<std::string> EveryPageThenHelp() {
    // The program starts on page 1, so eight clicks on Next, for pages 2 to 9, show all nine
    // pages.
    const Layout& l = DefaultLayout();
    std::vector<std::string> script;
    for (int page = 2; page <= 9; ++page)
        script.insert(script.end(), {Click(l.NextX(), l.ButtonY()), "idle"});
    script.insert(script.end(), {"key alt+s", "key s", "idle"});
    return WithClose(script);
}

// An installation in a fresh prefix; the path of one of its files.
struct Prefix {
    // Set as the object is constructed. A copy would keep the same path, not get a directory of
    // its own.
    std::string dir = NewDirectory("prefix");
    std::string In(const std::string& file) const { return dir + "/" + file; }
};

void CheckFilesAndDesktopEntry(const Prefix& p) {
    for (const char* file : {"bin/mirvalen", "bin/zelkorin", "libexec/mirvalen/w16help",
                             "libexec/mirvalen/winhelp.hlp", "share/mirvalen/mirvalen.hlp",
                             "share/applications/mirvalen.desktop", "share/man/man1/mirvalen.1.gz",
                             "share/doc/mirvalen/copyright"})
        EXPECT_TRUE(fs::exists(p.In(file))) << file;
    for (const PageExpectation& page : Pages())
        EXPECT_TRUE(fs::exists(p.In("share/mirvalen/") + page.file)) << page.file;
    // Compared as whole sets, so a file missing from the manifest fails just as an entry without a
    // file does. Both sides must spell the prefix alike.
    EXPECT_EQ(FilesUnder(p.dir), ManifestFiles())
        << "every installed file, and only those, in install_manifest.txt";

    // Indexing with a key the file lacks inserts an empty text and fails the comparison. The
    // absence of Path is therefore tested with count, which inserts nothing.
    std::map<std::string, std::string> entry =
        DesktopEntry(p.In("share/applications/mirvalen.desktop"));
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Exec"], "mirvalen") << "found on the PATH, from any folder";
    EXPECT_EQ(entry["Icon"], "mirvalen") << "by name, from the icon theme";
    EXPECT_EQ(entry.count("Path"), 0u) << "the program needs no current directory of its own";
    EXPECT_EQ(entry["Name[hu]"], "A Zelkorint bemutató program");
}

void CheckEveryPageAndHelp(const Prefix& p) {
    std::string help = NewDirectory("installed-help");
    // The stream is a temporary, so the script is written and closed by the end of this statement,
    // before the program can start a viewer that reads it.
    std::ofstream(help + "/script.txt") << "idle\nkey esc\n";
    RunOptions options;
    options.program = p.In("bin/mirvalen");
    // A new directory without pictures: whatever the pages show has to come from the installation.
    options.workDir = NewDirectory("elsewhere");
    options.env = {{"W16_HELP_SCRIPT", help + "/script.txt"},
                   {"W16_HELP_TRACE", help + "/trace.jsonl"}};
    options.script = EveryPageThenHelp();
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(PageTextsShown(run).size(), 9u);
    // The one box is the question asked on closing. A picture that failed to load would add its
    // own.
    EXPECT_EQ(MessageBoxes(run).size(), 1u) << "no picture failed to load: " << run.TraceText();
    std::vector<TraceLine> started = run.Events("winhelp");
    ASSERT_EQ(started.size(), 1u);
    // Position 0 means that the path begins with the prefix, so a viewer taken from the build tree
    // would fail here.
    EXPECT_EQ(started[0].Text("viewer").find(p.dir), 0u) << started[0].Text("viewer");

    // The viewer is a process of its own and may still be starting when the program has ended, so
    // its trace is waited for instead of being read once.
    std::vector<TraceLine> shown =
        testsupport::WaitForEvent(help + "/trace.jsonl", "helptopic", 10);
    std::vector<TraceLine> files = testsupport::Events(shown, "helpfile");
    ASSERT_EQ(files.size(), 1u) << ReadText(help + "/trace.jsonl");
    // Both paths are resolved first, so that a symbolic link or a dot-dot step in one spelling
    // does not make the same file look different.
    EXPECT_EQ(fs::weakly_canonical(files[0].Text("path")),
              fs::weakly_canonical(p.In("share/mirvalen/mirvalen.hlp")));
    std::vector<TraceLine> topics = testsupport::Events(shown, "helptopic");
    ASSERT_FALSE(topics.empty());
    EXPECT_EQ(topics[0].Text("id"), "contents");
}

void CheckCurrentFolderFirstAndMissingFile(const Prefix& p) {
    const Layout& l = DefaultLayout();
    // Page 3's picture here is the page 2 picture under its name, so the
    // current folder's file is the one shown.
    std::string here = NewDirectory("own-pictures");
    fs::copy_file(PicturesDir() + "/vurno.pcx", here + "/zilbet.pcx");
    RunOptions options;
    options.program = p.In("bin/mirvalen");
    options.workDir = here;
    // Two clicks lead from page 1 to page 3. Both runs below use these steps, the second with the
    // picture missing.
    std::vector<std::string> toPage3 = {Click(l.NextX(), l.ButtonY()), "idle",
                                        Click(l.NextX(), l.ButtonY()), "idle"};
    options.script = toPage3;
    options.script.push_back("shot {dir}/page3.png");
    options.script = WithClose(options.script);
    RunResult own = RunMirvalen(options);
    EXPECT_EQ(own.exitCode, 0) << own.errors;
    EXPECT_EQ(MessageBoxes(own).size(), 1u) << own.TraceText();
    Shot shown;
    ASSERT_TRUE(shown.Read(own.File("page3.png")));
    Shot expected = ZelkorinPicture(own.dir, "vurno.pcx", {}, "vurno");
    ScreenRect pane;
    ASSERT_TRUE(ChildScreenRect(own, WindowOfClass(own, "Mirvalen"), 504, pane));
    long compared = 0;
    std::string first;
    EXPECT_EQ(ComparePane(shown, pane, expected, 2, 2, compared, first), 0) << first;
    // A comparison that covered no pixels would also report no difference, so some must have been
    // compared.
    EXPECT_GT(compared, 0);

    // Gone from both: the load fails as the program says, and standard
    // error names the two paths tried.
    fs::remove(here + "/zilbet.pcx");
    // The installed picture is moved aside and put back straight after the run, ahead of any
    // assertion that could leave this function early. The uninstall step then finds every file of
    // the manifest in its place.
    fs::rename(p.In("share/mirvalen/zilbet.pcx"), p.In("share/mirvalen/zilbet.pcx.away"));
    options.script = toPage3;
    // Enter answers the box about the failed load, so that the closing steps reach the main
    // window.
    options.script.insert(options.script.end(), {"key enter", "idle"});
    options.script = WithClose(options.script);
    RunResult missing = RunMirvalen(options);
    fs::rename(p.In("share/mirvalen/zilbet.pcx.away"), p.In("share/mirvalen/zilbet.pcx"));
    EXPECT_EQ(missing.exitCode, 0) << missing.errors;
    std::vector<TraceLine> boxes = MessageBoxes(missing);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), "Hiba a file betöltésénél!");
    // The order matters: the current folder is tried before the installed one. Only the folders
    // are passed to canonical, since it throws for a path that does not exist, as the picture's
    // does here by now.
    std::string tried = "mirvalen: cannot open zilbet.pcx: tried " + fs::canonical(here).string() +
                        "/zilbet.pcx (No such file or directory), " +
                        fs::canonical(p.In("share/mirvalen")).string() +
                        "/zilbet.pcx (No such file or directory)\n";
    EXPECT_NE(missing.errors.find(tried), std::string::npos) << missing.errors;
}

void CheckUninstall(const Prefix& p) {
    std::string output;
    ASSERT_EQ(RunCommand({MIRVALEN_CMAKE, "--build", MIRVALEN_BINARY_DIR, "--target", "uninstall"},
                         &output, 120),
              0)
        << output;
    EXPECT_EQ(FilesUnder(p.dir), std::set<std::string>{});
    // FilesUnder does not see empty directories, so the program's own folders are checked by name.
    // Shared ones such as bin are not asked about.
    for (const char* folder : {"share/mirvalen", "libexec/mirvalen", "share/doc/mirvalen"})
        EXPECT_FALSE(fs::exists(p.In(folder))) << folder;
}

// One test, since every cmake --install writes the build's one manifest:
// install, look at the files, run the installed program, uninstall.
TEST(Installation, InstallsEveryFileInTheManifestRunsFromAnyFolderAndUninstalls) {
    Prefix p;
    std::string output;
    ASSERT_EQ(RunCommand({MIRVALEN_CMAKE, "--install", MIRVALEN_BINARY_DIR, "--prefix", p.dir},
                         &output, 120),
              0)
        << output;
    {
        SCOPED_TRACE("the installed files");
        // A failed ASSERT inside one of these helpers returns from that helper only. The later
        // steps still run, and the uninstall comes last because it removes what the others need.
        CheckFilesAndDesktopEntry(p);
    }
    {
        SCOPED_TRACE("the installed program from a folder of no importance");
        CheckEveryPageAndHelp(p);
    }
    {
        SCOPED_TRACE("a picture in the current folder, then a picture gone");
        CheckCurrentFolderFirstAndMissingFile(p);
    }
    {
        SCOPED_TRACE("uninstall");
        CheckUninstall(p);
    }
}

TEST(Installation, IconsInEverySizeRepeatTheProgramsOwnPixelsWithoutBlending) {
    // The icons are read from the build tree, so this test needs no installation.
    std::string icons = std::string(MIRVALEN_BINARY_DIR) + "/shell/icons/";
    Shot base;
    ASSERT_TRUE(base.Read(icons + "32x32/mirvalen.png"));
    ASSERT_EQ(base.width, 32);
    ASSERT_EQ(base.height, 32);
    for (int size : {16, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        Shot icon;
        std::string dir = std::to_string(size) + "x" + std::to_string(size);
        ASSERT_TRUE(icon.Read(icons + dir + "/mirvalen.png"));
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        // Every pixel is the icon's pixel under its top left corner: no
        // colour of the scaled icon is a blend of two of the icon's.
        long differ = 0;
        // Integer division picks the source pixel. At size 48, column 47 gives 47 * 32 / 48 = 31,
        // the last one; at size 16, column 5 gives 10, so every second pixel is taken; at size
        // 256, columns 8 to 15 all give 1.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differ += icon.Pixel(x, y) != base.Pixel(x * 32 / size, y * 32 / size);
        EXPECT_EQ(differ, 0);
    }
}

} // namespace
} // namespace shelltest
