#!/usr/bin/env bash
# door-wrapper as a host runs it: a call that paints, and each set-up a sysop
# can get wrong, told to the sysop (logger, and standard error where that is
# not the caller's) while the caller reads one line naming no path or secret.
# Usage: door_wrapper_test.sh LIBEXEC_DIR QUORVEL
set -uo pipefail
libexec=$1
door=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A logger of our own, first on PATH: what reaches the journal is recorded.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/logged"\n' "$work" >"$work/bin/logger"
chmod +x "$work/bin/logger"
export PATH="$work/bin:$PATH"

"$door" --sample-board "$work/board" >/dev/null
printf 'paint\n' >"$work/password"
chmod 600 "$work/password"
caller_line=$'This door is not set up right; the sysop has been told. Please try again later.\r'

out=$(printf 'Ypaint\r' | "$libexec/door-wrapper" --charset UTF-8 --idle 60 "$work/board" 3 "$work/password" "$door" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "a good call ended with $status: $(cat "$work/err")"
grep -q 'Done!' <<<"$out" || fail "a good call did not paint: $out"
grep -q $'\xe2\x96\x88' <<<"$out" || fail "--charset UTF-8 did not draw the bar in UTF-8"
[ ! -s "$work/err" ] || fail "a good call wrote to standard error: $(cat "$work/err")"

printf 'ok\n' >"$work/readable"; chmod 644 "$work/readable"
while IFS='|' read -r name args wrong; do
    rm -f "$work/logged"
    # shellcheck disable=SC2086  # the case's arguments are words
    out=$(printf 'Ypaint\r' | "$libexec/door-wrapper" $args 2>"$work/err")
    status=$?
    expected="door-wrapper: ${wrong//WORK/$work}"
    [ "$status" -eq 1 ] || fail "$name: status $status"
    [ "$out" = "$caller_line" ] || fail "$name: the caller read: $out"
    [ "$(cat "$work/err")" = "$expected" ] || fail "$name: standard error: $(cat "$work/err")"
    [ "$(cat "$work/logged" 2>/dev/null)" = "-t quorvel-door -- $expected" ] || fail "$name: logged: $(cat "$work/logged" 2>/dev/null)"
done <<CASES
no password file|$work/board 3 $work/none $door|the password file WORK/none cannot be read by $(id -un), who runs the door
a password every user reads|$work/board 3 $work/readable $door|the password file WORK/readable can be read by every user: chmod o-r it
no board|$work/none 3 $work/password $door|the user list WORK/none/USER.LST cannot be written by $(id -un), who runs the door
a charset no one spells|--charset latin1 $work/board 3 $work/password $door|--charset is "latin1", but it must be cp437 or utf-8
an idle limit of none|--idle 0 $work/board 3 $work/password $door|--idle is "0", but it must be a whole number of seconds from 1 to 86400
CASES

# Standard error that is the caller's own line (a socket unit's default, or
# 2>&1) hears nothing of the set-up: only logger does.
rm -f "$work/logged"
out=$("$libexec/door-wrapper" "$work/board" 3 "$work/none" "$door" 2>&1 </dev/null)
[ "$out" = "$caller_line" ] || fail "with standard error on the caller's line, the caller read: $out"
[ -s "$work/logged" ] || fail "with standard error on the caller's line, nothing was logged"

[ "$failures" -eq 0 ] && echo "door-wrapper: every case as it should be"
exit $((failures > 0))
