// ops_timing: the image operations timed one by one on the calling thread,
// the same source compiled for this machine and for WebAssembly (run under
// node), so that the two builds' times can be set side by side
// (bench/web/wasm_vs_native.py). Not a test and not part of the test run.
//
//   ops_timing [--runs=N] [--filter=TEXT]
//
// Prints one line per operation and shape: the name, the median and the
// least of N runs in milliseconds. Each run works on a fresh copy of a
// picture like a photograph, made before the clock starts.
#include "ops/bands.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "w16/testing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr HWND kWindow = 0x0A5C;

// One picture size to time. The bits are per pixel, and the code below treats them as whole bytes:
// 24 gives three bytes a pixel, 8 gives one.
struct Shape {
    const char* name;
    int16_t width, height, bits;
};

const Shape kShapes[] = {
    {"320x200x24", 320, 200, 24},
    {"320x200x8", 320, 200, 8},
    {"1920x1080x24", 1920, 1080, 24},
    {"1920x1080x8", 1920, 1080, 8},
};

// Smooth shading with some grain, as ops_bench's pictures.
std::vector<BYTE> MakeBytes(const Shape& s, DWORD stride) {
    std::vector<BYTE> bytes(size_t(stride) * DWORD(s.height));
    const DWORD bpp = DWORD(s.bits / 8);
    // A fixed seed makes the grain repeat exactly, so each run and each build works on the same
    // bytes. The unsigned arithmetic below wraps by definition.
    uint32_t grain = 12345;
    for (DWORD o = 0; o < DWORD(bytes.size()); ++o) {
        // Row, pixel column and byte within the pixel. The last is taken from the whole offset, so
        // it means the same channel on every row only while the stride is a multiple of the bytes
        // per pixel.
        DWORD r = o / stride, c = (o % stride) / bpp, k = o % bpp;
        grain = grain * 1103515245u + 12345u;
        // The sum stays within a byte without wrapping. In the last pixel of 320x200x24, c = 319,
        // r = 199 and k = 2 give (254 + 127 + 80) / 2 = 230, and the grain adds at most 15, making
        // 245.
        int v = int((c * 255) / DWORD(s.width) + (r * 128) / DWORD(s.height) + 40 * k) / 2 +
                int(grain >> 28);
        bytes[o] = BYTE(v & 0xFF);
    }
    return bytes;
}

// Takes over the record's fields but gives the copy a block of its own, which the caller must
// free. The bytes must fill the whole picture, padding included, since their count sets the
// block's size.
ImageRecord Copy(const ImageRecord& record, const std::vector<BYTE>& bytes) {
    ImageRecord image = record;
    image.bits = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    FARPTR block = GlobalLock(image.bits);
    std::memcpy(HugeSpan(block, 0, DWORD(bytes.size()), w16::FarAccess::Write), bytes.data(),
                bytes.size());
    GlobalUnlock(image.bits);
    return image;
}

struct Named {
    const char* name;
    std::function<void(ImageRecord&)> run;
};

// Built on the first call and shared by all shapes. The resize entries scale by the picture's own
// width: 320 grows to 700 and 1920 to 4200, while reducing takes 320 to 146 and 1920 to 877, the
// division dropping the fraction.
const std::vector<Named>& Operations() {
    static const std::vector<Named> ops = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }},
        {"Brightness27", [](ImageRecord& i) { Brightness(kWindow, 27, i); }},
        {"Contrast30", [](ImageRecord& i) { Contrast(kWindow, 30, i); }},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); }},
        {"MirrorAxis0", [](ImageRecord& i) { Mirror(kWindow, 0, i); }},
        {"MirrorAxis1", [](ImageRecord& i) { Mirror(kWindow, 1, i); }},
        {"QuarterTurn2", [](ImageRecord& i) { QuarterTurn(kWindow, 2, i); }},
        {"QuarterTurn3", [](ImageRecord& i) { QuarterTurn(kWindow, 3, i); }},
        {"QuarterTurn5", [](ImageRecord& i) { QuarterTurn(kWindow, 5, i); }},
        {"Rotate10Nearest", [](ImageRecord& i) { Rotate(kWindow, 10, 0, i); }},
        {"Rotate10Bilinear", [](ImageRecord& i) { Rotate(kWindow, 10, 1, i); }},
        {"ResizeNearest", [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 0, i); }},
        {"ResizeBilinear",
         [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 1, i); }},
        {"ReduceNearest", [](ImageRecord& i) { Resize(kWindow, i.width * 320 / 700, 0, 1, 0, i); }},
        {"ReduceBilinear",
         [](ImageRecord& i) { Resize(kWindow, i.width * 320 / 700, 0, 1, 1, i); }},
        {"ConvolveGauss", [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 16, 0, i); }},
        {"ConvolveLaplace", [](ImageRecord& i) { Convolve(kWindow, laplaceKernel, 1, 0, i); }},
        {"ConvolveSharpen", [](ImageRecord& i) { Convolve(kWindow, sharpenKernel, 1, 0, i); }},
        {"ConvolveEmboss", [](ImageRecord& i) { Convolve(kWindow, embossKernel, 1, 128, i); }},
        {"ConvolveRing", [](ImageRecord& i) { Convolve(kWindow, ringKernel, -16, 0, i); }},
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }},
    };
    return ops;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::string filter;
    for (int a = 1; a < argc; ++a) {
        if (std::strncmp(argv[a], "--runs=", 7) == 0) {
            runs = std::atoi(argv[a] + 7);
        } else if (std::strncmp(argv[a], "--filter=", 9) == 0) {
            filter = argv[a] + 9;
        } else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--filter=TEXT]\n", argv[0]);
            return 2;
        }
    }
    // Text that is not a number reads as 0 and also ends up here. At least one counted run is
    // needed, or the median and the least below would index an empty list.
    if (runs < 1)
        runs = 1;
    SetOperationThreads(1);
    // Boxes are answered at once, so none can hold up a run. The count taken next is compared at
    // the end to tell whether any appeared.
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
    const unsigned boxes = w16::MessageBoxCount();
    for (const Shape& shape : kShapes) {
        ImageRecord record{};
        record.width = shape.width;
        record.height = shape.height;
        record.bitsPerPixel = shape.bits;
        record.grayPalette = shape.bits == 8;
        const DWORD stride = DWORD(RowBytes(int32_t(shape.width * (shape.bits / 8))));
        const std::vector<BYTE> bytes = MakeBytes(shape, stride);
        for (const Named& op : Operations()) {
            const std::string name = std::string(op.name) + "/" + shape.name;
            // The filter is matched anywhere in the joined name, so "Median/320" picks one
            // operation at the small sizes and "x8" picks every operation on the 8-bit shapes.
            if (!filter.empty() && name.find(filter) == std::string::npos)
                continue;
            std::vector<double> ms;
            for (int r = 0; r < runs + 1; ++r) { // the first run warms up and is not counted
                // Operations change the image in place, so a reused one would feed each run the
                // previous result.
                ImageRecord image = Copy(record, bytes);
                const auto start = std::chrono::steady_clock::now();
                op.run(image);
                const auto end = std::chrono::steady_clock::now();
                if (r > 0)
                    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                // The operation had the image by reference, so the handles released are those it
                // left there. This happens after the clock has stopped.
                GlobalFree(image.bits);
                if (image.palette)
                    DeleteObject(image.palette);
            }
            std::sort(ms.begin(), ms.end());
            // With 15 runs the median is element 7 of the sorted times. An even count takes the
            // upper of the two middle ones, such as element 2 of 4.
            std::printf("%-32s %10.4f %10.4f\n", name.c_str(), ms[ms.size() / 2], ms.front());
            std::fflush(stdout);
        }
    }
    // A box means some operation reported something instead of simply working, so the times
    // already printed are disowned through the exit code.
    if (w16::MessageBoxCount() != boxes) {
        std::fprintf(stderr, "ops_timing: an operation showed a box\n");
        return 1;
    }
    return 0;
}
