#!/usr/bin/env bash
# Builds Mirvalen and starts the demonstration with pictures/ as its
# current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVALEN_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build" --parallel
if [ ! -x "$top/build/bin/mirvalen" ]; then
  echo "The demonstration window is not built yet; zelkorin is in build/bin/."
  exit 0
fi
cd "$top/pictures"
exec "$top/build/bin/mirvalen" "$@"
