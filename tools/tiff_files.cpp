// TIFF files through libtiff: the first page, gray, palette and colour
// pictures of 1 to 16 bits a sample, the resolution, ICC profile and
// description kept.
#include "tools/picture_codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace {

// libtiff's messages for the file being read; the last error is the reason.
thread_local std::string tiffError;

// libtiff hands its messages over as a format and its arguments.
extern "C" __attribute__((format(printf, 2, 0))) void KeepTiffError(const char*, const char* format,
                                                                    va_list args) {
    // A message longer than 299 characters is cut to fit; each new one replaces the last, so
    // tiffError holds the latest error raised on this thread.
    char message[300];
    std::vsnprintf(message, sizeof message, format, args);
    tiffError = message;
}

// An empty handler takes the place of libtiff's own, which prints to stderr, and keeps warnings
// out of tiffError, where they would be given as the reason for a failure.
extern "C" void IgnoreTiffWarning(const char*, const char*, va_list) {}

// Lets a unique_ptr own the open file, so that each early return of DecodeTiff closes it.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Gray and palette pictures of 1 to 8 bits kept as their levels or indices,
// and gray ones of 16 bits reduced to the nearest 8-bit level, read strip by
// strip or tile by tile.
bool TiffIndexed(TIFF* tiff, uint32_t width, uint32_t height, int bits, bool invert,
                 PlainPicture& picture, std::string& why) {
    picture.pixels.assign(std::size_t(width) * height, 0);
    // The highest value of a sample, which is also the mask that isolates it: 15 for 4 bits.
    const unsigned levels = (1u << bits) - 1;
    // Gray samples are stretched to 0..255; palette indices must stay as they are, or they would
    // point at other colours.
    const bool scale = picture.colours == PlainPicture::Colours::Gray;
    // Unpacks one decoded strip or tile whose top left pixel is (x0, y0) in the picture. Tiles at
    // the right and bottom edges are padded to full size and the last strip may be short of rows,
    // so whatever falls outside the picture is left out.
    auto put = [&](const uint8_t* packed, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                   std::size_t rowBytes) {
        for (uint32_t y = 0; y < h && y0 + y < height; ++y)
            for (uint32_t x = 0; x < w && x0 + x < width; ++x) {
                std::size_t bit = std::size_t(x) * bits;
                unsigned v;
                if (bits == 16) {
                    // libtiff gives the samples in the machine's byte order.
                    uint16_t sample;
                    std::memcpy(&sample, &packed[y * rowBytes + bit / 8], 2);
                    // Rounds to the nearest level, since 65535 = 255 * 257: a sample of 128 gives
                    // 0, 129 gives 1 and 65535 gives 255.
                    v = (unsigned(sample) + 128) / 257;
                } else {
                    // The first pixel sits in the high bits of a byte. With 2 bits a sample, pixel
                    // 1 starts at bit 2 and is shifted right by 8 - 2 - 2 = 4, then masked with 3.
                    v = (packed[y * rowBytes + bit / 8] >> (8 - bits - bit % 8)) & levels;
                    // 255 divides evenly by 1, 3, 15 and 255, so the steps are equal: 2 of 3
                    // becomes 170, 7 of 15 becomes 119.
                    if (scale)
                        v = v * 255 / levels;
                }
                // Done after the scaling, when v is already a level of 0..255. Only gray pictures
                // ask for it.
                if (invert)
                    v = 255 - v;
                picture.pixels[std::size_t(y0 + y) * width + x0 + x] = uint8_t(v);
            }
    };
    if (TIFFIsTiled(tiff)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        std::vector<uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        // Rows of packed samples begin on a byte boundary: a row of 10 one-bit samples takes 2
        // bytes.
        const std::size_t rowBytes = (std::size_t(tw) * bits + 7) / 8;
        for (uint32_t y = 0; y < height; y += th)
            for (uint32_t x = 0; x < width; x += tw) {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) {
                    why = tiffError.empty() ? "a tile cannot be read" : tiffError;
                    return false;
                }
                put(tile.data(), x, y, tw, th, rowBytes);
            }
        return true;
    }
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Without the tag libtiff's default is the largest 32-bit number, meaning a single strip for
    // the whole picture; here that becomes the picture's height.
    rowsPerStrip = std::min(rowsPerStrip, height);
    std::vector<uint8_t> strip(std::size_t(TIFFStripSize(tiff)));
    const std::size_t rowBytes = (std::size_t(width) * bits + 7) / 8;
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), strip.data(),
                                 tmsize_t(strip.size())) < 0) {
            why = tiffError.empty() ? "a strip cannot be read" : tiffError;
            return false;
        }
        put(strip.data(), 0, y, width, rowsPerStrip, rowBytes);
    }
    return true;
}

} // namespace

// Checks the size first, then gathers the metadata, then chooses how to decode: gray and palette
// pictures of one sample go through TiffIndexed, and whatever that cannot take goes through
// libtiff's RGBA conversion. On false, picture and read may already be partly filled.
bool DecodeTiff(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
    // A message left by an earlier file on this thread would otherwise be reported as this one's.
    tiffError.clear();
    // The m in the mode keeps libtiff from mapping the file into memory; it is read with ordinary
    // reads.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "rm"));
    if (!tiff) {
        why = tiffError.empty() ? "not a TIFF file" : tiffError;
        return false;
    }
    TIFF* t = tiff.get();
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Without the tag the picture is taken as one where 0 is white, so its gray levels are
    // inverted.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    // Must come before the pixel buffers are sized from width and height. A missing size tag
    // leaves 0 and is refused here too.
    if (!PictureSizeUsable(long(width), long(height), why))
        return false;
    picture.width = int(width);
    picture.height = int(height);

    PictureMetadata& m = read.metadata;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Kept as dots per inch: 100 per centimetre becomes 254. With RESUNIT_NONE the two numbers
    // give only a proportion, so nothing is kept.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && unit != RESUNIT_NONE) {
        double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        m.xResolution = xres * perInch;
        m.yResolution = yres * perInch;
    }
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    // The profile's memory belongs to libtiff and goes when the file is closed, hence the copy.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc != nullptr)
        m.icc.assign(static_cast<const char*>(icc), iccBytes);
    // The description is stored as "Comment", a keyword IsCommentKeyword accepts, so EncodeTiff
    // puts it back in the same tag; it matches the other two by these exact spellings.
    for (auto [tag, keyword] :
         {std::pair{TIFFTAG_IMAGEDESCRIPTION, "Comment"}, std::pair{TIFFTAG_ARTIST, "Author"},
          std::pair{TIFFTAG_COPYRIGHT, "Copyright"}}) {
        const char* text = nullptr;
        if (TIFFGetField(t, tag, &text) && text != nullptr)
            m.texts.emplace_back(keyword, text);
    }

    // One sample of 1, 2, 4 or 8 bits, so that no sample straddles two bytes, which the shift in
    // TiffIndexed relies on.
    const bool indexedShape = samples == 1 && bits <= 8 && (8 % bits) == 0;
    if ((indexedShape || (samples == 1 && bits == 16)) &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        picture.colours = PlainPicture::Colours::Gray;
        return TiffIndexed(t, width, height, bits, photometric == PHOTOMETRIC_MINISWHITE, picture,
                           why);
    }
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (indexedShape && photometric == PHOTOMETRIC_PALETTE &&
        TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        picture.colours = PlainPicture::Colours::Palette;
        const int entries = 1 << bits;
        // Colour maps hold 16 bits; a few old writers put 8 bits in them.
        bool eightBit = true;
        // One value above 255 in any channel is enough to show that the map uses the full 16 bits.
        for (int i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eightBit = false;
        // libtiff gives three separate arrays; the palette holds red, green, blue entry by entry.
        // A 16-bit value of 32896 becomes (32896 + 128) / 257 = 128.
        for (int i = 0; i < entries; ++i)
            for (const uint16_t* c : {red, green, blue})
                picture.palette.push_back(uint8_t(eightBit ? c[i] : (c[i] + 128) / 257));
        return TiffIndexed(t, width, height, bits, false, picture, why);
    }
    // Every other kind through libtiff's RGBA reading, the alpha dropped.
    uint16_t extra = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &extraKinds) && extra > 0)
        read.warnings.push_back("its alpha channel is dropped");
    std::vector<uint32_t> rgba(std::size_t(width) * height);
    char message[1024] = "";
    if (!TIFFRGBAImageOK(t, message)) {
        why = message;
        return false;
    }
    // libtiff's plain RGBA call puts the bottom row first; asking for the top left orientation
    // gives the rows from the top down, as the record of pixels here needs them.
    if (!TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        why = tiffError.empty() ? "the pixels cannot be read" : tiffError;
        return false;
    }
    picture.colours = PlainPicture::Colours::Rgb;
    picture.pixels.resize(rgba.size() * 3);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        picture.pixels[3 * i] = uint8_t(TIFFGetR(rgba[i]));
        picture.pixels[3 * i + 1] = uint8_t(TIFFGetG(rgba[i]));
        picture.pixels[3 * i + 2] = uint8_t(TIFFGetB(rgba[i]));
    }
    return true;
}

// Writes 8-bit samples with LZW, row by row, into a temporary file, and copies that to the stream
// only when it is complete, so a failure inside libtiff leaves the stream untouched.
bool EncodeTiff(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    // libtiff seeks in what it writes: the file is made in memory first,
    // then copied to the stream.
    FILE* memory = tmpfile();
    if (memory == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
    tiffError.clear();
    // TIFFClose closes the descriptor it was given. The duplicate lets it do so while memory stays
    // open for the copy.
    int fd = dup(fileno(memory));
    TIFF* t = TIFFFdOpen(fd, "output.tif", "w");
    if (t == nullptr) {
        why = tiffError.empty() ? "the TIFF file cannot be begun" : tiffError;
        // libtiff has not taken over the descriptor when opening fails, so it is closed here.
        close(fd);
        std::fclose(memory);
        return false;
    }
    const int channels = picture.Channels();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor is a tag of the LZW codec, known to libtiff only once the compression is set.
    // Differences between neighbours help with levels, but not with palette indices, whose order
    // says nothing about likeness.
    TIFFSetField(t, TIFFTAG_PREDICTOR,
                 picture.colours == PlainPicture::Colours::Palette ? PREDICTOR_NONE
                                                                   : PREDICTOR_HORIZONTAL);
    // The default is worked out from the length of a row, so the width, bits and samples must be
    // set before it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // 256 reds, then the greens, then the blues. libtiff reads 256 of each for 8-bit samples, so a
    // shorter palette is filled up with black.
    std::vector<uint16_t> map(3 * 256, 0);
    switch (picture.colours) {
    case PlainPicture::Colours::Gray:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
    case PlainPicture::Colours::Rgb:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        break;
    case PlainPicture::Colours::Palette:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // Entry 5's green goes from palette[16] to map[261]. Multiplying by 257 spreads 0..255
        // over 0..65535, and DecodeTiff's rounding gives the same byte back.
        for (std::size_t i = 0; i < 256 && 3 * i + 2 < picture.palette.size(); ++i)
            for (int c = 0; c < 3; ++c)
                map[c * 256 + i] = uint16_t(picture.palette[3 * i + c] * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
        break;
    }
    if (const PictureMetadata* m = settings.metadata) {
        if (m->xResolution > 0 && m->yResolution > 0) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, float(m->xResolution));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, float(m->yResolution));
        }
        if (!m->icc.empty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m->icc.size()), m->icc.data());
        // Each tag holds one text, so a later text for the same tag replaces the earlier one;
        // texts with other keywords are not written.
        for (const auto& [keyword, text] : m->texts) {
            if (IsCommentKeyword(keyword))
                TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, text.c_str());
            else if (keyword == "Author")
                TIFFSetField(t, TIFFTAG_ARTIST, text.c_str());
            else if (keyword == "Copyright")
                TIFFSetField(t, TIFFTAG_COPYRIGHT, text.c_str());
        }
    }
    const std::size_t rowBytes = std::size_t(picture.width) * channels;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (int y = 0; ok && y < picture.height; ++y) {
        // libtiff's predictor works in the row it is given.
        std::memcpy(row.data(), &picture.pixels[std::size_t(y) * rowBytes], rowBytes);
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    // Written explicitly because TIFFClose returns nothing: a failure here still reaches ok.
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    if (!ok) {
        why = tiffError.empty() ? "the TIFF file cannot be written" : tiffError;
        std::fclose(memory);
        return false;
    }
    // The duplicate descriptor shared its file position with memory, which now stands where
    // libtiff left it.
    std::rewind(memory);
    char buffer[65536];
    std::size_t got;
    // Stops at the first failed write, for which WritePictureBytes has set why.
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, memory)) > 0)
        ok = WritePictureBytes(to, buffer, got, why);
    std::fclose(memory);
    return ok;
}
