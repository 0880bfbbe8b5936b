# Shell helpers for running cncsim from a script (bash; source this file).

sim_pid=

# use_cncsim PROGRAM: sets $cncsim, makes the scratch folder $work, and stops
# cncsim and removes $work when the script ends. The transfer journal of
# what runs here stays in the scratch folder, out of the user's own.
use_cncsim() {
    cncsim=$1
    work=$(mktemp -d)
    export XDG_DATA_HOME="$work/data"
    trap cleanup_sim EXIT
}

# start_sim OPTIONS...: starts cncsim and waits for its READY line; sets
# sim_pid, sim_kind and sim_where (port or serial path).
start_sim() {
    coproc SIM { exec "$cncsim" "$@"; }
    sim_pid=$SIM_PID
    local ready
    read -r ready sim_kind sim_where <&"${SIM[0]}" || true
    if [ "$ready" != READY ]; then
        echo "cncsim did not start: $*" >&2
        exit 1
    fi
}

stop_sim() {
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=
}

# Stops a running cncsim and removes $work; for `trap cleanup_sim EXIT`.
cleanup_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
