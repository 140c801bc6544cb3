// What the picture kinds' readers and writers share: the size a record
// holds, whole writes to a stream, a picture's colours as RGB, the keywords
// of a comment.
#include "tools/picture_codecs.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// The largest side a record holds (its width and height are 16-bit).
constexpr int kLargestSide = 32767;

} // namespace

bool PictureSizeUsable(long width, long height, std::string& why) {
    if (width < 1 || height < 1) {
        why = "the picture has no pixels";
        return false;
    }
    if (width > kLargestSide || height > kLargestSide) {
        why = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; at most " + std::to_string(kLargestSide) + " in each direction are read";
        return false;
    }
    return true;
}

bool WritePictureBytes(std::FILE* to, const void* bytes, std::size_t size, std::string& why) {
    if (std::fwrite(bytes, 1, size, to) != size) {
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::vector<uint8_t> RgbPixels(const PlainPicture& picture) {
    if (picture.colours == PlainPicture::Colours::Rgb)
        return picture.pixels;
    std::vector<uint8_t> rgb(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const unsigned v = picture.pixels[i];
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = picture.colours == PlainPicture::Colours::Gray ? uint8_t(v)
                             : 3 * v + c < picture.palette.size() ? picture.palette[3 * v + c]
                                                                  : 0;
    }
    return rgb;
}

bool IsCommentKeyword(const std::string& keyword) {
    std::string k;
    for (char c : keyword)
        k += char(std::tolower(static_cast<unsigned char>(c)));
    return k == "comment" || k == "description";
}
