#include "zelkorin/image.h"

#include "library/platform_session.h"

#include <cstring>

namespace zelkorin {

namespace {

bool IsGrayPalette(const Palette& palette) {
    for (const Rgb& c : palette)
        if (c.r != c.g || c.g != c.b)
            return false;
    return true;
}

} // namespace

Result<Image> Image::create(int width, int height, int channels) {
    static const uint8_t none = 0;
    ImageView shape{&none, width, height, channels, std::size_t(width) * std::size_t(channels)};
    if (std::optional<Error> wrong = detail::CheckView(shape))
        return *wrong;
    return adopt(std::vector<std::uint8_t>(shape.stride * std::size_t(height)), width, height,
                 channels, std::nullopt, true);
}

Result<Image> Image::copy_of(const ImageView& view) {
    if (std::optional<Error> wrong = detail::CheckView(view))
        return *wrong;
    const std::size_t stride = std::size_t(view.width) * std::size_t(view.channels);
    std::vector<std::uint8_t> pixels(stride * std::size_t(view.height));
    for (int y = 0; y < view.height; ++y)
        std::memcpy(pixels.data() + stride * std::size_t(y),
                    view.data + view.stride * std::size_t(y), stride);
    std::optional<Palette> palette;
    if (view.palette != nullptr)
        palette = *view.palette;
    return adopt(std::move(pixels), view.width, view.height, view.channels, std::move(palette),
                 view.channels == 1 && view.gray);
}

Result<void> Image::set_palette(const Palette& palette) {
    if (channels_ != 1)
        return Error{ErrorCode::invalid_argument, "a three-channel picture takes no palette"};
    palette_ = palette;
    gray_ = IsGrayPalette(palette);
    return {};
}

ImageView Image::view() const noexcept {
    return ImageView{pixels_.data(), width_,  height_,
                     channels_,      stride_, palette_ ? &*palette_ : nullptr,
                     gray_};
}

Image Image::adopt(std::vector<std::uint8_t> pixels, int width, int height, int channels,
                   std::optional<Palette> palette, bool gray) {
    Image image;
    image.pixels_ = std::move(pixels);
    image.width_ = width;
    image.height_ = height;
    image.channels_ = channels;
    image.stride_ = std::size_t(width) * std::size_t(channels);
    image.palette_ = std::move(palette);
    image.gray_ = channels == 1 && gray;
    return image;
}

} // namespace zelkorin
