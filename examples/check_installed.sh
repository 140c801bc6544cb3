#!/usr/bin/env bash
# check_installed.sh BUILD ZELKORIN PICTURE
# Installs the library's files from the build folder BUILD into a new
# prefix, builds the example against that installation (its CMake package,
# shared and static, and its pkg-config file), runs each build and checks
# that it writes the bytes the zelkorin command ZELKORIN writes, then
# imports the Python package from the prefix. The prefix is removed at the
# end.
set -euo pipefail
build=$(cd "$1" && pwd)
zelkorin=$2
picture=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelkorin-installed-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" --component zelkorin >/dev/null
libdir=$(dirname "$(find "$prefix" -name libzelkorin.a | head -n 1)")

"$zelkorin" "$picture" "$scratch/expected.png" rotate=10,bilinear

# Each public header compiles on its own.
for header in "$prefix"/include/zelkorin/*.h; do
  echo "#include <zelkorin/$(basename "$header")>" |
    c++ -std=c++20 -fsyntax-only -Wall -Wextra -I"$prefix/include" -x c++ -
done

# The CMake package: the shared and the static library.
cmake -S "$here" -B "$scratch/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/example" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/example/turn" "$picture" "$scratch/shared.png"
cmp "$scratch/expected.png" "$scratch/shared.png"
"$scratch/example/turn_static" "$picture" "$scratch/static.png"
cmp "$scratch/expected.png" "$scratch/static.png"
if ldd "$scratch/example/turn_static" | grep -q libzelkorin; then
  echo "turn_static links the shared library" >&2
  exit 1
fi

# The pkg-config file.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -o "$scratch/turn_pkgconfig" "$here/turn.cpp" $(pkg-config --cflags --libs zelkorin)
LD_LIBRARY_PATH=$libdir "$scratch/turn_pkgconfig" "$picture" "$scratch/pkgconfig.png"
cmp "$scratch/expected.png" "$scratch/pkgconfig.png"

# The static library through pkg-config, beside a program of its own that
# uses names the code inside the library uses too: they do not meet.
printf 'int mainWindow = 1;\nint sourceImage = 2;\nint GlobalAlloc(int n) { return n; }\n' \
  >"$scratch/names.cpp"
# shellcheck disable=SC2046
c++ -o "$scratch/turn_static_pkgconfig" "$here/turn.cpp" "$scratch/names.cpp" \
  $(pkg-config --cflags zelkorin) "$libdir/libzelkorin.a" $(pkg-config --static --libs-only-l zelkorin | sed 's/-lzelkorin//')
"$scratch/turn_static_pkgconfig" "$picture" "$scratch/static-pkgconfig.png"
cmp "$scratch/expected.png" "$scratch/static-pkgconfig.png"

# The Python package, from the prefix alone.
site=$(dirname "$(find "$prefix" -name __init__.py -path "*zelkorin*" | head -n 1)")
PYTHONPATH=$(dirname "$site") PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import sys, zelkorin
zelkorin.write(sys.argv[2], zelkorin.rotate(zelkorin.read(sys.argv[1]), 10, bilinear=True))
" "$picture" "$scratch/python.png"
cmp "$scratch/expected.png" "$scratch/python.png"
echo "the installed library, its example and the Python package give zelkorin's bytes"
