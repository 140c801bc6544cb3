#!/usr/bin/env bash
# Builds the Debian package from a build folder (build/ unless one is
# given), checks its desktop entry and AppStream description, installs it
# on this machine with dpkg, runs the installed programs from /tmp (the
# demonstration headless through every page, its help and both dialogs),
# removes the package and checks that none of its files remains.
#
# It installs into /usr: run it in CI or on a machine of your own. Asks
# for root (sudo) for dpkg when not run as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
work=$(mktemp -d /tmp/mirvalen-package.XXXXXX)
installed=0
# On a failure, the package is removed all the same.
cleanup() {
  if [ "$installed" -eq 1 ]; then $sudo dpkg -r mirvalen >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

echo "== Debian package: cpack -G DEB in $build"
rm -f "$build"/mirvalen_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/mirvalen_*.deb)
echo "made $deb"
dpkg-deb --field "$deb" Package Version Depends

echo "== the package's files"
# Every shared library the programs link is named by dpkg-shlibdeps.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libsdl2 libpng libfreetype libfontconfig; do
  [[ $depends == *"$lib"* ]] || fail "Depends does not name $lib: $depends"
done
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/mirvalen usr/bin/zelkorin usr/libexec/mirvalen/w16help \
  usr/libexec/mirvalen/winhelp.hlp usr/libexec/mirvalen/zelkorin-jpeg.so \
  usr/libexec/mirvalen/zelkorin-tiff.so usr/libexec/mirvalen/zelkorin-webp.so \
  usr/libexec/mirvalen/zelkorin-gif.so usr/share/mirvalen/mirvalen.hlp \
  usr/share/applications/mirvalen.desktop usr/share/man/man1/mirvalen.1.gz \
  usr/share/doc/mirvalen/copyright usr/include/zelkorin/zelkorin.h \
  usr/lib/python3.11/dist-packages/zelkorin/__init__.py; do
  [ -f "$work/root/$file" ] || fail "the package lacks /$file"
done
for size in 16 32 48 64 128 256; do
  icon=$work/root/usr/share/icons/hicolor/${size}x${size}/apps/mirvalen.png
  [ -f "$icon" ] || fail "the package lacks the ${size} x ${size} icon"
  # The PNG header's width and height, big-endian from byte 16.
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] && continue
  fail "the ${size} x ${size} icon is $w x $h"
done
echo "desktop-file-validate:"
out=$(desktop-file-validate "$work/root/usr/share/applications/mirvalen.desktop" 2>&1) || true
[ -z "$out" ] || fail "the desktop entry is not clean: $out"
echo "appstreamcli validate:"
metainfo=$(ls "$work"/root/usr/share/metainfo/*.metainfo.xml)
# --no-net: the screenshot's address is not fetched. Clean means no issue
# at all, the pedantic ones included (they leave the exit code at 0).
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "$out"
echo "$out"
! grep -qE '^[EWIP]:' <<<"$out" || fail "the AppStream description is not clean"
echo "the manual pages, through groff with its warnings and those of unknown macros:"
for page in "$work"/root/usr/share/man/man1/*; do
  zcat -f "$page" | groff -k -Tutf8 -man -wmac -z 2>"$work/man.err" || true
  [ ! -s "$work/man.err" ] || fail "$(basename "$page") has faults: $(cat "$work/man.err")"
  echo "$(basename "$page") clean"
done

echo "== dpkg -i"
if dpkg-query -W -f='${Status}' mirvalen 2>/dev/null | grep -q "install ok installed"; then
  fail "mirvalen is installed already; remove it first (dpkg -r mirvalen)"
fi
installed=1
$sudo dpkg -i "$deb"
# What the package put on the machine (its files, not its folders).
dpkg-query -L mirvalen | while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done >"$work/files"
echo "$(wc -l <"$work/files") files installed"
[ "$(command -v mirvalen)" = /usr/bin/mirvalen ] || fail "mirvalen is not on the PATH"
[ "$(command -v zelkorin)" = /usr/bin/zelkorin ] || fail "zelkorin is not on the PATH"
(cd "$work" && /usr/bin/python3 -c "import zelkorin") || fail "python3 cannot import zelkorin"

echo "== the installed mirvalen, headless from /tmp"
run=$work/run
mkdir -p "$run"
{
  # Every page: Next through the menu (Alt+M, K marks Következő, Enter).
  for _ in 2 3 4 5 6 7 8 9; do
    echo "key alt+m"
    echo "key k"
    echo "key enter"
    echo "idle"
  done
  echo "key alt+s" # Súgó: the system information and About boxes
  echo "key r"
  echo "idle"
  echo "key esc"
  echo "key alt+s"
  echo "key m"
  echo "idle"
  echo "key esc"
  echo "key alt+s" # the help file, in the installed viewer
  echo "key s"
  echo "idle"
  echo "key alt+f4"
  echo "idle"
  echo "key enter"
} >"$run/script.txt"
printf 'idle\nkey esc\n' >"$run/help-script.txt"
status=0
(cd /tmp && W16_BACKEND=headless W16_SCRIPT="$run/script.txt" W16_TRACE="$run/trace.jsonl" \
  W16_HELP_SCRIPT="$run/help-script.txt" W16_HELP_TRACE="$run/help-trace.jsonl" \
  timeout 120 mirvalen) 2>"$run/stderr.txt" || status=$?
cat "$run/stderr.txt"
[ "$status" -eq 0 ] || fail "mirvalen ended with exit code $status"
[ ! -s "$run/stderr.txt" ] || fail "mirvalen wrote to standard error"
pages=$(grep '"event":"settext"' "$run/trace.jsonl" | grep -c '"id":503' || true)
[ "$pages" -eq 9 ] || fail "mirvalen showed $pages page texts, not 9"
boxes=$(grep '"event":"messagebox"' "$run/trace.jsonl" || true)
[ "$boxes" = "$(grep '"text":"Biztosan ki akar lépni?"' <<<"$boxes")" ] ||
  fail "mirvalen showed a message box: $boxes"
[ -n "$boxes" ] || fail "mirvalen never asked before it ended"
grep -q '"event":"dialog","template":"SYSINFO"' "$run/trace.jsonl" || fail "no system information box"
grep -q '"event":"dialog","template":"DEMOABOUT"' "$run/trace.jsonl" || fail "no About box"
grep -q '"viewer":"/usr/bin/../libexec/mirvalen/w16help","started":true' "$run/trace.jsonl" ||
  fail "the installed help viewer was not started: $(grep winhelp "$run/trace.jsonl")"
for _ in $(seq 100); do
  grep -qs '"event":"exit"' "$run/help-trace.jsonl" && break
  sleep 0.1
done
grep -q '"event":"helpfile","path":"/usr/share/mirvalen/mirvalen.hlp"' "$run/help-trace.jsonl" ||
  fail "the viewer did not open the installed help file: $(cat "$run/help-trace.jsonl")"
grep -q '"event":"helptopic","id":"contents"' "$run/help-trace.jsonl" || fail "the viewer showed no contents"
! grep -q '"event":"messagebox"' "$run/help-trace.jsonl" || fail "the help viewer showed a message box"
echo "nine pages, both dialogs and the help file, no error box"

echo "== the installed zelkorin"
# --version where the program offers it, else its usage.
if zelkorin --help 2>&1 | grep -q -- "--version"; then
  zelkorin --version || fail "zelkorin --version failed"
else
  status=0
  zelkorin --help >/dev/null 2>&1 || status=$?
  [ "$status" -lt 126 ] || fail "zelkorin could not run (exit code $status)"
  echo "zelkorin runs (exit code $status; it has no --version yet)"
fi
# The picture modules beside the installed program: a picture through
# TIFF, WebP and JPEG files and back.
picture=/usr/share/mirvalen/halasz.pcx
zelkorin "$picture" "$work/halasz.tif" &&
  zelkorin --lossless "$work/halasz.tif" "$work/halasz.webp" &&
  zelkorin "$work/halasz.webp" "$work/halasz.jpg" &&
  zelkorin "$work/halasz.jpg" "$work/halasz.bmp" ||
  fail "the installed zelkorin cannot read and write TIFF, WebP and JPEG files"
zelkorin "$picture" "$work/direct.bmp"
cmp -s "$work/direct.bmp" <(zelkorin --format=bmp "$work/halasz.tif" -) ||
  fail "the installed zelkorin's TIFF file does not give back the picture"
echo "TIFF, WebP and JPEG files through the installed picture modules"

echo "== dpkg -r"
$sudo dpkg -r mirvalen
installed=0
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
for folder in /usr/share/mirvalen /usr/libexec/mirvalen /usr/share/doc/mirvalen; do
  if [ -e "$folder" ]; then
    echo "left behind: $folder" >&2
    left=1
  fi
done
[ "$left" -eq 0 ] || fail "dpkg -r left files behind"
! dpkg-query -W -f='${Status}' mirvalen 2>/dev/null | grep -q "install ok installed" ||
  fail "mirvalen is still installed"
echo "== the package installs, runs and leaves nothing behind"
