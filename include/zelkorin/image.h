/// @file
/// The image type: pixels in memory, one or three channels.
#pragma once

#include "zelkorin/export.h"
#include "zelkorin/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zelkorin {

namespace detail {
struct ImageAccess;
}

/// One palette entry.
struct Rgb {
    std::uint8_t r; ///< red
    std::uint8_t g; ///< green
    std::uint8_t b; ///< blue
    /// Entries are equal when their three channels are.
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// The 256 colours of an 8-bit palette picture, by index.
using Palette = std::array<Rgb, 256>;

/// A borrowed, read-only look at pixels that someone else owns: an Image,
/// or a caller's buffer (a numpy array, a frame of a video).
///
/// Rows are top-down: row 0 is the top of the picture as a person sees it,
/// and row y starts stride * y bytes after data. A pixel is one byte
/// (channels == 1) or three bytes in the order red, green, blue
/// (channels == 3); bytes of a row past width * channels are not looked at.
///
/// A one-channel picture is gray when its bytes are gray levels; otherwise
/// its bytes are indices into its palette. The operations treat the two
/// differently: the tonal ones change a palette picture's palette and leave
/// its indices alone, and the filters leave it as it is.
struct ImageView {
    const std::uint8_t* data = nullptr; ///< the first byte of the top row
    int width = 0;                      ///< pixels in a row, 1 to 32767
    int height = 0;                     ///< rows, 1 to 32767
    int channels = 1;                   ///< bytes of a pixel: 1 or 3
    std::size_t stride = 0;             ///< bytes from one row's start to the next's
    /// The colours of a one-channel picture; null: the gray levels.
    const Palette* palette = nullptr;
    /// Whether a one-channel picture's bytes are gray levels.
    bool gray = true;
};

/// A picture that owns its pixels.
///
/// Made by read(), by every operation, or by the caller (zero-filled, then
/// written through row()). Rows are top-down, red-green-blue for three
/// channels, and follow each other without a gap: stride() is width() *
/// channels(). Copying an Image copies its pixels; moving it does not.
class ZELKORIN_API Image {
  public:
    /// An empty image: no pixels (empty() is true).
    Image() = default;
    /// A copy with pixels of its own.
    Image(const Image& other);
    /// Becomes a copy with pixels of its own.
    Image& operator=(const Image& other);
    /// Takes the other's pixels; the other is left empty.
    Image(Image&&) noexcept = default;
    /// Takes the other's pixels; the other is left empty.
    Image& operator=(Image&&) noexcept = default;

    /// A zero-filled picture. width and height run from 1 to 32767 and
    /// channels is 1 (gray) or 3 (red, green, blue); anything else is an
    /// invalid_argument error.
    static Result<Image> create(int width, int height, int channels);

    /// A copy of the pixels a view shows, its palette and gray flag with
    /// them. The same limits as create().
    static Result<Image> copy_of(const ImageView& view);

    /// Pixels in a row.
    int width() const noexcept { return width_; }
    /// Rows.
    int height() const noexcept { return height_; }
    /// Bytes of a pixel: 1 (gray or palette indices) or 3 (red, green, blue).
    int channels() const noexcept { return channels_; }
    /// The bytes from the start of one row to the start of the next.
    std::size_t stride() const noexcept { return stride_; }
    /// True for an image without pixels, as Image() makes.
    bool empty() const noexcept { return size_ == 0; }

    /// The first byte of the top row; the rows follow each other.
    std::uint8_t* data() noexcept { return pixels_.get(); }
    /// The first byte of the top row.
    const std::uint8_t* data() const noexcept { return pixels_.get(); }
    /// Row y, counted from the top (0 .. height() - 1).
    std::uint8_t* row(int y) noexcept { return pixels_.get() + stride_ * std::size_t(y); }
    /// Row y, counted from the top.
    const std::uint8_t* row(int y) const noexcept {
        return pixels_.get() + stride_ * std::size_t(y);
    }
    /// All the bytes, height() * stride() of them.
    std::size_t size_bytes() const noexcept { return size_; }

    /// True for a one-channel picture of gray levels.
    bool is_gray() const noexcept { return channels_ == 1 && gray_; }
    /// The palette of a one-channel picture, if it has one. Gray pictures
    /// may have one too (their entries then all have red = green = blue).
    const std::optional<Palette>& palette() const noexcept { return palette_; }
    /// Gives a one-channel picture this palette. It is gray when every entry
    /// has red = green = blue, as a palette picture read from a file is; a
    /// three-channel picture takes no palette (invalid_argument).
    Result<void> set_palette(const Palette& palette);

    /// A view of the whole picture.
    ImageView view() const noexcept;
    /// view(): an Image is given wherever a view is asked for.
    operator ImageView() const noexcept { return view(); }

  private:
    friend struct detail::ImageAccess;
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::size_t size_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 1;
    std::size_t stride_ = 0;
    std::optional<Palette> palette_;
    bool gray_ = true;
};

} // namespace zelkorin
