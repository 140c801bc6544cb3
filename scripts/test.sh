#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build with GCC, then a
# build with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests that need an X server start their own Xvfb. Both builds treat
# warnings as errors; every file must follow .clang-format
# (scripts/format-check.sh), no function may be left that nothing calls
# (scripts/unused-functions.sh, on a third build that is linked, not run),
# and a run of the tests must leave its temporary folder as empty as it
# found it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
. "$top/scripts/common.sh"

echo "== formatting"
"$top/scripts/format-check.sh"

# Runs the tests of a build with TMPDIR a fresh folder, and fails when they
# leave anything in it.
run_tests() {
  local build=$1
  shift
  local scratch
  scratch=$(mktemp -d)
  TMPDIR=$scratch "$@" ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
  local left
  left=$(find "$scratch" -mindepth 1 -maxdepth 1 | head -n 20)
  if [ -n "$left" ]; then
    echo "the tests of $build left these in their temporary folder:" >&2
    echo "$left" >&2
    rm -rf "$scratch"
    exit 1
  fi
  rmdir "$scratch"
}

# The GCC build links Highway statically, as the demonstration's does; the
# sanitizer build links Debian's shared libhwy, so both ways are tested.
highway=$("$top/scripts/highway.sh")
echo "== GCC build and tests: configuring $top/build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -Dhwy_DIR="$highway/lib/cmake/hwy" -DMIRVALEN_TESTS=ON -DMIRVALEN_BENCHMARKS=ON \
  -DMIRVALEN_PYTHON=ON -DMIRVALEN_WERROR=ON >/dev/null
cmake --build "$top/build" --parallel "$jobs"
run_tests "$top/build" env

echo "== clang build with sanitizers and tests"
# Optimised, with debug information: the whole-program tests run the real
# program hundreds of times, and it runs several times faster than
# unoptimised; the sanitizers check every access all the same.
echo "-- configuring $top/build-sanitize"
cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DMIRVALEN_SANITIZE=ON -DMIRVALEN_BENCHMARKS=OFF \
  -DMIRVALEN_WERROR=ON >/dev/null
cmake --build "$top/build-sanitize" --parallel "$jobs"
run_tests "$top/build-sanitize" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== functions nothing calls"
# Unoptimised, so that no function disappears into its callers.
echo "-- configuring $top/build-unused"
cmake -S "$top" -B "$top/build-unused" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -Dhwy_DIR="$highway/lib/cmake/hwy" -DMIRVALEN_TESTS=ON -DMIRVALEN_BENCHMARKS=ON \
  -DMIRVALEN_WERROR=ON -DMIRVALEN_UNUSED_CHECK=ON >/dev/null
cmake --build "$top/build-unused" --parallel "$jobs"
"$top/scripts/unused-functions.sh" "$top/build-unused"
echo "== all tests passed"
