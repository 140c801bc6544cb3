#!/usr/bin/env bash
# Installs the Debian packages a task needs, when any of them is missing,
# and says which. Asks for root (sudo) only when it installs.
#
#   scripts/setup.sh demo     what building and running the demonstration needs
#   scripts/setup.sh test     that, and what the tests, the sanitizer build,
#                             the benchmarks and the package test need
#   scripts/setup.sh fuzz     the demonstration's, and the clang and libFuzzer
#                             of scripts/fuzz.sh
#   scripts/setup.sh web      the demonstration's (the build's tools for this
#                             machine), and what the web build needs
#                             (scripts/web.sh)
#   scripts/setup.sh browser  the web build's, and what the browser test
#                             needs (scripts/web-test.sh)
#
# One package a line, so that lists grow without touching their neighbours.
set -euo pipefail
task=${1:-test}

# Building mirvalen, w16help and zelkorin, and running the demonstration:
# everything the configuration of the build asks for outside the tests and
# benchmarks.
demo_packages=(
  cmake
  ninja-build
  g++
  libsdl2-dev
  libfreetype-dev
  libfontconfig-dev
  fonts-dejavu-core
  libpng-dev
  zlib1g-dev
  libjpeg62-turbo-dev
  libtiff-dev
  libwebp-dev
  libgif-dev
  libsdl2-image-dev
  pkg-config
  libhwy-dev
  libtbb-dev
  dpkg-dev # scripts/highway.sh: Highway's source package, unpacked and built statically
  xz-utils
)

# The tests (GoogleTest, Xvfb and the X tools for the SDL tests, ImageMagick
# for the picture tests), the clang build under the sanitizers, the
# benchmarks, and the Debian package made and checked by
# scripts/package-test.sh.
test_packages=(
  clang
  libclang-rt-14-dev
  googletest
  libjpeg-turbo-progs # djpeg: the tests compare JPEG files with its decoding
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libopencv-dev # ops_bench only: the operations beside their OpenCV equivalents
  # libzelkorin: its Python package, its tests and benchmark, its API reference
  # and the example built against it
  pybind11-dev
  python3-dev
  python3-numpy
  python3-pytest
  python3-distributed
  python3-opencv
  doxygen
  pkg-config
  xvfb
  xauth
  xdotool
  imagemagick
  dpkg-dev
  desktop-file-utils
  appstream
  groff-base
  bash-completion
)

# The fuzzing build: clang with libFuzzer and the sanitizers' run-time.
fuzz_packages=(
  clang
  libclang-rt-14-dev
)

# The web build: emscripten, the tools that unpack Debian's source packages
# of the libraries it builds, and fontTools, which cuts the font down to
# the code page's glyphs.
web_packages=(
  emscripten
  brotli
  dpkg-dev
  xz-utils
  bzip2
  python3
  python3-fonttools
)

# The browser test: headless Chromium driven through Selenium.
browser_packages=(
  chromium
  chromium-driver
  python3-selenium
)

case $task in
  demo)
    packages=("${demo_packages[@]}")
    what="the demonstration needs"
    ;;
  test)
    packages=("${demo_packages[@]}" "${test_packages[@]}")
    what="the build, the tests and the package test need"
    ;;
  fuzz)
    packages=("${demo_packages[@]}" "${fuzz_packages[@]}")
    what="the build and the fuzzing need"
    ;;
  web)
    packages=("${demo_packages[@]}" "${web_packages[@]}")
    what="the build's tools and the web build need"
    ;;
  browser)
    packages=("${demo_packages[@]}" "${web_packages[@]}" "${browser_packages[@]}")
    what="the build's tools, the web build and its browser test need"
    ;;
  *)
    echo "usage: $0 demo|test|fuzz|web|browser" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "== the packages $what are all installed"
  exit 0
fi

echo "== installing the packages $what that are missing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "-- apt-get update"
$sudo apt-get update
echo "-- apt-get install"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
