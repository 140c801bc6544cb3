# bash completion for zelkorin: options, operations, kernels, file names.
_zelkorin() {
    local cur prev words cword
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local options="--format= --into= --jobs= --threads= --quality= --lossless --png-level=
        --strip --auto-orient --info --quiet --verbose --help --version -f -d -j -t -q -v -h -V --"
    local operations="negative grayscale brightness= contrast= mirror= quarter-turn= turn= rotate=
        resize= convolve= median"
    local kinds="bmp png pcx jpeg tiff webp"

    case $prev in
    -f | --format)
        COMPREPLY=($(compgen -W "$kinds" -- "$cur"))
        return
        ;;
    -d | --into)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --png-level)
        COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur"))
        return
        ;;
    --quality)
        return
        ;;
    -j | --jobs | -t | --threads)
        COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur"))
        return
        ;;
    esac

    case $cur in
    --format=*)
        COMPREPLY=($(compgen -W "$kinds" -- "${cur#*=}"))
        return
        ;;
    --into=*)
        COMPREPLY=($(compgen -d -- "${cur#*=}"))
        return
        ;;
    --jobs=* | --threads=* | --quality=*)
        return
        ;;
    --png-level=*)
        COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "${cur#*=}"))
        return
        ;;
    convolve=*,*)
        return
        ;;
    convolve=*)
        COMPREPLY=($(compgen -W "gauss, sharpen, laplace, emboss, ring," -- "${cur#*=}"))
        compopt -o nospace 2>/dev/null
        return
        ;;
    mirror=*)
        COMPREPLY=($(compgen -W "lr ud 0 1" -- "${cur#*=}"))
        return
        ;;
    quarter-turn=* | turn=*)
        COMPREPLY=($(compgen -W "90 180 270 2 3 4 5" -- "${cur#*=}"))
        return
        ;;
    rotate=*,*,* | resize=*,*,*bilinear,*)
        return
        ;;
    rotate=*,*)
        # The word after the angle: bash completes the value after '=', so
        # each candidate carries the values before it.
        local value=${cur#*=}
        COMPREPLY=($(compgen -P "${value%,*}," -W "bilinear" -- "${value##*,}"))
        return
        ;;
    resize=*,*,keep,*)
        local value=${cur#*=}
        COMPREPLY=($(compgen -P "${value%,*}," -W "bilinear" -- "${value##*,}"))
        return
        ;;
    resize=*,*,*)
        local value=${cur#*=}
        COMPREPLY=($(compgen -P "${value%,*}," -W "keep bilinear" -- "${value##*,}"))
        return
        ;;
    resize=*x*,* | resize=*%,*)
        local value=${cur#*=}
        COMPREPLY=($(compgen -P "${value%,*}," -W "keep bilinear" -- "${value##*,}"))
        return
        ;;
    -*)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
        return
        ;;
    esac

    # With --into the operations follow "--"; else they follow INPUT and
    # OUTPUT. Before them come file names.
    local i positional=0 into=0 dashes=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --) dashes=1 ;;
        -d | --into) into=1 && i=$((i + 1)) ;;
        --into=*) into=1 ;;
        -f | --format | -j | --jobs | -t | --threads | --quality | --png-level) i=$((i + 1)) ;;
        -?*) ;;
        *) positional=$((positional + 1)) ;;
        esac
    done

    if ((into ? dashes : positional >= 2)); then
        COMPREPLY=($(compgen -W "$operations" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}
complete -F _zelkorin zelkorin
