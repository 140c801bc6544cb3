#!/usr/bin/env bash
# Fails when a C or C++ file of the repository deviates from .clang-format,
# and names each such file with clang-format's account of where.
#
#   scripts/format-check.sh          every tracked file
#   scripts/format-check.sh FILE...  these files
#
# `clang-format -i FILE` puts a file right.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inl')
fi
deviating=()
# A file deviates when clang-format would write it otherwise.
for f in "${files[@]}"; do
  if ! clang-format "$f" | cmp -s - "$f"; then
    deviating+=("$f")
  fi
done
if [ ${#deviating[@]} -eq 0 ]; then
  echo "== ${#files[@]} files follow .clang-format"
  exit 0
fi
echo "== ${#deviating[@]} of ${#files[@]} files deviate from .clang-format (clang-format -i FILE):"
for f in "${deviating[@]}"; do
  echo "-- $f"
  clang-format "$f" | diff "$f" - | head -n 12 || true
done
exit 1
