// The image operations at the demonstration's size (320 x 200, 24-bit and
// 8-bit gray), at 1920 x 1080 and at 4096 x 4096, each against one plain
// read-and-write pass over the same bytes on the same threads (what the
// caches and the memory allow) and, where OpenCV was found at
// configuration, against OpenCV's nearest equivalent on the same picture in
// the same run (benchmarks named "cv.<operation>"). The far-pointer checks
// are on as always. Every iteration works on a fresh copy of the picture,
// OpenCV's too; only the operation itself is timed. The copy is made
// in bands on the run's threads, as a pass before the operation on the same
// threads leaves a picture; with --picture_from_one_thread it is made on the
// calling thread alone, as reading a file leaves it. On all cores the two
// differ: a picture one core has just written sits in that core's caches,
// and every other core must fetch its rows from there. The first
// result of every operation that has a plain reference is checked against
// it (a checksum of its pixel bytes): a result that differs fails the
// benchmark.
//
// MIRVALEN_THREADS sets the threads of both (OpenCV's through
// cv::setNumThreads); the run records it as the context "threads". With
// --one_thread_too, every operation of ours is also timed on one thread in
// the same run (benchmarks named "one.<operation>"), so that interleaved
// repetitions give the speed-up of the cores under the same load of the
// machine; --benchmark_filter='^(one\.)?Convolve' picks both of a family.
//
//   MIRVALEN_THREADS=1 ops_bench --benchmark_repetitions=5
//             --benchmark_enable_random_interleaving=true
//             --benchmark_report_aggregates_only=true
//             --benchmark_out=ops1.json --benchmark_out_format=json
//   ops_bench ... --benchmark_out=opsN.json (all cores)
//   bench/ops_table.py ops1.json opsN.json
//
// --targets=LEVEL holds our kernels to one instruction set of those they are
// compiled for (AVX3_DL, AVX3, AVX2, SSE4, SSSE3, or the baseline SCALAR /
// EMU128; Highway's SetSupportedTargetsForTest), and OpenCV to the same
// instructions: the features above the level that the processor has are
// named in OPENCV_CPU_DISABLE, which OpenCV reads when its library is loaded,
// so the program starts itself again with it set. The run records both
// (contexts "targets" and "opencv_disabled"); without the option each takes
// the best the processor has.
//
// --per_pixel times the operations whose cost could grow with the picture
// on squares from 256 to 8192 instead, for their cost per pixel.
//
// The counter "pixels" is the number of pixels an operation writes (the new
// size where it changes), from which the table works out megapixels per
// second.
#include "ops/bands.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "tests/ops/reference.h"
#include "w16/testing.h"

#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#ifdef MIRVALEN_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// A picture that every benchmark of its shape starts from: its record, and
// its block's bytes in the host's memory. Only the working copies and the
// results take blocks, so that the selectors of a 4096 x 4096 picture never
// stay in the table for the whole run: wherever the allocator's next fit
// puts a working copy, the free selectors on one side of it still hold the
// 3677 in a row that the 8960 x 8960 enlargement needs.
struct Master {
    ImageRecord record; // bits is 0: the bytes are below
    std::vector<BYTE> bytes;
};

// A picture like a photograph: smooth shading with some grain, so that the
// median sees realistic orders.
Master MakePicture(int16_t width, int16_t height, int16_t bits) {
    Master m;
    ImageRecord& image = m.record;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.grayPalette = bits == 8;
    const DWORD bpp = DWORD(BytesPerPixel(image));
    const DWORD stride = DWORD(RowBytes(int32_t(width * bpp)));
    m.bytes.resize(size_t(stride) * DWORD(height));
    uint32_t grain = 12345;
    for (DWORD o = 0; o < DWORD(m.bytes.size()); ++o) {
        DWORD r = o / stride, c = (o % stride) / bpp, k = o % bpp;
        grain = grain * 1103515245u + 12345u;
        int v = int((c * 255) / DWORD(width) + (r * 128) / DWORD(height) + 40 * k) / 2 +
                int(grain >> 28);
        m.bytes[o] = BYTE(v & 0xFF);
    }
    return m;
}

bool pictureFromOneThread = false;

// Copies rows of stride bytes: in bands on the operations' threads, or with
// --picture_from_one_thread on the calling thread.
void CopyRows(BYTE* to, const BYTE* from, size_t stride, int32_t rows) {
    if (pictureFromOneThread) {
        std::memcpy(to, from, stride * size_t(rows));
        return;
    }
    ForEachBand(rows, int64_t(stride), [&](int32_t first, int32_t last) {
        std::memcpy(to + size_t(first) * stride, from + size_t(first) * stride,
                    size_t(last - first) * stride);
    });
}

// A working copy of the picture, with a block of its own.
ImageRecord Copy(const Master& from) {
    ImageRecord image = from.record;
    const DWORD size = DWORD(from.bytes.size());
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR dst = GlobalLock(image.bits);
    CopyRows(HugeSpan(dst, 0, size, w16::FarAccess::Write), from.bytes.data(),
             size / DWORD(from.record.height), from.record.height);
    GlobalUnlock(image.bits);
    return image;
}

struct Shape {
    const char* name;
    int16_t width, height, bits;
};

const Shape kShapes[] = {
    {"320x200x24", 320, 200, 24},     {"320x200x8", 320, 200, 8},
    {"1920x1080x24", 1920, 1080, 24}, {"1920x1080x8", 1920, 1080, 8},
    {"4096x4096x24", 4096, 4096, 24}, {"4096x4096x8", 4096, 4096, 8},
};

// With --per_pixel: squares from 256 to 8192 for the operations whose cost
// per pixel could grow with the picture (kPerPixelOperations), instead of
// the shapes above. At 8192 x 8192 only the gray picture: a colour one,
// its working copy and a result of its size or more need more than the
// 8192 selectors of 64 KB (512 MB) that the machine's blocks can have.
const Shape kPerPixelShapes[] = {
    {"256x256x24", 256, 256, 24},     {"256x256x8", 256, 256, 8},
    {"1024x1024x24", 1024, 1024, 24}, {"1024x1024x8", 1024, 1024, 8},
    {"2048x2048x24", 2048, 2048, 24}, {"2048x2048x8", 2048, 2048, 8},
    {"4096x4096x24", 4096, 4096, 24}, {"4096x4096x8", 4096, 4096, 8},
    {"8192x8192x8", 8192, 8192, 8},
};
const char* const kPerPixelOperations[] = {
    "ResizeNearest",   "ResizeBilinear",   "ReduceNearest", "ReduceBilinear",
    "Rotate10Nearest", "Rotate10Bilinear", "ConvolveGauss", "Median",
};

const Master& Picture(const Shape& s) {
    static std::map<std::string, Master> pictures;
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
using Reference = std::function<difftest::Picture(const difftest::Picture&)>;

// The bytes of a record's rows, as the references take them.
difftest::Picture PictureOf(const ImageRecord& image) {
    difftest::Picture p = difftest::BlankPicture(image.width, image.height, BytesPerPixel(image));
    FARPTR block = GlobalLock(image.bits);
    ForEachPiece(block, DWORD(p.bytes.size()), [&](BYTE* bytes, DWORD from, DWORD n) {
        std::memcpy(p.bytes.data() + from, bytes, n);
    });
    GlobalUnlock(image.bits);
    return p;
}

difftest::Picture PictureOf(const Master& master) {
    difftest::Picture p = difftest::BlankPicture(master.record.width, master.record.height,
                                                 BytesPerPixel(master.record));
    std::memcpy(p.bytes.data(), master.bytes.data(), p.bytes.size());
    return p;
}

// FNV-1a over the pixel bytes, fill bytes left out, with the size and depth.
uint64_t Checksum(const difftest::Picture& p) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(uint64_t(p.width));
    mix(uint64_t(p.height));
    mix(uint64_t(p.bpp));
    const size_t used = size_t(p.width) * size_t(p.bpp);
    for (size_t r = 0; r < size_t(p.height); ++r)
        for (size_t i = 0; i < used; ++i)
            mix(p.bytes[r * size_t(p.Stride()) + i]);
    return h;
}

// Ends the benchmark with the error, told on standard error as well: the
// benchmark library gives up on a benchmark whose repetitions ran different
// numbers of times, as one ended by an error does, before it reports the
// error.
void Fail(benchmark::State& state, const std::string& name, const char* message) {
    std::fprintf(stderr, "ops_bench: %s: %s\n", name.c_str(), message);
    state.SkipWithError(message);
}

// The benchmarks whose first result has been checked already: with
// interleaved repetitions a benchmark's function runs once per repetition.
std::set<std::string>& Checked() {
    static std::set<std::string> checked;
    return checked;
}

// The size of the operation's result on the shape's picture, from one
// untimed run, for the equivalent that must be told it.
std::map<std::string, std::pair<int, int>>& ResultSizes() {
    static std::map<std::string, std::pair<int, int>> sizes;
    return sizes;
}

void RunOperation(benchmark::State& state, const std::string& name, const Shape& shape,
                  const Operation& operation, const Reference& reference) {
    const Master& master = Picture(shape);
    // Boxes are counted for the whole run: only this benchmark's own count.
    const unsigned boxesBefore = w16::MessageBoxCount();
    int64_t pixels = 0;
    bool first = Checked().insert(name).second;
    for (auto _ : state) {
        ImageRecord image = Copy(master);
        const auto start = std::chrono::steady_clock::now();
        operation(image);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(image.width) * image.height;
        if (first && reference) {
            first = false;
            state.PauseTiming();
            const bool same = Checksum(PictureOf(image)) == Checksum(reference(PictureOf(master)));
            state.ResumeTiming();
            if (!same) {
                Release(image);
                Fail(state, name, "the result differs from the reference");
                return;
            }
        }
        Release(image);
    }
    state.counters["pixels"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
    state.counters["checked"] = reference ? 1 : 0;
    if (w16::MessageBoxCount() != boxesBefore)
        Fail(state, name, "an operation showed a box");
}

#ifdef MIRVALEN_OPENCV
// OpenCV's equivalent: source to destination; the destination is made
// before the timing starts, of the size of our result.
using Equivalent = std::function<void(cv::Mat& source, cv::Mat& dest)>;

cv::Mat MatOf(const Master& master) {
    const ImageRecord& image = master.record;
    const int type = image.bitsPerPixel == 8 ? CV_8UC1 : CV_8UC3;
    cv::Mat m(image.height, image.width, type);
    const size_t stride = size_t(RowBytes(int32_t(image.width) * BytesPerPixel(image)));
    const size_t used = size_t(image.width) * size_t(BytesPerPixel(image));
    for (int r = 0; r < image.height; ++r)
        std::memcpy(m.ptr(r), master.bytes.data() + size_t(r) * stride, used);
    return m;
}

void RunEquivalent(benchmark::State& state, const std::string& ours, const Shape& shape,
                   const Operation& operation, const Equivalent& equivalent, bool grayResult) {
    const Master& master = Picture(shape);
    auto size = ResultSizes().find(ours);
    if (size == ResultSizes().end()) {
        // A run that showed a box (no memory for its result) left the
        // picture as it was: its size is not the result's.
        const unsigned boxesBefore = w16::MessageBoxCount();
        ImageRecord image = Copy(master);
        operation(image);
        const std::pair<int, int> made{int(image.width), int(image.height)};
        Release(image);
        if (w16::MessageBoxCount() != boxesBefore) {
            Fail(state, "cv." + ours,
                 "our operation showed a box, so the result's size is unknown");
            return;
        }
        size = ResultSizes().emplace(ours, made).first;
    }
    static std::map<std::string, cv::Mat> sources;
    auto source = sources.find(shape.name);
    if (source == sources.end())
        source = sources.emplace(shape.name, MatOf(master)).first;
    const int type = grayResult ? CV_8UC1 : source->second.type();
    cv::Mat dest(size->second.second, size->second.first, type);
    int64_t pixels = 0;
    for (auto _ : state) {
        cv::Mat work(source->second.size(), source->second.type());
        CopyRows(work.data, source->second.data, source->second.step, source->second.rows);
        const auto start = std::chrono::steady_clock::now();
        equivalent(work, dest);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(dest.cols) * dest.rows;
    }
    state.counters["pixels"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

cv::Mat LutOf(const std::function<int(int)>& f) {
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(f(i));
    return lut;
}

// The kernel as OpenCV's filter2D takes it: coefficients over the divisor.
cv::Mat KernelMat(const int16_t* kernel, int divisor) {
    cv::Mat k(5, 5, CV_32F);
    for (int i = 0; i < 25; ++i)
        k.at<float>(i / 5, i % 5) = float(kernel[i]) / float(divisor);
    return k;
}

Equivalent FilterEquivalent(const int16_t* kernel, int divisor, int offset) {
    const cv::Mat k = KernelMat(kernel, divisor);
    return [k, offset](cv::Mat& s, cv::Mat& d) {
        cv::filter2D(s, d, -1, k, cv::Point(-1, -1), offset, cv::BORDER_CONSTANT);
    };
}

// Rotation about the centre by the angle, clockwise as displayed, into the
// destination's size.
Equivalent RotateEquivalent(double degrees, int interpolation) {
    return [degrees, interpolation](cv::Mat& s, cv::Mat& d) {
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(s.cols) / 2, float(s.rows) / 2),
                                            -degrees, 1.0);
        m.at<double>(0, 2) += (d.cols - s.cols) / 2.0;
        m.at<double>(1, 2) += (d.rows - s.rows) / 2.0;
        cv::warpAffine(s, d, m, d.size(), interpolation, cv::BORDER_CONSTANT);
    };
}

Equivalent ResizeEquivalent(int interpolation) {
    return [interpolation](cv::Mat& s, cv::Mat& d) {
        cv::resize(s, d, d.size(), 0, 0, interpolation);
    };
}
#endif

// One read and one write of every byte of the picture's rows: the fresh
// copy an operation would get, copied into a second buffer in bands over the
// operations' threads, so that it shows what the caches and the memory allow
// a pass that starts where the operations start.
void RunBaseline(benchmark::State& state, const Shape& shape) {
    const Master& master = Picture(shape);
    const ImageRecord& picture = master.record;
    const DWORD stride = DWORD(RowBytes(int32_t(picture.width) * BytesPerPixel(picture)));
    const DWORD size = stride * DWORD(picture.height);
    std::unique_ptr<BYTE[]> out(new BYTE[size]);
    int64_t pixels = 0;
    for (auto _ : state) {
        ImageRecord image = Copy(master);
        const BYTE* bytes = HugeSpan(GlobalLock(image.bits), 0, size, w16::FarAccess::Read);
        const auto start = std::chrono::steady_clock::now();
        ForEachBand(picture.height, int64_t(stride), [&](int32_t first, int32_t last) {
            const size_t from = size_t(first) * stride;
            std::memcpy(out.get() + from, bytes + from, size_t(last - first) * stride);
        });
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(picture.width) * picture.height;
        GlobalUnlock(image.bits);
        Release(image);
    }
    state.counters["pixels"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

// The same copy into a new block, as an operation that builds its result in
// one (a quarter turn) writes it: the block taken and the old one freed
// inside the timing, the copy in bands over the rows. Baseline's second
// buffer is the same memory at every iteration; a new block is wherever the
// allocator puts it, so this is the copy a quarter turn is held to.
void RunNewBlockBaseline(benchmark::State& state, const Shape& shape) {
    const Master& master = Picture(shape);
    const ImageRecord& picture = master.record;
    const DWORD stride = DWORD(RowBytes(int32_t(picture.width) * BytesPerPixel(picture)));
    const DWORD size = stride * DWORD(picture.height);
    int64_t pixels = 0;
    for (auto _ : state) {
        ImageRecord image = Copy(master);
        const auto start = std::chrono::steady_clock::now();
        const BYTE* bytes = HugeSpan(GlobalLock(image.bits), 0, size, w16::FarAccess::Read);
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + 1);
        BYTE* out = HugeSpan(GlobalLock(block), 0, size, w16::FarAccess::Write);
        ForEachBand(picture.height, int64_t(stride), [&](int32_t first, int32_t last) {
            const size_t from = size_t(first) * stride;
            std::memcpy(out + from, bytes + from, size_t(last - first) * stride);
        });
        GlobalUnlock(image.bits);
        GlobalFree(image.bits);
        image.bits = block;
        GlobalUnlock(block);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        pixels += int64_t(picture.width) * picture.height;
        Release(image);
    }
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
    Reference reference; // empty: no plain reference to check against
#ifdef MIRVALEN_OPENCV
    Equivalent equivalent;
    bool grayResult = false; // the equivalent makes a one-channel picture
#endif
};

#ifdef MIRVALEN_OPENCV
#define EQUIVALENT(...) , __VA_ARGS__
#else
#define EQUIVALENT(...)
#endif

using Bytes = difftest::Picture;

// Runs while a benchmark of "one.<operation>" times ours on one thread.
class OneThread {
  public:
    OneThread() : threads_(OperationThreads()) { SetOperationThreads(1); }
    ~OneThread() { SetOperationThreads(threads_); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

  private:
    int threads_;
};

void RegisterAll(bool oneThreadToo, bool perPixel) {
    // The enlargement keeps the page's scale, 700 / 320, at either size; the
    // reduction takes the inverse scale.
#ifdef MIRVALEN_OPENCV
    Bytes contrastTable = difftest::BlankPicture(256, 1, 1);
    for (int i = 0; i < 256; ++i)
        contrastTable.bytes[size_t(i)] = uint8_t(i);
    contrastTable = difftest::ContrastReference(contrastTable, 30);
    const cv::Mat contrast = LutOf([&](int i) { return contrastTable.bytes[size_t(i)]; });
    const cv::Mat identity = LutOf([](int i) { return i; });
#endif
    const std::vector<Named> operations = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }, difftest::NegativeReference
         EQUIVALENT([](cv::Mat& s, cv::Mat&) { cv::bitwise_not(s, s); })},
        {"Brightness27", [](ImageRecord& i) { Brightness(kWindow, 27, i); },
         [](const Bytes& p) { return difftest::BrightnessReference(p, 27); }
         EQUIVALENT([](cv::Mat& s, cv::Mat&) { cv::add(s, cv::Scalar::all(27), s); })},
        {"Contrast30", [](ImageRecord& i) { Contrast(kWindow, 30, i); },
         [](const Bytes& p) { return difftest::ContrastReference(p, 30); }
         EQUIVALENT([contrast](cv::Mat& s, cv::Mat&) { cv::LUT(s, contrast, s); })},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); },
         // The gray pictures have no palette of their own: their levels
         // stand for themselves.
         [](const Bytes& p) {
             Bytes withRamp = p;
             for (int i = 0; i < 256 && p.bpp == 1; ++i)
                 withRamp.palette.push_back(PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0});
             return difftest::GrayscaleReference(withRamp);
         }
         EQUIVALENT([identity](cv::Mat& s, cv::Mat& d) {
             if (s.channels() == 3)
                 cv::cvtColor(s, d, cv::COLOR_BGR2GRAY);
             else
                 cv::LUT(s, identity, s);
         }, true)},
        {"MirrorAxis0", [](ImageRecord& i) { Mirror(kWindow, 0, i); }, difftest::FlipReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 0); })},
        {"MirrorAxis1", [](ImageRecord& i) { Mirror(kWindow, 1, i); },
         difftest::MirrorLeftRightReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 1); })},
        {"QuarterTurn2", [](ImageRecord& i) { QuarterTurn(kWindow, 2, i); },
         difftest::HalfTurnReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_180); })},
        {"QuarterTurn3", [](ImageRecord& i) { QuarterTurn(kWindow, 3, i); },
         difftest::ClockwiseReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); })},
        {"QuarterTurn5", [](ImageRecord& i) { QuarterTurn(kWindow, 5, i); },
         difftest::CounterClockwiseReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) {
             cv::rotate(s, d, cv::ROTATE_90_COUNTERCLOCKWISE);
         })},
        {"Rotate10Nearest", [](ImageRecord& i) { Rotate(kWindow, 10, 0, i); }, nullptr
         EQUIVALENT(RotateEquivalent(10, cv::INTER_NEAREST))},
        {"Rotate10Bilinear", [](ImageRecord& i) { Rotate(kWindow, 10, 1, i); }, nullptr
         EQUIVALENT(RotateEquivalent(10, cv::INTER_LINEAR))},
        {"ResizeNearest", [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 0, i); },
         nullptr EQUIVALENT(ResizeEquivalent(cv::INTER_NEAREST))},
        {"ResizeBilinear",
         [](ImageRecord& i) { Resize(kWindow, i.width * 700 / 320, 0, 1, 1, i); },
         nullptr EQUIVALENT(ResizeEquivalent(cv::INTER_LINEAR))},
        {"ReduceNearest", [](ImageRecord& i) { Resize(kWindow, i.width * 320 / 700, 0, 1, 0, i); },
         nullptr EQUIVALENT(ResizeEquivalent(cv::INTER_NEAREST))},
        {"ReduceBilinear",
         [](ImageRecord& i) { Resize(kWindow, i.width * 320 / 700, 0, 1, 1, i); },
         nullptr EQUIVALENT(ResizeEquivalent(cv::INTER_LINEAR))},
        {"ConvolveGauss", [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 16, 0, i); },
         [](const Bytes& p) { return difftest::ConvolveReference(p, gaussKernel, 16, 0); }
         EQUIVALENT(FilterEquivalent(gaussKernel, 16, 0))},
        {"ConvolveLaplace", [](ImageRecord& i) { Convolve(kWindow, laplaceKernel, 1, 0, i); },
         [](const Bytes& p) { return difftest::ConvolveReference(p, laplaceKernel, 1, 0); }
         EQUIVALENT(FilterEquivalent(laplaceKernel, 1, 0))},
        {"ConvolveSharpen", [](ImageRecord& i) { Convolve(kWindow, sharpenKernel, 1, 0, i); },
         [](const Bytes& p) { return difftest::ConvolveReference(p, sharpenKernel, 1, 0); }
         EQUIVALENT(FilterEquivalent(sharpenKernel, 1, 0))},
        {"ConvolveEmboss", [](ImageRecord& i) { Convolve(kWindow, embossKernel, 1, 128, i); },
         [](const Bytes& p) { return difftest::ConvolveReference(p, embossKernel, 1, 128); }
         EQUIVALENT(FilterEquivalent(embossKernel, 1, 128))},
        {"ConvolveRing", [](ImageRecord& i) { Convolve(kWindow, ringKernel, -16, 0, i); },
         [](const Bytes& p) { return difftest::ConvolveReference(p, ringKernel, -16, 0); }
         EQUIVALENT(FilterEquivalent(ringKernel, -16, 0))},
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }, difftest::MedianReference
         EQUIVALENT([](cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 3); })},
    };
    std::vector<const Shape*> shapes;
    for (const Shape& shape : kShapes)
        shapes.push_back(&shape);
    if (perPixel) {
        shapes.clear();
        for (const Shape& shape : kPerPixelShapes)
            shapes.push_back(&shape);
    }
    const auto measured = [perPixel](const Named& op, const Shape& shape) {
        if (!perPixel)
            return true;
        // An enlargement of 8192 x 8192 would not fit the memory.
        if (std::strncmp(op.name, "Resize", 6) == 0 && shape.width > 4096)
            return false;
        for (const char* name : kPerPixelOperations)
            if (std::strcmp(name, op.name) == 0)
                return true;
        return false;
    };
    for (const Shape* shapeAt : shapes) {
        const Shape& shape = *shapeAt;
        const bool large = shape.width > 1000;
        auto* b =
            benchmark::RegisterBenchmark((std::string("Baseline/") + shape.name).c_str(),
                                         [&shape](benchmark::State& s) { RunBaseline(s, shape); });
        b->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
        if (large)
            b->MinTime(0.5);
        auto* n = benchmark::RegisterBenchmark(
            (std::string("NewBlockBaseline/") + shape.name).c_str(),
            [&shape](benchmark::State& s) { RunNewBlockBaseline(s, shape); });
        n->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
        if (large)
            n->MinTime(0.5);
        if (oneThreadToo) {
            auto* one = benchmark::RegisterBenchmark(
                (std::string("one.Baseline/") + shape.name).c_str(), [&shape](benchmark::State& s) {
                    const OneThread oneThread;
                    RunBaseline(s, shape);
                });
            one->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
            if (large)
                one->MinTime(0.5);
        }
        for (const Named& op : operations) {
            if (!measured(op, shape))
                continue;
            const std::string name = std::string(op.name) + "/" + shape.name;
            Operation operation = op.operation;
            Reference reference = op.reference;
            auto* r = benchmark::RegisterBenchmark(
                name.c_str(), [&shape, name, operation, reference](benchmark::State& s) {
                    RunOperation(s, name, shape, operation, reference);
                });
            r->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
            if (large)
                r->MinTime(0.5);
            if (oneThreadToo) {
                auto* one = benchmark::RegisterBenchmark(
                    ("one." + name).c_str(),
                    [&shape, name, operation, reference](benchmark::State& s) {
                        const OneThread oneThread;
                        RunOperation(s, "one." + name, shape, operation, reference);
                    });
                one->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->ComputeStatistics("min", Fastest);
                if (large)
                    one->MinTime(0.5);
            }
#ifdef MIRVALEN_OPENCV
            Equivalent equivalent = op.equivalent;
            const bool gray = op.grayResult;
            auto* e = benchmark::RegisterBenchmark(
                ("cv." + name).c_str(),
                [&shape, name, operation, equivalent, gray](benchmark::State& s) {
                    RunEquivalent(s, name, shape, operation, equivalent, gray);
                });
            e->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
            if (large)
                e->MinTime(0.5);
#endif
        }
    }
}

// The kernels' target named by --targets= (any case), 0 for none: one of
// those compiled that the processor can run.
int64_t TargetNamed(const std::string& name) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        std::string compiled = hwy::TargetName(target);
        if (compiled.size() != name.size())
            continue;
        if (std::equal(compiled.begin(), compiled.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return target;
    }
    return 0;
}

// OpenCV's names of the processor's features above the target, for
// OPENCV_CPU_DISABLE: each group only where the processor has the target
// that uses it, since OpenCV warns of a feature it cannot find. Its baseline
// (SSE3 and below) cannot be disabled.
std::string OpenCvFeaturesAbove(int64_t target) {
    const int64_t supported = hwy::SupportedTargets();
    // Highway's bits: a better target has a lower bit.
    const auto above = [&](int64_t level) { return (supported & level) != 0 && target > level; };
    std::string names;
    const auto add = [&](const char* more) {
        names += names.empty() ? "" : ",";
        names += more;
    };
    if (above(HWY_AVX3_DL))
        add("AVX512VBMI,AVX512VBMI2,AVX512VNNI,AVX512BITALG,AVX512VPOPCNTDQ,AVX512IFMA");
    if (above(HWY_AVX3))
        add("AVX512F,AVX512BW,AVX512CD,AVX512DQ,AVX512VL");
    if (above(HWY_AVX2))
        add("AVX2,FMA3,AVX,FP16");
    if (above(HWY_SSE4))
        add("SSE4.1,SSE4.2,POPCNT");
    if (above(HWY_SSSE3))
        add("SSSE3");
    return names;
}

// The level of --targets=, taken out of the arguments; the program starts
// again with OPENCV_CPU_DISABLE set for it when it is not set yet. Exits
// with a message when the level is not one the processor can run.
int64_t TargetsOption(int& argc, char** argv) {
    int64_t target = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--targets=", 10) != 0)
            continue;
        target = TargetNamed(argv[i] + 10);
        if (target == 0) {
            std::string known;
            for (int64_t t : hwy::SupportedAndGeneratedTargets())
                known += std::string(" ") + hwy::TargetName(t);
            std::fprintf(stderr, "ops_bench: %s: not a target of this processor (it has:%s)\n",
                         argv[i], known.c_str());
            std::exit(2);
        }
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        --i;
    }
    if (target == 0)
        return 0;
#ifdef MIRVALEN_OPENCV
    const std::string disabled = OpenCvFeaturesAbove(target);
    const char* set = std::getenv("OPENCV_CPU_DISABLE");
    if (!disabled.empty() && (set == nullptr || disabled != set)) {
        setenv("OPENCV_CPU_DISABLE", disabled.c_str(), 1);
        // The level goes back in for the new start.
        std::vector<char*> again(argv, argv + argc);
        static std::string option;
        option = std::string("--targets=") + hwy::TargetName(target);
        again.push_back(option.data());
        again.push_back(nullptr);
        execv("/proc/self/exe", again.data());
        std::perror("ops_bench: starting again with OPENCV_CPU_DISABLE");
        std::exit(2);
    }
#endif
    return target;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t target = TargetsOption(argc, argv);
    if (target != 0) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().DeInit(); // the next kernel call chooses again
    }
    int64_t best = 0;
    for (int64_t t : hwy::SupportedAndGeneratedTargets())
        best = best == 0 ? t : std::min(best, t);
    benchmark::AddCustomContext("targets", hwy::TargetName(best));
#ifdef MIRVALEN_OPENCV
    const char* cvDisabled = std::getenv("OPENCV_CPU_DISABLE");
    benchmark::AddCustomContext("opencv_disabled", cvDisabled != nullptr ? cvDisabled : "");
    benchmark::AddCustomContext("opencv_avx2",
                                cv::checkHardwareSupport(CV_CPU_AVX2) ? "on" : "off");
    benchmark::AddCustomContext("opencv_sse4_1",
                                cv::checkHardwareSupport(CV_CPU_SSE4_1) ? "on" : "off");
#endif
    // Room for a 4096 x 4096 picture, its working copy and an enlargement
    // to 8960 x 8960, or an 8192 x 8192 one and its turn by 10 degrees.
    w16::SetGlobalMemoryLimit(768u << 20);
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
    const char* threads = std::getenv("MIRVALEN_THREADS");
#ifdef MIRVALEN_OPENCV
    if (threads != nullptr)
        cv::setNumThreads(std::atoi(threads));
#endif
    benchmark::AddCustomContext("threads", threads != nullptr ? threads : "all");
    bool oneThreadToo = false;
    bool perPixel = false;
    for (int i = 1; i < argc; ++i) {
        const bool one = std::strcmp(argv[i], "--one_thread_too") == 0;
        const bool fromOne = std::strcmp(argv[i], "--picture_from_one_thread") == 0;
        const bool sizes = std::strcmp(argv[i], "--per_pixel") == 0;
        if (one || fromOne || sizes) {
            oneThreadToo = oneThreadToo || one;
            perPixel = perPixel || sizes;
            pictureFromOneThread = pictureFromOneThread || fromOne;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
    // Every picture is made before the first benchmark, outside the timings.
    if (perPixel) {
        for (const Shape& s : kPerPixelShapes)
            Picture(s);
    } else {
        for (const Shape& s : kShapes)
            Picture(s);
    }
    benchmark::AddCustomContext("picture", pictureFromOneThread ? "made on one thread"
                                                                : "made on the run's threads");
    benchmark::Initialize(&argc, argv);
    RegisterAll(oneThreadToo, perPixel);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
