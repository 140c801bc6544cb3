/// @file
/// The image operations, one function each, under the names and with the
/// parameters of the zelkorin command line.
///
/// Every operation takes a picture and gives a new one (or an Error); the
/// picture given is never changed. The bytes are exactly those the zelkorin
/// command gives for the same picture and the same OPERATION argument.
/// Separate pictures may be worked on from separate threads at the same
/// time; see set_threads() for the threads one operation uses.
#pragma once

#include "zelkorin/export.h"
#include "zelkorin/image.h"
#include "zelkorin/result.h"

#include <span>
#include <string>

namespace zelkorin {

/// The two ways of taking a pixel from the source positions of rotate and
/// resize.
enum class Sampling {
    nearest,  ///< the nearest source pixel
    bilinear, ///< four source pixels, weighed (palette pictures: always nearest)
};

/// The mirror's axis (zelkorin's mirror=AXIS).
enum class Axis {
    upside_down = 0, ///< about the horizontal middle line
    left_right = 1,  ///< about the vertical middle line
};

/// The turns of quarter_turn (zelkorin's quarter-turn=TYPE).
enum class Turn {
    half = 2,             ///< 180 degrees
    clockwise = 3,        ///< 90 degrees clockwise
    half_again = 4,       ///< 180 degrees, as half
    counterclockwise = 5, ///< 90 degrees counter-clockwise
};

/// The five 5 x 5 kernels of convolve.
enum class Kernel {
    gauss,   ///< smoothing; weights sum to 16
    sharpen, ///< edge enhancement; sum 1
    laplace, ///< edge detection; sum 0
    emboss,  ///< relief; sum 0, with an offset of 128
    ring,    ///< ringing; sum -16, with a divisor of -16
};

/// Every tone t becomes 255 - t (a palette picture's palette changes).
ZELKORIN_API Result<Image> negative(const ImageView& image);

/// Every pixel becomes the plain average of its red, green and blue: the
/// result is a one-channel gray picture.
ZELKORIN_API Result<Image> grayscale(const ImageView& image);

/// Every tone t becomes t + amount, clamped to 0..255; amount runs from
/// -32768 to 32767.
ZELKORIN_API Result<Image> brightness(const ImageView& image, int amount);

/// Steepens the tones around 128 (amount 1 to 127; 128 leaves only black and
/// white, as 127 does) or flattens them (amount below 0, down to -32768);
/// above 128 the tones also run the other way (up to 32767).
ZELKORIN_API Result<Image> contrast(const ImageView& image, int amount);

/// Mirrors the picture about one of its middle lines.
ZELKORIN_API Result<Image> mirror(const ImageView& image, Axis axis);

/// Turns the picture by a half or a quarter turn.
ZELKORIN_API Result<Image> quarter_turn(const ImageView& image, Turn type);

/// Turns the picture clockwise by whole degrees (-32768 to 32767) into its
/// bounding box; pixels that come from outside the picture are 0.
ZELKORIN_API Result<Image> rotate(const ImageView& image, int angle,
                                  Sampling sampling = Sampling::nearest);

/// Gives the picture width x height pixels (each side 0 to 32767). With
/// keep, a side of 0 follows the other so that the proportions stay (the
/// width wins when both are given); without keep, both sides must be given.
ZELKORIN_API Result<Image> resize(const ImageView& image, int width, int height, bool keep = false,
                                  Sampling sampling = Sampling::nearest);

/// Every pixel of a gray or three-channel picture becomes the weighted sum
/// of its 5 x 5 window, divided by divisor (not 0; -32768 to 32767,
/// truncating toward zero), plus offset (-32768 to 32767), clamped to
/// 0..255. The two outermost rows and columns become 0. A palette picture,
/// or one narrower or lower than 5 pixels, is given back as it was.
ZELKORIN_API Result<Image> convolve(const ImageView& image, Kernel kernel, int divisor, int offset);

/// Every pixel of a gray or three-channel picture becomes the median of
/// itself and its four direct neighbours; the one-pixel border becomes 0. A
/// palette picture, or one narrower or lower than 3 pixels, is given back
/// as it was.
ZELKORIN_API Result<Image> median(const ImageView& image);

/// Applies OPERATION arguments as the zelkorin command line spells them
/// ("negative", "rotate=10,bilinear", "convolve=gauss,16,0"), in order. A
/// chain runs as one piece of work: the picture stays in the library's
/// picture memory from the first operation to the last.
ZELKORIN_API Result<Image> apply_operations(const ImageView& image,
                                            std::span<const std::string> operations);

/// The number of threads one operation may spread a large picture over:
/// 1 to 1024, or 0 for every core (the default, or MIRVALEN_THREADS when it
/// is set). It holds for every operation that starts afterwards; any other
/// number is an invalid_argument error.
ZELKORIN_API Result<void> set_threads(int threads);
/// The threads that operations use now.
ZELKORIN_API int threads();

/// The library's picture memory, in megabytes: the pictures an operation
/// works on, and what it makes, must fit in it together. At first it is
/// all the memory the library can address (511 MB), or less when the
/// environment variable W16_MEMORY says so; a picture that does not fit
/// fails with out_of_memory. A number from 1 to that most is taken; any
/// other is an invalid_argument error.
ZELKORIN_API Result<void> set_memory_megabytes(int megabytes);
/// The picture memory in megabytes.
ZELKORIN_API int memory_megabytes();

/// The library's version, "MAJOR.MINOR.PATCH".
ZELKORIN_API const char* version();

} // namespace zelkorin
