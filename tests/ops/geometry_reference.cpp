/*
 * Works out rotated, resized and bilinearly weighed pictures one byte at a time, as the expected
 * results for the tests. A record is first copied into host rows, which the rotation and the
 * resize read by plain index while filling new zeroed rows. Both walk the source in 16.16 fixed
 * point and share one weighing of four neighbours. The used bytes are then taken out of the rows,
 * so that fill bytes stay out of a comparison.
 */
#include "tests/ops/geometry_reference.h"

#include "tests/ops/ops_test_support.h"

#include <cmath>
#include <numbers>

namespace opstest {

Rows RowsOfRecord(const ImageRecord& image) {
    Rows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.bytesPerPixel = BytesPerPixel(image);
    rows.stride = uint32_t(RowBytes(rows.width * rows.bytesPerPixel));
    rows.bytes = BlockBytes(image);
    // Whatever length the block's copy has, the vector ends up at exactly stride * height bytes,
    // which the index arithmetic below counts on.
    rows.bytes.resize(size_t(rows.stride) * size_t(rows.height));
    return rows;
}

std::vector<BYTE> UsedBytes(const Rows& rows) {
    std::vector<BYTE> used;
    const size_t n = size_t(rows.width) * size_t(rows.bytesPerPixel);
    for (int32_t r = 0; r < rows.height; ++r) {
        auto from = rows.bytes.begin() + std::ptrdiff_t(size_t(r) * rows.stride);
        used.insert(used.end(), from, from + std::ptrdiff_t(n));
    }
    return used;
}

// Shifting a negative difference right rounds it down, so the order of the rows matters. With 10,
// 20 over 30, 40 and both fractions 32768, r0 is 15.0, r1 is 35.0, d is -20 and the result 25. The
// largest term, 255 * 65536, fits in 32 bits.
int ReferenceBilinear(int p00, int p10, int p01, int p11, int32_t fx, int32_t fy) {
    const int32_t r0 = p00 * 65536 - (p00 - p10) * fx;
    const int32_t r1 = p01 * 65536 - (p01 - p11) * fx;
    const int32_t d = (r0 - r1) >> 16;
    return (r0 - d * fy) >> 16;
}

static Rows EmptyRows(int32_t width, int32_t height, int32_t bytesPerPixel) {
    Rows rows;
    rows.width = width;
    rows.height = height;
    rows.bytesPerPixel = bytesPerPixel;
    rows.stride = uint32_t(RowBytes(width * bytesPerPixel));
    rows.bytes.assign(size_t(rows.stride) * size_t(height), 0);
    return rows;
}

// Rows of the result run from a towards b, columns from a towards -b. Each step is cut to a whole
// number before it is multiplied: for bx - ax = 200 and newWidth 3 the step is 4369066, so j = 2
// adds 8738132, not 8738133.
WalkPosition ReferenceRotationWalk(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t newWidth,
                                   int64_t newHeight, int64_t i, int64_t j) {
    return {ax * 65536 + i * ((-bx - ax) * 65536 / newHeight) + j * ((bx - ax) * 65536 / newWidth),
            ay * 65536 + i * ((-by - ay) * 65536 / newHeight) + j * ((by - ay) * 65536 / newWidth)};
}

Rows ReferenceFreeRotation(const Rows& source, int32_t degrees, bool bilinear) {
    const int32_t Wi = source.width, Hi = source.height, b = source.bytesPerPixel;
    const double W = Wi, H = Hi;
    const int64_t hw = (Wi + 1) / 2, hh = (Hi + 1) / 2;
    const double theta = (degrees / 180.0) * std::numbers::pi;
    const double c = std::cos(theta), s = std::sin(theta);
    // The 1 is added before the cut, so 321 x 211 at 0 degrees becomes 322 x 212.
    const int64_t newWidth = int64_t((std::fabs(W * c) + std::fabs(H * s)) + 1);
    const int64_t newHeight = int64_t((std::fabs(W * s) + std::fabs(H * c)) + 1);
    // At 0 degrees, 321 x 211 gives a = (-160, -106); adding hw = 161 and hh = 106 makes the first
    // source pixel column 1, row 0.
    const int64_t ax = std::llround(double(hw) - (W * c) * c);
    const int64_t ay = std::llround(-double(hh) - (W * c) * s);
    const int64_t bx = std::llround(double(hw) + (H * c) * s);
    const int64_t by = std::llround(double(hh) - (H * c) * c);
    Rows out = EmptyRows(int32_t(newWidth), int32_t(newHeight), b);
    for (int64_t i = 0; i < newHeight; ++i) {
        for (int64_t j = 0; j < newWidth; ++j) {
            const auto [X, Y] = ReferenceRotationWalk(ax, ay, bx, by, newWidth, newHeight, i, j);
            // Nearest: truncation toward zero; bilinear: floor, and the
            // pixel one further must be inside too.
            const int64_t sx = bilinear ? (X >> 16) + hw : X / 65536 + hw;
            // Bilinear needs the floor because the low 16 bits count upwards from it: Y = -1 is
            // row -1 with fraction 65535, while the division gives row 0.
            const int64_t sy = bilinear ? (Y >> 16) + hh : Y / 65536 + hh;
            // A source one pixel wide or high makes the bilinear limit -1, so the whole result
            // stays 0.
            const int64_t lastX = bilinear ? Wi - 2 : Wi - 1, lastY = bilinear ? Hi - 2 : Hi - 1;
            if (sx < 0 || sx > lastX || sy < 0 || sy > lastY)
                continue;
            for (int32_t k = 0; k < b; ++k) {
                const size_t at = size_t(sy) * source.stride + size_t(sx) * size_t(b) + size_t(k);
                const size_t to = size_t(i) * out.stride + size_t(j) * size_t(b) + size_t(k);
                if (!bilinear) {
                    out.bytes[to] = source.bytes[at];
                    continue;
                }
                const std::vector<BYTE>& p = source.bytes;
                out.bytes[to] = BYTE(ReferenceBilinear(
                    p[at], p[at + size_t(b)], p[at + source.stride],
                    p[at + source.stride + size_t(b)], int32_t(X & 0xFFFF), int32_t(Y & 0xFFFF)));
            }
        }
    }
    return out;
}

// With keepAspect a given width decides the height, even if a height was given too. The ratio is
// cut to 16.16 first, so 300 x 100 asked for width 300 gets height 99.
bool ReferenceResizeTarget(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight,
                           bool keepAspect, int32_t& toWidth, int32_t& toHeight) {
    if ((newWidth == 0 && newHeight == 0) || width <= 0 || height <= 0)
        return false;
    int64_t w = newWidth, h = newHeight;
    if (keepAspect && newWidth == 0)
        w = (int64_t(width) * 65536 / height) * newHeight / 65536;
    else if (keepAspect)
        h = (int64_t(height) * 65536 / width) * newWidth / 65536;
    // This also refuses a single zero size without keepAspect and negative sizes; the outputs are
    // then left untouched.
    if (w < 1 || w > 32767 || h < 1 || h > 32767)
        return false;
    toWidth = int32_t(w);
    toHeight = int32_t(h);
    return true;
}

Rows ReferenceResize(const Rows& source, int32_t toWidth, int32_t toHeight, bool interpolate) {
    const int32_t W = source.width, H = source.height, b = source.bytesPerPixel;
    Rows out = EmptyRows(toWidth, toHeight, b);
    // Both new sizes must be above 0. Interpolating spans W - 1 so that the right neighbour
    // exists: from 321 to 700 the step is 29959 and the last column read is 319; nearest steps
    // 30052 and ends at 320.
    const int64_t stepX = int64_t(interpolate ? W - 1 : W) * 65536 / toWidth;
    const int64_t stepY = int64_t(interpolate ? H - 1 : H) * 65536 / toHeight;
    // One pixel wide or one row high: the neighbour is the byte itself.
    const size_t right = W >= 2 ? size_t(b) : 0, up = H >= 2 ? source.stride : 0;
    for (int64_t i = 0; i < toHeight; ++i) {
        const int64_t Y = i * stepY;
        for (int64_t j = 0; j < toWidth; ++j) {
            const int64_t X = j * stepX;
            for (int32_t k = 0; k < b; ++k) {
                const size_t at =
                    size_t(Y >> 16) * source.stride + size_t(X >> 16) * size_t(b) + size_t(k);
                const size_t to = size_t(i) * out.stride + size_t(j) * size_t(b) + size_t(k);
                const std::vector<BYTE>& p = source.bytes;
                out.bytes[to] =
                    interpolate ? BYTE(ReferenceBilinear(p[at], p[at + right], p[at + up],
                                                         p[at + up + right], int32_t(X & 0xFFFF),
                                                         int32_t(Y & 0xFFFF)))
                                : p[at];
            }
        }
    }
    return out;
}

} // namespace opstest
