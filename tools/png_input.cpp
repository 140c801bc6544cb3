// zelkorin's PNG input through libpng, read row by row straight into the
// record's pixel block: libpng is asked for blue, green, red order, which
// is the order of the record's 24-bit rows, so reading costs no more memory
// than the picture itself, interlaced files included.
#include "tools/png_input.h"

#include "image/loader.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The largest side a record holds (its width and height are 16-bit).
constexpr png_uint_32 kLargestSide = 32767;

struct PngFailure {
    char message[200] = "";
};

extern "C" void KeepPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void IgnorePngWarning(png_structp, png_const_charp) {}

// The file that libpng reads, and how far: a file that ends too soon is
// reported with its length, as the other readers' files are.
struct PngSource {
    std::FILE* file;
    unsigned long long offset;
    unsigned long long size; // of the whole file
};

// Deflate expands no byte of compressed data to more than 1032 bytes.
constexpr unsigned long long kLargestInflation = 1032;

extern "C" void ReadPngBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    std::size_t got = std::fread(to, 1, count, source->file);
    source->offset += got;
    if (got != count) {
        char message[80];
        std::snprintf(message, sizeof message, "truncated after %llu bytes", source->offset);
        png_error(png, message);
    }
}

// What the header says and what the record becomes.
struct PngShape {
    png_uint_32 width, height;
    int colourType, bitDepth, interlace;
    bool hasTransparency;
};

// The 256 colours of an 8-bit picture made into the record's palette: the
// file's palette, or the gray levels. False after the low-memory box when
// it cannot be made.
BOOL MakePalette(HWND owner, ImageRecord& image, const png_color* colours, int entries, bool gray) {
    BYTE rgb[3 * 256];
    DWORD given = gray ? 256 : DWORD(entries < 0 ? 0 : entries > 256 ? 256 : entries);
    for (DWORD i = 0; i < given; ++i) {
        rgb[3 * i] = gray ? BYTE(i) : colours[i].red;
        rgb[3 * i + 1] = gray ? BYTE(i) : colours[i].green;
        rgb[3 * i + 2] = gray ? BYTE(i) : colours[i].blue;
    }
    image.bitsPerPixel = 8;
    return ImportRgbPalette(owner, image, rgb, given) && image.palette != 0;
}

// The decoding itself. Only trivially destructible objects live in this
// frame, so libpng's jump back to the setjmp skips no destructor. Returns
// 1 when read; 0 with failure.message set, or with message empty after a
// box that already said why.
BOOL Decode(HWND owner, PngSource& source, ImageRecord& image, PngFailure& failure,
            PngShape& shape) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, KeepPngError, IgnorePngWarning);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(ENOMEM));
        return FALSE;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (failure.message[0] == '\0')
            std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(ENOMEM));
        png_destroy_read_struct(&png, &info, nullptr);
        if (image.bits != 0) {
            GlobalUnlock(image.bits);
            GlobalFree(image.bits);
            image.bits = 0;
        }
        return FALSE;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    // Only the pixels and their colours are read: every other chunk (texts,
    // profiles, gamma) is skipped unread, so that no length it claims can
    // make libpng allocate for it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    shape.width = png_get_image_width(png, info);
    shape.height = png_get_image_height(png, info);
    shape.colourType = png_get_color_type(png, info);
    shape.bitDepth = png_get_bit_depth(png, info);
    shape.interlace = png_get_interlace_type(png, info);
    shape.hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (shape.width > kLargestSide || shape.height > kLargestSide) {
        std::snprintf(failure.message, sizeof failure.message,
                      "the picture is %lu x %lu pixels; at most %lu in each direction are read",
                      (unsigned long)shape.width, (unsigned long)shape.height,
                      (unsigned long)kLargestSide);
        png_destroy_read_struct(&png, &info, nullptr);
        return FALSE;
    }
    // The pixels' bits, whatever the interlacing and filters add, must come
    // out of the file's compressed data: a file too short for them is
    // refused before a block is allocated for them.
    unsigned long long pixelBits = (unsigned long long)shape.width * shape.height *
                                   png_get_channels(png, info) * unsigned(shape.bitDepth);
    if (pixelBits / 8 > kLargestInflation * source.size) {
        std::snprintf(failure.message, sizeof failure.message,
                      "a file of %llu bytes cannot hold the %lu x %lu pixels its header gives",
                      source.size, (unsigned long)shape.width, (unsigned long)shape.height);
        png_destroy_read_struct(&png, &info, nullptr);
        return FALSE;
    }

    bool gray = (shape.colourType & PNG_COLOR_MASK_COLOR) == 0;
    bool indexed = shape.colourType == PNG_COLOR_TYPE_PALETTE;
    if (shape.bitDepth == 16)
        png_set_scale_16(png);
    if (shape.bitDepth < 8) {
        if (gray)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (shape.colourType & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (!gray && !indexed)
        png_set_bgr(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image.width = int16_t(shape.width);
    image.height = int16_t(shape.height);
    if (gray || indexed) {
        png_colorp colours = nullptr;
        int entries = 0;
        if (indexed)
            png_get_PLTE(png, info, &colours, &entries);
        if (!MakePalette(owner, image, colours, entries, gray)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return FALSE;
        }
    } else {
        image.bitsPerPixel = 24;
        image.palette = 0;
        image.grayPalette = 0;
    }

    DWORD pixelBytes = DWORD(image.width) * DWORD(BytesPerPixel(image));
    DWORD stride = DWORD(RowBytes(int32_t(pixelBytes)));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, stride * DWORD(image.height));
    FARPTR pixels = block == 0 ? FARPTR{} : GlobalLock(block);
    if (IsNullFar(pixels)) {
        if (block != 0)
            GlobalFree(block);
        OutOfMemoryBox(owner);
        png_destroy_read_struct(&png, &info, nullptr);
        return FALSE;
    }
    image.bits = block;
    // The top row of the file is the last row of the block. An interlaced
    // file is read over each row several times; the row keeps what the
    // earlier passes put there.
    for (int pass = 0; pass < passes; ++pass)
        for (DWORD y = 0; y < DWORD(image.height); ++y) {
            DWORD row = (DWORD(image.height) - 1 - y) * stride;
            png_read_row(png, HugeSpan(pixels, row, pixelBytes, w16::FarAccess::Write), nullptr);
        }
    for (DWORD y = 0; y < DWORD(image.height); ++y)
        for (DWORD i = pixelBytes; i < stride; ++i)
            PutPixelByte(pixels, y * stride + i, 0);
    png_read_end(png, nullptr);
    GlobalUnlock(block);
    png_destroy_read_struct(&png, &info, nullptr);
    return TRUE;
}

} // namespace

BOOL ReadPngPicture(HWND owner, const std::string& path, ImageRecord& image, std::string& why,
                    std::vector<std::string>& warnings) {
    SetCursor(LoadCursor(0, IDC_WAIT));
    BOOL result = FALSE;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
    } else {
        PngFailure failure;
        PngShape shape{};
        struct stat st {};
        image.fileSize = fstat(fileno(file), &st) == 0 && st.st_size <= 0x7FFFFFFF
                             ? int32_t(st.st_size)
                             : 0x7FFFFFFF;
        image.modified = 0;
        PngSource source{file, 0, (unsigned long long)image.fileSize};
        result = Decode(owner, source, image, failure, shape);
        std::fclose(file);
        if (!result) {
            why = failure.message;
        } else {
            if (shape.colourType & PNG_COLOR_MASK_ALPHA)
                warnings.push_back("its alpha channel is dropped");
            else if (shape.hasTransparency)
                warnings.push_back("its transparent colour is dropped");
            if (shape.bitDepth == 16)
                warnings.push_back("its 16-bit channels are reduced to 8 bits");
        }
    }
    if (!result)
        LoadFailureBox(owner);
    SetCursor(LoadCursor(0, IDC_ARROW));
    return result;
}
