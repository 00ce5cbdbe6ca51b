#!/bin/bash
# scripts/load.sh: stop signals the load it started, all of it, and nothing
# else.
#   1. A load that has ended by itself, whose stored number the system has
#      since given to another program's session: stop leaves it alone.
#   2. A load that runs: stop ends every process of it (the busy loops and
#      churners too, which `timeout` puts in process groups of their own).
# Each wait is for what it checks, within a bound that a busy machine meets;
# all of them, and the load the script starts, end within LIMIT seconds (the
# test's own limit, default 120) less a margin for the last stop, so that
# nothing of the script outlives a run that the limit ended.
#
#   load_test.sh ROOT [LIMIT]
set -u
load="$1/scripts/load.sh"
# Every wait and the load end by this second of the script's run.
deadline=$(( ${2:-120} - 15 ))
left() { echo $((deadline - SECONDS)); }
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

# Runs the command until it succeeds, for at most the seconds given and
# never past the script's deadline.
within() {
    local until=$((SECONDS + $1))
    shift
    [ "$until" -le "$deadline" ] || until=$deadline
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.1
    done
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
gone() { [ -z "$(members "$1")" ]; }
present() { [ -n "$(members "$1")" ]; }

# What of the load runs, by kind, as "leader timeouts loops churners": the
# load's leader (the process whose number is the session's), the timeouts
# it started, the busy loops and the churners' programs that those run.
# Whatever else passes meanwhile (the leader's $(...) subshells, a timeout's
# child before it runs its command, the steps that lead to a churner's
# program) is none of these.
started() {
    local session=$1 stat fields pid comm timeouts=" " leader=0 nt=0 nl=0 nc=0
    local -A parent=() name=() argv=()
    for stat in /proc/[0-9]*/stat; do
        { read -r fields < "$stat"; } 2>/dev/null || continue
        comm=${fields#*(}
        comm=${comm%)*}
        set -- ${fields##*) }
        [ "${4:-}" = "$session" ] && [ "$1" != Z ] || continue
        pid=${stat#/proc/}
        pid=${pid%/stat}
        parent[$pid]=$2
        name[$pid]=$comm
        argv[$pid]=$({ tr '\0' '\n' < "/proc/$pid/cmdline"; } 2>/dev/null | head -n 2 | tr '\n' ' ')
    done
    for pid in "${!name[@]}"; do
        [ "$pid" = "$session" ] && leader=1
        if [ "${name[$pid]}" = timeout ] && [ "${parent[$pid]}" = "$session" ]; then
            timeouts+="$pid "
            nt=$((nt + 1))
        fi
    done
    for pid in "${!name[@]}"; do
        case $timeouts in *" ${parent[$pid]} "*) ;; *) continue ;; esac
        case ${argv[$pid]} in
            "bash -c ") [ "$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" = "bash -c while :; do :; done " ] &&
                nl=$((nl + 1)) ;;
            python3*" -c "|*/python3*" -c ") nc=$((nc + 1)) ;;
        esac
    done
    echo "$leader $nt $nl $nc"
}

# 1. A load of one second, with no churners, ends by itself.
bash "$load" start 1 0 >/dev/null || fail "the load does not start"
read -r session _ < "$session_file" || fail "nothing stored"
within 60 gone "$session" || fail "the load of one second still runs"
# Another program's session, under the number stored for the load.
setsid sleep "$(left)" &
other=$!
within 60 present "$other" || fail "no session of another program"
stored=$(cat "$session_file")
echo "$other ${stored#* }" > "$session_file"
bash "$load" stop || fail "stop failed"
kill -0 "$other" 2>/dev/null || fail "stop signalled session $other, which is not the load's"
kill "$other"
wait "$other" 2>/dev/null
other=""
echo "a load that ended by itself: another session under its number left alone"

# 2. A load that runs (one churner beside the busy loops), once it has
# started all of it: stop ends it all.
cores=$(nproc)
# It lasts to the script's deadline at most: should the test's limit end
# the script, the load ends by itself before the limit.
[ "$(left)" -gt 0 ] || fail "no time left for a running load"
bash "$load" start "$(left)" 1 >/dev/null || fail "the load does not start again"
read -r session _ < "$session_file" || fail "nothing stored"
whole="1 $((cores + 1)) $cores 1"
all_started() { [ "$(started "$session")" = "$whole" ]; }
within 60 all_started || fail "the load runs (leader, timeouts, busy loops, churners) $(started "$session"), not $whole"
count=$(members "$session" | wc -l)
bash "$load" status >/dev/null || fail "status does not see the load"
bash "$load" stop >/dev/null || fail "stop failed"
within 60 gone "$session" || fail "processes of the load still run after stop: $(echo $(members "$session"))"
bash "$load" status >/dev/null && fail "status sees a load after stop"
echo "a running load: stop ended its $count processes"
