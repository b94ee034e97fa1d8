#!/usr/bin/env bash
# The console on DOS under dosbox, headless: QCONSOLE.EXE reads a key and two
# hidden lines from redirected input, as the door's dialogue does, and what
# it writes must be what the same probe built for Linux writes on a pipe, byte
# for byte, for each way a caller's keys may arrive.
# Usage: dos_console_test.sh SOURCE_DIR DOS_BUILD_DIR
set -euo pipefail
top=$(realpath "$1")
build=$(realpath "$2")
source "$top/tests/dosbox.sh"

native_console_probe

# name, and the caller's keys (printf's escapes)
cases=(
    "CRLF|\r\nsecret\r\nnext\r\n"
    "CR|\rsecret\rnext\r"
    "LF|Ysecret\nnext\n"
    "CRNUL|\r\0secret\r\0next\r\0"
    "OTHER|xq\003Nsecret\r"
    "ERASE|Ysa\bb\x7fc\rnext\r"
    "KILL|Ywrong\x15right\r\r"
    "LONG|Yabcdefghijklmnopqrstuvwxyz\rshort\r"
    "BREAK|Ysec\x03ret\r"
    "EOF1A|Ysecret\x1anext\r"
    "HIGH|Y\xb1\xdb\xff\r\r"
    "ENDED|Ysecr"
    "EMPTY|"
)
cp "$build/QCONSOLE.EXE" "$drive/"
{
    printf '@echo off\r\n'
    for entry in "${cases[@]}"; do
        printf 'QCONSOLE.EXE < %s.IN > %s.OUT\r\n' "${entry%%|*}" "${entry%%|*}"
    done
} >"$drive/RUN.BAT"
for entry in "${cases[@]}"; do
    printf '%b' "${entry#*|}" >"$drive/${entry%%|*}.IN"
done
run_dos 120

failed=0
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    "$work/probe" <"$drive/$name.IN" >"$work/$name.linux" 2>/dev/null || true
    if ! cmp -s "$work/$name.linux" "$drive/$name.OUT"; then
        echo "FAIL: $name: the DOS console wrote"
        diff <(cat -A "$work/$name.linux") <(cat -A "$drive/$name.OUT" 2>/dev/null) || true
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "ok: ${#cases[@]} ways of typing, read and written on DOS as on Linux"
