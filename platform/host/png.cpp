// PNG files through libpng.
#include "w16/png.h"

#include "w16/atomic_file.h"
#include "w16/png_errors.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace w16 {

// Runs when libpng raises an error: the text goes into the PngFailure registered at creation, then
// control jumps to the setjmp of whoever uses the struct. It must not return, because libpng does
// not expect to go on after an error.
extern "C" void PngKeepError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void PngIgnoreWarning(png_structp, png_const_charp) {}

// The reader keeps a pointer to failure, so failure must outlive it. The caller sets its own
// setjmp on the struct before further libpng calls; null means that creation failed.
png_structp CreatePngReader(PngFailure& failure) {
    return png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngKeepError, PngIgnoreWarning);
}

png_structp CreatePngWriter(PngFailure& failure) {
    return png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngKeepError, PngIgnoreWarning);
}

namespace {

// Writes through stdio, so that a failed write is reported with the
// system's reason rather than libpng's bare "Write Error".
extern "C" void WriteBytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    // A short count is a failure. png_error does not return: it goes through PngKeepError back to
    // the setjmp in Encode.
    if (std::fwrite(bytes, 1, count, file) != count)
        png_error(png, std::strerror(errno != 0 ? errno : EIO));
}

extern "C" void FlushBytes(png_structp png) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fflush(file) != 0)
        png_error(png, std::strerror(errno != 0 ? errno : EIO));
}

// Only trivially destructible objects live in this frame, so libpng's jump
// back to its setjmp skips no destructor.
bool Encode(std::FILE* file, const PngRows& p, uint8_t* row, PngFailure& failure) {
    png_structp png = CreatePngWriter(failure);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(ENOMEM));
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // The null test comes first, so setjmp is armed only once both structs exist. Every later
    // libpng error arrives here a second time with a nonzero value, and both cases share one
    // cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        // An empty message means no libpng error was recorded, which leaves the failed allocation
        // of info.
        if (failure.message[0] == '\0')
            std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(ENOMEM));
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteBytes, FlushBytes);
    int type = p.colours == PngColours::Gray      ? PNG_COLOR_TYPE_GRAY
               : p.colours == PngColours::Palette ? PNG_COLOR_TYPE_PALETTE
               : p.colours == PngColours::Rgba    ? PNG_COLOR_TYPE_RGBA
                                                  : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    if (p.colours == PngColours::Palette) {
        // The palette is packed in threes: entry 2 takes bytes 6, 7 and 8. Usable has capped the
        // count at 256, the size of entries.
        for (int i = 0; i < p.paletteEntries; ++i)
            entries[i] = png_color{p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
        png_set_PLTE(png, info, entries, p.paletteEntries);
    }
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) {
        // One buffer serves every row, so the callback must fill it whole each time. A refusal
        // makes no jump, hence the cleanup by hand here.
        if (!p.row(y, row)) {
            std::snprintf(failure.message, sizeof failure.message, "a row could not be made");
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Usable(const PngRows& p, std::string& why) {
    if (p.width < 1 || p.height < 1 || !p.row) {
        why = "the picture has no pixels";
        return false;
    }
    if (p.colours == PngColours::Palette &&
        (p.palette == nullptr || p.paletteEntries < 1 || p.paletteEntries > 256)) {
        why = "the picture has no usable palette";
        return false;
    }
    return true;
}

bool EncodeTo(std::FILE* file, const PngRows& p, std::string& why) {
    if (!Usable(p, why))
        return false;
    // Bytes in one row at 8 bits a channel: 640 pixels take 2560 as Rgba, 1920 as Rgb and 640 as
    // Gray or Palette.
    std::size_t bytes = std::size_t(p.width) * (p.colours == PngColours::Rgba  ? 4
                                                : p.colours == PngColours::Rgb ? 3
                                                                               : 1);
    // The vector and failure live here rather than in Encode, whose frame a jump may cut short.
    std::vector<uint8_t> row;
    try {
        row.resize(bytes);
    } catch (const std::bad_alloc&) {
        why = std::strerror(ENOMEM);
        return false;
    }
    PngFailure failure;
    if (!Encode(file, p, row.data(), failure)) {
        why = failure.message;
        return false;
    }
    return true;
}

} // namespace

bool WritePng(const std::string& path, const PngRows& picture, std::string& why) {
    // Checked before the file is opened, so a picture that cannot be written never reaches the
    // path.
    if (!Usable(picture, why))
        return false;
    AtomicFile file;
    if (!file.Open(path, why))
        return false;
    if (!EncodeTo(file.Stream(), picture, why)) {
        file.Abandon();
        return false;
    }
    return file.Commit(why);
}

bool WritePng(std::FILE* to, const PngRows& picture, std::string& why) {
    if (!EncodeTo(to, picture, why))
        return false;
    // Bytes may still wait in the stdio buffer, so a full disk may show only at this flush. The
    // stream stays open for the caller.
    if (std::fflush(to) != 0 || std::ferror(to)) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::size_t stride) {
    PngRows picture;
    picture.width = width;
    picture.height = height;
    // Source rows may be padded: with width 5 and stride 16, row 2 starts at byte 32 and 15 bytes
    // are copied.
    picture.row = [&](int y, uint8_t* out) {
        std::memcpy(out, rgb + std::size_t(y) * stride, std::size_t(width) * 3);
        return true;
    };
    std::string why;
    return WritePng(path, picture, why);
}

// Gives tightly packed RGB, three bytes a pixel. On failure width and height keep their old
// values, but rgb may already have been overwritten.
bool ReadPng(const std::string& path, int& width, int& height, std::string& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    return true;
}

} // namespace w16
