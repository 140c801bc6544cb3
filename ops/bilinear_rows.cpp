// WeighBetweenRows: the target is chosen at run time, once, from those the
// processor supports (SSE4, AVX2, AVX-512 or the portable baseline).
#include "ops/bilinear_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/bilinear_rows-inl.h"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "ops/bilinear_rows-inl.h"

#if HWY_ONCE
namespace mirvalen {
HWY_EXPORT(WeighBetweenRowsOn);
} // namespace mirvalen

void WeighBetweenRows(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count) {
    HWY_DYNAMIC_DISPATCH(mirvalen::WeighBetweenRowsOn)(r0, r1, fy, to, count);
}
#endif
