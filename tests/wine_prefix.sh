#!/bin/sh
# Before the Windows tests: the build's own wine prefix, made for this
# target's architecture, and one wine server that lasts the whole run, so
# that programs started side by side never race to start or stop their own.
# A prefix made for the other architecture, or left half-made by a run that
# was broken off, has no mark of a finished one for WINEARCH: it is made anew.
# Usage: wine_prefix.sh WINESERVER WINE   (WINEPREFIX and WINEARCH set)
set -u
wineserver=$1
wine=$2
fail() { echo "wine_prefix.sh: $*" >&2; exit 1; }
[ -n "${WINEPREFIX:-}" ] && [ -n "${WINEARCH:-}" ] || fail "WINEPREFIX and WINEARCH must be set"
made="$WINEPREFIX/.made-for-$WINEARCH"

# A server that a run broken off left: while it lives, -p starts none.
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
if [ ! -f "$made" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot --init </dev/null >"${WINEPREFIX}.log" 2>&1 ||
        fail "wine could not make a $WINEARCH prefix in $WINEPREFIX: $(tail -n 3 "${WINEPREFIX}.log")"
    "$wineserver" -w 2>/dev/null
    touch "$made"
fi
"$wineserver" -p </dev/null >/dev/null 2>&1 || fail "wineserver -p started no server"
# The prefix's own services, started with no descriptor of a test's: started
# by a test's program, they would hold its output open as long as they last.
"$wine" wineboot </dev/null >/dev/null 2>&1 || fail "wineboot failed in $WINEPREFIX"
