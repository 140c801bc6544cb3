// zelkorin's OPERATION arguments: each names one operation and calls it as
// the demonstration does; a wrong name or value is refused with a message
// and leaves the record alone; a low-memory box fails the argument.
#include "tools/operations.h"

#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The same owner goes to the argument path and to the direct calls, so both runs of a case differ
// only in how the operation is asked for.
constexpr HWND kOwner = 0x0B0B;

// Makes the same picture on each call, so two records start out equal byte for byte. Both sides
// are odd, which makes halving them a rounding case. The record starts zeroed, so it has no
// palette and its modified flag is 0. The caller owns the bits and must hand the record to Free.
ImageRecord Picture() {
    ImageRecord image{};
    image.width = 23;
    image.height = 17;
    image.bitsPerPixel = 24;
    const DWORD size = DWORD(RowBytes(23 * 3)) * 17;
    // A movable block is a handle, not an address: it has to be locked to be written, and unlocked
    // again or TearDown counts it as still locked.
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR p = GlobalLock(image.bits);
    // Fills the whole block, row padding included. The o / 69 term keeps the pattern from
    // repeating every 256 bytes: byte 0 is 0, but byte 256 is 1792 + 3 = 1795, which the cast cuts
    // to 3.
    for (DWORD o = 0; o < size; ++o)
        PutPixelByte(p, o, BYTE(o * 7 + o / 69));
    GlobalUnlock(image.bits);
    return image;
}

// Copies the pixel bytes row by row in memory order and leaves out the padding at each row's end,
// so padding cannot make equal pictures differ. Picture() gives 69 * 17 = 1173 bytes. The lock is
// released before returning, so the result stays valid after the record is freed.
std::vector<BYTE> Bytes(const ImageRecord& image) {
    const DWORD stride = DWORD(RowBytes(image.width * BytesPerPixel(image)));
    std::vector<BYTE> bytes;
    FARPTR p = GlobalLock(image.bits);
    for (DWORD r = 0; r < DWORD(image.height); ++r)
        for (DWORD i = 0; i < DWORD(image.width * BytesPerPixel(image)); ++i)
            bytes.push_back(GetPixelByte(p, r * stride + i));
    GlobalUnlock(image.bits);
    return bytes;
}

// Frees the handles the record holds at the time of the call, whatever an operation has put there.
// The fields are not cleared, so the record must not be used afterwards.
void Free(ImageRecord& image) {
    GlobalFree(image.bits);
    if (image.palette)
        DeleteObject(image.palette);
}

// Each test here is also a leak test: a record that is not freed, or a lock left open by a test or
// an operation, fails in TearDown even when the test's own checks pass.
class Arguments : public ::testing::Test {
  protected:
    void SetUp() override {
        w16::ResetFailures();
        // The count is taken before the test allocates and serves as a baseline, so blocks that
        // were already alive are not held against the test.
        blocks = w16::LiveBlockCount();
        // Answers each message box with OK at once, so an operation that reports a failure returns
        // instead of waiting for a user.
        w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
    }
    void TearDown() override {
        // Drops an injected failure that the test did not use up, which would otherwise strike a
        // later test.
        w16::ResetFailures();
        w16::SetMessageBoxHandler({});
        EXPECT_EQ(w16::LiveBlockCount(), blocks);
        EXPECT_EQ(w16::LockedBlockCount(), 0u);
    }
    unsigned blocks = 0;
};

// The argument text, and the call with the values that text must be turned into.
struct CallCase {
    const char* argument;
    std::function<void(ImageRecord&)> direct;
};

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class SameAsTheCall : public Arguments, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SameAsTheCall, GivesTheRecordOfTheDirectCall) {
    ImageRecord byArgument = Picture();
    ImageRecord byCall = Picture();
    std::string error;
    // A refused argument is reported without leaving the test, so both records still reach Free.
    EXPECT_TRUE(ApplyOperationArgument(kOwner, GetParam().argument, byArgument, error)) << error;
    GetParam().direct(byCall);
    EXPECT_EQ(byArgument.width, byCall.width);
    EXPECT_EQ(byArgument.height, byCall.height);
    EXPECT_EQ(byArgument.bitsPerPixel, byCall.bitsPerPixel);
    EXPECT_EQ(byArgument.modified, 1);
    // Comparing the vectors also compares their lengths, so a picture of another size fails here
    // too.
    EXPECT_EQ(Bytes(byArgument), Bytes(byCall));
    Free(byArgument);
    Free(byCall);
}

// Several spellings lead to one call: mirror takes 0 or ud, 1 or lr; the turns take a type number
// or degrees, where 90 is type 3, 180 is type 2 and 270 is type 5. Amounts are accepted up to both
// ends of the 16-bit range, and contrast=128 is the value at which 128 - K becomes 0. A side of 0
// is given together with keep.
INSTANTIATE_TEST_SUITE_P(
    Operations, SameAsTheCall,
    ::testing::Values(
        CallCase{"negative", [](ImageRecord& i) { Negative(kOwner, i); }},
        CallCase{"grayscale", [](ImageRecord& i) { Grayscale(kOwner, i); }},
        CallCase{"brightness=27", [](ImageRecord& i) { Brightness(kOwner, 27, i); }},
        CallCase{"brightness=-300", [](ImageRecord& i) { Brightness(kOwner, -300, i); }},
        CallCase{"contrast=30", [](ImageRecord& i) { Contrast(kOwner, 30, i); }},
        CallCase{"contrast=128", [](ImageRecord& i) { Contrast(kOwner, 128, i); }},
        CallCase{"contrast=129", [](ImageRecord& i) { Contrast(kOwner, 129, i); }},
        CallCase{"contrast=32767", [](ImageRecord& i) { Contrast(kOwner, 32767, i); }},
        CallCase{"contrast=-32768", [](ImageRecord& i) { Contrast(kOwner, -32768, i); }},
        CallCase{"mirror=0", [](ImageRecord& i) { Mirror(kOwner, 0, i); }},
        CallCase{"mirror=1", [](ImageRecord& i) { Mirror(kOwner, 1, i); }},
        CallCase{"mirror=ud", [](ImageRecord& i) { Mirror(kOwner, 0, i); }},
        CallCase{"mirror=lr", [](ImageRecord& i) { Mirror(kOwner, 1, i); }},
        CallCase{"quarter-turn=2", [](ImageRecord& i) { QuarterTurn(kOwner, 2, i); }},
        CallCase{"quarter-turn=3", [](ImageRecord& i) { QuarterTurn(kOwner, 3, i); }},
        CallCase{"quarter-turn=5", [](ImageRecord& i) { QuarterTurn(kOwner, 5, i); }},
        CallCase{"quarter-turn=90", [](ImageRecord& i) { QuarterTurn(kOwner, 3, i); }},
        CallCase{"turn=180", [](ImageRecord& i) { QuarterTurn(kOwner, 2, i); }},
        CallCase{"turn=270", [](ImageRecord& i) { QuarterTurn(kOwner, 5, i); }},
        CallCase{"rotate=10", [](ImageRecord& i) { Rotate(kOwner, 10, 0, i); }},
        CallCase{"rotate=-10,bilinear", [](ImageRecord& i) { Rotate(kOwner, -10, 1, i); }},
        CallCase{"resize=700,0,keep", [](ImageRecord& i) { Resize(kOwner, 700, 0, 1, 0, i); }},
        CallCase{"resize=30,5", [](ImageRecord& i) { Resize(kOwner, 30, 5, 0, 0, i); }},
        CallCase{"resize=30,5,bilinear", [](ImageRecord& i) { Resize(kOwner, 30, 5, 0, 1, i); }},
        CallCase{"resize=0,40,keep,bilinear",
                 [](ImageRecord& i) { Resize(kOwner, 0, 40, 1, 1, i); }},
        // The 23 x 17 picture: half of it rounds to 12 x 9.
        CallCase{"resize=50%", [](ImageRecord& i) { Resize(kOwner, 12, 9, 0, 0, i); }},
        CallCase{"resize=200%,bilinear", [](ImageRecord& i) { Resize(kOwner, 46, 34, 0, 1, i); }},
        CallCase{"resize=30x5", [](ImageRecord& i) { Resize(kOwner, 30, 5, 0, 0, i); }},
        CallCase{"resize=0x40,keep", [](ImageRecord& i) { Resize(kOwner, 0, 40, 1, 0, i); }},
        CallCase{"convolve=gauss,16,0",
                 [](ImageRecord& i) { Convolve(kOwner, gaussKernel, 16, 0, i); }},
        CallCase{"convolve=sharpen,1,0",
                 [](ImageRecord& i) { Convolve(kOwner, sharpenKernel, 1, 0, i); }},
        CallCase{"convolve=laplace,1,0",
                 [](ImageRecord& i) { Convolve(kOwner, laplaceKernel, 1, 0, i); }},
        CallCase{"convolve=emboss,1,128",
                 [](ImageRecord& i) { Convolve(kOwner, embossKernel, 1, 128, i); }},
        CallCase{"convolve=ring,-16,0",
                 [](ImageRecord& i) { Convolve(kOwner, ringKernel, -16, 0, i); }},
        CallCase{"median", [](ImageRecord& i) { MedianFilter(kOwner, i); }}));

struct RefusalCase {
    const char* argument;
    const char* words; // part of the message
};

class Refused : public Arguments, public ::testing::WithParamInterface<RefusalCase> {};

// The words looked for show which check refused: most cases expect the operation's own usage form,
// while a size or divisor that reads well but cannot be used has a message of its own.
TEST_P(Refused, WithAMessageAndTheRecordUnchanged) {
    ImageRecord image = Picture();
    const std::vector<BYTE> before = Bytes(image);
    std::string error;
    EXPECT_FALSE(ApplyOperationArgument(kOwner, GetParam().argument, image, error));
    EXPECT_NE(error.find(GetParam().words), std::string::npos) << error;
    EXPECT_EQ(image.modified, 0);
    EXPECT_EQ(image.width, 23);
    EXPECT_EQ(Bytes(image), before);
    Free(image);
}

// Values just past a limit stand beside malformed ones: 32768 is one more than a 16-bit amount
// holds. Words are matched by case, keep comes before bilinear and may be given once, and a bare
// 50 is neither a size nor a percentage. A side of 0 needs keep and another side that is not 0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    ::testing::Values(
        RefusalCase{"blur", "unknown operation: blur"}, RefusalCase{"", "unknown operation"},
        RefusalCase{"negative=1", "takes no values"},
        RefusalCase{"brightness", "brightness=AMOUNT"},
        RefusalCase{"brightness=", "brightness=AMOUNT"},
        RefusalCase{"brightness=12x", "brightness=AMOUNT"},
        RefusalCase{"brightness=32768", "brightness=AMOUNT"},
        RefusalCase{"contrast=1,2", "contrast=AMOUNT"},
        RefusalCase{"contrast=32768", "contrast=AMOUNT needs one whole number from -32768 to "
                                      "32767"},
        RefusalCase{"mirror=2", "mirror=AXIS"}, RefusalCase{"mirror=LR", "mirror=AXIS"},
        RefusalCase{"turn=45", "turn=TYPE"}, RefusalCase{"quarter-turn=360", "quarter-turn=TYPE"},
        RefusalCase{"resize=50", "resize=W,H"}, RefusalCase{"resize=%", "resize=W,H"},
        RefusalCase{"resize=0%", "resize=W,H"}, RefusalCase{"resize=10x", "resize=W,H"},
        RefusalCase{"resize=x10", "resize=W,H"}, RefusalCase{"resize=10x10x10", "resize=W,H"},
        RefusalCase{"quarter-turn=1", "quarter-turn=TYPE"},
        RefusalCase{"rotate=10,nearest", "rotate=ANGLE"}, RefusalCase{"rotate=ten", "rotate=ANGLE"},
        RefusalCase{"resize=700", "resize=W,H"}, RefusalCase{"resize=-1,5", "resize=W,H"},
        RefusalCase{"resize=40000,5", "resize=W,H"},
        RefusalCase{"resize=10,10,bilinear,keep", "resize=W,H"},
        RefusalCase{"resize=10,10,keep,keep", "resize=W,H"},
        RefusalCase{"resize=700,0", "no picture of that size"},
        RefusalCase{"resize=0,0,keep", "no picture of that size"},
        RefusalCase{"convolve=blur,1,0", "convolve=KERNEL"},
        RefusalCase{"convolve=gauss,16", "convolve=KERNEL"},
        RefusalCase{"convolve=gauss,0,0", "divisor must not be 0"}));

// Above 128 the slope 128 * 65536 / (128 - K) is negative: the tones turn
// over around the middle. Each of the 256 gray levels of a 24-bit row must
// come out as the 16.16 fixed-point line gives it.
TEST_F(Arguments, ContrastAbove128TurnsTheTonesOver) {
    // The amount, and what black and white become: far above 128 the slope
    // is so flat that every tone lands on the middle.
    struct Ends {
        int amount, black, white;
    };
    // For 129 the slope is -8388608, or -128.0 in 16.16: black gives 16384 + 128, cut to 255, and
    // white gives -16256 + 128, cut to 0. For 32767 the slope is -257, and even black's 128 * 257
    // = 32896 is less than 65536, so it adds nothing to 128.
    for (Ends ends : {Ends{129, 255, 0}, Ends{200, 255, 0}, Ends{32767, 128, 128}}) {
        const int amount = ends.amount;
        ImageRecord image{};
        image.width = 256;
        image.height = 1;
        image.bitsPerPixel = 24;
        image.bits = GlobalAlloc(GMEM_MOVEABLE, 256 * 3);
        FARPTR p = GlobalLock(image.bits);
        // Three equal bytes make one gray pixel, so pixel i has tone i and the row holds each of
        // the 256 tones once.
        for (DWORD o = 0; o < 256 * 3; ++o)
            PutPixelByte(p, o, BYTE(o / 3));
        GlobalUnlock(image.bits);
        std::string error;
        ASSERT_TRUE(ApplyOperationArgument(kOwner, ("contrast=" + std::to_string(amount)).c_str(),
                                           image, error))
            << error;
        const std::vector<BYTE> got = Bytes(image);
        // 8388608 is 128 * 65536. The amounts used give divisors from -1 to -32639, so the
        // division is never by 0.
        const int32_t slope = 8388608 / int32_t(int16_t(128 - amount));
        for (int32_t i = 0; i < 256; ++i) {
            // The largest product, 128 * 8388608 = 2^30, still fits 32 bits. The division must cut
            // toward zero: for 32767 white gives -32639 / 65536 = 0 and stays at 128, where a
            // right shift would give -1 and so 127.
            const int32_t v = ((i - 128) * slope) / 65536 + 128;
            const BYTE want = BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
            ASSERT_EQ(got[std::size_t(3 * i)], want) << "contrast=" << amount << " tone " << i;
        }
        // The ends are also checked against plain numbers, which do not depend on the formula
        // above.
        EXPECT_EQ(got[0], ends.black) << amount;
        EXPECT_EQ(got[255 * 3], ends.white) << amount;
        Free(image);
    }
}

TEST_F(Arguments, LowMemoryBoxFailsTheArgument) {
    ImageRecord image = Picture();
    // Armed only after Picture(), whose own GlobalAlloc would otherwise be the one to fail. The
    // first allocation made for the median then fails, and TearDown checks that this path leaves
    // no block behind.
    w16::FailNth(w16::FailCall::GlobalAlloc, 1);
    std::string error;
    EXPECT_FALSE(ApplyOperationArgument(kOwner, "median", image, error));
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    Free(image);
}

TEST_F(Arguments, UsageHasALineForEveryOperation) {
    const std::string usage = OperationUsage();
    for (const char* name :
         {"negative", "grayscale", "brightness=A", "contrast=K", "mirror=AXIS", "quarter-turn=TYPE",
          "rotate=ANGLE[,bilinear]", "resize=W,H[,keep][,bilinear]", "WxH", "N%",
          "convolve=KERNEL,DIVISOR,OFFSET", "median", "gauss", "sharpen", "laplace", "emboss",
          "ring"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

} // namespace
