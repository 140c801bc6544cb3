// The image operations at the demonstration's size (320 x 200, 24-bit and
// 8-bit gray) and at 4096 x 4096, each against one plain read-and-write
// pass over the same bytes, the memory limit. The far-pointer checks are on
// as always. Every iteration works on a fresh copy of the picture; only the
// operation itself is timed.
//
//   ops_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
//             --benchmark_out=ops.json --benchmark_out_format=json
//   bench/ops_table.py ops.json
//
// The counter "pixels" is the number of pixels an operation writes (the new
// size where it changes), from which the table works out megapixels per
// second.
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "w16/testing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr HWND kWindow = 0x0A5C;

// The bytes of a block piece by piece, through the far-pointer check.
void ForEachPiece(FARPTR p, DWORD size, const std::function<void(BYTE*, DWORD, DWORD)>& f) {
    for (DWORD done = 0; done < size;) {
        FARPTR at = HugeAddress(p, done);
        DWORD n = std::min(size - done, FarSpan(at));
        f(FarBytes(at, n), done, n);
        done += n;
    }
}

// A picture like a photograph: smooth shading with some grain, so that the
// median sees realistic orders.
ImageRecord MakePicture(int16_t width, int16_t height, int16_t bits) {
    ImageRecord image{};
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.grayPalette = bits == 8;
    const DWORD bpp = DWORD(BytesPerPixel(image));
    const DWORD stride = DWORD(RowBytes(int32_t(width * bpp)));
    const DWORD size = stride * DWORD(height);
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR p = GlobalLock(image.bits);
    uint32_t grain = 12345;
    ForEachPiece(p, size, [&](BYTE* bytes, DWORD from, DWORD n) {
        for (DWORD i = 0; i < n; ++i) {
            DWORD o = from + i;
            DWORD r = o / stride, c = (o % stride) / bpp, k = o % bpp;
            grain = grain * 1103515245u + 12345u;
            int v = int((c * 255) / DWORD(width) + (r * 128) / DWORD(height) + 40 * k) / 2 +
                    int(grain >> 28);
            bytes[i] = BYTE(v & 0xFF);
        }
    });
    GlobalUnlock(image.bits);
    return image;
}

// A copy with a block of its own.
ImageRecord Copy(const ImageRecord& from) {
    ImageRecord image = from;
    const DWORD size = GlobalSize(from.bits);
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR src = GlobalLock(from.bits);
    FARPTR dst = GlobalLock(image.bits);
    ForEachPiece(dst, size, [&](BYTE* bytes, DWORD done, DWORD n) {
        ForEachPiece(HugeAddress(src, done), n,
                     [&](BYTE* s, DWORD at, DWORD m) { std::memcpy(bytes + at, s, m); });
    });
    GlobalUnlock(image.bits);
    GlobalUnlock(from.bits);
    return image;
}

struct Shape {
    const char* name;
    int16_t width, height, bits;
};

const Shape kShapes[] = {
    {"320x200x24", 320, 200, 24},
    {"320x200x8", 320, 200, 8},
    {"4096x4096x24", 4096, 4096, 24},
    {"4096x4096x8", 4096, 4096, 8},
};

const ImageRecord& Picture(const Shape& s) {
    static std::map<std::string, ImageRecord> pictures;
    auto it = pictures.find(s.name);
    if (it == pictures.end())
        it = pictures.emplace(s.name, MakePicture(s.width, s.height, s.bits)).first;
    return it->second;
}

void Release(ImageRecord& image) {
    GlobalFree(image.bits);
    if (image.palette)
        DeleteObject(image.palette);
}

using Operation = std::function<void(ImageRecord&)>;

void RunOperation(benchmark::State& state, const Shape& shape, const Operation& operation) {
    const ImageRecord& master = Picture(shape);
    // Boxes are counted for the whole run: only this benchmark's own count.
    const unsigned boxesBefore = w16::MessageBoxCount();
    int64_t pixels = 0;
    for (auto _ : state) {
        ImageRecord image = Copy(master);
        const auto start = std::chrono::steady_clock::now();
        operation(image);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(image.width) * image.height;
        Release(image);
    }
    state.counters["pixels"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
    if (w16::MessageBoxCount() != boxesBefore)
        state.SkipWithError("an operation showed a box");
}

// One read and one write of every byte of the picture: a copy into a second
// buffer.
void RunBaseline(benchmark::State& state, const Shape& shape) {
    const ImageRecord& master = Picture(shape);
    const DWORD size = GlobalSize(master.bits);
    std::unique_ptr<BYTE[]> out(new BYTE[size]);
    FARPTR p = GlobalLock(master.bits);
    int64_t pixels = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ForEachPiece(p, size, [&](BYTE* bytes, DWORD from, DWORD n) {
            std::memcpy(out.get() + from, bytes, n);
        });
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(master.width) * master.height;
    }
    GlobalUnlock(master.bits);
    state.counters["pixels"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

// The fastest repetition, beside the median: on a loaded machine it shows
// what the operation costs when nothing else runs.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

struct Named {
    const char* name;
    Operation operation;
    bool grayToo; // also on the 8-bit gray pictures
};

void RegisterAll() {
    // The enlargement keeps the page's scale, 700 / 320, at either size.
    const std::vector<Named> operations = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }, true},
        {"Brightness27", [](ImageRecord& i) { Brightness(kWindow, 27, i); }, true},
        {"Contrast30", [](ImageRecord& i) { Contrast(kWindow, 30, i); }, true},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); }, true},
        {"MirrorAxis0", [](ImageRecord& i) { Mirror(kWindow, 0, i); }, true},
        {"MirrorAxis1", [](ImageRecord& i) { Mirror(kWindow, 1, i); }, true},
        {"QuarterTurn2", [](ImageRecord& i) { QuarterTurn(kWindow, 2, i); }, true},
        {"QuarterTurn3", [](ImageRecord& i) { QuarterTurn(kWindow, 3, i); }, true},
        {"Rotate10Nearest", [](ImageRecord& i) { Rotate(kWindow, 10, 0, i); }, true},
        {"Rotate10Bilinear", [](ImageRecord& i) { Rotate(kWindow, 10, 1, i); }, true},
        {"ResizeNearest", [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 0, i); },
         true},
        {"ResizeBilinear", [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 1, i); },
         true},
        {"ConvolveGauss", [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 16, 0, i); }, true},
        {"ConvolveLaplace", [](ImageRecord& i) { Convolve(kWindow, laplaceKernel, 1, 0, i); },
         true},
        {"ConvolveSharpen", [](ImageRecord& i) { Convolve(kWindow, sharpenKernel, 1, 0, i); },
         true},
        {"ConvolveEmboss", [](ImageRecord& i) { Convolve(kWindow, embossKernel, 1, 128, i); },
         true},
        {"ConvolveRing", [](ImageRecord& i) { Convolve(kWindow, ringKernel, -16, 0, i); }, true},
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }, true},
    };
    for (const Shape& shape : kShapes) {
        const bool large = shape.width > 1000;
        auto* b =
            benchmark::RegisterBenchmark((std::string("Baseline/") + shape.name).c_str(),
                                         [&shape](benchmark::State& s) { RunBaseline(s, shape); });
        b->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
        if (large)
            b->MinTime(0.5);
        for (const Named& op : operations) {
            if (shape.bits == 8 && !op.grayToo)
                continue;
            Operation operation = op.operation;
            auto* r = benchmark::RegisterBenchmark(
                (std::string(op.name) + "/" + shape.name).c_str(),
                [&shape, operation](benchmark::State& s) { RunOperation(s, shape, operation); });
            r->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
            if (large)
                r->MinTime(0.5);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Room for a 4096 x 4096 picture, its working copy and an enlargement
    // to 8960 x 8960.
    w16::SetGlobalMemoryLimit(512u << 20);
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
    // Every picture is made before the first benchmark, the small ones
    // first, so that they hold the lowest selectors and the working copies
    // and results always find one unbroken run of free selectors above them
    // (the 8960 x 8960 enlargement needs 3677 in a row). Made on demand, a
    // large picture could land in the middle of the table and split it.
    for (const Shape& s : kShapes)
        Picture(s);
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
