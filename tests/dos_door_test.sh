#!/usr/bin/env bash
# QUORVEL.EXE under dosbox, headless, beside this source's own Linux door
# (built here) on the same boards and the same keys, case by case: what it
# wrote to standard output, its exit status, the list it left and the undo
# file it saved (past its first two lines, which name the time and the
# board's path), byte for byte.
# Usage: dos_door_test.sh SOURCE_DIR DOS_BUILD_DIR
set -euo pipefail
top=$(realpath "$1")
build=$(realpath "$2")
source "$top/tests/dosbox.sh"

native_build quorvel
linux=$native/quorvel
cp "$build/QUORVEL.EXE" "$drive/"

# A list of records 0 to last of pseudo-random bytes, the same at every run,
# and extra bytes after them.
list() {
    python3 -c 'import random, sys
random.seed(int(sys.argv[1]))
sys.stdout.buffer.write(random.randbytes((int(sys.argv[1]) + 1) * 1024 + int(sys.argv[2])))' "$1" "$2"
}

# The chain file in its DOS form: CR LF line ends, 0x1A at its end; line 1
# the caller, line 18 the folder of the list.
chain_file() {
    printf '%s\r\n' "$1"
    local line
    for line in $(seq 2 17); do printf 'line %s\r\n' "$line"; done
    printf '%s\r\n\032' "$2"
}

# name|keys|last record|bytes after it|caller (or "no chain file", or
# "five lines" of one)|the list's folder, below the case's|password
cases=(
    "yes and the password|Ysecret\r|5|100|2||secret"
    "a wrong password|Ywrong\r|5|0|2||secret"
    "no|n|5|0|2||secret"
    "input ends at the question||5|0|2||secret"
    "input ends before the password|Y|5|0|2||secret"
    "Backspace|Ysecrex\bt\r|5|0|2||secret"
    "a list that is missing|Ysecret\r|5|0|2|MISSING|secret"
    "the bar at 1 record|Ysecret\r|1|0|1||secret"
    "the bar at 4 records|Ysecret\r|4|0|1||secret"
    "the bar at 10 records|Ysecret\r|10|0|3||secret"
    "the bar at 999 records|Ysecret\r|999|0|7||secret"
    "the caller the last record|Ysecret\r|10|0|10||secret"
    "record 0 alone|Ysecret\r|0|0|0||secret"
    "the caller past the list's end|Ysecret\r|5|0|9||secret"
    "no user number on line 1|Ysecret\r|5|0|guest||secret"
    "a chain file that is missing|Ysecret\r|5|0|no chain file||secret"
    "a chain file of five lines|Ysecret\r|5|0|five lines||secret"
)

# Each case in a folder of its own on both: Cn on the C: drive, the same
# under linux/ here.
{
    echo "@echo off"
    n=0
    for entry in "${cases[@]}"; do
        n=$((n + 1))
        IFS='|' read -r name keys last after caller folder password <<<"$entry"
        mkdir -p "$drive/C$n" "$work/linux/C$n"
        list "$last" "$after" >"$work/linux/C$n/BEFORE.LST"
        for side in "$drive/C$n" "$work/linux/C$n"; do
            cp "$work/linux/C$n/BEFORE.LST" "$side/USER.LST"
            printf "$keys" >"$side/IN.TXT"
        done
        chain_file "$caller" "C:\\C$n\\${folder:+$folder\\}" >"$drive/C$n/CHAIN.TXT"
        chain_file "$caller" "$work/linux/C$n/${folder:+$folder/}" >"$work/linux/C$n/CHAIN.TXT"
        for side in "$drive/C$n" "$work/linux/C$n"; do
            case $caller in
            "no chain file") rm "$side/CHAIN.TXT" ;;
            "five lines") head -n 5 "$side/CHAIN.TXT" >"$side/SHORT.TXT" && mv "$side/SHORT.TXT" "$side/CHAIN.TXT" ;;
            esac
        done
        echo "cd \\C$n"
        echo "\\QUORVEL.EXE CHAIN.TXT $password < IN.TXT > OUT.TXT"
        errorlevel_to "c$n" ST.TXT
    done
    # A board painted, given back as it was, and painted again by another
    # caller: the second undo file is numbered one above the first.
    mkdir -p "$drive/AGAIN" "$work/linux/AGAIN"
    list 5 0 >"$work/linux/AGAIN/BEFORE.LST"
    cp "$work/linux/AGAIN/BEFORE.LST" "$drive/AGAIN/BEFORE.LST"
    for side in "$drive/AGAIN" "$work/linux/AGAIN"; do
        cp "$side/BEFORE.LST" "$side/USER.LST"
        printf 'Ysecret\r' >"$side/IN.TXT"
    done
    for caller in 2 3; do
        chain_file "$caller" 'C:\AGAIN\' >"$drive/AGAIN/CHAIN$caller.TXT"
        chain_file "$caller" "$work/linux/AGAIN/" >"$work/linux/AGAIN/CHAIN$caller.TXT"
    done
    echo "cd \\AGAIN"
    echo "\\QUORVEL.EXE CHAIN2.TXT secret < IN.TXT > FIRST.OUT"
    echo "copy BEFORE.LST USER.LST > NUL"
    echo "\\QUORVEL.EXE CHAIN3.TXT secret < IN.TXT > AGAIN.OUT"
    echo "cd \\"
} | sed 's/$/\r/' >"$drive/RUN.BAT"
run_dos 600

# The Linux door's words with its paths written as DOS's: the case's folder
# as C:\Cn\, and a backslash between the names below it.
as_dos() {
    local dos_folder=${2//\\/\\\\}
    sed -E -e "s|$3/MISSING/|$3/MISSING\\\\|; s|$3/|$dos_folder|g" "$1"
}

failed=0
n=0
for entry in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r name keys last after caller folder password <<<"$entry"
    here=$work/linux/C$n
    dos=$drive/C$n
    status=0
    (cd "$here" && "$linux" CHAIN.TXT "$password" <IN.TXT >OUT.TXT 2>/dev/null) || status=$?
    dos_status=$(tr -d '\r\n ' <"$dos/ST.TXT" 2>/dev/null || echo none)
    problems=""
    [ "$dos_status" = "$status" ] || problems+=" status ($dos_status on DOS, $status on Linux)"
    cmp -s <(as_dos "$here/OUT.TXT" "C:\\C$n\\" "$here") "$dos/OUT.TXT" || problems+=" output"
    cmp -s "$here/USER.LST" "$dos/USER.LST" || problems+=" list"
    painted=kept
    cmp -s "$here/USER.LST" "$here/BEFORE.LST" || painted=painted
    linux_undo=$(ls "$here/USER.LST.undo" 2>/dev/null || true)
    dos_undo=$(ls "$dos/USERLST.UND" 2>/dev/null || true)
    if [ -n "$linux_undo" ] || [ -n "$dos_undo" ]; then
        if [ "$dos_undo" != P0000001.TXT ] || [ "$(echo "$linux_undo" | wc -l)" != 1 ]; then
            problems+=" undo files (DOS: ${dos_undo:-none}; Linux: ${linux_undo:-none})"
        elif ! cmp -s <(tail -n +3 "$here/USER.LST.undo/$linux_undo") <(tail -n +3 "$dos/USERLST.UND/$dos_undo"); then
            problems+=" undo file"
        fi
    fi
    if [ -n "$problems" ]; then
        echo "FAIL: $name:$problems"
        diff <(as_dos "$here/OUT.TXT" "C:\\C$n\\" "$here" | cat -A) <(cat -A "$dos/OUT.TXT" 2>/dev/null) | head -20 || true
        failed=1
    else
        echo "ok: $name (status $status, $(stat -c %s "$dos/OUT.TXT") bytes, the list $painted)"
    fi
done

again=$work/linux/AGAIN
(cd "$again" && "$linux" CHAIN2.TXT secret <IN.TXT >FIRST.OUT 2>/dev/null) || true
cp "$again/BEFORE.LST" "$again/USER.LST"
(cd "$again" && "$linux" CHAIN3.TXT secret <IN.TXT >AGAIN.OUT 2>/dev/null) || true
second=$(ls "$again/USER.LST.undo" | sed -n 2p)
if [ "$(ls "$drive/AGAIN/USERLST.UND" | tr '\n' ' ')" != "P0000001.TXT P0000002.TXT " ] || [ -z "$second" ] ||
    ! cmp -s <(tail -n +3 "$again/USER.LST.undo/$second") <(tail -n +3 "$drive/AGAIN/USERLST.UND/P0000002.TXT") ||
    ! cmp -s "$again/USER.LST" "$drive/AGAIN/USER.LST" ||
    ! cmp -s <(as_dos "$again/AGAIN.OUT" 'C:\AGAIN\' "$again") "$drive/AGAIN/AGAIN.OUT"; then
    echo "FAIL: a second paint of a board: DOS's undo folder holds $(ls "$drive/AGAIN/USERLST.UND" | tr '\n' ' ')"
    diff <(as_dos "$again/AGAIN.OUT" 'C:\AGAIN\' "$again" | cat -A) <(cat -A "$drive/AGAIN/AGAIN.OUT") | head -20 || true
    failed=1
else
    echo "ok: a second paint of a board, its undo file P0000002.TXT"
fi
# A list the door may not write: refused once the password is given, as on
# Linux, and left as it was, with no undo file. Run on a drive of its own,
# as a user of its own where the tests run as root, with both doors in a
# folder that user may reach.
ro=$work/ro
mkdir -p "$ro/c/RO" "$ro/linux" "$ro/home"
list 5 0 >"$ro/BEFORE.LST"
cp "$build/QUORVEL.EXE" "$ro/c/"
cp "$linux" "$ro/quorvel"
chain_file 2 'C:\RO\' >"$ro/c/RO/CHAIN.TXT"
chain_file 2 "$ro/linux/" >"$ro/linux/CHAIN.TXT"
for side in "$ro/c/RO" "$ro/linux"; do
    cp "$ro/BEFORE.LST" "$side/USER.LST"
    chmod 444 "$side/USER.LST"
    printf 'Ysecret\r' >"$side/IN.TXT"
done
{
    echo "@echo off"
    echo "cd \RO"
    echo "\QUORVEL.EXE CHAIN.TXT secret < IN.TXT > OUT.TXT"
    errorlevel_to ro ST.TXT
    echo 'cd \'
} | sed 's/$/\r/' >"$ro/c/RUN.BAT"
as_stranger_owns "$ro"
run_dos 120 "$ro/c" "${as_stranger[@]}" env HOME="$ro/home"
status=0
(cd "$ro/linux" && "${as_stranger[@]}" "$ro/quorvel" CHAIN.TXT secret <IN.TXT >OUT.TXT 2>/dev/null) || status=$?
dos_status=$(tr -d '\r\n ' <"$ro/c/RO/ST.TXT" 2>/dev/null || echo none)
if [ "$dos_status" != "$status" ] || [ "$status" = 0 ] ||
    ! cmp -s <(as_dos "$ro/linux/OUT.TXT" 'C:\RO\' "$ro/linux") "$ro/c/RO/OUT.TXT" ||
    ! cmp -s "$ro/BEFORE.LST" "$ro/c/RO/USER.LST" || ! cmp -s "$ro/BEFORE.LST" "$ro/linux/USER.LST" ||
    [ -e "$ro/c/RO/USERLST.UND" ] || [ -e "$ro/linux/USER.LST.undo" ]; then
    echo "FAIL: a list that is read-only (status $dos_status on DOS, $status on Linux)"
    diff <(as_dos "$ro/linux/OUT.TXT" 'C:\RO\' "$ro/linux" | cat -A) <(cat -A "$ro/c/RO/OUT.TXT" 2>/dev/null) | head -20 || true
    failed=1
else
    echo "ok: a list that is read-only (status $status, $(stat -c %s "$ro/c/RO/OUT.TXT") bytes, the list kept)"
fi
exit $failed
