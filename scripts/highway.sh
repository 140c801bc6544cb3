#!/usr/bin/env bash
# Builds Highway, the library behind the pixel kernels' run-time choice of
# vector instructions, as a static library from Debian's source package
# into a cache folder (MIRVALEN_HIGHWAY_CACHE, else ~/.cache/mirvalen-highway),
# and prints the folder it is installed in; CMake is given its lib/cmake/hwy
# as hwy_DIR. Later runs reuse what was built and fetch nothing.
#
# Debian's shared libhwy measures its timer when it is loaded: milliseconds
# at every start of every program that links it, which is most of the time
# zelkorin takes for a small picture. Linked statically, only the objects
# the kernels use come in, and the timer's is not among them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
cache="${MIRVALEN_HIGHWAY_CACHE:-$HOME/.cache/mirvalen-highway}"
prefix="$cache/static"
stamp="$prefix/.built-1"
if [ ! -f "$stamp" ]; then
  echo "== Highway from Debian's source package, as a static library, into $prefix" >&2
  "$top/scripts/debian-source.sh" "$cache" highway >&2
  source=$(find "$cache/src" -maxdepth 1 -type d -name "highway-*" | head -n 1)
  rm -rf "$prefix" "$cache/build"
  cmake -S "$source" -B "$cache/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    "${highway_static_flags[@]}" >/dev/null
  cmake --build "$cache/build" --parallel "$jobs" --target install >/dev/null
  # Its terms, for the copyright file of a package whose programs link it.
  install -D -m 644 "$source/debian/copyright" "$prefix/share/doc/highway/copyright"
  rm -rf "$cache/build" "$cache/src"
  touch "$stamp"
fi
echo "$prefix"
