// JPEG files through libjpeg-turbo: CMYK and YCCK pictures converted to RGB,
// the resolution, ICC profile, EXIF block and comments kept.
#include "tools/picture_codecs.h"

#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Decodes and encodes JPEG files, turning libjpeg's fatal errors into a false return with a
// message. DecodeJpeg and EncodeJpeg set up the library's object and a JpegFailure, hand the work
// to JpegRows or JpegWrite, and then destroy the object whatever the outcome. Those two call
// setjmp before their library calls, and KeepJpegError jumps back there with the text that becomes
// why. Metadata goes through PictureMetadata both ways, so what decoding keeps can be written
// again.
struct JpegFailure {
    // Must stay the first member: KeepJpegError casts libjpeg's pointer to the manager into a
    // pointer to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error_exit does not return, hence the jump. The message is formatted
// first, while info still describes the error.
extern "C" void KeepJpegError(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    info->err->format_message(info, failure->message);
    std::longjmp(failure->back, 1);
}

// Keeps the library's warnings and trace messages off stderr; damage that it can recover from
// therefore goes unreported.
extern "C" void IgnoreJpegMessage(j_common_ptr, int) {}

// The decoding. Only trivially destructible objects are made between the
// setjmp and the jumps to it; the picture's vectors are sized before.
bool JpegRows(jpeg_decompress_struct& info, JpegFailure& failure, FILE* file, PlainPicture& picture,
              PictureMetadata& metadata, std::string& why) {
    std::vector<uint8_t> row;
    if (setjmp(failure.back)) {
        why = failure.message;
        return false;
    }
    jpeg_stdio_src(&info, file);
    // Markers must be asked for before the header is read, or libjpeg skips them. These are APP1
    // (EXIF), APP2 (ICC) and comments; 0xFFFF keeps them at full length.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // Checked from the header alone, before any memory is sized by these numbers.
    if (!PictureSizeUsable(long(info.image_width), long(info.image_height), why))
        return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg turns YCCK into CMYK but neither into RGB, so that last step is done by hand below.
    info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.colours = gray ? PlainPicture::Colours::Gray : PlainPicture::Colours::Rgb;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * picture.Channels());
    // Holds one row as the library gives it: 4 bytes a pixel for CMYK, where the picture's row has
    // 3.
    row.resize(std::size_t(info.output_width) * info.output_components);
    // Files written by Adobe's programs hold their CMYK inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Taken before the read, which moves output_scanline on.
        std::size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* out = &picture.pixels[y * std::size_t(picture.width) * picture.Channels()];
        if (!cmyk) {
            std::memcpy(out, row.data(), row.size());
            continue;
        }
        for (std::size_t x = 0; x < std::size_t(picture.width); ++x) {
            // Adding 127 rounds the division by 255. For stored values C 255, M 0, Y 0, K 128, not
            // inverted, c is 0, 255, 255, 127: red is 127 / 255 = 0, green and blue are (255 * 127
            // + 127) / 255 = 127.
            unsigned c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = inverted ? row[4 * x + i] : 255u - row[4 * x + i];
            // c holds 255 - C, 255 - M, 255 - Y, 255 - K.
            for (int i = 0; i < 3; ++i)
                out[3 * x + i] = uint8_t((c[i] * c[3] + 127) / 255);
        }
    }
    JOCTET* icc = nullptr;
    unsigned iccBytes = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccBytes)) {
        metadata.icc.assign(reinterpret_cast<const char*>(icc), iccBytes);
        std::free(icc);
    }
    // APP1 can carry other data than EXIF, so the 6-byte mark is compared; the first match is kept
    // without its mark, which JpegWrite puts back.
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, kExifMark, 6) == 0 && metadata.exif.empty())
            metadata.exif.assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
        else if (m->marker == JPEG_COM)
            metadata.texts.emplace_back(
                "Comment", std::string(reinterpret_cast<const char*>(m->data), m->data_length));
    }
    // Unit 0 gives only the pixel's proportions, not a resolution. Unit 2 is dots per centimetre:
    // 118 becomes 299.72 per inch.
    if (info.saw_JFIF_marker && info.density_unit != 0 && info.X_density > 0) {
        double perInch = info.density_unit == 2 ? 2.54 : 1.0;
        metadata.xResolution = info.X_density * perInch;
        metadata.yResolution = info.Y_density * perInch;
    }
    // Has to come after the marker loop, because finishing releases the saved markers.
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

bool DecodeJpeg(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    // jpeg_std_error fills in all the default handlers, so the two replacements must follow it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = KeepJpegError;
    failure.manager.emit_message = IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    bool ok = JpegRows(info, failure, file, picture, read.metadata, why);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}

namespace {

// The order is fixed by libjpeg: size and colour space, then defaults, then changes to them, then
// the start, then markers, then rows.
bool JpegWrite(jpeg_compress_struct& info, JpegFailure& failure, const PlainPicture& picture,
               const PictureWriteSettings& settings, std::string& why) {
    std::vector<uint8_t> row;
    if (setjmp(failure.back)) {
        why = failure.message;
        return false;
    }
    const bool gray = picture.colours == PlainPicture::Colours::Gray;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // A quality of 0 or less means not set and gives 92.
    jpeg_set_quality(&info, settings.quality > 0 ? settings.quality : 92, TRUE);
    const PictureMetadata* m = settings.metadata;
    if (m != nullptr && m->xResolution > 0 && m->yResolution > 0) {
        info.write_JFIF_header = TRUE;
        info.density_unit = 1;
        info.X_density = UINT16(m->xResolution + 0.5);
        info.Y_density = UINT16(m->yResolution + 0.5);
    }
    jpeg_start_compress(&info, TRUE);
    if (m != nullptr) {
        // A marker's two length bytes count themselves, which leaves 65533 for data, and 65527 for
        // EXIF after its mark. A larger block is left out without a message.
        if (!m->exif.empty() && m->exif.size() + 6 <= 65533) {
            std::string app1(kExifMark, 6);
            app1 += m->exif;
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                              unsigned(app1.size()));
        }
        // Needs no such limit, as the library splits a profile over several markers.
        if (!m->icc.empty())
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(m->icc.data()),
                                   unsigned(m->icc.size()));
        for (const auto& [keyword, text] : m->texts)
            if (IsCommentKeyword(keyword) && text.size() <= 65533)
                jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                                  unsigned(text.size()));
    }
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = picture.pixels.data();
    // JPEG has no palettes, so the indexes are first expanded to the three components declared
    // above.
    if (picture.colours == PlainPicture::Colours::Palette) {
        rgb = RgbPixels(picture);
        pixels = rgb.data();
    }
    const std::size_t rowBytes = std::size_t(picture.width) * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(pixels + info.next_scanline * rowBytes)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

bool EncodeJpeg(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = KeepJpegError;
    failure.manager.emit_message = IgnoreJpegMessage;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, to);
    bool ok = JpegWrite(info, failure, picture, settings, why);
    jpeg_destroy_compress(&info);
    // A failed write may show only in the stream's state; EIO stands in when errno says nothing.
    // The stream stays open for the caller.
    if (ok && std::ferror(to)) {
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return ok;
}
