// The operations: each copies the picture into a record in the platform's
// memory, runs the operation's routine on it exactly as the command line
// does, and copies the record out as a new Image.
#include "zelkorin/operations.h"

#include "library/platform_session.h"
#include "ops/bands.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "tools/operations.h"
#include "w16/testing.h"

#ifndef ZELKORIN_VERSION
// Used when the build defines no version, so that version() still has a string to return.
#define ZELKORIN_VERSION "unknown"
#endif

namespace zelkorin {

namespace {

using detail::OwnedRecord;
using detail::PlatformSession;

Error Invalid(std::string message) {
    return Error{ErrorCode::invalid_argument, std::move(message)};
}

bool Within(int value, int low, int high) {
    return value >= low && value <= high;
}

// Runs one operation's routine on a record of the picture. `name` is what
// the command line says after a box the routine showed; a routine that
// gives false made nothing (only Resize does).
template <class Run>
Result<Image> RunOnRecord(const ImageView& image, const std::string& name, const Run& run) {
    // The session comes before the record so that the record is freed first, with the lock still
    // held.
    PlatformSession session;
    OwnedRecord owned;
    if (Result<void> made = detail::ToRecord(session, image, owned.record); !made)
        return made.error();
    const bool done = run(owned.record);
    // A box wins over the routine's return value: most routines here are wrapped to give true
    // whatever happened, and the box is their one sign of failure.
    if (session.BoxShown())
        return session.TakeBoxes(ErrorCode::out_of_memory, name);
    if (!done)
        return Invalid("resize: no picture of that size can be made (a side of 0 needs keep, and "
                       "no side may exceed 32767)");
    return detail::FromRecord(session, owned.record);
}

// The switch has no default; a number cast to Kernel that matches none of the cases falls through
// to the null pointer, which convolve reports as an invalid argument.
const int16_t* KernelOf(Kernel kernel) {
    switch (kernel) {
    case Kernel::gauss:
        return gaussKernel;
    case Kernel::sharpen:
        return sharpenKernel;
    case Kernel::laplace:
        return laplaceKernel;
    case Kernel::emboss:
        return embossKernel;
    case Kernel::ring:
        return ringKernel;
    }
    return nullptr;
}

} // namespace

// The lambda gives true because a failure inside the routine is seen through a box, which
// RunOnRecord checks. The other operations without a result of their own do the same.
Result<Image> negative(const ImageView& image) {
    return RunOnRecord(image, "negative", [](ImageRecord& r) {
        Negative(0, r);
        return true;
    });
}

Result<Image> grayscale(const ImageView& image) {
    return RunOnRecord(image, "grayscale", [](ImageRecord& r) {
        Grayscale(0, r);
        return true;
    });
}

Result<Image> brightness(const ImageView& image, int amount) {
    // Checked before the cast to int16_t, which would otherwise turn 40000 into -25536 without a
    // word.
    if (!Within(amount, -32768, 32767))
        return Invalid("brightness=AMOUNT needs one whole number from -32768 to 32767");
    // The name is spelled as on the command line, for example "brightness=20", since it becomes
    // the cause in a box's message.
    return RunOnRecord(image, "brightness=" + std::to_string(amount), [amount](ImageRecord& r) {
        Brightness(0, int16_t(amount), r);
        return true;
    });
}

Result<Image> contrast(const ImageView& image, int amount) {
    if (!Within(amount, -32768, 32767))
        return Invalid("contrast=AMOUNT needs one whole number from -32768 to 32767");
    return RunOnRecord(image, "contrast=" + std::to_string(amount), [amount](ImageRecord& r) {
        Contrast(0, int16_t(amount), r);
        return true;
    });
}

Result<Image> mirror(const ImageView& image, Axis axis) {
    const int value = int(axis);
    // An enum can carry a number that none of its names has, so the value is checked as an int
    // before the routine sees it.
    if (!Within(value, 0, 1))
        return Invalid("mirror=AXIS needs 0 (upside down) or 1 (left and right exchanged)");
    return RunOnRecord(image, "mirror=" + std::to_string(value), [value](ImageRecord& r) {
        Mirror(0, int16_t(value), r);
        return true;
    });
}

Result<Image> quarter_turn(const ImageView& image, Turn type) {
    const int value = int(type);
    // The accepted numbers run without a gap from 2 to 5, with 2 and 4 both meaning a half turn.
    if (!Within(value, 2, 5))
        return Invalid("quarter-turn=TYPE needs 2 or 4 (half turn), 3 (90 degrees clockwise) or "
                       "5 (90 degrees counter-clockwise)");
    return RunOnRecord(image, "quarter-turn=" + std::to_string(value), [value](ImageRecord& r) {
        QuarterTurn(0, int16_t(value), r);
        return true;
    });
}

Result<Image> rotate(const ImageView& image, int angle, Sampling sampling) {
    // Angles beyond a full circle are passed on as they are; the limits are those of the int16_t
    // the routine takes.
    if (!Within(angle, -32768, 32767))
        return Invalid("rotate=ANGLE[,bilinear] needs whole degrees from -32768 to 32767");
    const WORD bilinear = sampling == Sampling::bilinear ? 1 : 0;
    return RunOnRecord(image, "rotate=" + std::to_string(angle) + (bilinear ? ",bilinear" : ""),
                       [angle, bilinear](ImageRecord& r) {
                           Rotate(0, int16_t(angle), bilinear, r);
                           return true;
                       });
}

Result<Image> resize(const ImageView& image, int width, int height, bool keep, Sampling sampling) {
    // A side of 0 passes here even without keep. Whether it can be worked out is left to Resize,
    // which gives 0 when it makes nothing, and RunOnRecord turns that into the "no picture of that
    // size" error.
    if (!Within(width, 0, 32767) || !Within(height, 0, 32767))
        return Invalid("resize=W,H[,keep][,bilinear] needs a width and a height from 0 to 32767 "
                       "(0: from the other side, with keep)");
    const WORD bilinear = sampling == Sampling::bilinear ? 1 : 0;
    // Built in the command's order, so 640, 0, keep and bilinear give
    // "resize=640,0,keep,bilinear".
    const std::string name = "resize=" + std::to_string(width) + "," + std::to_string(height) +
                             (keep ? ",keep" : "") + (bilinear ? ",bilinear" : "");
    return RunOnRecord(image, name, [=](ImageRecord& r) {
        return Resize(0, width, height, keep ? 1 : 0, bilinear, r) != 0;
    });
}

Result<Image> convolve(const ImageView& image, Kernel kernel, int divisor, int offset) {
    // The kernel is looked up first, so an unknown kernel is reported before a bad divisor or
    // offset.
    const int16_t* taps = KernelOf(kernel);
    if (taps == nullptr)
        return Invalid("convolve=KERNEL,DIVISOR,OFFSET needs a kernel (gauss, sharpen, laplace, "
                       "emboss, ring)");
    if (!Within(divisor, -32768, 32767) || !Within(offset, -32768, 32767))
        return Invalid("convolve=KERNEL,DIVISOR,OFFSET needs two whole numbers from -32768 to "
                       "32767");
    // Zero lies inside the range just checked and so needs a test of its own.
    if (divisor == 0)
        return Invalid("convolve: the divisor must not be 0");
    // The name carries no parameters here, so a box's message says just "convolve".
    return RunOnRecord(image, "convolve", [=](ImageRecord& r) {
        Convolve(0, taps, int16_t(divisor), int16_t(offset), r);
        return true;
    });
}

Result<Image> median(const ImageView& image) {
    return RunOnRecord(image, "median", [](ImageRecord& r) {
        MedianFilter(0, r);
        return true;
    });
}

Result<Image> apply_operations(const ImageView& image, std::span<const std::string> operations) {
    // One session and one record serve the whole list: the picture is copied in once and out once,
    // and the operations work on each other's results between. Chaining the single functions
    // instead would copy it both ways at each step.
    PlatformSession session;
    OwnedRecord owned;
    if (Result<void> made = detail::ToRecord(session, image, owned.record); !made)
        return made.error();
    // The first failure ends the run and drops the record, so the caller gets no half-processed
    // picture; the image passed in is not changed. An empty list gives back a copy.
    for (const std::string& operation : operations) {
        std::string error;
        const bool done = ApplyOperationArgument(0, operation.c_str(), owned.record, error);
        // Asked before done, so that a box's text is not lost behind the plain argument error.
        if (session.BoxShown())
            return session.TakeBoxes(ErrorCode::out_of_memory, operation);
        if (!done)
            return Invalid(error);
    }
    return detail::FromRecord(session, owned.record);
}

Result<void> set_threads(int threads) {
    if (!Within(threads, 0, 1024))
        return Invalid("threads needs a number from 1 to 1024, or 0 for every core");
    // The setting is changed under the platform's lock, as it is also read under that lock when a
    // session chooses how to copy rows.
    PlatformSession session;
    SetOperationThreads(threads);
    return {};
}

int threads() {
    // Takes the lock as well, so the call may wait for another thread's operation.
    PlatformSession session;
    return OperationThreads();
}

Result<void> set_memory_megabytes(int megabytes) {
    // Opened before the limit is read or set, because the first session starts the platform and
    // sizes its memory; a limit set earlier would come before that step.
    PlatformSession session;
    // Shifting by 20 turns bytes into whole megabytes, rounded down.
    const int most = int(w16::GlobalBytesAddressable() >> 20);
    if (!Within(megabytes, 1, most))
        return Invalid("the picture memory needs a number of megabytes from 1 to " +
                       std::to_string(most));
    // The cast comes before the shift: 2048 megabytes are 2147483648 bytes, which a DWORD holds
    // and a signed 32-bit int does not.
    w16::SetGlobalMemoryLimit(DWORD(megabytes) << 20);
    return {};
}

int memory_megabytes() {
    PlatformSession session;
    // Rounded down, so a limit of one and a half megabytes reads as 1.
    return int(w16::GlobalBytesLimit() >> 20);
}

const char* version() {
    // A string built into the library; the caller does not free it.
    return ZELKORIN_VERSION;
}

} // namespace zelkorin
