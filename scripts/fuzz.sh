#!/usr/bin/env bash
# Fuzzes every target for a bounded time, all at once: a clang build with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (build-fuzz/),
# then each target started on a working copy of its seed corpus and its
# regressions. The corpus replay itself runs with the tests (fuzz_replay_*).
#
#   scripts/fuzz.sh [SECONDS]      60 unless given (or FUZZ_SECONDS)
#
# FUZZ_AT_ONCE=N runs at most N targets at a time (all of them unless set),
# for a long campaign on a shared machine.
#
# A target that stops on an input (a crash, a finding, a leak, a timeout or
# too much memory) fails the run: its report and the input's bytes, as a
# hex dump and as base64, are printed. The working copies stay in
# build-fuzz/work/ for a look; fuzz/README.md says how to keep what they
# found.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
seconds=${1:-${FUZZ_SECONDS:-60}}
at_once=${FUZZ_AT_ONCE:-0}
# Every target has its seed corpus, fuzz/corpus/TARGET/.
targets=()
for d in "$top"/fuzz/corpus/*/; do
  targets+=("$(basename "$d")")
done
build="$top/build-fuzz"
work="$build/work"

"$top/scripts/setup.sh" fuzz
echo "== fuzzing ${targets[*]} for ${seconds} s each"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMIRVALEN_FUZZ=ON -DMIRVALEN_TESTS=OFF -DMIRVALEN_BENCHMARKS=OFF -DMIRVALEN_PYTHON=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]/%/_fuzzer}"

rm -rf "$work"
pids=()
for t in "${targets[@]}"; do
  if [ "$at_once" -gt 0 ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
      wait -n || true
    done
  fi
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  cp "$top/fuzz/corpus/$t/"* "$work/$t/corpus/"
  find "$top/fuzz/regressions/$t" -type f ! -name '.*' -exec cp {} "$work/$t/corpus/" \;
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/$t/findings/")
  # The dictionary is TARGET.dict, or for a file reader FORMAT.dict
  # (pcx.dict for pcx_load); picture files stay small.
  for dict in "$top/fuzz/$t.dict" "$top/fuzz/${t%_load}.dict"; do
    if [ -f "$dict" ]; then
      options+=(-dict="$dict")
      break
    fi
  done
  case $t in
    *_load) options+=(-max_len=8192) ;;
  esac
  # Each target in its own folder: the load targets write their input files
  # under TMPDIR.
  (cd "$work/$t" && TMPDIR="$work/$t" ASAN_OPTIONS=detect_leaks=1 \
     "$build/bin/${t}_fuzzer" "${options[@]}" "$work/$t/corpus" >"$work/$t/log.txt" 2>&1) &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed+=("$t")
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log.txt" | grep -o '[0-9]*$' || true)
  cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/$t/log.txt" | tail -1 || true)
  echo "$t: ${runs:-?} runs, ${cover:-no coverage line}"
done

for t in "${failed[@]}"; do
  echo "== $t stopped on an input"
  tail -n 60 "$work/$t/log.txt"
  for f in "$work/$t/findings/"*; do
    [ -f "$f" ] || continue
    echo "-- $(basename "$f"), $(stat -c %s "$f") bytes:"
    od -A x -t x1z -v "$f" | head -n 256
    echo "-- as base64:"
    base64 -w 0 "$f"
    echo
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "== fuzzing found nothing"
