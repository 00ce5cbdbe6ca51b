#!/bin/bash
# Runs a C check with the port_taken preload (tests/support/preload) and
# passes only when the check passed and its server's start was tried again:
# the preload took a port, and the check found that port in use and started
# its server on another one.
#
#   port_taken_retried.sh PRELOAD PROGRAM [ARGUMENT...]
set -u
preload=$1
shift
program=$(basename "$1")
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
LD_PRELOAD="$preload" "$@" >"$out" 2>"$err"
status=$?
fail() {
    cat "$out" "$err"
    echo "FAIL $program: $*"
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
taken=$(sed -n 's/^port_taken: port \([0-9][0-9]*\) taken$/\1/p' "$err" | head -n 1)
[ -n "$taken" ] || fail "no port was taken (the preload did not act)"
grep -qx "port $taken is in use; another one" "$err" ||
    fail "port $taken was taken, and no start was tried again on another port"
echo "$program: port $taken taken, the server started on another"
