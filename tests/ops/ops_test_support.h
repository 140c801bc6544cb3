// Small records for the operation tests: built with chosen pixel bytes in
// blocks of exactly the size the rows need, so that any byte read past them
// is a far-pointer fault; read back by block coordinates (row 0 is the
// bottom line on the screen).
#pragma once

#include "image/image_record.h"
#include "tests/support/processor_generations.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace opstest {

// The window handle the operations get: owner of the boxes, repainted.
inline constexpr HWND kWindow = 0x0A5C;

// A record of the given size and depth; every byte of the block (fill bytes
// included) is fill.
ImageRecord NewImage(int16_t width, int16_t height, int16_t bitsPerPixel, WORD grayPalette = 0,
                     BYTE fill = 0xCD, DWORD extraBytes = 0);
// The same with channel byte k of pixel (row, col) set to value(row, col, k).
ImageRecord NewImage(int16_t width, int16_t height, int16_t bitsPerPixel, WORD grayPalette,
                     const std::function<BYTE(int row, int col, int k)>& value);
void FreeImage(ImageRecord& image);

using testsupport::OnEveryProcessorGeneration;

// Makes a record, runs the operation on it and checks the result, with 15,
// 3 and 1 threads for the operations' bands, then lets every core be used
// again. Many threads go first, and each result is kept until the next is
// made, so that no run's new block can be the memory of a result already
// right: a band left unwritten would show that result's bytes.
void OnEveryThreadCount(const std::function<ImageRecord()>& make,
                        const std::function<void(ImageRecord&)>& run,
                        const std::function<void(const ImageRecord&)>& check);

DWORD Stride(const ImageRecord& image);
BYTE Byte(const ImageRecord& image, DWORD offset);
void SetByte(ImageRecord& image, DWORD offset, BYTE value);
BYTE Pixel(const ImageRecord& image, int row, int col, int k = 0);
void SetPixel(ImageRecord& image, int row, int col, int k, BYTE value);
// Every byte of the block.
std::vector<BYTE> BlockBytes(const ImageRecord& image);
// The pixel bytes without the fill bytes, row after row.
std::vector<BYTE> PixelBytes(const ImageRecord& image);

// A logical palette made from entry(i) for i = 0..count-1.
HPALETTE MakePalette(const std::function<PALETTEENTRY(int)>& entry, int count = 256);
std::vector<PALETTEENTRY> PaletteOf(HPALETTE palette);

// Every test starts with the switch off, counts its boxes, and ends with as
// many blocks, locks and GDI objects as it began with.
class OpsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    unsigned blocksBefore = 0;
    unsigned objectsBefore = 0;
    std::vector<w16::MessageBoxRequest> boxes;
};

// Names each case of a table by its name field.
struct ByName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

// The text and caption of the low-memory box.
std::string OutOfMemoryText();
std::string OutOfMemoryCaption();

} // namespace opstest
