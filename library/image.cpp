/*
 * Keeps a picture in one block of its own, top row first and without gaps between rows, and lends
 * it out as a view. New images from outside data pass detail::CheckView first, and then get their
 * block from ImageAccess::Unwritten, which leaves the pixels unset. Whoever calls Unwritten must
 * therefore fill every row before handing the image on, as create does with zeros and copy_of with
 * the view's rows.
 */
#include "zelkorin/image.h"

#include "library/platform_session.h"

#include <cstring>

namespace zelkorin {

namespace {

// Asks only that each entry be a gray, not that the entries form a ramp: a palette of 256 equal
// grays passes too.
bool IsGrayPalette(const Palette& palette) {
    for (const Rgb& c : palette)
        if (c.r != c.g || c.g != c.b)
            return false;
    return true;
}

} // namespace

Image::Image(const Image& other)
    : pixels_(other.size_ == 0 ? nullptr
                               : std::make_unique_for_overwrite<std::uint8_t[]>(other.size_)),
      size_(other.size_), width_(other.width_), height_(other.height_), channels_(other.channels_),
      stride_(other.stride_), palette_(other.palette_), gray_(other.gray_) {
    // An image without pixels has no block, so nothing is allocated or copied for it.
    if (size_ != 0)
        std::memcpy(pixels_.get(), other.pixels_.get(), size_);
}

Image& Image::operator=(const Image& other) {
    // The copy is made in full before it is moved in, so a failed allocation leaves this image as
    // it was. This relies on Image having a move assignment; without one the line would call
    // itself.
    if (this != &other)
        *this = Image(other);
    return *this;
}

Result<Image> Image::create(int width, int height, int channels) {
    // Gives the shape a data pointer that is not null, as CheckView demands; no pixel is read
    // through it.
    static const uint8_t none = 0;
    ImageView shape{&none, width, height, channels, std::size_t(width) * std::size_t(channels)};
    if (std::optional<Error> wrong = detail::CheckView(shape))
        return *wrong;
    Image image = detail::ImageAccess::Unwritten(width, height, channels, std::nullopt, true);
    std::memset(image.data(), 0, image.size_bytes());
    return image;
}

Result<Image> Image::copy_of(const ImageView& view) {
    if (std::optional<Error> wrong = detail::CheckView(view))
        return *wrong;
    // The palette is copied too, so the image does not depend on the caller's pointer afterwards.
    std::optional<Palette> palette;
    if (view.palette != nullptr)
        palette = *view.palette;
    Image image = detail::ImageAccess::Unwritten(view.width, view.height, view.channels,
                                                 std::move(palette), view.gray);
    // Row by row, because the view's rows may lie further apart than the image's. With 5
    // three-channel pixels and a stride of 16, 15 bytes are copied and the last is skipped.
    for (int y = 0; y < view.height; ++y)
        std::memcpy(image.row(y), view.data + view.stride * std::size_t(y), image.stride());
    return image;
}

Result<void> Image::set_palette(const Palette& palette) {
    if (channels_ != 1)
        return Error{ErrorCode::invalid_argument, "a three-channel picture takes no palette"};
    palette_ = palette;
    // The flag follows the new palette in both directions, so a gray picture given a coloured
    // palette stops being gray.
    gray_ = IsGrayPalette(palette);
    return {};
}

// The view borrows the pixels and the palette, so it must not outlive this image.
ImageView Image::view() const noexcept {
    return ImageView{
        pixels_.get(), width_, height_, channels_, stride_, palette_ ? &*palette_ : nullptr, gray_};
}

Image detail::ImageAccess::Unwritten(int width, int height, int channels,
                                     std::optional<Palette> palette, bool gray) {
    Image image;
    // Multiplied as size_t, since the largest picture, 32767 x 32767 with 3 channels, takes
    // 3221028867 bytes, more than a 32-bit int holds.
    image.size_ = std::size_t(width) * std::size_t(channels) * std::size_t(height);
    image.pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(image.size_);
    image.width_ = width;
    image.height_ = height;
    image.channels_ = channels;
    image.stride_ = std::size_t(width) * std::size_t(channels);
    image.palette_ = std::move(palette);
    // Three-channel images are never marked gray, whatever the caller passes; create relies on
    // this when it passes true for both shapes.
    image.gray_ = channels == 1 && gray;
    return image;
}

} // namespace zelkorin
