// The free rotation kernels, compiled once per processor generation.
//
// The kernels are written for one target at a time in
// ops/rotate_kernels-inl.h; Highway's foreach_target reads this file again
// for every target and that file with it. The dispatch table and the public
// entries are compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/rotate_kernels.cpp"
#define HWY_WANT_AVX3_DL
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "ops/rotate_kernels-inl.h"

#include "ops/rotate_kernels.h"

#if HWY_ONCE
HWY_EXPORT(NearestStretchKernel);
HWY_EXPORT(BilinearStretchKernel);

void RotateNearestStretch(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                          int64_t Y, int64_t stepX, int64_t stepY) {
    HWY_DYNAMIC_DISPATCH(NearestStretchKernel)(s, to, count, X, Y, stepX, stepY);
}

void RotateBilinearStretch(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                           int64_t Y, int64_t stepX, int64_t stepY) {
    HWY_DYNAMIC_DISPATCH(BilinearStretchKernel)(s, to, count, X, Y, stepX, stepY);
}
#endif
