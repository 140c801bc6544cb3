// The seven pictures of the pages load with LoadImageFile, named as the
// shell names them, from pictures/ as the current directory.
#include "image_test_support.h"

#include <cstring>

namespace imagetest {
namespace {

class PagePicture : public ImageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PagePicture, LoadsWithoutAMessageAndFillsEveryPane) {
    BoxRecorder boxes;
    ASSERT_TRUE(Load(GetParam(), FILE_KIND_PCX));
    EXPECT_TRUE(boxes.texts.empty());
    // Every pane of 290 x 190 is filled from its offsets, page 5's source
    // pane from (20, 50) included.
    EXPECT_GE(sourceImage.width, 320);
    EXPECT_LE(sourceImage.width, 400);
    EXPECT_GE(sourceImage.height, 240);
    EXPECT_LE(sourceImage.height, 300);
    EXPECT_EQ(sourceImage.fileSize, LONG(std::filesystem::file_size(GetParam())));
    bool titleCard = std::strcmp(GetParam(), "ures.pcx") == 0;
    EXPECT_EQ(sourceImage.bitsPerPixel, titleCard ? 8 : 24);
    EXPECT_EQ(sourceImage.palette != 0, titleCard);
    if (titleCard) {
        EXPECT_EQ(sourceImage.grayPalette, 0) << "the title card is in colour";
    }
    EXPECT_EQ(GlobalSize(sourceImage.bits),
              DWORD(RowBytes(sourceImage.width * BytesPerPixel(sourceImage)) * sourceImage.height));
}

INSTANTIATE_TEST_SUITE_P(Pages, PagePicture,
                         ::testing::Values("ures.pcx", "vurno.pcx", "zilbet.pcx", "repulo.pcx",
                                           "halasz.pcx", "korona.pcx", "lanchid.pcx"));

} // namespace
} // namespace imagetest
