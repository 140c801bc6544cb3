// What the zelkorin tests share: running the program as a user runs it from
// the source folder, reading what it wrote, ImageMagick's decoding of a
// file, and the hostile inputs they make from the demonstration's pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace zelkorin_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const std::string& path);
// A folder of this test program's own for outputs.
fs::path Scratch();
// Runs a program with the arguments (and extra environment), in the source
// folder, standard output and error caught.
RunResult Execute(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {},
                  const std::string& input = "/dev/null");
RunResult Zelkorin(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& input = "/dev/null");

// The shared libraries a program links, as ldd lists them.
std::string LinkedLibraries(const std::string& program);

bool HaveImageMagick();
// What ImageMagick reads from a file: top-down RGB bytes.
std::string ImageMagickRgb(const std::string& file);

uint32_t Long(const std::string& s, std::size_t at);
int Short(const std::string& s, std::size_t at);

// A BMP as zelkorin writes it, read by the test itself.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
    uint32_t offBits = 0, coloursUsed = 0;
    std::string rgb;     // top-down RGB
    bool padZero = true; // every padding byte of every row is 0
};
Bitmap ReadOurBmp(const std::string& file);

// The size that the PCX header gives.
void PcxSize(const std::string& file, int& width, int& height);
// Nothing at the output and no temporary file beside it.
bool NothingLeftAt(const fs::path& output);

std::string Rgb(std::initializer_list<int> bytes);
void WriteFile(const fs::path& path, const std::string& bytes);
std::string Patched(std::string bytes, std::size_t at, std::initializer_list<int> values);
// The hostile and unreadable inputs that the failure table names, each made
// in the scratch folder from the demonstration's pictures.
std::string MakeInput(const std::string& token);

// The program's load-failure and low-memory boxes as zelkorin prints them.
inline const std::string kLoadFailure = "cannot be loaded: ";
inline const std::string kLowMemory = "not enough memory: ";
inline const std::string kHint = "\nTry 'zelkorin --help'.\n";

} // namespace zelkorin_test
