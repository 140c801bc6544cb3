// The vector kernels choose the best instructions the processor has; a test
// that holds them to their reference runs on each generation in turn.
#pragma once

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace testsupport {

// Runs check once for every processor generation the kernels are compiled
// for and this processor can run, each chosen in turn rather than only the
// best one, then lets the next kernel call choose the best again.
inline void OnEveryProcessorGeneration(const std::function<void()>& check) {
    const int64_t supported = hwy::SupportedTargets();
    for (int64_t generation : {HWY_AVX3_DL, HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SSSE3, HWY_SCALAR}) {
        if ((supported & generation) == 0)
            continue;
        SCOPED_TRACE(hwy::TargetName(generation));
        hwy::SetSupportedTargetsForTest(generation);
        hwy::GetChosenTarget().DeInit(); // the next call chooses again
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().DeInit();
}

} // namespace testsupport
