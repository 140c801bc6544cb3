#!/usr/bin/env bash
# The web build and its tests: builds the page and runs the platform's and
# the operations' tests under node (scripts/web.sh --tests), builds
# the native program beside it, then plays the same steps in headless
# Chromium and on the native headless backend and compares every screen
# (tests/web/browser_test.py). Installs Chromium, its driver and Selenium.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
"$top/scripts/web.sh" --tests

"$top/scripts/setup.sh" browser

echo "== the native program for the screens to compare with"
cmake --build "$top/build-web-native" --parallel "$jobs" --target mirvalen w16help

echo "== the page in headless Chromium against the native headless backend"
out="$top/build-web-test"
rm -rf "$out"
# Debian's python3, which has Selenium, whatever python3 comes first on PATH.
/usr/bin/python3 "$top/tests/web/browser_test.py" --page "$top/build-web" \
  --program "$top/build-web-native/bin/mirvalen" --pictures "$top/pictures" --out "$out"
