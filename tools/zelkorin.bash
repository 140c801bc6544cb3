# bash completion for zelkorin: options, operations, kernels, file names.
_zelkorin() {
    local cur prev words cword
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local options="--format= --into= --jobs= --threads= --help --version -f -d -j -t -h -V --"
    local operations="negative grayscale brightness= contrast= mirror= quarter-turn= rotate=
        resize= convolve= median"

    case $prev in
    -f | --format)
        COMPREPLY=($(compgen -W "bmp png" -- "$cur"))
        return
        ;;
    -d | --into)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    -j | --jobs | -t | --threads)
        COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur"))
        return
        ;;
    esac

    case $cur in
    --format=*)
        COMPREPLY=($(compgen -W "bmp png" -- "${cur#*=}"))
        return
        ;;
    --into=*)
        COMPREPLY=($(compgen -d -- "${cur#*=}"))
        return
        ;;
    --jobs=* | --threads=*)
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
        COMPREPLY=($(compgen -W "0 1" -- "${cur#*=}"))
        return
        ;;
    quarter-turn=*)
        COMPREPLY=($(compgen -W "2 3 4 5" -- "${cur#*=}"))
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
        -f | --format | -j | --jobs | -t | --threads) i=$((i + 1)) ;;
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
