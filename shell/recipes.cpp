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
    OP_BRIGHTNESS,
    OP_CONTRAST,
    OP_MIRROR,
    OP_ROTATE,
    OP_RESIZE,
    OP_CONVOLVE,
    OP_MEDIAN,
};

// One operation call; each operation reads the arguments named for it.
struct RecipeStep {
    int16_t page;
    RecipeOperation operation;
    ImageRecord* record;
    int16_t amount = 0;              // OP_BRIGHTNESS, OP_CONTRAST
    int16_t axis = 0;                // OP_MIRROR: 0 upside down, 1 left and right exchanged
    int16_t angle = 0;               // OP_ROTATE, degrees
    int16_t newWidth = 0;            // OP_RESIZE
    int16_t newHeight = 0;           // OP_RESIZE, 0: from the width and the aspect
    WORD keepAspect = 0;             // OP_RESIZE
    WORD bilinear = 0;               // OP_ROTATE, OP_RESIZE: 0 nearest sampling
    const int16_t* kernel = nullptr; // OP_CONVOLVE
    int16_t divisor = 0;             // OP_CONVOLVE
    int16_t offset = 0;              // OP_CONVOLVE
};

// clang-format off
const RecipeStep recipeTable[] = {
    {.page = 2, .operation = OP_NEGATIVE, .record = &sourceImage},
    {.page = 2, .operation = OP_GRAYSCALE, .record = &secondResult},
    {.page = 3, .operation = OP_BRIGHTNESS, .record = &firstResult, .amount = 27},
    {.page = 3, .operation = OP_BRIGHTNESS, .record = &secondResult, .amount = 27},
    {.page = 3, .operation = OP_CONTRAST, .record = &secondResult, .amount = 30},
    {.page = 4, .operation = OP_MIRROR, .record = &firstResult, .axis = 1},
    {.page = 4, .operation = OP_MIRROR, .record = &secondResult, .axis = 0},
    {.page = 5, .operation = OP_ROTATE, .record = &firstResult, .angle = 10, .bilinear = 0},
    {.page = 5, .operation = OP_ROTATE, .record = &secondResult, .angle = 10, .bilinear = 1},
    {.page = 6, .operation = OP_RESIZE, .record = &firstResult,
     .newWidth = 700, .newHeight = 0, .keepAspect = 1, .bilinear = 0},
    {.page = 6, .operation = OP_RESIZE, .record = &secondResult,
     .newWidth = 700, .newHeight = 0, .keepAspect = 1, .bilinear = 1},
    {.page = 7, .operation = OP_CONVOLVE, .record = &firstResult,
     .kernel = gaussKernel, .divisor = 16, .offset = 0},
    {.page = 7, .operation = OP_MEDIAN, .record = &secondResult},
    {.page = 8, .operation = OP_GRAYSCALE, .record = &firstResult},
    {.page = 8, .operation = OP_CONVOLVE, .record = &firstResult,
     .kernel = laplaceKernel, .divisor = 1, .offset = 0},
    {.page = 8, .operation = OP_CONVOLVE, .record = &secondResult,
     .kernel = sharpenKernel, .divisor = 1, .offset = 0},
    {.page = 9, .operation = OP_GRAYSCALE, .record = &firstResult},
    {.page = 9, .operation = OP_CONVOLVE, .record = &firstResult,
     .kernel = embossKernel, .divisor = 1, .offset = 128},
    {.page = 9, .operation = OP_CONVOLVE, .record = &secondResult,
     .kernel = ringKernel, .divisor = -16, .offset = 0},
};
// clang-format on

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
        Brightness(mainWindow, step.amount, image);
        break;
    case OP_CONTRAST:
        Contrast(mainWindow, step.amount, image);
        break;
    case OP_MIRROR:
        Mirror(mainWindow, step.axis, image);
        break;
    case OP_ROTATE:
        Rotate(mainWindow, step.angle, step.bilinear, image);
        break;
    case OP_RESIZE:
        // The flag Resize returns is not looked at.
        Resize(mainWindow, step.newWidth, step.newHeight, step.keepAspect, step.bilinear, image);
        break;
    case OP_CONVOLVE:
        Convolve(mainWindow, step.kernel, step.divisor, step.offset, image);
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
