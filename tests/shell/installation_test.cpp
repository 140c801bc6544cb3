// The installation: cmake --install into a fresh prefix, then the program
// started as its desktop entry starts it (its Exec line, in its Path) shows
// every page and opens its help file in the installed help viewer.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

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

TEST(Installation, TheDesktopEntryStartsTheProgramWithItsPicturesAndHelp) {
    std::string prefix = NewDirectory("prefix");
    std::string output;
    ASSERT_EQ(RunCommand({MIRVALEN_CMAKE, "--install", MIRVALEN_BINARY_DIR, "--prefix", prefix},
                         &output, 120),
              0)
        << output;

    for (const char* file : {"bin/mirvalen", "bin/zelkorin", "libexec/mirvalen/w16help",
                             "libexec/mirvalen/winhelp.hlp", "share/mirvalen/mirvalen.hlp"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;
    for (const PageExpectation& page : Pages())
        EXPECT_TRUE(fs::exists(fs::path(prefix) / "share/mirvalen" / page.file)) << page.file;

    std::map<std::string, std::string> entry =
        DesktopEntry(prefix + "/share/applications/mirvalen.desktop");
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Exec"], prefix + "/bin/mirvalen");
    EXPECT_EQ(entry["Path"], prefix + "/share/mirvalen");
    ASSERT_FALSE(entry["Icon"].empty());
    Shot icon;
    EXPECT_TRUE(icon.Read(entry["Icon"])) << entry["Icon"];

    // The installed program, from the entry's folder, through every page
    // and its help command.
    std::string help = NewDirectory("installed-help");
    {
        std::ofstream script(help + "/script.txt");
        script << "idle\nkey esc\n";
    }
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.workDir = entry["Path"];
    options.env = {{"W16_HELP_SCRIPT", help + "/script.txt"},
                   {"W16_HELP_TRACE", help + "/trace.jsonl"}};
    for (int page = 2; page <= 9; ++page)
        options.script.insert(options.script.end(), {Click(l.NextX(), l.ButtonY()), "idle"});
    options.script.insert(options.script.end(), {"key alt+s", "key s", "idle"});
    options.script = WithClose(options.script);
    options.program = entry["Exec"];
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(PageTextsShown(run).size(), 9u);
    EXPECT_EQ(MessageBoxes(run).size(), 1u) << "no picture failed to load: " << run.TraceText();
    std::vector<TraceLine> started = run.Events("winhelp");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Text("viewer").find(prefix), 0u) << started[0].Text("viewer");

    bool opened = false;
    for (int i = 0; i < 200 && !opened; ++i) {
        std::ifstream in(help + "/trace.jsonl");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        opened = text.find("\"helptopic\",\"id\":\"contents\"") != std::string::npos;
        if (!opened)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(opened) << "the installed viewer opened the installed help file";
}

} // namespace
} // namespace shelltest
