#!/usr/bin/env bash
# The DOS platform's file calls under dosbox, headless: QPROBE.EXE makes,
# writes, reads, locks, renames, lists and removes files in a scratch drive,
# and what it prints must be what DOS gives. Whether a second open may take
# a lock is SHARE's to say, and is left out.
# Usage: dos_platform_test.sh SOURCE_DIR DOS_BUILD_DIR
set -euo pipefail
top=$(realpath "$1")
build=$(realpath "$2")
source "$top/tests/dosbox.sh"
cp "$build/QPROBE.EXE" "$drive/"
printf '@echo off\r\nQPROBE.EXE > PROBE.OUT\r\n' >"$drive/RUN.BAT"
run_dos 120
sed 's/$/\r/' >"$work/expected" <<'TEXT'
create NEW.DAT: made
create NEW.DAT again: name taken
write 5 bytes at 0: 5
write 2 bytes at 70000: 2
size: 70002
read 4 at 1: 4 ELLO
read 8 at 70001: 1
read at the end: 0
sync: ok
lock byte 0: taken
open NEW.DAT again: opened
NEW.DAT names the file: yes
close: ok
close the second: ok
make SUB: made
make SUB again: existed
make NEW.DAT: failed (File exists)
rename NEW.DAT to SUB\MOVED.DAT: done
rename OTHER.DAT onto SUB\MOVED.DAT: name taken
SUB holds: MOVED.DAT
NOSUCH is: missing
remove SUB\MOVED.DAT: ok
remove it again: No such file or directory
open NOSUCH.DAT: No such file or directory
open SUB: Is a directory
open NUL: not a regular file
OTHER.DAT is trusted: yes
NOSUCH.DAT: missing
resolved OTHER.DAT: C:\OTHER.DAT
folder of SUB\MOVED.DAT: SUB
TEXT
if ! cmp -s "$work/expected" "$drive/PROBE.OUT"; then
    echo "FAIL: the DOS platform's calls gave:"
    diff <(cat -A "$work/expected") <(cat -A "$drive/PROBE.OUT" 2>/dev/null) || true
    exit 1
fi
echo "ok: $(wc -l <"$work/expected") calls gave what DOS must"
