#!/usr/bin/env bash
# zelkorin's manual page: roff that groff reads without a warning, and that
# names every option and operation the program's --help names, and the
# memory setting.
# Usage: manual_test.sh ZELKORIN MANUAL_PAGE
set -u
zelkorin=$1
page=$2
failed=0
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "groff: $warnings"
    failed=1
fi
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
help=$("$zelkorin" --help)
names=$(printf '%s\n' "$help" | grep -oE -- '--[a-z]+' | sort -u)
names+=" "$(printf '%s\n' "$help" | sed -n '/^Operations:/,/^$/p' | grep -oE '^  [a-z-]+=?' | tr -d ' ')
names+=" gauss sharpen laplace emboss ring W16_MEMORY 256"
for name in $names; do
    if ! grep -qF -- "$name" <<<"$text"; then
        echo "the manual page does not name $name"
        failed=1
    fi
done
exit $failed
