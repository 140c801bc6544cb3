// Signed division by a divisor fixed for a whole pass, truncating toward
// zero, done as a multiplication and a shift.
//
// For |divisor| <= 2^L (L the smallest such) the multiplier
// m = floor(2^(30+L) / |divisor|) + 1 overshoots 2^(30+L) / |divisor| by at
// most 1, so for every dividend below 2^30 in magnitude the error of
// n * m / 2^(30+L) stays below 1 / |divisor| and the integer part is
// exactly n div |divisor|. The product stays below 2^62.
#pragma once

#include <cstdint>

// Dividends must lie strictly between -2^30 and 2^30.
#define EXACT_DIVIDEND_LIMIT (int32_t(1) << 30)

struct ExactDivisor {
    uint64_t multiplier;
    uint32_t shift;
    bool negative;
};

// divisor must not be 0.
inline ExactDivisor MakeExactDivisor(int32_t divisor) {
    const uint64_t magnitude = divisor < 0 ? uint64_t(-int64_t(divisor)) : uint64_t(divisor);
    uint32_t L = 0;
    while ((uint64_t(1) << L) < magnitude)
        ++L;
    ExactDivisor d;
    d.shift = 30 + L;
    d.multiplier = (uint64_t(1) << d.shift) / magnitude + 1;
    d.negative = divisor < 0;
    return d;
}

inline int32_t DivideExactly(int32_t n, const ExactDivisor& d) {
    const bool negativeDividend = n < 0;
    const uint64_t magnitude = negativeDividend ? uint64_t(-int64_t(n)) : uint64_t(n);
    const int32_t q = int32_t((magnitude * d.multiplier) >> d.shift);
    return negativeDividend != d.negative ? -q : q;
}
