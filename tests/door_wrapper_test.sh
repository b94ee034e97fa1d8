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

# A logger of our own, first on PATH: what reaches the journal is recorded,
# and it fails, as logger does with no log to reach, where $work/no-log exists.
mkdir "$work/bin"
printf '#!/bin/sh\n[ ! -e "%s/no-log" ] || exit 1\nprintf "%%s\\n" "$*" >>"%s/logged"\n' "$work" "$work" \
    >"$work/bin/logger"
chmod +x "$work/bin/logger"
export PATH="$work/bin:$PATH"

"$door" --sample-board "$work/board" >/dev/null
printf 'paint\n' >"$work/password"
chmod 600 "$work/password"
caller_line=$'This door is not set up right; the sysop has been told. Please try again later.\r'
untold_line=$'This door is not set up right. Please tell the sysop, and try again later.\r'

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
    [ "$(cat "$work/logged" 2>/dev/null)" = "--socket-errors=on -t quorvel-door -- $expected" ] || fail "$name: logged: $(cat "$work/logged" 2>/dev/null)"
done <<CASES
no password file|$work/board 3 $work/none $door|the password file WORK/none cannot be read by $(id -un), who runs the door
a password every user reads|$work/board 3 $work/readable $door|the password file WORK/readable can be read by every user: chmod o-r it
no board|$work/none 3 $work/password $door|the user list WORK/none/USER.LST cannot be written by $(id -un), who runs the door
a charset no one spells|--charset latin1 $work/board 3 $work/password $door|--charset is "latin1", but it must be cp437 or utf-8
an idle limit of none|--idle 0 $work/board 3 $work/password $door|--idle is "0", but it must be a whole number of seconds from 1 to 86400
no undo file kept|--undo-keep 0 $work/board 3 $work/password $door|--undo-keep is "0", but it must be a whole number of undo files from 1 to 999999
too many undo files kept|--undo-keep 1000000 $work/board 3 $work/password $door|--undo-keep is "1000000", but it must be a whole number of undo files from 1 to 999999
CASES

# Standard error that is the caller's own line (a socket unit's default, or
# 2>&1) hears nothing of the set-up: only logger does.
rm -f "$work/logged"
out=$("$libexec/door-wrapper" "$work/board" 3 "$work/none" "$door" 2>&1 </dev/null)
[ "$out" = "$caller_line" ] || fail "with standard error on the caller's line, the caller read: $out"
[ -s "$work/logged" ] || fail "with standard error on the caller's line, nothing was logged"

# With no log to reach, the caller is told only what is true: that the sysop
# has been told where standard error is the sysop's, and else to tell them.
touch "$work/no-log"
out=$("$libexec/door-wrapper" "$work/board" 3 "$work/none" "$door" 2>&1 </dev/null)
[ "$out" = "$untold_line" ] || fail "with no log and standard error on the caller's line, the caller read: $out"
out=$("$libexec/door-wrapper" "$work/board" 3 "$work/none" "$door" 2>"$work/err" </dev/null)
[ "$out" = "$caller_line" ] || fail "with no log but standard error the sysop's, the caller read: $out"
grep -q 'cannot be read' "$work/err" || fail "with no log, standard error heard nothing: $(cat "$work/err")"
rm -f "$work/no-log"

# What a host passes on reaches neither the door's settings nor the chain
# file's folder: an idle limit the caller would outwait, an undo folder
# elsewhere and a temporary folder that cannot be written are all passed by.
# The wrapper's own --idle still reaches the door.
mkdir -p "$work/elsewhere"
"$door" --sample-board "$work/fresh" >/dev/null
out=$( (printf 'Y'; sleep 2; printf 'paint\r') |
    QUORVEL_IDLE_SECONDS=1 QUORVEL_UNDO_DIR="$work/elsewhere" TMPDIR="$work/missing" \
        "$libexec/door-wrapper" "$work/fresh" 3 "$work/password" "$door" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "with a host's settings, status $status: $out $(cat "$work/err")"
grep -q 'Done!' <<<"$out" || fail "with a host's settings, the door did not paint: $out"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "a host's QUORVEL_UNDO_DIR reached the door"
[ -n "$(ls -A "$work/fresh/USER.LST.undo" 2>/dev/null)" ] || fail "the undo file is not beside the list"
out=$( (printf 'Y'; sleep 2; printf 'paint\r') |
    "$libexec/door-wrapper" --idle 1 "$work/board" 3 "$work/password" "$door" 2>"$work/err")
grep -q 'No key came for 1 second' <<<"$out" || fail "--idle 1 did not reach the door: $out"

# --undo-keep reaches the door: a second paint leaves the board one undo file.
"$door" --sample-board "$work/kept" >/dev/null
for call in 1 2; do
    printf 'Ypaint\r' | "$libexec/door-wrapper" --undo-keep 1 "$work/kept" 3 "$work/password" "$door" >/dev/null 2>&1 ||
        fail "--undo-keep 1: call $call failed"
done
[ "$(ls "$work/kept/USER.LST.undo" | wc -l)" -eq 1 ] || fail "--undo-keep 1 kept: $(ls "$work/kept/USER.LST.undo")"

[ "$failures" -eq 0 ] && echo "door-wrapper: every case as it should be"
exit $((failures > 0))
