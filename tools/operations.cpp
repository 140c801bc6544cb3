// zelkorin's table of operations: each OPERATION argument calls one image
// operation exactly as the demonstration calls it.
#include "tools/operations.h"

#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "w16/testing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The values after '=', split at the commas.
std::vector<std::string> Values(const std::string& text) {
    // An empty text gives one empty value and a closing comma gives an empty last one, so the
    // result is never empty: "5,,1" becomes "5", "" and "1". The callers tell a missing value from
    // a given one by counting, and ParseNumber refuses the empty ones.
    std::vector<std::string> values;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type comma = text.find(',', start);
        values.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}

// A whole number in [low, high], written in decimal with an optional sign.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    // The limit of 12 characters counts the sign and leading zeros too, so a long row of zeros
    // before a small number is refused.
    if (text.empty() || text.size() > 12)
        return false;
    // A sign is stepped over before the digits are checked; a sign with nothing after it is no
    // number.
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size())
        return false;
    // strtol would skip leading spaces and stop quietly at the first strange character, reading
    // "12a" as 12, so every character is checked first.
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    // strtol sets errno only when the number does not fit and never clears it, so an older error
    // would otherwise be taken for an overflow.
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high)
        return false;
    // The caller's variable is written only on success; after a refusal it still holds what it
    // held before.
    value = v;
    return true;
}

struct KernelName {
    const char* name;
    const int16_t* kernel;
};

// The kernel words that convolve accepts. ApplyOperationArgument looks for an exact match,
// capitals included, and its error message and OperationUsage list the same five words, so a new
// row belongs in all three places.
const KernelName kernelNames[] = {
    {"gauss", gaussKernel},   {"sharpen", sharpenKernel}, {"laplace", laplaceKernel},
    {"emboss", embossKernel}, {"ring", ringKernel},
};

struct Parsed {
    std::string name;
    std::vector<std::string> values; // empty when there is no '='
    // Set by the '=' itself, so "median=" counts as having values, though its one value is empty,
    // and is refused like "median=3".
    bool hasValues = false;
};

Parsed Split(const char* argument) {
    Parsed p;
    std::string text = argument;
    // Only the first '=' divides the argument. Without one, find gives npos and substr takes the
    // whole text as the name.
    std::string::size_type equals = text.find('=');
    p.name = text.substr(0, equals);
    if (equals != std::string::npos) {
        p.hasValues = true;
        p.values = Values(text.substr(equals + 1));
    }
    return p;
}

// Always returns false, so that a caller can store the message and leave in one return statement.
bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Runs one operation; the word of its low-memory box makes it fail.
template <class Run> bool RunOperation(const std::string& name, std::string& error, Run run) {
    // The operations are called without a result that tells of lost memory; a message box shown
    // during the call is the sign. The count is therefore taken before and compared after, and a
    // box from an earlier operation does not count against this one.
    unsigned boxes = w16::MessageBoxCount();
    run();
    if (w16::MessageBoxCount() != boxes)
        return Fail(error, name + ": not enough memory for the operation");
    return true;
}

// resize=N% and resize=WxH as the W,H values they stand for: N per cent of
// each side, rounded to the nearest pixel, or the two sides. Other values
// are kept as they are.
std::vector<std::string> Geometry(const std::vector<std::string>& v, const ImageRecord& image) {
    // "resize" without '=' has no first value to look at; it goes on empty and ResizeArgument
    // refuses it by its count.
    if (v.empty())
        return v;
    std::vector<std::string> sides;
    const std::string& g = v[0];
    long percent = 0, w = 0, h = 0;
    std::string::size_type x = g.find('x');
    // Adding 50 before dividing by 100 rounds to the nearest pixel: 50% of a width of 101 is (5050
    // + 50) / 100 = 51. A small share can come to 0, as 1% of 40 does, and a large one can pass
    // 32767; both are left for ResizeArgument and Resize to judge.
    if (!g.empty() && g.back() == '%' &&
        ParseNumber(g.substr(0, g.size() - 1), 1, 100000, percent)) {
        sides.push_back(std::to_string((long(image.width) * percent + 50) / 100));
        sides.push_back(std::to_string((long(image.height) * percent + 50) / 100));
    } else if (x != std::string::npos && ParseNumber(g.substr(0, x), 0, 32767, w) &&
               ParseNumber(g.substr(x + 1), 0, 32767, h)) {
        sides.push_back(std::to_string(w));
        sides.push_back(std::to_string(h));
    } else {
        return v;
    }
    // The flags after the geometry move along behind the two sides: "200x100,keep" leaves as
    // "200", "100", "keep", the same form that "200,100,keep" has from the start.
    sides.insert(sides.end(), v.begin() + 1, v.end());
    return sides;
}

// Expects the form that Geometry gives, two sides and then the flags. Refusals come in three
// steps: unusable values before anything is called, then lack of memory, then a size that Resize
// itself turns down.
bool ResizeArgument(HWND owner, const std::vector<std::string>& v, ImageRecord& image,
                    std::string& error) {
    const std::string name = "resize";
    long a = 0, b = 0;
    bool keep = false, bilinear = false, flagsOk = v.size() >= 2 && v.size() <= 4;
    for (std::size_t i = 2; flagsOk && i < v.size(); ++i) {
        // Each flag may stand once, and keep must come before bilinear: "keep,bilinear" passes,
        // "bilinear,keep" does not.
        if (v[i] == "keep" && !keep && !bilinear)
            keep = true;
        else if (v[i] == "bilinear" && !bilinear)
            bilinear = true;
        else
            flagsOk = false;
    }
    // flagsOk is tested first because it also vouches for at least two values; v[0] and v[1] may
    // not be read without it.
    if (!flagsOk || !ParseNumber(v[0], 0, 32767, a) || !ParseNumber(v[1], 0, 32767, b))
        return Fail(error, "resize=W,H[,keep][,bilinear] needs a width and a height from 0 to "
                           "32767 (0: from the other side, with keep), given as W,H, WxH or "
                           "N% of both");
    // Resize reports a size it cannot make by returning 0. The word is set inside the lambda and
    // read only after RunOperation has ruled out a memory failure, so that failure keeps its own
    // message.
    WORD done = 1;
    if (!RunOperation(name, error, [&] {
            done = Resize(owner, int32_t(a), int32_t(b), keep ? 1 : 0, bilinear ? 1 : 0, image);
        }))
        return false;
    if (done == 0)
        return Fail(error, "resize: no picture of that size can be made (a side of 0 needs "
                           "keep, and no side may exceed 32767)");
    return true;
}

} // namespace

bool ApplyOperationArgument(HWND owner, const char* argument, ImageRecord& image,
                            std::string& error) {
    // The name picks one branch, and each branch checks all its values before it calls the
    // operation, so a refused value never reaches the image. The ranges given to ParseNumber also
    // make the later casts to int16_t lossless.
    const Parsed p = Split(argument);
    const std::string& name = p.name;
    const std::vector<std::string>& v = p.values;
    long a = 0, b = 0, c = 0;

    if (name == "negative" || name == "grayscale" || name == "median") {
        if (p.hasValues)
            return Fail(error, name + " takes no values");
        return RunOperation(name, error, [&] {
            if (name == "negative")
                Negative(owner, image);
            else if (name == "grayscale")
                Grayscale(owner, image);
            else
                MedianFilter(owner, image);
        });
    }
    if (name == "brightness" || name == "contrast") {
        // Contrast takes every amount: above 128 the slope turns over and
        // the tones run the other way, and 128 itself, whose slope has no
        // value, is taken as 127 is.
        if (v.size() != 1 || !ParseNumber(v[0], -32768, 32767, a))
            return Fail(error, name + "=AMOUNT needs one whole number from -32768 to 32767");
        return RunOperation(name, error, [&] {
            if (name == "brightness")
                Brightness(owner, int16_t(a), image);
            else
                Contrast(owner, int16_t(a), image);
        });
    }
    if (name == "mirror") {
        // A word settles the axis at once and skips ParseNumber, which would refuse it; a number
        // must be 0 or 1.
        if (v.size() == 1 && (v[0] == "ud" || v[0] == "lr"))
            a = v[0] == "lr" ? 1 : 0;
        else if (v.size() != 1 || !ParseNumber(v[0], 0, 1, a))
            return Fail(error, "mirror=AXIS needs ud or 0 (upside down), or lr or 1 (left and "
                               "right exchanged)");
        return RunOperation(name, error, [&] { Mirror(owner, int16_t(a), image); });
    }
    if (name == "quarter-turn" || name == "turn") {
        // The turns by their degrees clockwise, beside the program's types.
        if (v.size() == 1 && (v[0] == "90" || v[0] == "180" || v[0] == "270"))
            a = v[0] == "90" ? 3 : v[0] == "180" ? 2 : 5;
        else if (v.size() != 1 || !ParseNumber(v[0], 2, 5, a))
            return Fail(error, name + "=TYPE needs 90, 180 or 270 (degrees clockwise), or the "
                                      "program's 2 or 4 (half turn), 3 (90 degrees clockwise) "
                                      "or 5 (90 degrees counter-clockwise)");
        return RunOperation(name, error, [&] { QuarterTurn(owner, int16_t(a), image); });
    }
    if (name == "rotate") {
        // A second value is accepted only if it is exactly "bilinear"; with any other word, or a
        // third value, the count test below fails.
        const bool bilinear = v.size() == 2 && v[1] == "bilinear";
        if ((v.size() != 1 && !bilinear) || !ParseNumber(v[0], -32768, 32767, a))
            return Fail(error, "rotate=ANGLE[,bilinear] needs whole degrees from -32768 to 32767");
        return RunOperation(name, error,
                            [&] { Rotate(owner, int16_t(a), bilinear ? 1 : 0, image); });
    }
    if (name == "resize")
        return ResizeArgument(owner, Geometry(v, image), image, error);
    if (name == "convolve") {
        // The kernel stays null for an unknown word and also for a wrong number of values. Testing
        // it first therefore guards the reading of v[1] and v[2].
        const int16_t* kernel = nullptr;
        if (v.size() == 3)
            for (const KernelName& k : kernelNames)
                if (v[0] == k.name)
                    kernel = k.kernel;
        if (kernel == nullptr || !ParseNumber(v[1], -32768, 32767, b) ||
            !ParseNumber(v[2], -32768, 32767, c))
            return Fail(error, "convolve=KERNEL,DIVISOR,OFFSET needs a kernel (gauss, sharpen, "
                               "laplace, emboss, ring) and two whole numbers from -32768 to 32767");
        if (b == 0)
            return Fail(error, "convolve: the divisor must not be 0");
        return RunOperation(name, error,
                            [&] { Convolve(owner, kernel, int16_t(b), int16_t(c), image); });
    }
    return Fail(error, std::string("unknown operation: ") + argument);
}

std::string OperationWarning(const char* argument, const ImageRecord& image) {
    // Only the name is looked at, so the warning does not depend on whether the values are usable.
    const std::string name = Split(argument).name;
    if ((name == "convolve" || name == "median") && image.bitsPerPixel == 8 && !image.grayPalette)
        return name + " leaves an 8-bit colour picture as it was: only gray and 24-bit "
                      "pictures are filtered";
    return "";
}

const char* OperationUsage() {
    // The ranges and words here repeat the checks of ApplyOperationArgument and the kernel table;
    // a change to either needs the same change in this text.
    return "  negative                       photographic negative\n"
           "  grayscale                      gray levels (24-bit pictures become 8-bit)\n"
           "  brightness=A                   add A (-32768 to 32767) to every tone\n"
           "  contrast=K                     K from -32768 to 32767: steepen the tones (1 to\n"
           "                                 127; 128 as 127: only black and white), flatten\n"
           "                                 them (below 0) or, above 128, turn them over\n"
           "                                 around the middle, steeply at first\n"
           "  mirror=AXIS                    ud or 0: upside down, lr or 1: left and right\n"
           "                                 exchanged\n"
           "  quarter-turn=TYPE              90, 180 or 270 degrees clockwise; or the\n"
           "                                 program's 2 or 4: half turn, 3: 90 clockwise,\n"
           "                                 5: 90 counter-clockwise (turn=TYPE: the same)\n"
           "  rotate=ANGLE[,bilinear]        turn clockwise by whole degrees (-32768 to 32767)\n"
           "  resize=W,H[,keep][,bilinear]   new size, each side 0 to 32767; with keep a side\n"
           "                                 of 0 follows the other; WxH for W,H, N% for N per\n"
           "                                 cent of each side\n"
           "  convolve=KERNEL,DIVISOR,OFFSET 5x5 filter: gauss, sharpen, laplace, emboss, ring;\n"
           "                                 DIVISOR and OFFSET -32768 to 32767, DIVISOR not 0\n"
           "  median                         median of each pixel and its four neighbours\n"
           "Convolve and median leave 8-bit colour pictures as they are.\n";
}
