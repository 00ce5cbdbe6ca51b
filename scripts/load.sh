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
group_file="$state_dir/group"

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
    local seconds="${1:-3600}" churners="${2:-2}" cores
    cores=$(nproc)
    if [ -s "$group_file" ] && kill -0 -- "-$(cat "$group_file")" 2>/dev/null; then
        echo "load: already running (group $(cat "$group_file")); scripts/load.sh stop first" >&2
        return 1
    fi
    mkdir -p "$state_dir"
    # One process group of its own: stop ends exactly these processes.
    setsid bash -c '
        seconds=$1 cores=$2 churners=$3 dir=$4 self=$5
        for i in $(seq 1 "$cores"); do
            timeout "$seconds" bash -c "while :; do :; done" &
        done
        for i in $(seq 1 "$churners"); do
            timeout "$seconds" bash "$self" churner > "$dir/churner.$i.log" 2>&1 &
        done
        wait
    ' load "$seconds" "$cores" "$churners" "$state_dir" "$0" > /dev/null 2>&1 < /dev/null &
    echo $! > "$group_file"
    echo "load: $cores busy loops and $churners loopback churners for ${seconds}s (group $(cat "$group_file"))"
}

status() {
    if [ ! -s "$group_file" ] || ! kill -0 -- "-$(cat "$group_file")" 2>/dev/null; then
        echo "load: not running"
        return 1
    fi
    echo "load: running (group $(cat "$group_file"))"
    local log
    for log in "$state_dir"/churner.*.log; do
        [ -f "$log" ] && echo "$(basename "$log"): $(tail -n 1 "$log")"
    done
    return 0
}

stop() {
    if [ ! -s "$group_file" ]; then
        echo "load: not running"
        return 0
    fi
    local group
    group=$(cat "$group_file")
    kill -- "-$group" 2>/dev/null
    for _ in $(seq 1 50); do
        kill -0 -- "-$group" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null
    rm -f "$group_file"
    echo "load: stopped (group $group)"
}

case "${1:-}" in
    start) shift; start "$@" ;;
    stop) stop ;;
    status) status ;;
    churner) churner ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
