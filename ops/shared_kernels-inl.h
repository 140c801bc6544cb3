// Helpers the pixel kernels share: clamping, alignment, storing a row
// a vector at a time and replacing bytes in place.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_SHARED_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_SHARED_KERNELS_INL_H_
#undef MIRVALEN_OPS_SHARED_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_SHARED_KERNELS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

inline uint8_t ClampToByte(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The bytes before the first address of the run that is a multiple of
// align, at most n. Blocks start where the host allocator put them, which
// is rarely on a vector boundary; in-place passes take these bytes one by
// one, so that the vectors after them never straddle two cache lines.
inline size_t HeadToAlign(const uint8_t* p, size_t align, size_t n) {
    const size_t head = (align - reinterpret_cast<uintptr_t>(p) % align) % align;
    return head < n ? head : n;
}

// Stores a row of n >= Lanes(d) bytes whose vector at x is make(x). The last
// vector is placed to end at the row's end, overlapping the one before, so
// the row needs no bytes done one by one; make must give the same bytes for
// the same x. After the first vector the stores are aligned; streaming, they
// go past the caches (non-temporal stores).
template <class D, class Make>
HWY_INLINE void StoreRow(D d, uint8_t* target, size_t n, bool streaming, const Make& make) {
    const size_t N = hn::Lanes(d);
    hn::StoreU(make(size_t(0)), d, target);
    size_t x = N - reinterpret_cast<uintptr_t>(target) % N;
    if (streaming) {
        for (; x + N <= n; x += N)
            hn::Stream(make(x), d, target + x);
    } else {
        for (; x + N <= n; x += N)
            hn::Store(make(x), d, target + x);
    }
    if (x < n)
        hn::StoreU(make(n - N), d, target + n - N);
}

// How far ahead of the vectors being replaced their bytes are asked for.
// The processor's own prefetching of a run it walks through stays a short
// way ahead; a large picture coming from the outer caches or memory then
// waits on most lines. Asking 16 KB ahead keeps enough lines on their way
// (Negative of 16 MB in place a fifth to a third faster on one thread; no
// change on all cores).
constexpr size_t kPrefetchAhead = 16384;
// Only a run of more than this many bytes is asked for ahead: a smaller one
// is mostly still in the caches from the pass before, where the requests
// only take the place of work (Negative of a 1920 x 1080 gray picture, 2 MB,
// took 1.5 times OpenCV's time with them and 0.95 without).
constexpr size_t kPrefetchRun = size_t(8) << 20;

// Replaces the aligned vectors of bytes from i on by op(vector) while a
// whole vector remains, and returns where it stopped. Four vectors are
// loaded before the first of them is stored, so that a picture held in the
// caches has four reads in flight where one vector at a time would wait for
// each (Negative a fifth to a quarter faster on the demonstration's
// pictures). In a run of more than kPrefetchRun bytes, while it goes on for
// kPrefetchAhead bytes more, each line that far ahead is asked for; nothing
// is asked for past the run.
template <class D, class Op>
HWY_INLINE size_t ReplaceVectors(D d, uint8_t* HWY_RESTRICT bytes, size_t i, size_t n,
                                 const Op& op) {
    const size_t N = hn::Lanes(d);
    const auto replaceFour = [&](size_t at) {
        const auto v0 = hn::Load(d, bytes + at);
        const auto v1 = hn::Load(d, bytes + at + N);
        const auto v2 = hn::Load(d, bytes + at + 2 * N);
        const auto v3 = hn::Load(d, bytes + at + 3 * N);
        hn::Store(op(v0), d, bytes + at);
        hn::Store(op(v1), d, bytes + at + N);
        hn::Store(op(v2), d, bytes + at + 2 * N);
        hn::Store(op(v3), d, bytes + at + 3 * N);
    };
    for (; n > kPrefetchRun && i + 4 * N + kPrefetchAhead <= n; i += 4 * N) {
        for (size_t line = 0; line < 4 * N; line += 64)
            hwy::Prefetch(bytes + i + kPrefetchAhead + line);
        replaceFour(i);
    }
    for (; i + 4 * N <= n; i += 4 * N)
        replaceFour(i);
    for (; i + N <= n; i += N)
        hn::Store(op(hn::Load(d, bytes + i)), d, bytes + i);
    return i;
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_SHARED_KERNELS_INL_H_
