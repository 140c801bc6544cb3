// Signed division by a divisor fixed for a whole pass, truncating toward
// zero, without a divide instruction per quotient.
//
// Three forms, each giving exactly n / divisor as C++ computes it:
// - DivideByOne for the divisor 1;
// - DivideByPowerOfTwo for +-2^L: the shift floors, so a negative dividend
//   is first raised by 2^L - 1 to truncate toward zero instead;
// - DivideExactly for any other divisor: for |divisor| <= 2^L (L the
//   smallest such) the multiplier m = floor(2^(30+L) / |divisor|) + 1
//   overshoots 2^(30+L) / |divisor| by at most 1, so for every dividend
//   below 2^30 in magnitude the error of n * m / 2^(30+L) stays below
//   1 / |divisor| and the integer part is exactly n div |divisor|. The
//   product stays below 2^62.
#pragma once

#include <cstdint>

// Dividends must lie strictly between -2^30 and 2^30.
#define EXACT_DIVIDEND_LIMIT (int32_t(1) << 30)

struct DivideByOne {
    int32_t operator()(int32_t n) const { return n; }
};

struct DivideByPowerOfTwo {
    uint32_t shift; // L
    int32_t sign;   // 0 for +2^L, -1 for -2^L
    int32_t operator()(int32_t n) const {
        const int32_t bias = (n >> 31) & ((int32_t(1) << shift) - 1);
        const int32_t q = (n + bias) >> shift;
        return (q ^ sign) - sign;
    }
};

struct DivideExactly {
    uint64_t multiplier;
    uint32_t shift;
    bool negative;
    int32_t operator()(int32_t n) const {
        const bool negativeDividend = n < 0;
        const uint64_t magnitude = negativeDividend ? uint64_t(-int64_t(n)) : uint64_t(n);
        const int32_t q = int32_t((magnitude * multiplier) >> shift);
        return negativeDividend != negative ? -q : q;
    }
};

// The magnitude of a divisor and the smallest L with magnitude <= 2^L.
inline uint32_t CeilingLog2(uint64_t magnitude) {
    uint32_t L = 0;
    while ((uint64_t(1) << L) < magnitude)
        ++L;
    return L;
}

// divisor must not be 0.
inline DivideExactly MakeExactDivisor(int32_t divisor) {
    const uint64_t magnitude = divisor < 0 ? uint64_t(-int64_t(divisor)) : uint64_t(divisor);
    DivideExactly d;
    d.shift = 30 + CeilingLog2(magnitude);
    d.multiplier = (uint64_t(1) << d.shift) / magnitude + 1;
    d.negative = divisor < 0;
    return d;
}

// The power-of-two form of +-2^L; false when divisor is no such power.
inline bool MakePowerOfTwoDivisor(int32_t divisor, DivideByPowerOfTwo& d) {
    const uint64_t magnitude = divisor < 0 ? uint64_t(-int64_t(divisor)) : uint64_t(divisor);
    if (magnitude == 0 || (magnitude & (magnitude - 1)) != 0)
        return false;
    d.shift = CeilingLog2(magnitude);
    d.sign = divisor < 0 ? -1 : 0;
    return true;
}
