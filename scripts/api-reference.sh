#!/usr/bin/env bash
# api-reference.sh [FOLDER]
# Builds libzelkorin's API reference from its public headers with Doxygen
# (Debian's doxygen) into FOLDER (default build/api-reference) and fails
# when Doxygen warns: every public name documented, no broken reference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/api-reference}" && cd "${1:-$top/build/api-reference}" && pwd)
warnings=$out/warnings.txt
(
  cd "$top"
  { cat library/Doxyfile; echo "OUTPUT_DIRECTORY = $out"; echo "WARN_LOGFILE = $warnings"; } |
    doxygen -
)
if [ -s "$warnings" ]; then
  echo "Doxygen warned about the API reference:" >&2
  cat "$warnings" >&2
  exit 1
fi
echo "the API reference is in $out/html/index.html"
