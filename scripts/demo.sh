#!/usr/bin/env bash
# Builds Mirvalen and starts the demonstration with pictures/ as its
# current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# The same build folder and type as scripts/test.sh, so neither rebuilds the
# other's work; only the programs the demonstration needs are built here.
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --parallel --target mirvalen w16help zelkorin
cd "$top/pictures"
exec "$top/build/bin/mirvalen" "$@"
