// zelkorin [--threads N] INPUT OUTPUT [OPERATION ...]
//
// Loads a PCX or BMP file exactly as the demonstration loads its pictures,
// applies the operations in order, and writes the record as an uncompressed
// BMP (the rows exactly as stored) or as a PNG (the picture as a person sees
// it). It runs the platform without window or display: every message box is
// a line on standard error, and any box shown fails the command. A failed
// command leaves no output file.
//
// Exit status: 0 done; 1 the picture could not be loaded, processed or
// written; 2 the command line cannot be used.
#include "image/loader.h"
#include "ops/bands.h"
#include "tools/operations.h"
#include "w16/cp1250.h"
#include "w16/png.h"
#include "w16/testing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: zelkorin [--threads N] INPUT OUTPUT [OPERATION ...]\n"
                 "\n"
                 "Loads INPUT, a .pcx or .bmp file (the kind by its extension, in any case),\n"
                 "as the demonstration loads its pictures, applies each OPERATION in order\n"
                 "and writes OUTPUT:\n"
                 "  .bmp  the picture as it stands in memory: an uncompressed bitmap, 8-bit\n"
                 "        with a 256-entry colour table or 24-bit, bottom-up rows exactly as\n"
                 "        stored with their padding written as 0\n"
                 "  .png  the picture as a person sees it\n"
                 "Every message the program shows is written to standard error and fails\n"
                 "the command; a failed command leaves no OUTPUT behind.\n"
                 "\n"
                 "  --threads N  work on large pictures with N threads (1 to 1024; 1: one\n"
                 "               thread); the default is every core, or MIRVALEN_THREADS\n"
                 "\n"
                 "Operations:\n"
                 "%s"
                 "\n"
                 "Exit status: 0 done, 1 the picture could not be loaded, processed or\n"
                 "written, 2 the command line cannot be used.\n",
                 OperationUsage());
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s\nTry 'zelkorin --help'.\n", message.c_str());
    return kUsageError;
}

// Takes --threads N (or --threads=N) out of the arguments and sets the
// operations' threads. False, with why, when the count cannot be used.
bool TakeThreadsOption(std::vector<std::string>& args, std::string& why) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        std::size_t taken = 1;
        if (args[i] == "--threads") {
            if (i + 1 == args.size()) {
                why = "--threads needs a number of threads";
                return false;
            }
            value = args[i + 1];
            taken = 2;
        } else if (args[i].rfind("--threads=", 0) == 0) {
            value = args[i].substr(10);
        } else {
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end != '\0' ||
            n < 1 || n > 1024) {
            why = "--threads needs a whole number from 1 to 1024: " + value;
            return false;
        }
        SetOperationThreads(int(n));
        args.erase(args.begin() + long(i), args.begin() + long(i + taken));
        --i;
    }
    return true;
}

// The lower-case extension of a name, with its dot; empty when it has none.
std::string Extension(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The 256 colours of an 8-bit record: its palette, or the gray levels of a
// gray record without one. False when the colours are not known.
bool RecordColours(const ImageRecord& image, std::vector<PALETTEENTRY>& colours) {
    colours.assign(256, PALETTEENTRY{0, 0, 0, 0});
    if (image.palette != 0) {
        FARPTR local = MapLocalBuffer(colours.data(), WORD(colours.size() * sizeof(PALETTEENTRY)));
        UINT got = GetPaletteEntries(image.palette, 0, 256, local);
        UnmapLocalBuffer(local);
        return got > 0;
    }
    if (!image.grayPalette)
        return false;
    for (int i = 0; i < 256; ++i)
        colours[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    return true;
}

// The record's pixel rows, bottom-up, each cut to stride bytes with the
// padding as 0. False when the block is missing or shorter than the rows.
bool StoredRows(const ImageRecord& image, std::vector<BYTE>& rows, std::string& why) {
    int64_t pixelBytes = int64_t(image.width) * BytesPerPixel(image);
    int64_t stride = RowBytes(int32_t(pixelBytes));
    int64_t size = stride * image.height;
    if (image.width < 1 || image.height < 1) {
        why = "the picture has no pixels";
        return false;
    }
    if (image.bits == 0 || int64_t(GlobalSize(image.bits)) < size) {
        why = "the picture's pixel block is missing or shorter than its rows";
        return false;
    }
    FARPTR block = GlobalLock(image.bits);
    if (IsNullFar(block)) {
        why = "the picture's pixel block cannot be locked";
        return false;
    }
    rows.assign(std::size_t(size), 0);
    for (int64_t r = 0; r < image.height; ++r)
        for (int64_t i = 0; i < pixelBytes; ++i)
            rows[std::size_t(r * stride + i)] = GetPixelByte(block, DWORD(r * stride + i));
    GlobalUnlock(image.bits);
    return true;
}

void PutShort(std::string& s, WORD v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void PutLong(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

bool WriteBytes(const std::string& path, const std::string& head, const std::vector<BYTE>& rows,
                std::string& why) {
    std::string temporary = path + ".partial";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
    if (!ok)
        why = std::strerror(errno);
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

// An uncompressed bitmap of the record: 8-bit with a 256-entry colour table
// from its palette, or 24-bit; the rows exactly as stored.
bool WriteBmp(const ImageRecord& image, const std::string& path, std::string& why) {
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) {
        why = "the picture has " + std::to_string(image.bitsPerPixel) + " bits per pixel";
        return false;
    }
    std::vector<PALETTEENTRY> colours;
    if (image.bitsPerPixel == 8 && !RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    std::vector<BYTE> rows;
    if (!StoredRows(image, rows, why))
        return false;

    DWORD tableBytes = image.bitsPerPixel == 8 ? 256 * 4 : 0;
    DWORD offBits = 14 + 40 + tableBytes;
    uint64_t fileBytes = uint64_t(offBits) + rows.size();
    if (fileBytes > 0xFFFFFFFFull) {
        why = "the picture is too large for a BMP file";
        return false;
    }
    std::string head;
    head += "BM";
    PutLong(head, DWORD(fileBytes));
    PutShort(head, 0);
    PutShort(head, 0);
    PutLong(head, offBits);
    PutLong(head, 40);
    PutLong(head, DWORD(image.width));
    PutLong(head, DWORD(image.height));
    PutShort(head, 1);
    PutShort(head, WORD(image.bitsPerPixel));
    PutLong(head, BI_RGB);
    PutLong(head, DWORD(rows.size()));
    PutLong(head, 2835); // 72 dots per inch
    PutLong(head, 2835);
    PutLong(head, image.bitsPerPixel == 8 ? 256 : 0);
    PutLong(head, 0);
    for (const PALETTEENTRY& e : colours) {
        head += char(e.peBlue);
        head += char(e.peGreen);
        head += char(e.peRed);
        head += char(0);
    }
    return WriteBytes(path, head, rows, why);
}

// The picture as a person sees it: each pixel's colour, top row first.
bool WritePicturePng(const ImageRecord& image, const std::string& path, std::string& why) {
    std::vector<PALETTEENTRY> colours;
    if (image.bitsPerPixel == 8 && !RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) {
        why = "the picture has " + std::to_string(image.bitsPerPixel) + " bits per pixel";
        return false;
    }
    std::vector<BYTE> rows;
    if (!StoredRows(image, rows, why))
        return false;
    std::size_t width = std::size_t(image.width), height = std::size_t(image.height);
    std::size_t stride = std::size_t(RowBytes(int32_t(width * BytesPerPixel(image))));
    std::vector<uint8_t> rgb(width * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        const BYTE* row = rows.data() + (height - 1 - y) * stride;
        uint8_t* out = rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            if (image.bitsPerPixel == 8) {
                const PALETTEENTRY& e = colours[row[x]];
                out[3 * x] = e.peRed;
                out[3 * x + 1] = e.peGreen;
                out[3 * x + 2] = e.peBlue;
            } else {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
    }
    if (!w16::WritePng(path, int(width), int(height), rgb.data(), width * 3)) {
        why = "the PNG file cannot be written";
        return false;
    }
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s\n", message.c_str());
    ReleaseImages();
    return kFailure;
}

} // namespace

int main(int argc, char** argv) {
    w16::EnterConsoleMode();

    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        PrintUsage(stdout);
        return 0;
    }
    std::string threadsWhy;
    if (!TakeThreadsOption(args, threadsWhy))
        return UsageError(threadsWhy);
    if (args.size() < 2)
        return UsageError("INPUT and OUTPUT are needed");
    const std::string& input = args[0];
    const std::string& output = args[1];

    std::string inputExtension = Extension(input);
    BYTE kind = inputExtension == ".pcx"   ? FILE_KIND_PCX
                : inputExtension == ".bmp" ? FILE_KIND_BMP
                                           : 0;
    if (kind == 0)
        return UsageError("INPUT must be a .pcx or .bmp file: " + input);
    std::string outputExtension = Extension(output);
    if (outputExtension != ".bmp" && outputExtension != ".png")
        return UsageError("OUTPUT must be a .bmp or .png file: " + output);

    // The record holds the name as the platform's code page spells it.
    std::string name;
    if (!w16::cp1250::FromUtf8(input, name))
        return UsageError("INPUT has characters that the platform's code page cannot hold: " +
                          input);
    if (name.size() > IMAGE_PATH_CHARS - 1)
        return UsageError("INPUT is longer than " + std::to_string(IMAGE_PATH_CHARS - 1) +
                          " characters; name it by a shorter path: " + input);

    ReleaseImages();
    std::memcpy(sourceImage.filePath, name.c_str(), name.size() + 1);
    sourceImage.fileKind = kind;
    unsigned boxes = w16::MessageBoxCount();
    if (!LoadImageFile(mainWindow, sourceImage, 1))
        return Fail("cannot load " + input);
    if (w16::MessageBoxCount() != boxes)
        return Fail("loading " + input + " showed a message");
    sourceImage.ownPalette = 1;

    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string error;
        if (!ApplyOperationArgument(mainWindow, args[i].c_str(), sourceImage, error)) {
            // An operation that showed its low-memory box could not process
            // the picture; the command line itself was fine.
            if (w16::MessageBoxCount() != boxes)
                return Fail(error);
            ReleaseImages();
            return UsageError(error);
        }
        if (w16::MessageBoxCount() != boxes)
            return Fail("the operation " + args[i] + " showed a message");
    }

    std::string why;
    bool written = outputExtension == ".bmp" ? WriteBmp(sourceImage, output, why)
                                             : WritePicturePng(sourceImage, output, why);
    if (!written)
        return Fail("cannot write " + output + ": " + why);
    ReleaseImages();
    return 0;
}
