#!/usr/bin/env bash
# Builds Mirvalen and starts the demonstration with pictures/ as its
# current directory. Installs only what building and running it needs
# (scripts/setup.sh demo): no test toolchain.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
"$top/scripts/setup.sh" demo
# The same build folder and type as scripts/test.sh, so neither rebuilds the
# other's work; only the programs the demonstration needs are built here,
# and the tests, the benchmarks and the Python package, whose libraries may
# be missing, are left out of the configuration (scripts/test.sh puts them
# back).
# Highway is linked statically (scripts/highway.sh), which spares every
# start of a program the shared library's measuring of its timer.
highway=$("$top/scripts/highway.sh")
echo "== configuring $top/build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -Dhwy_DIR="$highway/lib/cmake/hwy" -DMIRVALEN_TESTS=OFF -DMIRVALEN_BENCHMARKS=OFF \
  -DMIRVALEN_PYTHON=OFF >/dev/null
echo "== building mirvalen, its help viewer and zelkorin"
cmake --build "$top/build" --parallel "$jobs" --target mirvalen w16help zelkorin
cd "$top/pictures"
echo "== starting build/bin/mirvalen in pictures/"
exec "$top/build/bin/mirvalen" "$@"
