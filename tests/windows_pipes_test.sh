#!/usr/bin/env bash
# Runs the Linux and the Windows build of the door on the same input through
# pipes, each on its own copy of one board, and compares what each wrote to
# standard output, the list each left, and the exit status.
# Usage: windows_pipes_test.sh LINUX_QUORVEL CHAIN_FILE QUORVEL_EXE EMULATOR...
set -u
native=$1
chain_file_program=$2
exe=$3
shift 3
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((5 * 1024 + 100)) /dev/urandom >"$work/list"

# Line 1 is $2 (2 when empty); line 18 is $1 with its backslash escapes.
# The lines between, and the line ends, are chain-file's; lines 1 and 18 are
# the case's own, which may be none a host would write (no number, a NUL).
chain_file() {
    local lines
    mapfile -t lines < <("$chain_file_program" 2 "")
    printf '%s\r\n' "${2:-2}"
    printf '%s\n' "${lines[@]:1:16}"
    printf '%b\r\n' "$1"
}

# Only the system's own words for a failure differ between the two.
normalised() {
    sed -E 's/^(Cannot open the user list [^:]*): .*\.(\r?)$/\1: REASON.\2/' "$1"
}

# A process ended by Ctrl-C: SIGINT on Linux (130 in a shell), and
# STATUS_CONTROL_C_EXIT on Windows, which a Unix parent of wine sees as 58.
status_of() {
    local status
    status=$(cat "$1")
    [ "$status" = 58 ] && [ "$2" = windows ] && status=130
    echo "$status"
}

failures=0
# Each case: name|keys|line 18|line 1|password argument ("none" for an empty one).
while IFS='|' read -r name input directory user password; do
    password=${password:-secret}
    [ "$password" = none ] && password=""
    for side in linux windows; do
        mkdir -p "$work/$side"
        cp "$work/list" "$work/$side/USER.LST"
        chain_file "$directory" "$user" >"$work/$side/chain.txt"
    done
    (cd "$work/linux" && printf "$input" | "$native" chain.txt "$password" >out; echo $? >status)
    (cd "$work/windows" && printf "$input" | "${emulator[@]}" "$exe" chain.txt "$password" >out; echo $? >status)
    problems=""
    cmp -s <(normalised "$work/linux/out") <(normalised "$work/windows/out") || problems+=" output"
    cmp -s "$work/linux/USER.LST" "$work/windows/USER.LST" || problems+=" list"
    [ "$(status_of "$work/linux/status" linux)" = "$(status_of "$work/windows/status" windows)" ] ||
        problems+=" status ($(cat "$work/linux/status") on Linux, $(cat "$work/windows/status") on Windows)"
    if [ -n "$problems" ]; then
        echo "FAIL: $name:$problems"
        diff <(od -c "$work/linux/out") <(od -c "$work/windows/out") | head -20
        failures=$((failures + 1))
    else
        echo "same: $name (status $(cat "$work/linux/status"))"
    fi
done <<'CASES'
yes and the password|Ysecret\r|
a wrong password|Ywrong\r|
no|n|
Enter as CR|\rsecret\r|
Enter as LF|\nsecret\n|
Enter as CR LF|\r\nsecret\r\n|
Backspace as BS|Ysecrex\bt\r|
Backspace as DEL|Ysecrex\177t\r|
Ctrl-C in the password|Ysec\003|
0x1A ends the password|Ysecret\032more|
input ends at the question||
input ends before the password|Y|
a list that cannot be opened|Ysecret\r|missing/
an empty password argument|Y\r||2|none
a password argument longer than a typed line|Ysecret\r||2|pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp
no user number on line 1|Ysecret\r||guest
a user number beyond 16 bits|Ysecret\r||65539
a NUL byte in line 18|Ysecret\r|OTHER.DAT\0
CASES
# A UTF-8 caller: both doors draw the two glyphs as the same UTF-8 bytes.
for side in linux windows; do
    mkdir -p "$work/utf8-$side"
    cp "$work/list" "$work/utf8-$side/USER.LST"
    chain_file "" 2 >"$work/utf8-$side/chain.txt"
done
(cd "$work/utf8-linux" && printf 'Ysecret\r' | QUORVEL_CHARSET=utf-8 "$native" chain.txt secret >out)
(cd "$work/utf8-windows" && printf 'Ysecret\r' | QUORVEL_CHARSET=utf-8 "${emulator[@]}" "$exe" chain.txt secret >out)
if cmp -s "$work/utf8-linux/out" "$work/utf8-windows/out" && grep -q $'\xe2\x96\x88' "$work/utf8-windows/out"; then
    echo "same: QUORVEL_CHARSET=utf-8, the bar as UTF-8"
else
    echo "FAIL: QUORVEL_CHARSET=utf-8 on Windows"
    diff <(od -c "$work/utf8-linux/out") <(od -c "$work/utf8-windows/out") | head -20
    failures=$((failures + 1))
fi

# The sample board a Windows sysop tries the door on: the same list, and a
# chain file the Windows door paints it from.
mkdir -p "$work/samples"
"$native" --sample-board "$work/samples/linux" >/dev/null
"${emulator[@]}" "$exe" --sample-board "Z:$work/samples/windows" >/dev/null
if ! cmp -s "$work/samples/linux/USER.LST" "$work/samples/windows/USER.LST"; then
    echo "FAIL: the Windows sample board's list differs from the Linux one"
    failures=$((failures + 1))
fi
# Line 18 names the folder as Windows writes one, with its trailing backslash.
line18=$(sed -n 18p "$work/samples/windows/chain.txt")
if [ "${line18%"\\"$'\r'}" = "$line18" ]; then
    echo "FAIL: line 18 of the Windows sample chain file, $line18, does not end in a backslash"
    failures=$((failures + 1))
fi
(cd "$work/samples/windows" && printf 'Ypaint\r' | "${emulator[@]}" "$exe" chain.txt paint >out; echo $? >status)
if [ "$(cat "$work/samples/windows/status")" != 0 ] || ! grep -q 'Done!' "$work/samples/windows/out"; then
    echo "FAIL: the Windows door did not paint its sample board (status $(cat "$work/samples/windows/status"))"
    failures=$((failures + 1))
else
    echo "same: the sample board, painted by the Windows door"
fi

# The paint saved an undo file; the Windows restore gives the board back from
# it with the list alone, and saves one of its own; run again, it finds the
# board undone and writes nothing, and the restore's own file, named, undoes
# the restore.
restore_exe="$(dirname "$exe")/quorvel-restore.exe"
undo_names=$(ls "$work/samples/windows/USER.LST.undo" 2>/dev/null)
if ! [[ "$undo_names" =~ ^undo-000001-[0-9]{8}T[0-9]{6}Z-quorvel-user-3\.txt$ ]]; then
    echo "FAIL: the Windows door's undo folder holds: ${undo_names:-nothing}"
    failures=$((failures + 1))
fi
cp "$work/samples/windows/USER.LST" "$work/samples/painted.lst"
windows_list="Z:$work/samples/windows/USER.LST"
if ! "${emulator[@]}" "$restore_exe" "$windows_list" >"$work/samples/restored" ||
    ! cmp -s "$work/samples/windows/USER.LST" "$work/samples/linux/USER.LST"; then
    echo "FAIL: quorvel-restore.exe LIST did not give the sample board back: $(cat "$work/samples/restored")"
    failures=$((failures + 1))
elif ! "${emulator[@]}" "$restore_exe" "$windows_list" >"$work/samples/again" ||
    ! grep -q 'nothing was written' "$work/samples/again" ||
    ! cmp -s "$work/samples/windows/USER.LST" "$work/samples/linux/USER.LST"; then
    echo "FAIL: a second quorvel-restore.exe LIST changed the restored board: $(cat "$work/samples/again")"
    failures=$((failures + 1))
elif restore_file=$(ls "$work/samples/windows/USER.LST.undo" | grep -- '-quorvel-restore\.txt$') &&
    ! { "${emulator[@]}" "$restore_exe" "$windows_list" "Z:$work/samples/windows/USER.LST.undo/$restore_file" >/dev/null &&
        cmp -s "$work/samples/windows/USER.LST" "$work/samples/painted.lst"; }; then
    echo "FAIL: the restore's own undo file, named, did not undo the restore"
    failures=$((failures + 1))
else
    echo "same: the Windows paint undone from its undo file, once, and the undo undone"
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) differ"; exit 1; }
echo "the Windows build wrote the same bytes and left the same list on every input"
