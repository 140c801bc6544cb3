// zelkorin's PNG input through libpng, read row by row straight into the
// record's pixel block: libpng is asked for blue, green, red order, which
// is the order of the record's 24-bit rows, so reading costs no more memory
// than the picture itself, interlaced files included.
#include "tools/png_input.h"

#include "image/loader.h"

#include "w16/png_errors.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The largest side a record holds (its width and height are 16-bit).
constexpr png_uint_32 kLargestSide = 32767;

// The most a chunk of metadata may hold (a profile, an EXIF block, a text).
constexpr png_alloc_size_t kLargestChunk = 16 << 20;

using w16::PngFailure;

// The file that libpng reads, and how far: a file that ends too soon is
// reported with its length, as the other readers' files are.
struct PngSource {
    std::FILE* file;
    unsigned long long offset;
    unsigned long long size;      // of the whole file
    unsigned long long nextChunk; // where the next chunk's header begins
};

// Deflate expands no byte of compressed data to more than 1032 bytes.
constexpr unsigned long long kLargestInflation = 1032;

extern "C" void ReadPngBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    const unsigned long long at = source->offset;
    std::size_t got = std::fread(to, 1, count, source->file);
    source->offset += got;
    if (got == count && at == source->nextChunk && count >= 4) {
        // libpng reads the chunks in order, each header whole: a length
        // that runs past the end of the file is refused before libpng
        // allocates for it.
        const unsigned long long length =
            (unsigned long long)to[0] << 24 | to[1] << 16 | to[2] << 8 | to[3];
        source->nextChunk = at + 12 + length;
        if (source->nextChunk > source->size)
            got = count + 1;
    }
    if (got != count) {
        char message[80];
        std::snprintf(message, sizeof message, "truncated after %llu bytes",
                      got > count ? source->size : source->offset);
        png_error(png, message);
    }
}

// What the header says and what the record becomes.
struct PngShape {
    png_uint_32 width, height;
    int colourType, bitDepth, interlace;
    bool hasTransparency;
};

// The picture's resolution, profile, EXIF block and texts.
void KeepMetadata(png_structp png, png_infop info, PictureMetadata& m) {
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        // Dots per metre are whole numbers: 300 dpi is kept as 11811 and
        // read back as 299.9994, so the dots per inch are rounded to 0.01.
        m.xResolution = std::round(x * 2.54) / 100;
        m.yResolution = std::round(y * 2.54) / 100;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) && profile)
        m.icc.assign(reinterpret_cast<const char*>(profile), profileBytes);
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) && exif != nullptr)
        m.exif.assign(reinterpret_cast<const char*>(exif), exifBytes);
    png_textp texts = nullptr;
    int count = 0;
    m.texts.clear();
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        std::size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                 ? texts[i].itxt_length
                                 : texts[i].text_length;
        m.texts.emplace_back(texts[i].key, std::string(texts[i].text ? texts[i].text : "", length));
    }
}

// The decoding itself. Only trivially destructible objects live in this
// frame, so libpng's jump back to the setjmp skips no destructor. Returns
// 1 when read; 0 with failure.message set, or with message empty after a
// box that already said why.
BOOL Decode(HWND owner, PngSource& source, ImageRecord& image, PngFailure& failure, PngShape& shape,
            PictureMetadata* metadata) {
    png_structp png = w16::CreatePngReader(failure);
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
    // Besides the pixels and their colours only the metadata carried to the
    // output is read (resolution, profile, EXIF, texts), and only when asked
    // for, within libpng's limits on a chunk's size and on their number;
    // every other chunk is skipped unread, so that no length it claims can
    // make libpng allocate for it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kept[] = "pHYs\0iCCP\0eXIf\0tEXt\0zTXt\0iTXt";
    if (metadata != nullptr)
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kept, 6);
    // No chunk's data, inflated or not, may take more than this.
    png_set_chunk_malloc_max(png, kLargestChunk);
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
        uint8_t rgb[256 * 3] = {};
        for (int i = 0; i < entries && i < 256; ++i) {
            rgb[3 * i] = colours[i].red;
            rgb[3 * i + 1] = colours[i].green;
            rgb[3 * i + 2] = colours[i].blue;
        }
        if (!MakeRecordPalette(owner, image, rgb, entries, gray)) {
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
    png_read_end(png, metadata != nullptr ? info : nullptr);
    if (metadata != nullptr)
        KeepMetadata(png, info, *metadata);
    GlobalUnlock(block);
    png_destroy_read_struct(&png, &info, nullptr);
    return TRUE;
}

} // namespace

// The colours, or the gray levels, through the palette import of the
// demonstration's readers.
BOOL MakeRecordPalette(HWND owner, ImageRecord& image, const uint8_t* rgb, int entries, bool gray) {
    BYTE levels[3 * 256];
    if (gray)
        for (int i = 0; i < 256; ++i)
            levels[3 * i] = levels[3 * i + 1] = levels[3 * i + 2] = BYTE(i);
    const DWORD given = gray ? 256 : DWORD(entries < 0 ? 0 : entries > 256 ? 256 : entries);
    image.bitsPerPixel = 8;
    return ImportRgbPalette(owner, image, gray ? levels : rgb, given) && image.palette != 0;
}

BOOL ReadPngPicture(HWND owner, const std::string& path, ImageRecord& image, std::string& why,
                    std::vector<std::string>& warnings, PictureMetadata* metadata) {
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
        PngSource source{file, 0, (unsigned long long)image.fileSize, 8};
        result = Decode(owner, source, image, failure, shape, metadata);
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
