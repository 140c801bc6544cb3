/*
 * Guards the platform for one call at a time and carries pictures across its border. A session
 * takes the lock and empties the list of boxes; ToRecord then copies a view into platform memory,
 * the caller runs its routine, and FromRecord copies the result out. Boxes shown on the way
 * collect in one list shared by the process, which BoxShown asks about and TakeBoxes turns into an
 * Error. A record must be freed before its session ends, since freeing it also touches the
 * platform.
 */
#include "library/platform_session.h"

#include "library/pixel_copy.h"
#include "ops/bands.h"
#include "tools/picture_files.h"

#include "w16/cp1250.h"
#include "w16/testing.h"

#include <cstring>

namespace zelkorin::detail {

namespace {

// Guards the list of boxes below as well as the platform itself.
std::mutex platformLock;

// Written by the box handler, which runs only inside a session.
std::vector<CaughtBox> shownBoxes;

// The platform as the library runs it: no window and no display, every
// box kept (and answered as the command line answers it) instead of shown.
void StartPlatform() {
    w16::EnterConsoleMode();
    w16::SizeGlobalMemoryForTool();
    // The handler returns at once with an answer, so code that shows a box goes on running; the
    // failure is noticed later, when a caller asks BoxShown.
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest& request) -> int16_t {
        shownBoxes.push_back(CatchBox(request));
        // The low four bits of the type tell which buttons the box has. Yes/No boxes are answered
        // with yes, all others with OK.
        return (request.type & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });
}

Error Invalid(std::string message) {
    return Error{ErrorCode::invalid_argument, std::move(message)};
}

} // namespace

// The lock is taken in the initialiser, before the body touches the platform or the list.
PlatformSession::PlatformSession() : lock_(platformLock) {
    static std::once_flag started;
    // Run by the first session of the process; should it throw, the next session tries again.
    std::call_once(started, StartPlatform);
    // Drops whatever was shown during the start, so that BoxShown speaks for this session alone.
    shownBoxes.clear();
}

PlatformSession::~PlatformSession() {
    // The body runs before lock_ is destroyed, so the list is still guarded while it is emptied.
    shownBoxes.clear();
}

bool PlatformSession::OneThread() const {
    return OperationThreads() == 1;
}

// Lives here so that the CopyRows template can reach RunBands without its header including
// ops/bands.h. lock_ stays held until the bands are done.
void PlatformSession::RunBandsHeld(int32_t rows, int64_t bytesPerRow,
                                   void (*band)(void*, int32_t, int32_t), void* context) {
    RunBands(rows, bytesPerRow, band, context);
}

bool PlatformSession::BoxShown() const {
    return !shownBoxes.empty();
}

Error PlatformSession::TakeBoxes(ErrorCode code, const std::string& cause) {
    // Starts one past the end, which matches no box. If all boxes are about low memory it stays
    // there, and cause is added to none of them.
    std::size_t last = shownBoxes.size();
    bool lowMemory = false;
    // Finds the last box that is not about low memory. For low memory, other, other, it ends at 2,
    // so the third box gets the cause and the code becomes out_of_memory.
    for (std::size_t i = 0; i < shownBoxes.size(); ++i) {
        const bool low = shownBoxes[i].what == CaughtBox::What::LowMemory;
        if (!low)
            last = i;
        lowMemory = lowMemory || low;
    }
    std::string message;
    for (std::size_t i = 0; i < shownBoxes.size(); ++i) {
        if (!message.empty())
            message += "; ";
        message += CaughtBoxMessage(shownBoxes[i], i == last ? cause : "");
    }
    // Emptied after the message is built from it; BoxShown then gives false, which CopyRows needs
    // before it may let the lock go.
    shownBoxes.clear();
    // A single low-memory box outweighs the code the caller proposed.
    return Error{lowMemory ? ErrorCode::out_of_memory : code, message};
}

OwnedRecord::~OwnedRecord() {
    // A handle of 0 means nothing was made, so a record that was never filled, or only in part,
    // can be destroyed as well.
    if (record.bits != 0)
        GlobalFree(record.bits);
    if (record.palette != 0)
        DeleteObject(record.palette);
}

std::optional<Error> CheckView(const ImageView& view) {
    // The sides are checked first because later steps multiply them and cast them to int16_t;
    // 32767 is the largest value that fits.
    if (view.width < 1 || view.width > 32767 || view.height < 1 || view.height > 32767)
        return Invalid("the picture must be 1 to 32767 pixels on each side, not " +
                       std::to_string(view.width) + " x " + std::to_string(view.height));
    if (view.channels != 1 && view.channels != 3)
        return Invalid("the picture must have 1 or 3 channels, not " +
                       std::to_string(view.channels));
    if (view.data == nullptr)
        return Invalid("the picture has no pixels");
    // Rows may be further apart than their pixels need, but not closer: 10 three-channel pixels
    // need a stride of at least 30.
    if (view.stride < std::size_t(view.width) * std::size_t(view.channels))
        return Invalid("the picture's rows are " + std::to_string(view.stride) +
                       " bytes apart, fewer than a row's " +
                       std::to_string(view.width * view.channels) + " bytes");
    if (view.channels == 3 && view.palette != nullptr)
        return Invalid("a three-channel picture takes no palette");
    if (view.channels == 1 && !view.gray && view.palette == nullptr)
        return Invalid("a palette picture needs its palette");
    return std::nullopt;
}

Result<void> ToRecord(PlatformSession& session, const ImageView& view, ImageRecord& record) {
    if (std::optional<Error> wrong = CheckView(view))
        return *wrong;
    const std::size_t pixelBytes = std::size_t(view.width) * std::size_t(view.channels);
    const std::size_t stride = std::size_t(RowBytes(int32_t(pixelBytes)));
    // Computed in 64 bits so that the test below sees the true size before it is cut down to a
    // DWORD.
    const uint64_t total = uint64_t(stride) * uint64_t(view.height);
    if (total > 0xFFFFFFFFull)
        return Invalid("the picture is larger than 4 GB");
    HGLOBAL bits = GlobalAlloc(GMEM_MOVEABLE, DWORD(total));
    FARPTR block = bits == 0 ? NULLFAR : GlobalLock(bits);
    // Covers both a failed allocation and a failed lock; just the second leaves a block to free.
    if (IsNullFar(block)) {
        if (bits != 0)
            GlobalFree(bits);
        // The failure is shown as a box and taken back at once, so its text matches what the
        // routines' own low-memory failures give.
        OutOfMemoryBox(0);
        return session.TakeBoxes(ErrorCode::out_of_memory, "");
    }
    BYTE* rows = HugeSpan(block, 0, DWORD(total), w16::FarAccess::Write);
    // With one operation thread the lock is released during this copy, so the work must not call
    // the platform. It uses just the resolved rows pointer and the caller's view.
    session.CopyRows(view.height, int64_t(stride), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* from = view.data + view.stride * std::size_t(y);
            // Turns the picture upside down for the record: with a height of 4, row 0 goes to row
            // 3 and row 3 to row 0.
            BYTE* to = rows + stride * std::size_t(view.height - 1 - y);
            if (view.channels == 1)
                std::memcpy(to, from, pixelBytes);
            else
                SwapRedBlue(from, to, std::size_t(view.width));
            // Clears the bytes between the last pixel and the next row, which would otherwise keep
            // whatever the block held. If 15 bytes of pixels get a stride of 16, one byte is
            // cleared.
            std::memset(to + pixelBytes, 0, stride - pixelBytes);
        }
    });
    GlobalUnlock(bits);
    // From here the record owns the block, so the palette failures below can return without
    // freeing it: the caller's OwnedRecord does that.
    record.bits = bits;
    record.width = int16_t(view.width);
    record.height = int16_t(view.height);
    record.bitsPerPixel = view.channels == 1 ? 8 : 24;
    record.grayPalette = view.channels == 1 && view.gray ? 1 : 0;
    record.ownPalette = 1;
    // A gray view may come without a palette; the record's palette handle then stays 0 and the
    // gray flag alone describes it.
    if (view.palette != nullptr) {
        // Four bytes of header and 256 entries of four bytes, 1028 in all. The header's two words
        // are written low byte first.
        FARPTR buffer = AllocLocked(GMEM_MOVEABLE, 4 + 256 * 4);
        if (IsNullFar(buffer)) {
            OutOfMemoryBox(0);
            return session.TakeBoxes(ErrorCode::out_of_memory, "");
        }
        BYTE* logPalette = FarBytes(buffer, 4 + 256 * 4, w16::FarAccess::Write);
        logPalette[0] = 0x00; // version 0x300
        logPalette[1] = 0x03;
        logPalette[2] = 0x00; // 256 entries
        logPalette[3] = 0x01;
        for (int i = 0; i < 256; ++i) {
            const Rgb& c = (*view.palette)[std::size_t(i)];
            BYTE* e = logPalette + 4 + 4 * i;
            e[0] = c.r;
            e[1] = c.g;
            e[2] = c.b;
            e[3] = PC_NOCOLLAPSE;
        }
        record.palette = CreatePalette(buffer);
        // Freed before the result is tested, so the buffer goes on success and on failure alike.
        FreeLocked(buffer);
        if (record.palette == 0) {
            OutOfMemoryBox(0);
            return session.TakeBoxes(ErrorCode::out_of_memory, "");
        }
    }
    return {};
}

Result<Image> FromRecord(PlatformSession& session, const ImageRecord& record) {
    // Takes 3 for any depth other than 8; the check that follows refuses all but 8 and 24 before
    // the number is used.
    const int channels = record.bitsPerPixel == 8 ? 1 : 3;
    if (record.width < 1 || record.height < 1 || record.bits == 0 ||
        (record.bitsPerPixel != 8 && record.bitsPerPixel != 24))
        return Invalid("the picture has no pixels");
    const std::size_t pixelBytes = std::size_t(record.width) * std::size_t(channels);
    const std::size_t stride = std::size_t(RowBytes(int32_t(pixelBytes)));
    const std::size_t total = stride * std::size_t(record.height);
    // Checked before any row is read, as the copy below would run past the end of a shorter block.
    // A longer one is accepted.
    if (GlobalSize(record.bits) < total)
        return Invalid("the picture's pixel block is shorter than its rows");
    std::optional<Palette> palette;
    if (record.palette != 0) {
        // Zeroed, so entries beyond those the palette delivers come out black instead of
        // undefined.
        PALETTEENTRY entries[256] = {};
        // The platform's call takes a far pointer, so the local array is mapped for the length of
        // the call and unmapped whether or not it succeeded.
        FARPTR local = MapLocalBuffer(entries, WORD(sizeof entries));
        UINT got = IsNullFar(local) ? 0 : GetPaletteEntries(record.palette, 0, 256, local);
        UnmapLocalBuffer(local);
        if (got == 0) {
            OutOfMemoryBox(0);
            return session.TakeBoxes(ErrorCode::out_of_memory, "");
        }
        palette.emplace();
        for (int i = 0; i < 256; ++i)
            (*palette)[std::size_t(i)] =
                Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    }
    // Locked after the palette is read, so a palette failure has no lock to undo.
    FARPTR block = GlobalLock(record.bits);
    if (IsNullFar(block)) {
        OutOfMemoryBox(0);
        return session.TakeBoxes(ErrorCode::out_of_memory, "");
    }
    // The pixels are unset at this point; the copy below writes each row in full, which makes the
    // image fit to return.
    Image image = ImageAccess::Unwritten(record.width, record.height, channels, std::move(palette),
                                         channels == 1 && record.grayPalette != 0);
    const BYTE* rows = HugeSpan(block, 0, DWORD(total), w16::FarAccess::Read);
    session.CopyRows(record.height, int64_t(stride), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            // The same flip as in ToRecord, so a picture carried in and out unchanged keeps its
            // row order. The stride's extra bytes are left behind.
            const BYTE* from = rows + stride * std::size_t(record.height - 1 - y);
            uint8_t* to = image.row(y);
            if (channels == 1)
                std::memcpy(to, from, pixelBytes);
            else
                SwapRedBlue(from, to, std::size_t(record.width));
        }
    });
    // Must follow the copy, since the rows pointer leads into the locked block. The record keeps
    // the block; its owner frees it.
    GlobalUnlock(record.bits);
    return image;
}

} // namespace zelkorin::detail
