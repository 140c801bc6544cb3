// What the image tests share: small files written on the spot, a recorder
// of message boxes, and a fixture that proves nothing is left behind.
#pragma once

#include "image/image_record.h"
#include "image/loader.h"
#include "support/scratch.h"
#include "w16/cp1250.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace imagetest {

inline constexpr HWND kOwner = 0x0042;

inline const std::string kLoadFailure = CP1250("Hiba a file betöltésénél!");
inline const std::string kOutOfMemory =
    CP1250("Kevés a szabad memória!\n\rZárjon be néhány alkalmazást,\n\rmajd próbálja újra.");
inline const std::string kCaption = CP1250("Figyelem!");

using Boxes = std::vector<std::string>;

// A short path in a folder of this test program's own.
inline std::string TestPath(const std::string& name) {
    return testsupport::ScratchPath(name);
}

inline std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = TestPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

inline void PutShort(std::string& s, std::size_t at, int value) {
    s[at] = char(value & 0xFF);
    s[at + 1] = char((value >> 8) & 0xFF);
}

inline void PutLong(std::string& s, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// ------------------------------------------------------------------ PCX

struct PcxHeader {
    int manufacturer = 10, version = 5, encoding = 1, bitsPerPixel = 8;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int planes = 3;
    int bytesPerLine = 0;
};

inline std::string PcxHeaderBytes(const PcxHeader& h) {
    std::string s(128, '\0');
    s[0] = char(h.manufacturer);
    s[1] = char(h.version);
    s[2] = char(h.encoding);
    s[3] = char(h.bitsPerPixel);
    PutShort(s, 4, h.xMin);
    PutShort(s, 6, h.yMin);
    PutShort(s, 8, h.xMax);
    PutShort(s, 10, h.yMax);
    s[65] = char(h.planes);
    PutShort(s, 66, h.bytesPerLine);
    return s;
}

// The trailing palette: marker, then entry i = (i, 255 - i, i / 2) unless given.
inline std::string PcxPalette(int marker = 12) {
    std::string s(769, '\0');
    s[0] = char(marker);
    for (int i = 0; i < 256; ++i) {
        s[1 + 3 * i] = char(i);
        s[2 + 3 * i] = char(255 - i);
        s[3 + 3 * i] = char(i / 2);
    }
    return s;
}

// A picture of width x height with the given (already encoded) data.
inline std::string Pcx(int width, int height, int planes, int bytesPerLine,
                       const std::string& data) {
    PcxHeader h;
    h.xMax = width - 1;
    h.yMax = height - 1;
    h.planes = planes;
    h.bytesPerLine = bytesPerLine;
    std::string s = PcxHeaderBytes(h) + data;
    if (planes == 1)
        s += PcxPalette();
    return s;
}

// Literal data bytes (all below 0xC0) for lines of planes * bytesPerLine.
inline std::string LiteralData(int lines, int lineBytes, int first = 1) {
    std::string s;
    for (int i = 0; i < lines * lineBytes; ++i)
        s += char((first + i) % 0xC0);
    return s;
}

// ------------------------------------------------------------------ BMP

struct Bmp {
    uint32_t headerSize = 40;
    int32_t width = 1, height = 1;
    int bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::string extraHeader; // bytes of a longer header after the first 40
    std::string table;       // colour table bytes as they stand in the file
    std::string pixels;
    int64_t offBits = -1; // -1: right after the table
    std::string signature = "BM";
};

inline std::string BmpBytes(const Bmp& b) {
    std::string info(40, '\0');
    PutLong(info, 0, b.headerSize);
    PutLong(info, 4, uint32_t(b.width));
    PutLong(info, 8, uint32_t(b.height));
    PutShort(info, 12, 1);
    PutShort(info, 14, b.bitCount);
    PutLong(info, 16, b.compression);
    PutLong(info, 32, b.coloursUsed);
    std::string head = info + b.extraHeader + b.table;
    uint32_t offBits = b.offBits < 0 ? uint32_t(14 + head.size()) : uint32_t(b.offBits);
    std::string file(14, '\0');
    file[0] = b.signature[0];
    file[1] = b.signature[1];
    PutLong(file, 2, uint32_t(14 + head.size() + b.pixels.size()));
    PutLong(file, 10, offBits);
    return file + head + b.pixels;
}

// A colour table of n entries blue, green, red, 0 from a function of i.
template <typename F> std::string ColourTable(int n, F colour) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        RGBQUAD q = colour(i);
        s += char(q.rgbBlue);
        s += char(q.rgbGreen);
        s += char(q.rgbRed);
        s += char(0);
    }
    return s;
}

inline std::string GrayTable(int n) {
    return ColourTable(n, [](int i) { return RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0}; });
}

// ------------------------------------------------------------------ checks

// Names each case of a table after its `name` field.
struct NameOf {
    template <typename T> std::string operator()(const ::testing::TestParamInfo<T>& p) const {
        return p.param.name;
    }
};

// Records every message box (text, caption, owner, style) until destroyed.
class BoxRecorder {
  public:
    BoxRecorder() {
        w16::SetMessageBoxHandler([this](const w16::MessageBoxRequest& r) {
            texts.push_back(r.text);
            requests.push_back(r);
            return int16_t(IDOK);
        });
    }
    ~BoxRecorder() { w16::SetMessageBoxHandler({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    Boxes texts;
    std::vector<w16::MessageBoxRequest> requests;
};

// Every test starts with the switch off and ends with the three records
// released and no block, lock or GDI object more than before it.
class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReleaseImages();
        w16::ResetFailures();
        blocks = w16::LiveBlockCount();
        objects = w16::LiveGdiObjectCount();
    }
    void TearDown() override {
        w16::ResetFailures();
        ReleaseImages();
        EXPECT_EQ(w16::LiveBlockCount(), blocks) << "a block was left behind";
        EXPECT_EQ(w16::LockedBlockCount(), 0u) << "a block was left locked";
        EXPECT_EQ(w16::LiveGdiObjectCount(), objects) << "a GDI object was left behind";
    }

    // Loads a file into sourceImage as the shell does, after ReleaseImages;
    // the fields that a failed load must not touch hold marks first.
    BOOL Load(const std::string& path, BYTE kind) {
        ReleaseImages();
        sourceImage.width = -7;
        sourceImage.height = -7;
        sourceImage.bitsPerPixel = -7;
        sourceImage.fileSize = -7;
        sourceImage.modified = 1;
        sourceImage.grayPalette = 1;
        std::snprintf(sourceImage.filePath, IMAGE_PATH_CHARS, "%s", path.c_str());
        sourceImage.fileKind = kind;
        return LoadImageFile(kOwner, sourceImage, 1);
    }

    // The bytes of the pixel block of a record.
    static std::string PixelBytes(const ImageRecord& image) {
        std::string s;
        FARPTR p = GlobalLock(image.bits);
        if (IsNullFar(p))
            return s;
        DWORD size = GlobalSize(image.bits);
        for (DWORD i = 0; i < size; ++i)
            s += char(GetPixelByte(p, i));
        GlobalUnlock(image.bits);
        return s;
    }

    // Palette entry i of a record.
    static PALETTEENTRY Entry(const ImageRecord& image, UINT i) {
        PALETTEENTRY e{};
        FARPTR local = MapLocalBuffer(&e, sizeof e);
        GetPaletteEntries(image.palette, i, 1, local);
        UnmapLocalBuffer(local);
        return e;
    }

    unsigned blocks = 0;
    unsigned objects = 0;
};

} // namespace imagetest
