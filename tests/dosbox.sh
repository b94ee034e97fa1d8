# Sourced by the DOS tests: dosbox found (else the test is skipped), a
# scratch folder ($work) with the C: drive in it ($drive), and run_dos,
# which runs the drive's RUN.BAT there, headless, within a time limit.
dosbox=$(command -v dosbox || true)
[ -n "$dosbox" ] || { echo "SKIPPED: dosbox is not installed (Debian package dosbox)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive=$work/c
mkdir -p "$drive"
printf '[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n' \
    >"$work/dosbox.conf"

# Usage: run_dos SECONDS
run_dos() {
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$1" "$dosbox" -conf "$work/dosbox.conf" \
        -c "mount c $drive" -c "c:" -c "call RUN.BAT" -c "exit" >"$work/dosbox.log" 2>&1 || true
}
