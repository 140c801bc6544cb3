#!/usr/bin/env bash
# Makes the screenshots kept in tests/resources/screenshots/: the system
# information and About boxes over the demonstration, the example's dialog
# and the open-file dialog, and the help viewer on help on help.
#   tests/resources/make_screenshots.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: make_screenshots.sh BUILD_DIR}" && pwd)
out="$top/tests/resources/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # "program [argument]" folder script...
    local program=$1 folder=$2
    shift 2
    printf '%s\n' "$@" >"$work/script.txt"
    # shellcheck disable=SC2086 # the program's argument is split off on purpose
    (cd "$folder" && W16_BACKEND=headless W16_SCRIPT="$work/script.txt" $program >/dev/null 2>&1) || true
}

cp "$top"/pictures/*.pcx "$work/"
run "$build/bin/mirvalen" "$work" idle "key alt+s" "key r" idle "shot $out/sysinfo.png" "key esc" idle \
    "key alt+s" "key m" idle "shot $out/demoabout.png" "key esc" idle "key alt+f4" "key enter"
run "$build/bin/w16_example" "$work" idle "key alt+p" "key a" idle "key tab" idle "shot $out/example_dialog.png" \
    "key esc" idle "key alt+p" "key m" idle "key tab" "key tab" "key tab" "key down" idle \
    "shot $out/open_file.png" "key esc" idle "key alt+f4" "key enter"
run "$build/libexec/mirvalen/w16help winhelp.hlp" "$work" idle "key tab" "key tab" idle "shot $out/help_viewer.png" "key esc"
ls -l "$out"
