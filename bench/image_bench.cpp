// What a page turn does besides its operations: loading each picture of the
// demonstration, duplicating a loaded picture, and drawing a picture of the
// demonstration's sizes onto the headless screen. The far-pointer checks are
// on as always.
//
//   image_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// Run from anywhere: the pictures are read from the source tree.
#include "image/display.h"
#include "image/loader.h"
#include "w16/testing.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The screen of this process: headless, 640 x 480, 24 bits, as the pages
// are measured.
const bool kMachine = [] {
    setenv("W16_BACKEND", "headless", 1);
    setenv("W16_SCREEN", "640x480", 1);
    setenv("W16_COLOR_BITS", "24", 1);
    unsetenv("W16_FAIL");
    return true;
}();

const char* const kPictures[] = {"ures.pcx",   "vurno.pcx",  "zilbet.pcx", "repulo.pcx",
                                 "halasz.pcx", "korona.pcx", "lanchid.pcx"};

void Release(ImageRecord& image) {
    if (image.bits != 0)
        GlobalFree(image.bits);
    if (image.palette != 0)
        DeleteObject(image.palette);
    image = ImageRecord{};
}

ImageRecord Load(const char* name) {
    ImageRecord image{};
    const std::string path = std::string(MIRVALEN_PICTURES) + "/" + name;
    std::strncpy(image.filePath, path.c_str(), IMAGE_PATH_CHARS - 1);
    image.fileKind = FILE_KIND_PCX;
    if (!kMachine || !LoadImageFile(0, image, 1))
        std::abort();
    return image;
}

void LoadPicture(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        ImageRecord image = Load(name);
        benchmark::DoNotOptimize(image.bits);
        state.PauseTiming();
        Release(image);
        state.ResumeTiming();
    }
}

void Duplicate(benchmark::State& state) {
    ImageRecord source = Load("vurno.pcx");
    for (auto _ : state) {
        ImageRecord copy{};
        DuplicateImage(copy, source);
        benchmark::DoNotOptimize(copy.bits);
        state.PauseTiming();
        Release(copy);
        state.ResumeTiming();
    }
    Release(source);
}

// A 24-bit picture of the given size drawn at the screen's top left, as a
// pane draws it.
void Draw(benchmark::State& state) {
    ImageRecord image{};
    image.width = int16_t(state.range(0));
    image.height = int16_t(state.range(1));
    image.bitsPerPixel = 24;
    const DWORD size = DWORD(RowBytes(image.width * 3)) * DWORD(image.height);
    image.bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    HDC screen = GetDC(0);
    for (auto _ : state)
        DrawImage(screen, 2, 2, 2, 2, image);
    ReleaseDC(0, screen);
    Release(image);
}

const bool kRegistered = [] {
    for (const char* name : kPictures)
        benchmark::RegisterBenchmark((std::string("LoadPicture/") + name).c_str(), LoadPicture,
                                     name)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DuplicateImage/320x240x24", Duplicate)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DrawImage", Draw)
        ->Args({320, 240})
        ->Args({700, 525})
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
