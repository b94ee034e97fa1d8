# Sourced by the DOS tests, with $top and $build set: dosbox found (else the
# test is skipped), a scratch folder ($work) with the C: drive in it
# ($drive), run_dos, which runs the drive's RUN.BAT there, headless, within
# a time limit, and this source's Linux build to hold the DOS runs beside.
dosbox=$(command -v dosbox || true)
[ -n "$dosbox" ] || { echo "SKIPPED: dosbox is not installed (Debian package dosbox)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive=$work/c
mkdir -p "$drive"
printf '[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n' \
    >"$work/dosbox.conf"

# Usage: run_dos SECONDS [DRIVE [COMMAND...]]: the C: drive is $drive
# unless named, and dosbox runs under COMMAND where one is given.
run_dos() {
    local seconds=$1 folder=${2:-$drive}
    shift $(($# < 2 ? $# : 2))
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$seconds" "$@" "$dosbox" -conf "$work/dosbox.conf" \
        -c "mount c $folder" -c "c:" -c "call RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 || true
}

# The command prefix that runs a command as a user who owns none of the
# files the tests make, where they run as root (who may write any file);
# none elsewhere, where the tests' own read-only files are read-only to
# them. A folder given to that user is chowned with as_stranger_owns first.
stranger=65534
as_stranger=()
[ "$(id -u)" != 0 ] || as_stranger=(setpriv --reuid="$stranger" --regid="$stranger" --clear-groups)
as_stranger_owns() {
    if [ "$(id -u)" = 0 ]; then
        chmod 711 "$work"
        chown -R "$stranger:$stranger" "$@"
    fi
}

# The batch lines that write the exit status of the command before them
# to FILE, told by a ladder of IF ERRORLEVEL, the file made only at a label
# (DOSBox makes a redirection's file on an IF line even when it is false).
# Usage: errorlevel_to LABEL FILE
errorlevel_to() {
    local s
    for s in 255 8 7 6 5 4 3 2 1; do echo "if errorlevel $s goto $1s$s"; done
    for s in 0 1 2 3 4 5 6 7 8 255; do
        echo ":$1s$s"
        echo "echo $s> $2"
        echo "goto $1end"
    done
    echo ":$1end"
}

# This source built for Linux, in $native: native_build TARGET...
native=$build/native
native_build() {
    # One build at a time: the DOS tests may run side by side.
    (
        flock 9
        cmake -S "$top" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$native" --target "$@" >/dev/null
    ) 9>"$build/native.lock"
}

# The console probe built for Linux, as $work/probe.
native_console_probe() {
    native_build quorvel_console quorvel_platform
    c++ -std=c++20 -I "$top" -I "$native/generated" "$top/tests/dos_console_probe.cpp" \
        "$native/libquorvel_console.a" "$native/libquorvel_platform.a" -o "$work/probe"
}
