// The page recipes: what each page does to its three pictures.
//
// ShowPage has loaded the page's picture into sourceImage, copied it into
// firstResult and secondResult and set every pane offset to 2. The two
// tables below then give the other offsets of pages 5 and 6 and the
// operation calls of every page, run in table order. No result is tested:
// each operation reports its own failures and leaves its record usable, and
// the steps after it run on whatever the record then holds.
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "shell/shell.h"

namespace {

struct PageOffsets {
    int16_t page;
    POINT offsets[PANE_COUNT]; // sourceImage, firstResult, secondResult
};

const PageOffsets pageOffsetTable[] = {
    {5, {{20, 50}, {25, 54}, {25, 54}}},
    {6, {{2, 2}, {200, 100}, {200, 100}}},
};

enum RecipeOperation : BYTE {
    OP_NEGATIVE,
    OP_GRAYSCALE,
    OP_BRIGHTNESS, // amount
    OP_CONTRAST,   // amount
    OP_MIRROR,     // axis: 0 upside down, 1 left and right exchanged
    OP_ROTATE,     // angle, bilinear
    OP_RESIZE,     // new width, new height, keep aspect, bilinear
    OP_CONVOLVE,   // kernel, divisor, offset
    OP_MEDIAN,
};

struct RecipeStep {
    int16_t page;
    RecipeOperation operation;
    ImageRecord* record;
    const int16_t* kernel; // OP_CONVOLVE only
    int16_t arg1, arg2, arg3, arg4;
};

const RecipeStep recipeTable[] = {
    {2, OP_NEGATIVE, &sourceImage, nullptr, 0, 0, 0, 0},
    {2, OP_GRAYSCALE, &secondResult, nullptr, 0, 0, 0, 0},
    {3, OP_BRIGHTNESS, &firstResult, nullptr, 27, 0, 0, 0},
    {3, OP_BRIGHTNESS, &secondResult, nullptr, 27, 0, 0, 0},
    {3, OP_CONTRAST, &secondResult, nullptr, 30, 0, 0, 0},
    {4, OP_MIRROR, &firstResult, nullptr, 1, 0, 0, 0},
    {4, OP_MIRROR, &secondResult, nullptr, 0, 0, 0, 0},
    {5, OP_ROTATE, &firstResult, nullptr, 10, 0, 0, 0},
    {5, OP_ROTATE, &secondResult, nullptr, 10, 1, 0, 0},
    {6, OP_RESIZE, &firstResult, nullptr, 700, 0, 1, 0},
    {6, OP_RESIZE, &secondResult, nullptr, 700, 0, 1, 1},
    {7, OP_CONVOLVE, &firstResult, gaussKernel, 16, 0, 0, 0},
    {7, OP_MEDIAN, &secondResult, nullptr, 0, 0, 0, 0},
    {8, OP_GRAYSCALE, &firstResult, nullptr, 0, 0, 0, 0},
    {8, OP_CONVOLVE, &firstResult, laplaceKernel, 1, 0, 0, 0},
    {8, OP_CONVOLVE, &secondResult, sharpenKernel, 1, 0, 0, 0},
    {9, OP_GRAYSCALE, &firstResult, nullptr, 0, 0, 0, 0},
    {9, OP_CONVOLVE, &firstResult, embossKernel, 1, 128, 0, 0},
    {9, OP_CONVOLVE, &secondResult, ringKernel, -16, 0, 0, 0},
};

void RunStep(const RecipeStep& step) {
    ImageRecord& image = *step.record;
    switch (step.operation) {
    case OP_NEGATIVE:
        Negative(mainWindow, image);
        break;
    case OP_GRAYSCALE:
        Grayscale(mainWindow, image);
        break;
    case OP_BRIGHTNESS:
        Brightness(mainWindow, step.arg1, image);
        break;
    case OP_CONTRAST:
        Contrast(mainWindow, step.arg1, image);
        break;
    case OP_MIRROR:
        Mirror(mainWindow, step.arg1, image);
        break;
    case OP_ROTATE:
        Rotate(mainWindow, step.arg1, WORD(step.arg2), image);
        break;
    case OP_RESIZE:
        // The flag Resize returns is not looked at.
        Resize(mainWindow, step.arg1, step.arg2, WORD(step.arg3), WORD(step.arg4), image);
        break;
    case OP_CONVOLVE:
        Convolve(mainWindow, step.kernel, step.arg1, step.arg2, image);
        break;
    case OP_MEDIAN:
        MedianFilter(mainWindow, image);
        break;
    }
}

} // namespace

void ApplyRecipe(int16_t page) {
    for (const PageOffsets& entry : pageOffsetTable)
        if (entry.page == page)
            for (int i = 0; i < PANE_COUNT; ++i)
                paneOffsets[i] = entry.offsets[i];
    for (const RecipeStep& step : recipeTable)
        if (step.page == page)
            RunStep(step);
}
