#!/usr/bin/env bash
# Names the functions of the project's own code (not of its tests,
# benchmarks or fuzz targets) that no program of a build keeps: every
# program linked with MIRVALEN_UNUSED_CHECK=ON drops the function sections
# nothing reaches and writes a map of what it dropped and what it kept
# beside itself (PROGRAM.map). A function dropped by some program and kept
# by none is called by nothing; static functions are the compiler's
# (-Wunused-function).
#
#   scripts/unused-functions.sh BUILD_DIR
#
# Exits with 1 and lists them (demangled) when there are any that
# scripts/unused-functions.allow does not name. Build with
# CMAKE_BUILD_TYPE=Debug: an optimised build inlines functions into their
# callers and drops the copies, which would look unused.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
mapfile -t maps < <(find "$build" -name '*.map' -type f | sort)
if [ ${#maps[@]} -eq 0 ]; then
  echo "$0: no link maps in $build (configure it with -DMIRVALEN_UNUSED_CHECK=ON)" >&2
  exit 2
fi
# Each map: "dropped SECTION OBJECT" and "kept SECTION OBJECT" lines, a
# section's name and its object on one line even where the map wraps them.
unused=$(awk '
  /^Discarded input sections/ { part = "dropped"; next }
  /^Memory Configuration/ { part = ""; next }
  /^Linker script and memory map/ { part = "kept"; next }
  part == "" { next }
  /^ \.text\./ {
    name = $1
    if (NF >= 4) { print part, name, $NF; name = ""; next }
    pending = name; next
  }
  pending != "" {
    if (NF >= 3) print part, pending, $NF
    pending = ""
  }
' "${maps[@]}" | awk '
  {
    section = $2
    sub(/^\.text\.(unlikely\.|hot\.|startup\.|exit\.)?/, "", section)
    object = $3
    if ($1 == "kept") { kept[section] = 1; next }
    # Only what the project compiled (paths inside the build folder), and
    # not the tests, benchmarks and fuzz targets.
    if (object ~ /^\// || object ~ /^(tests|bench|fuzz)\//) next
    dropped[section] = object
  }
  END { for (s in dropped) if (!(s in kept)) print s, dropped[s] }
' | sort -u)
# The standard library's templates instantiated for a function that goes
# are not the project's to list; the allowed ones are listed apart.
allowed="$(dirname "$0")/unused-functions.allow"
found=()
while read -r symbol object; do
  [ -n "$symbol" ] || continue
  name=$(c++filt "$symbol")
  case $name in
    std::* | __gnu_cxx::* | *" std::"* | *"{lambda("*) continue ;;
  esac
  if grep -qxF -- "$name" <(sed -e 's/[[:space:]]*#.*//' -e '/^$/d' "$allowed"); then
    continue
  fi
  found+=("  $name   [$object]")
done <<<"$unused"
if [ ${#found[@]} -eq 0 ]; then
  echo "== no unused functions in ${#maps[@]} programs"
  exit 0
fi
echo "== functions that no program uses (function, object); delete them, or name"
echo "   one in scripts/unused-functions.allow with the reason it stays:"
printf '%s\n' "${found[@]}"
exit 1
