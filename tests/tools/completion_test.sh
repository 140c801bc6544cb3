#!/usr/bin/env bash
# zelkorin's bash completion, run as bash runs it: each line is split into
# words the way bash splits them (at blanks and at '='), the completion
# function is called, and its candidates are compared with the expected ones.
# Usage: completion_test.sh COMPLETION_FILE
set -u
completion=$1
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
    echo "bash-completion is not installed"
    exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch ures.pcx halasz.png && mkdir outdir

complete_line() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        split=${COMP_LINE//=/ = }
        read -ra COMP_WORDS <<<"$split"
        [[ $split == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _zelkorin zelkorin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' _ "$completion" "$1"
}

failed=0
while IFS='|' read -r line expected; do
    got=$(complete_line "$line")
    if [ "$got" != "$expected" ]; then
        echo "'$line': expected '$expected', got '$got'"
        failed=1
    fi
done <<'EOF_CASES'
zelkorin --f|--format= 
zelkorin --format |bmp jpeg pcx png tiff webp 
zelkorin --format=p|pcx png 
zelkorin --png-level=|0 1 2 3 4 5 6 7 8 9 
zelkorin --au|--auto-orient 
zelkorin --ver|--verbose --version 
zelkorin --vers|--version 
zelkorin ur|ures.pcx 
zelkorin ures.pcx out.png |brightness= contrast= convolve= grayscale median mirror= negative quarter-turn= resize= rotate= turn= 
zelkorin ures.pcx out.png con|contrast= convolve= 
zelkorin ures.pcx out.png convolve=|emboss, gauss, laplace, ring, sharpen, 
zelkorin ures.pcx out.png convolve=em|emboss, 
zelkorin ures.pcx out.png mirror=|0 1 lr ud 
zelkorin ures.pcx out.png quarter-turn=|180 2 270 3 4 5 90 
zelkorin ures.pcx out.png turn=1|180 
zelkorin ures.pcx out.png rotate=10,|10,bilinear 
zelkorin ures.pcx out.png rotate=-10,b|-10,bilinear 
zelkorin ures.pcx out.png rotate=10,bilinear,| 
zelkorin ures.pcx out.png resize=100,0,|100,0,bilinear 100,0,keep 
zelkorin ures.pcx out.png resize=100,0,k|100,0,keep 
zelkorin ures.pcx out.png resize=100,0,keep,|100,0,keep,bilinear 
zelkorin ures.pcx out.png resize=100,0,bilinear,| 
zelkorin ures.pcx out.png resize=50%,|50%,bilinear 50%,keep 
zelkorin -- ures.pcx out.png ne|negative 
zelkorin --into outdir ures.pcx h|halasz.png 
zelkorin --into outdir ures.pcx -- r|resize= rotate= 
zelkorin -j 2 -d outdir ures.pcx -- med|median 
zelkorin --into=o|outdir 
zelkorin -d o|outdir 
EOF_CASES
exit $failed
