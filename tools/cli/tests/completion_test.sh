#!/usr/bin/env bash
# The bash completion of lanvoy-cli: command lines and the words offered for
# the last word, in plain bash.
# usage: completion_test.sh <lanvoy-cli.bash>
set -euo pipefail
export LC_ALL=C
# shellcheck source=resources/completion/lanvoy-cli.bash
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir adir bdir
touch a.ncp B.NCP c.CNC d.txt ptyA

[ "$(complete -p lanvoy-cli)" = "complete -F _lanvoy_cli lanvoy-cli" ] ||
    { echo "FAIL: not registered: $(complete -p lanvoy-cli)" >&2; exit 1; }

# The serial devices here: the names after "--serial /dev/tty", and no
# virtual console.
serials() { local p; for p in "$@"; do compgen -G "$p" || true; done | sort | tr '\n' ' '; }
failed=0
# The command line up to the cursor (a trailing space: a new, empty word)
# and the words offered, in sorted order.
while IFS='|' read -r line want; do
    # Split as bash does: at blanks, and ":" is a word of its own.
    read -ra COMP_WORDS <<<"${line//:/ : }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _lanvoy_cli || true # compopt fails outside a real completion
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    if [ "${got% }" != "${want% }" ]; then
        echo "FAIL: '$line': got '${got% }', wanted '${want% }'" >&2
        failed=1
    fi
done <<EOF
lanvoy-cli |diff discover dnc ftp-login get info inspect ls mkdir new-project put receive rm rmdir send-project service versions
lanvoy-cli pu|put
lanvoy-cli --udp 10.0.0.1:9000 s|send-project service
lanvoy-cli --se|--serial --service
lanvoy-cli --ft|--ftp --ftp-folder
lanvoy-cli --no|--no-journal --node
lanvoy-cli --udp 10.0.0.1:9000 put --ov|--overwrite
lanvoy-cli --udp 10.0.0.1:9000 get --ve|--verify --version
lanvoy-cli --udp 10.0.0.1:9000 --to |adir bdir
lanvoy-cli --to a|adir
lanvoy-cli --to adir g|get
lanvoy-cli --udp 10.0.0.1:9000 receive --into |adir bdir
lanvoy-cli --udp 10.0.0.1:9000 receive --project |B.NCP a.ncp adir bdir
lanvoy-cli --tcp 10.0.0.1:9000 send-project |B.NCP a.ncp adir bdir
lanvoy-cli --udp 10.0.0.1:9000 put |B.NCP a.ncp adir bdir c.CNC d.txt ptyA
lanvoy-cli --udp 10.0.0.1:9000 dnc c|c.CNC
lanvoy-cli i|info inspect
lanvoy-cli --json inspect |B.NCP a.ncp adir bdir c.CNC d.txt ptyA
lanvoy-cli inspect --ra|--rapid-rate
lanvoy-cli --rapid-rate |
lanvoy-cli --rapid-rate 5000 in|info inspect
lanvoy-cli --udp 10.0.0.1:9000 get |
lanvoy-cli --udp 10.0.0.1:9000 |diff discover dnc ftp-login get info inspect ls mkdir new-project put receive rm rmdir send-project service versions
lanvoy-cli --tcp 10.0.0.1:9000 rm|rm rmdir
lanvoy-cli --udp 10.0.0.1:9000 --max|--max-entries
lanvoy-cli --udp 10.0.0.1:9000 --max-entries 5 |diff discover dnc ftp-login get info inspect ls mkdir new-project put receive rm rmdir send-project service versions
lanvoy-cli --label Cell n|new-project
lanvoy-cli --udp 10.0.0.1:90|
lanvoy-cli --channel |1 2
lanvoy-cli --baud 1|115200 19200
lanvoy-cli --journal d|d.txt
lanvoy-cli --serial |$(serials '/dev/ttyS*' '/dev/ttyUSB*' '/dev/ttyACM*')
lanvoy-cli --serial /dev/tty|$(serials '/dev/ttyS*' '/dev/ttyUSB*' '/dev/ttyACM*')
lanvoy-cli --serial /dev/ttyU|$(serials '/dev/ttyUSB*')
lanvoy-cli --serial 1|
lanvoy-cli --serial $work/pty|$work/ptyA
EOF
exit $failed
