#!/usr/bin/env bash
# QREPORT.EXE under dosbox, headless, beside this source's own Linux
# quorvel-report (built here) on the same lists: for each case its standard
# output (the Linux one's line ends as DOS writes them, CR LF) and its exit
# status, byte for byte. Standard error is not compared: COMMAND.COM cannot
# redirect it.
# Usage: dos_report_test.sh SOURCE_DIR DOS_BUILD_DIR
set -euo pipefail
top=$(realpath "$1")
build=$(realpath "$2")
source "$top/tests/dosbox.sh"

# The Linux report, from the same source.
native_build quorvel-report
linux=$native/quorvel-report

# Lists of pseudo-random bytes, the same at every run: size, seed, and
# whether every record from 1 on takes record 1's palette.
cat >"$work/lists.cpp" <<'CODE'
#include <cstdio>
#include <cstdlib>
#include <cstring>
int main(int argc, char** argv)
{
    const long size = std::atol(argv[1]);
    unsigned state = static_cast<unsigned>(std::atol(argv[2]));
    const bool painted = argc > 3;
    static unsigned char list[1 << 22];
    for (long i = 0; i < size; ++i) {
        state = state * 1103515245U + 12345U;
        list[i] = static_cast<unsigned char>(state >> 16);
    }
    for (long r = 2; painted && (r + 1) * 1024 <= size; ++r) {
        std::memcpy(list + r * 1024 + 587, list + 1024 + 587, 20);
    }
    return std::fwrite(list, 1, static_cast<size_t>(size), stdout) == static_cast<size_t>(size) ? 0 : 1;
}
CODE
c++ -O2 -o "$work/lists" "$work/lists.cpp"
cp "$build/QREPORT.EXE" "$drive/"
"$work/lists" 4096 1 >"$drive/FOUR.LST"
"$work/lists" 3000 2 >"$drive/PART.LST"
"$work/lists" 1024 3 >"$drive/ZERO.LST"
"$work/lists" 12288 4 painted >"$drive/PAINTED.LST"
"$work/lists" 614400 5 >"$drive/MANY.LST"   # 600 distinct palettes: merged batch after batch
"$work/lists" 65536 6 painted >"$drive/BIG.LST"
"$work/lists" 3073024 7 >"$drive/HUGE.LST"  # 3,000 distinct palettes: more than DOS holds at once

# name | arguments (the same on both)
cases=(
    "listing|FOUR.LST"
    "user_differs|FOUR.LST 2"
    "user_matches|PAINTED.LST 1"
    "partial_record|PART.LST"
    "record_0_alone|ZERO.LST"
    "no_such_user|FOUR.LST 9"
    "many_palettes|MANY.LST"
    "painted_list|BIG.LST 5"
    "counted_in_shares|HUGE.LST 1"
    "colour|--color=always FOUR.LST 1"
    "bundled_after|FOUR.LST --color never 3"
    "help|--help"
    "version|--version"
    "bad_option|--bogus FOUR.LST"
    "no_list|"
    "missing_list|NOSUCH.LST"
    "saved|--save FOUR.LST 1"
)
# One dosbox run for every case: each one's output in Cn.OUT, its status in
# Cn.ST.
{
    echo "@echo off"
    n=0
    for entry in "${cases[@]}"; do
        n=$((n + 1))
        echo "QREPORT.EXE ${entry#*|} > C$n.OUT"
        errorlevel_to "c$n" C$n.ST
    done
} | sed 's/$/\r/' >"$drive/RUN.BAT"
run_dos 300

failed=0
n=0
for entry in "${cases[@]}"; do
    n=$((n + 1))
    name=${entry%%|*}
    read -r -a arguments <<<"${entry#*|}"
    status=0
    (cd "$drive" && "$linux" "${arguments[@]}") >"$work/linux.out" 2>/dev/null || status=$?
    sed 's/$/\r/' "$work/linux.out" >"$work/expected.out"
    dos_status=$(tr -d '\r\n ' <"$drive/C$n.ST" 2>/dev/null || echo none)
    from=1  # the first line compared
    if [ "$name" = saved ]; then
        # Who saved it, when, and which board: DOS's clock and its own names
        # for the list, in the same form; the rest the same bytes.
        head -n 2 "$drive/C$n.OUT" >"$work/dos.head"
        if ! grep -qE '^saved by quorvel-report [0-9.]+ at [0-9]{8}T[0-9]{6}Z'$'\r''$' <(sed -n 1p "$work/dos.head") ||
            ! grep -qE '^board "FOUR.LST" resolved "C:\\FOUR.LST" file 3:[0-9]+'$'\r''$' <(sed -n 2p "$work/dos.head"); then
            echo "FAIL: $name: the saved report's first lines on DOS:"
            cat -A "$work/dos.head"
            failed=1
            continue
        fi
        from=3
    fi
    tail -n +"$from" "$work/expected.out" >"$work/expected.part"
    tail -n +"$from" "$drive/C$n.OUT" >"$work/dos.part" 2>/dev/null || true
    if [ "$dos_status" != "$status" ] || ! cmp -s "$work/expected.part" "$work/dos.part"; then
        echo "FAIL: $name: status $dos_status on DOS, $status on Linux"
        diff <(cat -A "$work/expected.part") <(cat -A "$work/dos.part") | head -20 || true
        failed=1
    else
        echo "ok: $name (status $status, $(stat -c %s "$drive/C$n.OUT") bytes)"
    fi
done
exit $failed
