# bash completion for korvanta-cli                         -*- shell-script -*-

_korvanta_cli()
{
    local cur prev words cword
    _init_completion || return

    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            hide | reveal | info | help) command=$word; break ;;
        esac
    done

    case $prev in
        -o | --output)
            [[ $command == hide ]] && _filedir '@(bmp|BMP|png|PNG)' || _filedir
            return ;;
        -d | --directory)
            _filedir -d
            return ;;
        --passphrase-file)
            _filedir
            return ;;
        --name)
            return ;;
    esac

    local options
    case $command in
        hide) options="-o --output --name -f --force --passphrase-file --empty-passphrase --plain -h --help" ;;
        reveal) options="-o --output -d --directory -f --force --raw --passphrase-file -h --help" ;;
        info) options="--json -h --help" ;;
        help)
            COMPREPLY=($(compgen -W "hide reveal info" -- "$cur"))
            return ;;
        *)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-h --help -V --version" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "hide reveal info help" -- "$cur"))
            fi
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == hide ]]; then
        _filedir
    else
        _filedir '@(bmp|BMP|png|PNG)'
    fi
} &&
    complete -F _korvanta_cli korvanta-cli
