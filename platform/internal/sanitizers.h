// Whether this build runs under AddressSanitizer (GCC says so with
// __SANITIZE_ADDRESS__, clang through __has_feature): W16_ASAN is then 1.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define W16_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define W16_ASAN 1
#endif
#endif
