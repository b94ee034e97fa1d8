#!/usr/bin/env bash
# The console on DOS as a board's serial line gives it, under dosbox: COM1
# is a null modem to a socket here, QCONSOLE.EXE reads its keys from the COM1
# device and writes to it (as a door behind CTTY COM1 does), and the keys are
# typed only once their prompt has come, a caller at the other end. The
# device is set raw for the dialogue, so that DOS neither echoes nor edits;
# a serial read that times out with nothing is no end of input; the idle
# limit goes by the BIOS clock. What comes back must be what the same probe
# built for Linux writes on a pipe given the same keys, byte for byte.
# Usage: dos_serial_test.sh SOURCE_DIR DOS_BUILD_DIR
set -euo pipefail
top=$(realpath "$1")
build=$(realpath "$2")
source "$top/tests/dosbox.sh"
command -v python3 >/dev/null || { echo "SKIPPED: python3 is not installed"; exit 77; }

native_console_probe
cp "$build/QCONSOLE.EXE" "$drive/"

# Listens for dosbox's COM1, starts dosbox on RUN.BAT, and types each
# prompt's keys once the prompt has come; prints all that came back.
cat >"$work/caller.py" <<'CODE'
import os, socket, subprocess, sys
work, dosbox, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
typed = [k.encode('latin-1').decode('unicode_escape').encode('latin-1') for k in sys.argv[4:]]
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
with open(os.path.join(work, 'dosbox.conf')) as f:
    conf = f.read()
with open(os.path.join(work, 'serial.conf'), 'w') as f:
    f.write(conf + '[serial]\nserial1=nullmodem server:127.0.0.1 port:%d transparent:1\n' % listener.getsockname()[1])
env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
box = subprocess.Popen([dosbox, '-conf', os.path.join(work, 'serial.conf'), '-c', 'mount c ' + os.path.join(work, 'c'),
                        '-c', 'c:', '-c', 'call RUN.BAT', '-c', 'exit'], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
listener.settimeout(limit)
line, _ = listener.accept()
line.settimeout(limit)
got = b''
def until(text):
    global got
    while text not in got:
        chunk = line.recv(4096)
        if not chunk:
            return
        got += chunk
for prompt, keys in zip([b'Key? ', b'Line 1: ', b'Line 2: '], typed):
    until(prompt)
    line.sendall(keys)
until(b'Done.\r\n')
line.sendall(b'\x1a')  # ends RUN.BAT's TYPE COM1, which keeps dosbox until all has come
box.wait(timeout=limit)
sys.stdout.buffer.write(got)
CODE

# name, the probe's idle limit (none when empty), and the keys at each prompt.
cases=(
    "typed||Y|sec\x08\x7fcret\r|next\r"
    "enter||\r\n|secret\r\n|\r\n"
    "break||Y|sec\x03|\r"
    "idle|2|Y|secret\r|"
)
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name idle k1 k2 k3 <<<"$entry"
    printf '@echo off\r\nQCONSOLE.EXE %s < COM1 > COM1\r\nTYPE COM1 > NUL\r\n' "$idle" >"$drive/RUN.BAT"
    python3 "$work/caller.py" "$work" "$dosbox" 60 "$k1" "$k2" "$k3" >"$work/$name.dos" || true
    # On Linux the same keys on a pipe that stays open past the idle limit.
    keys=$(printf '%s' "$k1$k2$k3")
    { printf '%b' "$keys"; sleep 3; } | "$work/probe" ${idle:+"$idle"} >"$work/$name.linux" 2>/dev/null || true
    if ! cmp -s "$work/$name.linux" "$work/$name.dos"; then
        echo "FAIL: $name: the DOS console on COM1 wrote"
        diff <(cat -A "$work/$name.linux") <(cat -A "$work/$name.dos") || true
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "ok: ${#cases[@]} callers on a serial line, read and answered on DOS as on Linux"
