#!/usr/bin/env bash
# Remakes the screenshots in docs/: every page of the demonstration, the two
# dialogs over the main window, and the help viewer on its contents topic.
# Runs the program headless on a 640 x 480 screen, which the main window
# fills exactly.
#
#   docs/make_screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
program="$build/bin/mirvalen"
[ -x "$program" ] || { echo "no $program: build the project first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top"/pictures/*.pcx "$top"/pictures/mirvalen.hlp "$work/"
docs="$top/docs"
rm -f "$docs/help.png"

# The Next button's middle, in screen coordinates on the 640 x 480 screen.
next="click 242 231"
{
  echo "idle"
  echo "shot $docs/page1.png"
  for page in 2 3 4 5 6 7 8 9; do
    echo "$next"
    echo "idle"
    echo "shot $docs/page$page.png"
  done
  # Back to the first page for the dialogs.
  echo "key alt+f4"; echo "idle"; echo "key enter"
} > "$work/pages.txt"

{
  echo "idle"
  echo "key alt+s"; echo "key r"; echo "idle"
  echo "shot $docs/sysinfo.png"
  echo "key esc"; echo "idle"
  echo "key alt+s"; echo "key m"; echo "idle"
  echo "shot $docs/about.png"
  echo "key esc"; echo "idle"
  echo "key alt+s"; echo "key s"; echo "idle"
  echo "key alt+f4"; echo "idle"; echo "key enter"
} > "$work/dialogs.txt"

{
  echo "idle"
  echo "shot $docs/help.png"
  echo "key esc"
} > "$work/help.txt"

cd "$work"
W16_BACKEND=headless W16_SCREEN=640x480 W16_SCRIPT="$work/pages.txt" "$program"
W16_BACKEND=headless W16_SCREEN=640x480 W16_SCRIPT="$work/dialogs.txt" \
  W16_HELP_SCRIPT="$work/help.txt" "$program"
# The help viewer runs on its own; wait for its screenshot.
for _ in $(seq 100); do
  [ -s "$docs/help.png" ] && break
  sleep 0.1
done
sleep 0.5
ls -l "$docs"/*.png
