// What the zelkorin tests share: running the program, reading what it
// wrote, ImageMagick's decoding of a file, and the inputs they make.
#include "zelkorin_run.h"

#include "support/program_run.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zelkorin_test {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers check
// the program's exit status or the size of the result before they rely on the bytes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of this test program's own for outputs.
fs::path Scratch() {
    // The static local makes the folder on the first call and hands back the same one afterwards.
    // Files of earlier tests in the process therefore stay there, and a reused name meets the old
    // file.
    static const fs::path dir = testsupport::NewDirectory("zelkorin");
    return dir;
}

// Runs a program with the arguments (and extra environment), in the source
// folder, standard output and error caught.
RunResult Execute(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, const std::string& input) {
    // The source folder as working directory is what lets tests pass relative names such as
    // pictures/vurno.pcx. The input is the path of a file to stand as standard input, not the text
    // itself.
    testsupport::CommandOptions options;
    options.argv = {program};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = environment;
    options.workDir = MIRVALEN_SOURCE_DIR;
    options.input = input;
    options.timeoutSeconds = 100;
    testsupport::CommandRun run = testsupport::RunCommand(options);
    EXPECT_FALSE(run.timedOut) << program << " did not end within 100 s";
    // A death by signal is folded into the status as a shell does it: signal 11 gives 139. A crash
    // can thus never pass for status 0 or for the program's own failure status 1.
    return RunResult{run.signal != 0 ? 128 + run.signal : run.exitCode, run.out, run.err};
}

RunResult Zelkorin(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& input) {
    return Execute(ZELKORIN, args, env, input);
}

std::string LinkedLibraries(const std::string& program) {
    RunResult r = Execute("ldd", {program});
    EXPECT_EQ(r.status, 0) << r.err;
    // Callers look for names that must be absent from this list. An empty or unrelated listing
    // would satisfy them all, so the C library has to appear in it first.
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    return r.out;
}

// The version text is checked as well as the status, because another program may go by the name
// convert.
bool HaveImageMagick() {
    RunResult r = Execute("convert", {"-version"});
    return r.status == 0 && r.out.find("ImageMagick") != std::string::npos;
}

// What ImageMagick reads from a file: top-down RGB bytes.
std::string ImageMagickRgb(const std::string& file) {
    // The rgb: format has no header, and a depth of 8 gives one byte per sample, so a picture
    // yields exactly width * height * 3 bytes.
    RunResult r = Execute("convert", {file, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Reads four bytes, lowest first: 36 04 00 00 in hexadecimal gives 1078. The cast to uint8_t comes
// before widening because a signed char of 0x80 or more would otherwise spread its sign over the
// upper bytes. The caller must make sure that at + 3 lies inside the string.
uint32_t Long(const std::string& s, std::size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
// The result is 0 to 65535 and never negative; the same bounds rule holds as for Long.
int Short(const std::string& s, std::size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
}

// Checks the headers field by field, then turns the pixels into top-down RGB that compares
// directly with ImageMagickRgb. Problems are recorded with EXPECT because ASSERT cannot be used in
// a function that returns a value. After a wrong size the caller gets a Bitmap whose rgb is empty.
Bitmap ReadOurBmp(const std::string& file) {
    Bitmap b;
    std::string s = ReadAll(file);
    EXPECT_GE(s.size(), 54u);
    if (s.size() < 54)
        return b;
    EXPECT_EQ(s.substr(0, 2), "BM");
    EXPECT_EQ(Long(s, 2), s.size());
    EXPECT_EQ(Long(s, 14), 40u);
    EXPECT_EQ(Short(s, 26), 1);
    EXPECT_EQ(Long(s, 30), 0u); // uncompressed
    b.offBits = Long(s, 10);
    b.width = int(Long(s, 18));
    b.height = int(Long(s, 22));
    b.bits = Short(s, 28);
    b.coloursUsed = Long(s, 46);
    std::size_t pixelBytes = std::size_t(b.width) * (b.bits / 8);
    // Rows are filled up to a multiple of four bytes: 322 pixels of 24 bits take 966 bytes and a
    // stride of 968.
    std::size_t stride = (pixelBytes + 3) / 4 * 4;
    EXPECT_EQ(s.size(), b.offBits + stride * std::size_t(b.height));
    EXPECT_EQ(Long(s, 34), stride * std::size_t(b.height));
    // The loops below index the string without checks, so they run only when the file holds just
    // the rows that its header promises.
    if (s.size() != b.offBits + stride * std::size_t(b.height))
        return b;
    for (int y = 0; y < b.height; ++y) {
        // The file stores the bottom row first. With a height of 240, y = 0 reads stored row 239,
        // and the result comes out top-down.
        std::size_t row = b.offBits + std::size_t(b.height - 1 - y) * stride;
        for (std::size_t i = pixelBytes; i < stride; ++i)
            b.padZero = b.padZero && s[row + i] == 0;
        for (int x = 0; x < b.width; ++x) {
            if (b.bits == 8) {
                // The colour table follows the 54 bytes of headers, four bytes an entry in the
                // order blue, green, red, reserved. Index 2 starts at 62 and has its red at 64.
                std::size_t entry = 54 + 4 * std::size_t(uint8_t(s[row + std::size_t(x)]));
                b.rgb += s[entry + 2];
                b.rgb += s[entry + 1];
                b.rgb += s[entry];
            } else {
                // Pixels are stored blue, green, red, so the third byte goes first.
                b.rgb += s[row + 3 * std::size_t(x) + 2];
                b.rgb += s[row + 3 * std::size_t(x) + 1];
                b.rgb += s[row + 3 * std::size_t(x)];
            }
        }
    }
    return b;
}

// The size that the PCX header gives.
void PcxSize(const std::string& file, int& width, int& height) {
    std::string s = ReadAll(std::string(MIRVALEN_SOURCE_DIR) + "/" + file);
    // A failed ASSERT leaves only this function: width and height keep the caller's values and the
    // calling test goes on.
    ASSERT_GE(s.size(), 128u);
    // The header holds the first and last column, both inclusive: 0 and 319 make a width of 320.
    width = Short(s, 8) - Short(s, 4) + 1;
    height = Short(s, 10) - Short(s, 6) + 1;
}

// Nothing at the output and no temporary file beside it.
bool NothingLeftAt(const fs::path& output) {
    // symlink_status looks at the link itself, so even a link to nothing counts as something left
    // behind.
    if (fs::exists(fs::symlink_status(output)))
        return false;
    // A name that merely contains the output's name counts, which catches out.bmp.partial beside
    // out.bmp. For the same reason, no other file in the folder may have a name that includes the
    // output's.
    for (const auto& entry : fs::directory_iterator(output.parent_path()))
        if (entry.path().filename().string().find(output.filename().string()) != std::string::npos)
            return false;
    return true;
}

std::string Rgb(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}
void WriteFile(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a program is started on it.
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
}

// Works on its own copy and overwrites without inserting, so the length and all later offsets stay
// as they were. The patched range must lie inside the string.
std::string Patched(std::string bytes, std::size_t at, std::initializer_list<int> values) {
    for (int v : values)
        bytes[at++] = char(v);
    return bytes;
}

// The hostile and unreadable inputs that the failure table names, each made
// in the scratch folder from the demonstration's pictures.
std::string MakeInput(const std::string& token) {
    // Returns the path of the input made for the token. A token that matches no case comes back
    // unchanged, so a table can mix made inputs with ordinary names.
    const fs::path pictures = fs::path(MIRVALEN_SOURCE_DIR) / "pictures";
    const std::string vurno = ReadAll((pictures / "vurno.pcx").string());
    const std::string ures = ReadAll((pictures / "ures.pcx").string());
    fs::path path = Scratch() / token;
    // Only the cases that patch or cut a BMP call this, so the others do not start the program.
    auto bmp = [&] {
        fs::path base = Scratch() / "base.bmp";
        EXPECT_EQ(Zelkorin({(pictures / "ures.pcx").string(), base.string()}).status, 0);
        return ReadAll(base.string());
    };
    if (token == "truncated.pcx") {
        // A header that claims lines the data does not hold.
        std::string header(128, '\0');
        // Columns and rows 0 to 9 in 3 planes of 10 bytes a line need 300 decoded bytes, and only
        // three follow the header.
        header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 8;
        header[8] = 9, header[10] = 9, header[65] = 3, header[66] = 10;
        WriteFile(path, header + "abc");
    } else if (token == "v3.pcx") {
        WriteFile(path, Patched(vurno, 1, {3}));
    } else if (token == "planes2.pcx") {
        WriteFile(path, Patched(vurno, 65, {2}));
    } else if (token == "bits4.pcx") {
        // One bit in each of four planes, so both fields have to change together.
        WriteFile(path, Patched(Patched(vurno, 3, {1}), 65, {4}));
    } else if (token == "nopalette.pcx") {
        // The palette is the last 768 bytes of the file, and the byte before it marks its
        // presence. Clearing that marker hides the palette while its colours remain.
        WriteFile(path, Patched(ures, ures.size() - 769, {0}));
    } else if (token == "bits4.bmp") {
        WriteFile(path, Patched(bmp(), 28, {4, 0}));
    } else if (token == "rle.bmp") {
        WriteFile(path, Patched(bmp(), 30, {1}));
    } else if (token == "topdown.bmp") {
        std::string b = bmp();
        // A negative height marks rows stored from the top. For 240 the value is 0xFFFFFF10,
        // written as 10 FF FF FF; the fixed upper bytes are right for heights up to 65536.
        uint32_t h = uint32_t(-int32_t(Long(b, 22)));
        WriteFile(path, Patched(b, 22, {int(h & 0xFF), int(h >> 8 & 0xFF), 0xFF, 0xFF}));
    } else if (token == "short.bmp") {
        // The headers and colour table end at 1078, so the cut falls in the pixels and the header
        // still promises the full picture.
        WriteFile(path, bmp().substr(0, 5000));
    } else if (token == "short.png") {
        fs::path png = Scratch() / "whole.png";
        EXPECT_EQ(Zelkorin({(pictures / "vurno.pcx").string(), png.string()}).status, 0);
        WriteFile(path, ReadAll(png.string()).substr(0, 5000));
    } else if (token == "huge.png") {
        // A header of 9000 x 9000 pixels before a few bytes of data.
        auto chunk = [](const std::string& type, const std::string& data) {
            std::string c = type + data;
            // The checksum covers the type and the data but not the length, and the length counts
            // the data alone. Both are written highest byte first.
            uint32_t crc =
                uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size())));
            uint32_t n = uint32_t(data.size());
            return Rgb({int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + c +
                   Rgb({int(crc >> 24), int(crc >> 16 & 0xFF), int(crc >> 8 & 0xFF),
                        int(crc & 0xFF)});
        };
        // 0x2328 is 9000. At three bytes a pixel the header announces 243,000,000 bytes of
        // picture.
        std::string ihdr = Rgb({0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 8, 2, 0, 0, 0});
        WriteFile(path, Rgb({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + chunk("IHDR", ihdr) +
                            chunk("IDAT", std::string(20, 'x')) + chunk("IEND", ""));
    } else if (token == "empty.pcx") {
        WriteFile(path, "");
    } else if (token == "fifo.pcx") {
        // mkfifo fails on a path that exists, so one from an earlier call is removed first.
        fs::remove(path);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (token == "folder.pcx") {
        fs::create_directories(path);
    } else if (token.size() > 128) {
        // A sound picture under a very long name: here the length of the name is what is tried,
        // not the content.
        WriteFile(path, vurno);
    } else {
        return token;
    }
    return path.string();
}

} // namespace zelkorin_test
