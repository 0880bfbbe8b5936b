# bash completion for lanvoy-cli                              -*- shell-script -*-
#
# Commands, options and their values: folders after --to and --into,
# projects (*.ncp) after --project and send-project, serial devices after
# --serial, files for put, dnc and inspect. Plain bash only: no helper of the
# bash-completion package is needed.

# Adds the lines on standard input to COMPREPLY.
_lanvoy_cli_add()
{
    local line
    while IFS= read -r line; do
        COMPREPLY+=("$line")
    done
}

# The serial devices of this computer that start with $1, one a line.
_lanvoy_cli_serial_devices()
{
    local device
    for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
        [[ -e $device && $device == "$1"* ]] && printf '%s\n' "$device"
    done
}

# Folders and project files (*.ncp) that start with $1.
_lanvoy_cli_projects()
{
    compgen -d -- "$1"
    compgen -f -X '!*.[nN][cC][pP]' -- "$1"
}

_lanvoy_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    local commands='info ls put get rm mkdir rmdir discover dnc send-project receive new-project
                    inspect diff versions service ftp-login'
    local flags='--modem --plain --overwrite --skip --verify --json --no-journal --restore --dry-run --local
                 --despite-warnings --progress-json -h --help --version'
    local -a valued=(--udp --tcp --serial --to --project --into --definitions --filter
                     --area --channel --from-line --baud --node --local-node --local-port
                     --timeout --block --retries --journal --cnc-model --label --max-entries
                     --rapid-rate --resume --show --service --token-file --machine --folder
                     --ftp --user --ftp-folder)

    # The value of the option before the word.
    case $prev in
        --to | --into)
            compopt -o filenames 2>/dev/null
            _lanvoy_cli_add < <(compgen -d -- "$cur")
            return
            ;;
        --project)
            compopt -o filenames 2>/dev/null
            _lanvoy_cli_add < <(_lanvoy_cli_projects "$cur")
            return
            ;;
        --definitions | --journal)
            compopt -o filenames 2>/dev/null
            _lanvoy_cli_add < <(compgen -f -- "$cur")
            return
            ;;
        --serial)
            # A port number, a serial device, or another device path (a
            # pseudo-terminal).
            if [[ /dev/tty == "$cur"* || $cur == /dev/tty* ]]; then
                _lanvoy_cli_add < <(_lanvoy_cli_serial_devices "$cur")
            elif [[ $cur == */* ]]; then
                compopt -o filenames 2>/dev/null
                _lanvoy_cli_add < <(compgen -f -- "$cur")
            fi
            return
            ;;
        --channel)
            _lanvoy_cli_add < <(compgen -W '1 2' -- "$cur")
            return
            ;;
        --baud)
            _lanvoy_cli_add < <(compgen -W '9600 19200 38400 57600 115200' -- "$cur")
            return
            ;;
        --udp | --tcp | --filter | --area | --from-line | --node | --local-node | \
            --local-port | --timeout | --block | --retries | --cnc-model | --label | \
            --max-entries | --rapid-rate | --resume | --show)
            return # an address, a number or a text
            ;;
    esac

    if [[ $cur == -* ]]; then
        _lanvoy_cli_add < <(compgen -W "$flags ${valued[*]}" -- "$cur")
        return
    fi

    # The command: the first word that is neither an option nor its value.
    local command='' i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ " ${valued[*]} " == *" $word "* ]]; then
            ((i++))
            # ADDR:PORT reaches here as three words, ":" breaking words.
            while [[ ${COMP_WORDS[i + 1]-} == : ]]; do
                ((i += 2))
            done
        elif [[ $word != -* ]]; then
            command=$word
            break
        fi
    done

    case $command in
        '')
            _lanvoy_cli_add < <(compgen -W "$commands" -- "$cur")
            ;;
        put | dnc | inspect)
            compopt -o filenames 2>/dev/null
            _lanvoy_cli_add < <(compgen -f -- "$cur")
            ;;
        send-project)
            compopt -o filenames 2>/dev/null
            _lanvoy_cli_add < <(_lanvoy_cli_projects "$cur")
            ;;
    esac
    # The other commands take names on the CNC: nothing to offer.
}

complete -F _lanvoy_cli lanvoy-cli
