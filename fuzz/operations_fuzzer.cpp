// The image operations on small records: a picture of 0..40 x 0..40 pixels,
// 8-bit gray, 8-bit colour (with or without a palette) or 24-bit, in a block
// of exactly the size its rows need, goes through one to four operations
// with arguments taken from the input. The far-pointer check ends the
// program on any byte read or written outside a block.
//
// Input: width, height, kind, count of operations; then each operation as
// its code and its arguments; every byte left over fills the pixel block
// (repeated). A short input reads as zeros.
//
// Findings, besides a crash, a stray far pointer or a sanitizer report:
// - after an operation: a block left locked, a temporary block or palette
//   left over, a record whose block is smaller than its rows, a depth other
//   than 8 or 24, a negative size, the hourglass left on, a box other than
//   the low-memory box;
// - after the record is freed: any block or GDI object more than before;
// - under an injected failure: no low-memory box for it.
#include "fuzz_harness.h"

#include "image/image_record.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"

#include <cstring>

using namespace fuzzharness;

namespace {

#define MAX_SIDE 40
#define MAX_OPERATIONS 4
// Small enough that an operation asked for a big result meets low memory at
// once (and every input stays quick), large enough for every turn and filter
// of a 40 x 40 picture.
#define FUZZ_MEMORY_BYTES (256ul << 10)

enum Kind { GrayWithRamp, GrayWithoutPalette, ColourWithPalette, ColourWithoutPalette, TrueColour };
#define KIND_COUNT 5

enum Operation {
    OpNegative,
    OpGrayscale,
    OpBrightness,
    OpContrast,
    OpMirror,
    OpQuarterTurn,
    OpRotate,
    OpResize,
    OpConvolve,
    OpMedian,
};
#define OPERATION_COUNT 10

const char* const kOperationNames[OPERATION_COUNT] = {
    "Negative",    "Grayscale", "Brightness", "Contrast", "Mirror",
    "QuarterTurn", "Rotate",    "Resize",     "Convolve", "MedianFilter",
};

// The input as a stream of bytes; zeros once it is used up.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int16_t Short() { return int16_t(Byte() | (Byte() << 8)); }
    const uint8_t* Rest() const { return data_ + at_; }
    size_t RestSize() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Step {
    int operation;
    int16_t a, b;  // angle, amount, axis, type; resize: width, height
    uint8_t flags; // bit 0 bilinear, bit 1 keep aspect; convolve: the kernel
    int16_t divisor, offset;
    int16_t kernel[KERNEL_TAPS];
};

struct Plan {
    int16_t width, height;
    int kind;
    int steps;
    Step step[MAX_OPERATIONS];
    const uint8_t* fill;
    size_t fillSize;
};

Plan ReadPlan(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Plan plan{};
    plan.width = int16_t(in.Byte() % (MAX_SIDE + 1));
    plan.height = int16_t(in.Byte() % (MAX_SIDE + 1));
    plan.kind = in.Byte() % KIND_COUNT;
    plan.steps = 1 + in.Byte() % MAX_OPERATIONS;
    for (int i = 0; i < plan.steps; ++i) {
        Step& s = plan.step[i];
        s.operation = in.Byte() % OPERATION_COUNT;
        switch (s.operation) {
        case OpBrightness:
        case OpContrast:
            s.a = in.Short();
            break;
        case OpMirror:
        case OpQuarterTurn:
            s.a = int16_t(int8_t(in.Byte()));
            break;
        case OpRotate:
            s.a = in.Short();
            s.flags = in.Byte();
            break;
        case OpResize:
            s.a = in.Short();
            s.b = in.Short();
            s.flags = in.Byte();
            break;
        case OpConvolve:
            s.flags = in.Byte();
            s.divisor = in.Short();
            s.offset = in.Short();
            // Kernels 0..4 are the demonstration's; any other is read.
            if (s.flags % 8 < 5)
                std::memcpy(s.kernel, kernelTable[s.flags % 8], sizeof s.kernel);
            else
                for (int16_t& k : s.kernel)
                    k = in.Short();
            break;
        default:
            break;
        }
    }
    plan.fill = in.Rest();
    plan.fillSize = in.RestSize();
    return plan;
}

// Made with the failure switch off: the input's record, not yet operated on.
ImageRecord MakeRecord(const Plan& plan) {
    ImageRecord image{};
    image.width = plan.width;
    image.height = plan.height;
    image.bitsPerPixel = plan.kind == TrueColour ? 24 : 8;
    image.grayPalette = plan.kind == GrayWithRamp || plan.kind == GrayWithoutPalette ? 1 : 0;
    image.fileKind = FILE_KIND_PCX;
    const DWORD size =
        DWORD(RowBytes(int32_t(plan.width) * BytesPerPixel(image))) * DWORD(plan.height);
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR p = GlobalLock(image.bits);
    if (image.bits == 0 || IsNullFar(p))
        Finding("cannot make a record of %lu bytes", (unsigned long)size);
    for (DWORD o = 0; o < size; ++o)
        PutPixelByte(p, o, plan.fillSize ? plan.fill[o % plan.fillSize] : BYTE(o * 37));
    GlobalUnlock(image.bits);

    if (plan.kind == GrayWithRamp || plan.kind == ColourWithPalette) {
        FARPTR block = AllocLocked(GMEM_MOVEABLE, 4 + 256 * 4);
        if (IsNullFar(block))
            Finding("cannot make a palette block");
        PutPixelByte(block, 0, 0x00);
        PutPixelByte(block, 1, 0x03);
        PutPixelByte(block, 2, 0x00);
        PutPixelByte(block, 3, 0x01);
        for (DWORD i = 0; i < 256; ++i) {
            const bool gray = plan.kind == GrayWithRamp;
            PutPixelByte(block, 4 + 4 * i, BYTE(i));
            PutPixelByte(block, 5 + 4 * i, gray ? BYTE(i) : BYTE(255 - i));
            PutPixelByte(block, 6 + 4 * i, gray ? BYTE(i) : BYTE(i * 7));
            PutPixelByte(block, 7 + 4 * i, PC_NOCOLLAPSE);
        }
        image.palette = CreatePalette(block);
        FreeLocked(block);
        if (image.palette == 0)
            Finding("cannot make a palette");
    }
    return image;
}

void Apply(const Step& s, ImageRecord& image) {
    switch (s.operation) {
    case OpNegative:
        Negative(kOwner, image);
        break;
    case OpGrayscale:
        Grayscale(kOwner, image);
        break;
    case OpBrightness:
        Brightness(kOwner, s.a, image);
        break;
    case OpContrast:
        Contrast(kOwner, s.a, image);
        break;
    case OpMirror:
        Mirror(kOwner, s.a, image);
        break;
    case OpQuarterTurn:
        QuarterTurn(kOwner, s.a, image);
        break;
    case OpRotate:
        Rotate(kOwner, s.a, WORD(s.flags & 1), image);
        break;
    case OpResize:
        Resize(kOwner, s.a, s.b, WORD((s.flags >> 1) & 1), WORD(s.flags & 1), image);
        break;
    case OpConvolve:
        Convolve(kOwner, s.kernel, s.divisor, s.offset, image);
        break;
    case OpMedian:
        MedianFilter(kOwner, image);
        break;
    }
}

void CheckAfter(const Step& s, const ImageRecord& image, const Counts& start) {
    const char* name = kOperationNames[s.operation];
    if (w16::LockedBlockCount() != start.locked)
        Finding("%s left a block locked", name);
    const unsigned blocks = start.blocks + (image.bits != 0 ? 1 : 0);
    if (w16::LiveBlockCount() != blocks)
        Finding("%s: %u blocks live, the record holds %u", name, w16::LiveBlockCount(),
                blocks - start.blocks);
    const unsigned objects = start.gdiObjects + (image.palette != 0 ? 1 : 0);
    if (w16::LiveGdiObjectCount() != objects)
        Finding("%s: %u GDI objects live, the record holds %u", name, w16::LiveGdiObjectCount(),
                objects - start.gdiObjects);
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24)
        Finding("%s left a depth of %d", name, image.bitsPerPixel);
    if (image.width < 0 || image.height < 0)
        Finding("%s left a size of %d x %d", name, image.width, image.height);
    if (image.bits != 0) {
        const int64_t rows =
            int64_t(RowBytes(int32_t(image.width) * BytesPerPixel(image))) * image.height;
        if (int64_t(GlobalSize(image.bits)) < rows)
            Finding("%s left a %d x %d picture of %d bits in a block of %lu bytes (rows: %lld)",
                    name, image.width, image.height, image.bitsPerPixel,
                    (unsigned long)GlobalSize(image.bits), (long long)rows);
    } else {
        Finding("%s left the record without a pixel block", name);
    }
    bool hourglass = false;
    for (const w16::UserCall& call : w16::RecordedUserCalls())
        if (call.kind == w16::UserCall::SetCursor)
            hourglass = call.wait;
    if (hourglass)
        Finding("%s left the hourglass on", name);
    for (const std::string& text : Boxes())
        if (!IsOutOfMemoryBox(text))
            Finding("%s showed a box other than the low-memory box", name);
}

// Makes the record, runs the plan, frees the record and checks the counts.
// With armed set, the failure switch is set by `arm` after the record exists.
template <class Arm> void Run(const Plan& plan, Arm arm, bool armed) {
    const Counts start = CountsNow();
    ImageRecord image = MakeRecord(plan);
    w16::ResetFailures();
    arm();
    bool sawOutOfMemory = false;
    for (int i = 0; i < plan.steps; ++i) {
        ClearBoxes();
        w16::ClearRecordedUserCalls();
        {
            FaultsAbort guard;
            Apply(plan.step[i], image);
        }
        for (const std::string& text : Boxes())
            sawOutOfMemory = sawOutOfMemory || IsOutOfMemoryBox(text);
        CheckAfter(plan.step[i], image, start);
    }
    if (armed && w16::InjectedFailureCount() > 0 && !sawOutOfMemory)
        Finding("an injected failure showed no low-memory box");
    if (image.bits != 0)
        GlobalFree(image.bits);
    if (image.palette != 0)
        DeleteObject(image.palette);
    ExpectCounts(start, "after the record was freed");
}

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    AnswerBoxes();
    mainWindow = kOwner;
    w16::SetGlobalMemoryLimit(FUZZ_MEMORY_BYTES);
    w16::RecordUserCalls(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    const Plan plan = ReadPlan(data, size);
    Run(
        plan, [] {}, false);
    w16::ResetFailures();
    return 0;
}

int FuzzFailureSweep(const uint8_t* data, size_t size) {
    Start();
    const Plan plan = ReadPlan(data, size);
    int runs = 0;
    for (w16::FailCall call : kSweptCalls) {
        unsigned calls = 0;
        Run(
            plan, [] {}, false);
        calls = w16::CallCount(call);
        for (unsigned n = 1; n <= calls; ++n) {
            Run(
                plan, [call, n] { w16::FailNth(call, n); }, true);
            if (w16::InjectedFailureCount() != 1)
                Finding("%s %u was not reached again", w16::FailCallName(call), n);
            ++runs;
        }
    }
    w16::ResetFailures();
    return runs;
}
