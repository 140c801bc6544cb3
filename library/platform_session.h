// The emulated platform behind the library: one session at a time.
//
// The operations and readers run on the platform's global memory, whose
// heap and descriptor table are plain process-wide state without locks, and
// report their failures as message boxes. A PlatformSession holds the one
// lock on all of it for the length of one call of the library, catches the
// boxes shown meanwhile and turns them into an Error with its cause.
#pragma once

#include "image/image_record.h"
#include "zelkorin/image.h"
#include "zelkorin/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelkorin::detail {

// What the library's own code may do to an Image.
struct ImageAccess {
    // An image of the shape whose pixels are not yet written (every one of
    // them must be before it is handed out).
    static Image Unwritten(int width, int height, int channels, std::optional<Palette> palette,
                           bool gray);
};

class PlatformSession {
  public:
    PlatformSession();
    ~PlatformSession();
    PlatformSession(const PlatformSession&) = delete;
    PlatformSession& operator=(const PlatformSession&) = delete;

    // True when a box was shown since the session began (or the last
    // TakeBoxes).
    bool BoxShown() const;
    // The boxes shown as one error, as the command line says them: each
    // box's line, a low-memory box followed by what to do about it, the last
    // other box followed by cause. The boxes are forgotten.
    Error TakeBoxes(ErrorCode code, const std::string& cause);

    // Runs work(0, rows) with the platform let go, for a copy of pixels
    // between memory the session has already resolved and the caller's,
    // which touches nothing of the platform, so that other sessions go on
    // meanwhile. When the operations may use more than one thread, the copy
    // is spread over them in bands instead, with the platform held, as the
    // bands' threads serve every session. Called only while no box is waiting to
    // be taken: the boxes belong to whichever session holds the platform.
    template <class Work> void CopyRows(int32_t rows, int64_t bytesPerRow, const Work& work);

  private:
    bool OneThread() const;
    void RunBandsHeld(int32_t rows, int64_t bytesPerRow, void (*band)(void*, int32_t, int32_t),
                      void* context);
    std::unique_lock<std::mutex> lock_;
};

template <class Work>
void PlatformSession::CopyRows(int32_t rows, int64_t bytesPerRow, const Work& work) {
    if (OneThread()) {
        lock_.unlock();
        work(0, rows);
        lock_.lock();
        return;
    }
    RunBandsHeld(
        rows, bytesPerRow,
        [](void* context, int32_t first, int32_t last) {
            (*static_cast<const Work*>(context))(first, last);
        },
        const_cast<void*>(static_cast<const void*>(&work)));
}

// A record that frees its pixel block and palette when it goes.
struct OwnedRecord {
    ImageRecord record{};
    OwnedRecord() = default;
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
    ~OwnedRecord();
};

// The view's pixels as an empty record's bottom-up rows (blue, green, red),
// its palette and gray flag with them. Fails with invalid_argument for a
// view the record cannot hold, and with the low-memory box (out_of_memory)
// when the block or the palette cannot be had.
Result<void> ToRecord(PlatformSession& session, const ImageView& view, ImageRecord& record);

// The record's pixels, palette and gray flag as an Image.
Result<Image> FromRecord(PlatformSession& session, const ImageRecord& record);

// Checks a view before it is used: its sides, channels, data and stride.
std::optional<Error> CheckView(const ImageView& view);

} // namespace zelkorin::detail
