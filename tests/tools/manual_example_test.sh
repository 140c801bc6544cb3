#!/usr/bin/env bash
# The example of mirvalen's manual page, run as written in a folder of its
# own with the pictures beside it: the screenshot it takes must show the
# second page ("Előhívás"), the last page text set before the shot.
# Usage: manual_example_test.sh MIRVALEN MANUAL_PAGE PICTURES_DIR
set -u
mirvalen=$(realpath "$1")
page=$(realpath "$2")
pictures=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$pictures"/*.pcx "$pictures"/*.hlp "$work"/ 2>/dev/null
# The lines between .nf and .fi of the EXAMPLES section, roff's \e as \.
sed -n '/^\.SH EXAMPLES/,/^\.SH /{/^\.nf/,/^\.fi/p}' "$page" | sed '/^\./d; s/\\e/\\/g' >"$work/example.sh"
if [ ! -s "$work/example.sh" ]; then
    echo "the manual page has no example"
    exit 1
fi
cd "$work" || exit 1
export PATH="$(dirname "$mirvalen"):$PATH" W16_TRACE="$work/trace.txt"
if ! timeout 60 bash -e example.sh >"$work/out.txt" 2>&1; then
    echo "the example failed:"
    cat example.sh out.txt
    exit 1
fi
failed=0
[ -s page2.png ] || { echo "the example took no screenshot page2.png"; failed=1; }
# The page texts set before the shot; the last must be the second page's.
text=$(sed -n '/"event":"shot"/q; /"event":"settext"/p' trace.txt | tail -1)
case $text in
*'"text":"Előhívás'*) ;;
*) echo "the screenshot shows another page: $text"; failed=1 ;;
esac
exit $failed
