#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build with GCC, then a
# build with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests that need an X server start their own Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
. "$top/scripts/common.sh"

# The GCC build links Highway statically, as the demonstration's does; the
# sanitizer build links Debian's shared libhwy, so both ways are tested.
highway=$("$top/scripts/highway.sh")
echo "== GCC build and tests: configuring $top/build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -Dhwy_DIR="$highway/lib/cmake/hwy" -DMIRVALEN_TESTS=ON -DMIRVALEN_BENCHMARKS=ON >/dev/null
cmake --build "$top/build" --parallel "$jobs"
ctest --test-dir "$top/build" --output-on-failure --parallel "$jobs"

echo "== clang build with sanitizers and tests"
# Optimised, with debug information: the whole-program tests run the real
# program hundreds of times, and it runs several times faster than
# unoptimised; the sanitizers check every access all the same.
echo "-- configuring $top/build-sanitize"
cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DMIRVALEN_SANITIZE=ON -DMIRVALEN_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-sanitize" --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-sanitize" --output-on-failure --parallel "$jobs"
echo "== all tests passed"
