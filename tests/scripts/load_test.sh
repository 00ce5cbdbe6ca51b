#!/bin/bash
# scripts/load.sh: stop signals the load it started, all of it, and nothing
# else.
#   1. A load that has ended by itself, whose stored number the system has
#      since given to another program's session: stop leaves it alone.
#   2. A load that runs: stop ends every process of it (the busy loops and
#      churners too, which `timeout` puts in process groups of their own).
#
#   load_test.sh ROOT
set -u
load="$1/scripts/load.sh"
TMPDIR=$(mktemp -d)
export TMPDIR
session_file="$TMPDIR/tam-load.$(id -u)/session"
other=""
cleanup() {
    [ -n "$other" ] && kill "$other" 2>/dev/null
    bash "$load" stop >/dev/null 2>&1
    rm -rf "$TMPDIR"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# The live processes of a session (its number: field 6 of their stat, after
# the command name; the state, field 3, Z for one that has ended).
members() {
    local session=$1 stat fields
    for stat in /proc/[0-9]*/stat; do
        { read -r fields < "$stat"; } 2>/dev/null || continue
        set -- ${fields##*) }
        if [ "${4:-}" = "$session" ] && [ "$1" != Z ]; then
            stat=${stat%/stat}
            echo "${stat#/proc/}"
        fi
    done
}
wait_until_gone() {
    for _ in $(seq 1 100); do
        [ -z "$(members "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}

# 1. A load of one second, with no churners, ends by itself.
bash "$load" start 1 0 >/dev/null || fail "the load does not start"
read -r session _ < "$session_file" || fail "nothing stored"
wait_until_gone "$session" || fail "the load of one second still runs"
# Another program's session, under the number stored for the load.
setsid sleep 60 &
other=$!
for _ in $(seq 1 50); do
    [ -n "$(members "$other")" ] && break
    sleep 0.1
done
[ -n "$(members "$other")" ] || fail "no session of another program"
stored=$(cat "$session_file")
echo "$other ${stored#* }" > "$session_file"
bash "$load" stop || fail "stop failed"
kill -0 "$other" 2>/dev/null || fail "stop signalled session $other, which is not the load's"
kill "$other"
wait "$other" 2>/dev/null
other=""
echo "a load that ended by itself: another session under its number left alone"

# 2. A load that runs (one churner beside the busy loops): stop ends it all.
bash "$load" start 60 1 >/dev/null || fail "the load does not start again"
read -r session _ < "$session_file" || fail "nothing stored"
expected=$(( 2 * $(nproc) + 3 ))  # the leader, a timeout and a loop per core, the churner's timeout and program
for _ in $(seq 1 50); do
    [ "$(members "$session" | wc -l)" -ge "$expected" ] && break
    sleep 0.1
done
count=$(members "$session" | wc -l)
[ "$count" -ge "$expected" ] || fail "the load runs $count processes, not $expected"
bash "$load" status >/dev/null || fail "status does not see the load"
bash "$load" stop >/dev/null || fail "stop failed"
left=$(members "$session")
[ -z "$left" ] || fail "processes of the load still run after stop: $(echo $left)"
bash "$load" status >/dev/null && fail "status sees a load after stop"
echo "a running load: stop ended its $count processes"
