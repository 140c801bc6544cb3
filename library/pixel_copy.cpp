// The exchange of red and blue, a vector of pixels at a time with run-time
// dispatch (Highway): three interleaved channels loaded apart and stored
// back in the other order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "library/pixel_copy.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "library/pixel_copy.h"

HWY_BEFORE_NAMESPACE();
namespace zelkorin::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SwapRedBlueKernel(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t x = 0;
    for (; x + n <= pixels; x += n) {
        hn::Vec<decltype(d)> r, g, b;
        hn::LoadInterleaved3(d, from + 3 * x, r, g, b);
        hn::StoreInterleaved3(b, g, r, d, to + 3 * x);
    }
    for (; x < pixels; ++x) {
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
    }
}

} // namespace zelkorin::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelkorin::detail {

HWY_EXPORT(SwapRedBlueKernel);

void SwapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    HWY_DYNAMIC_DISPATCH(SwapRedBlueKernel)(from, to, pixels);
}

} // namespace zelkorin::detail
#endif
