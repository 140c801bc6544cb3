// Loading a file of one kind through LoadImageFile, as the shell loads a
// page's picture: the input is written to a file of its own, the record is
// released and named, loaded, duplicated on success and released again.
// Built twice, with LOAD_FILE_KIND set to FILE_KIND_PCX and FILE_KIND_BMP,
// and once more with LOAD_PNG for zelkorin's PNG input, which fills the
// record by the same rules.
//
// Findings, besides a crash, a stray far pointer or a sanitizer report:
// - a block, lock, GDI object or file handle left over after the release;
// - a success with a record the rest of the program cannot use: no pixel
//   block, a depth other than 8 or 24, a size below 1, a block smaller than
//   its rows, an 8-bit picture without a palette or a 24-bit one with one;
// - a success that showed the load-failure box, a failure that did not end
//   with exactly one, a failure that left a pixel block in the record;
// - under an injected failure: no low-memory box for it.
#include "fuzz_harness.h"

#include "image/image_record.h"
#include "image/loader.h"
#ifdef LOAD_PNG
#include "tools/png_input.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#ifndef LOAD_FILE_KIND
#error "LOAD_FILE_KIND names the kind of file the target loads"
#endif

using namespace fuzzharness;

namespace {

// The file the inputs are written to, one per process.
struct InputFile {
    std::string path;
    HFILE firstHandle = HFILE_ERROR;

    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/load-fuzz-input-XXXXXX";
        if (pattern.size() >= IMAGE_PATH_CHARS)
            pattern = "/tmp/load-fuzz-input-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            Finding("cannot create the input file %s", pattern.c_str());
        close(fd);
        path = pattern;
        firstHandle = OpenAndClose();
    }
    ~InputFile() { unlink(path.c_str()); }

    void Write(const uint8_t* data, size_t size) const {
        // Made again if something removed it meanwhile.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            Finding("cannot write the input file %s", path.c_str());
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
                Finding("cannot write the input file %s", path.c_str());
            done += size_t(n);
        }
        close(fd);
    }

    // The handle an open gets when no file is left open: the same every time
    // unless a load kept one.
    HFILE OpenAndClose() const {
        HFILE file = _lopen(path.c_str(), OF_READ);
        if (file != HFILE_ERROR)
            _lclose(file);
        return file;
    }
};

const InputFile& Input() {
    static InputFile input;
    return input;
}

// Loads the input file into sourceImage and checks the result; `injected`
// says whether the failure switch is armed. Returns the loader's result.
BOOL LoadAndCheck(size_t size, bool injected) {
    const Counts before = CountsNow();
    ClearBoxes();

    ReleaseImages();
    std::snprintf(sourceImage.filePath, IMAGE_PATH_CHARS, "%s", Input().path.c_str());
    sourceImage.fileKind = LOAD_FILE_KIND;
    BOOL loaded;
    {
        FaultsAbort guard;
#ifdef LOAD_PNG
        std::string why;
        std::vector<std::string> warnings;
        loaded = ReadPngPicture(kOwner, Input().path, sourceImage, why, warnings);
#else
        loaded = LoadImageFile(kOwner, sourceImage, TRUE);
#endif
    }

    const std::vector<std::string>& boxes = Boxes();
    unsigned loadFailures = 0;
    for (const std::string& text : boxes)
        loadFailures += IsLoadFailureBox(text) ? 1 : 0;
    const bool injectedFired = injected && w16::InjectedFailureCount() > 0;
    bool sawOutOfMemory = false;
    for (const std::string& text : boxes)
        sawOutOfMemory = sawOutOfMemory || IsOutOfMemoryBox(text);
    if (injectedFired && !sawOutOfMemory)
        Finding("an injected failure showed no low-memory box (boxes: %s)", BoxSummary().c_str());

    if (loaded) {
        const ImageRecord& image = sourceImage;
        if (loadFailures != 0)
            Finding("the load succeeded but showed the load-failure box");
        if (image.bits == 0)
            Finding("the load succeeded without a pixel block");
        if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24)
            Finding("the load succeeded with a depth of %d", image.bitsPerPixel);
        if (image.width < 1 || image.height < 1)
            Finding("the load succeeded with a size of %d x %d", image.width, image.height);
        int64_t rows =
            int64_t(RowBytes(int32_t(image.width) * BytesPerPixel(image))) * image.height;
        if (int64_t(GlobalSize(image.bits)) < rows)
            Finding("a %d x %d picture of %d bits has a block of %lu bytes, its rows need %lld",
                    image.width, image.height, image.bitsPerPixel,
                    (unsigned long)GlobalSize(image.bits), (long long)rows);
        if (image.fileSize != int32_t(size))
            Finding("fileSize is %ld for a file of %zu bytes", (long)image.fileSize, size);
        if (image.modified != 0)
            Finding("a fresh load is marked modified");
        if (image.bitsPerPixel == 24 && image.palette != 0)
            Finding("a 24-bit picture got a palette");
        if (image.bitsPerPixel == 8 && image.palette == 0 && !injectedFired)
            Finding("an 8-bit picture got no palette");

        // The shell's next step: the record must be usable.
        sourceImage.ownPalette = 1;
        ClearBoxes();
        {
            FaultsAbort guard;
            DuplicateImage(firstResult, sourceImage);
        }
        if (firstResult.bits == 0 && !injected)
            Finding("a loaded picture cannot be duplicated (boxes: %s)", BoxSummary().c_str());
    } else {
        if (loadFailures != 1 || boxes.empty() || !IsLoadFailureBox(boxes.back()))
            Finding("a failed load must end with one load-failure box (boxes: %s)",
                    BoxSummary().c_str());
        if (sourceImage.bits != 0)
            Finding("a failed load left a pixel block in the record");
    }

    ReleaseImages();
    ExpectCounts(before, loaded ? "after a load and its release" : "after a failed load");
    const HFILE next = Input().OpenAndClose();
    if (next == HFILE_ERROR)
        Finding("the input file %s cannot be opened again", Input().path.c_str());
    if (next != Input().firstHandle)
        Finding("a file handle was left open");
    return loaded;
}

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    AnswerBoxes();
    mainWindow = kOwner;
    Input();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    w16::ResetFailures();
    Input().Write(data, size);
    LoadAndCheck(size, false);
    return 0;
}

int FuzzFailureSweep(const uint8_t* data, size_t size) {
    Start();
    Input().Write(data, size);
    int runs = 0;
    for (w16::FailCall call : kSweptCalls) {
        w16::ResetFailures();
        LoadAndCheck(size, false);
        const unsigned calls = w16::CallCount(call);
        for (unsigned n = 1; n <= calls; ++n) {
            w16::ResetFailures();
            w16::FailNth(call, n);
            LoadAndCheck(size, true);
            if (w16::InjectedFailureCount() != 1)
                Finding("%s %u was not reached again", w16::FailCallName(call), n);
            ++runs;
        }
    }
    w16::ResetFailures();
    return runs;
}
