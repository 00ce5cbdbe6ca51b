#!/bin/bash
# A busy machine for the test command: as many busy loops as there are cores,
# and programs that open and close loopback connections without pause (each
# connection takes a port of the system's range for outgoing connections, as
# other programs on a shared machine do). Everything stays on 127.0.0.1 and
# ends by itself after its time (default an hour).
#
#   scripts/load.sh start [SECONDS] [CHURNERS]   starts the load in the background
#   scripts/load.sh status                       what runs, and the connections made so far
#   scripts/load.sh stop                         ends it
#
# For instance, beside a whole run:
#   scripts/load.sh start 5400 && scripts/test.sh; scripts/load.sh stop
set -u

state_dir="${TMPDIR:-/tmp}/tam-load.$(id -u)"
# The load's session (every process of the load is in it; `timeout` gives
# each of its commands a process group of its own) and the token its
# processes carry in their environment (TAM_LOAD_TOKEN), on one line.
session_file="$state_dir/session"

# The processes of the stored load that still run: those of its session that
# carry its token. Once the load has ended by itself the system may give its
# number to other processes; they carry no token and are never named here
# (nor signalled by stop).
load_processes() {
    local session="" token="" stat fields
    [ -s "$session_file" ] || return 0
    read -r session token < "$session_file"
    [ -n "$session" ] && [ -n "$token" ] || return 0
    for stat in /proc/[0-9]*/stat; do
        { read -r fields < "$stat"; } 2>/dev/null || continue
        # After the command name (in parentheses): state, parent, group, session, ...
        set -- ${fields##*) }
        [ "${4:-}" = "$session" ] || continue
        stat=${stat%/stat}
        if { tr '\0' '\n' < "$stat/environ"; } 2>/dev/null | grep -qx "TAM_LOAD_TOKEN=$token"; then
            echo "${stat#/proc/}"
        fi
    done
}

stored_session() {
    local session="" token=""
    [ -s "$session_file" ] && read -r session token < "$session_file"
    echo "$session"
}

churner() {
    # One listener of its own on 127.0.0.1 and a loop that connects to it and
    # closes at once (a reset now and then, so that not every port waits in
    # TIME_WAIT); prints its count of connections every 10 s.
    exec python3 -c '
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1024)
listener.setblocking(False)
port = listener.getsockname()[1]
count, failed, shown = 0, 0, time.monotonic()
while True:
    c = socket.socket()
    try:
        c.connect(("127.0.0.1", port))
        count += 1
    except OSError:
        failed += 1
    try:
        while True:
            a, _ = listener.accept()
            a.close()
    except BlockingIOError:
        pass
    if count % 7 == 0:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    c.close()
    if time.monotonic() - shown >= 10:
        shown = time.monotonic()
        print("connections %d failed %d" % (count, failed), flush=True)
'
}

start() {
    local seconds="${1:-3600}" churners="${2:-2}" cores token
    cores=$(nproc)
    if [ -n "$(load_processes)" ]; then
        echo "load: already running (session $(stored_session)); scripts/load.sh stop first" >&2
        return 1
    fi
    mkdir -p "$state_dir"
    token="$(date +%s%N).$$.$RANDOM"
    # A session of its own, every process of it with the token: stop ends
    # exactly these processes.
    TAM_LOAD_TOKEN=$token setsid bash -c '
        seconds=$1 cores=$2 churners=$3 dir=$4 self=$5
        for i in $(seq 1 "$cores"); do
            timeout "$seconds" bash -c "while :; do :; done" &
        done
        for i in $(seq 1 "$churners"); do
            timeout "$seconds" bash "$self" churner > "$dir/churner.$i.log" 2>&1 &
        done
        wait
    ' load "$seconds" "$cores" "$churners" "$state_dir" "$0" > /dev/null 2>&1 < /dev/null &
    echo "$! $token" > "$session_file"
    echo "load: $cores busy loops and $churners loopback churners for ${seconds}s (session $(stored_session))"
}

status() {
    if [ -z "$(load_processes)" ]; then
        echo "load: not running"
        return 1
    fi
    echo "load: running (session $(stored_session))"
    local log
    for log in "$state_dir"/churner.*.log; do
        [ -f "$log" ] && echo "$(basename "$log"): $(tail -n 1 "$log")"
    done
    return 0
}

# Signals only the processes that are the load's (load_processes), never a
# stored number as such.
stop() {
    local session pids
    session=$(stored_session)
    pids=$(load_processes)
    if [ -z "$pids" ]; then
        rm -f "$session_file"
        echo "load: not running${session:+ (it has ended)}"
        return 0
    fi
    kill $pids 2>/dev/null
    for _ in $(seq 1 50); do
        pids=$(load_processes)
        [ -z "$pids" ] && break
        sleep 0.1
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    rm -f "$session_file"
    echo "load: stopped (session $session)"
}

case "${1:-}" in
    start) shift; start "$@" ;;
    stop) stop ;;
    status) status ;;
    churner) churner ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
