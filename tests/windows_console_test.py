#!/usr/bin/env python3
"""Runs quorvel.exe under wine on a pseudo-terminal, where wine gives it a
real console, and answers as a caller would: a stray key, Y, then the
password with a Backspace; then again with Ctrl-C in the password.

Usage: windows_console_test.py CHAIN_FILE QUORVEL_EXE EMULATOR..."""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

RECORD = 1024
PALETTE = slice(587, 607)
# Wine's console draws the screen with cursor controls of its own (a trailing
# blank may become a cursor move), so only the visible words are matched.
QUESTION = b"Do you wish to change everyone's colors to match yours?"
PROMPT = b"Please enter the Paint Coordinator Password:"
CHAIN_FILE = sys.argv[1]

# Every call's board in one folder, removed when the test ends.
SCRATCH = tempfile.TemporaryDirectory(prefix="quorvel-console-")


def make_board(directory):
    with open(os.path.join(directory, "chain.txt"), "wb") as chain:
        subprocess.run([CHAIN_FILE, "2", ""], stdout=chain, check=True)
    records = [bytes((r * 37 + i * 11 + 5) & 0xFF for i in range(RECORD)) for r in range(5)]
    with open(os.path.join(directory, "USER.LST"), "wb") as user_list:
        user_list.write(b"".join(records))
    return records


def run(exe, emulator, keys_at_question, password_keys):
    board = tempfile.mkdtemp(dir=SCRATCH.name)
    records = make_board(board)
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(board)
        os.environ["LANG"] = "C.UTF-8"
        os.execvp(emulator[0], emulator + [exe, "chain.txt", "secret"])
    seen = b""

    def wait_for(text, deadline=30):
        nonlocal seen
        end = time.time() + deadline
        while text not in seen and time.time() < end:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return False
                if not chunk:
                    return False
                seen += chunk
        return text in seen

    if not wait_for(QUESTION, deadline=90):  # the first call may set up the wine prefix
        return None, seen, board, records
    os.write(master, keys_at_question)
    if not wait_for(PROMPT):
        return None, seen, board, records
    os.write(master, password_keys)
    wait_for(b"\x00never\x00", deadline=20)  # read until the tool has gone
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), seen, board, records


def painted(board, records):
    with open(os.path.join(board, "USER.LST"), "rb") as user_list:
        after = user_list.read()
    expected = b"".join(r if n == 0 else r[:587] + records[2][PALETTE] + r[607:] for n, r in enumerate(records))
    return after == expected, after == b"".join(records)


def main():
    exe, emulator = sys.argv[2], sys.argv[3:]
    failures = []
    status, seen, board, records = run(exe, emulator, b"xy", b"secrex\x7ft\r")
    all_painted, _ = painted(board, records)
    checks = {
        "the run completed": status == 0,
        "the stray key was ignored and Y taken": seen.find(b"Yes") > seen.find(QUESTION) >= 0,
        "the password was not shown": b"secre" not in seen,
        "the full bar was drawn as Unicode blocks": "\u2588".encode() * 10 in seen,
        "Done! was written": b"Done!" in seen,
        "every record was painted": all_painted,
    }
    status, seen, board, records = run(exe, emulator, b"y", b"sec\x03")
    _, untouched = painted(board, records)
    checks["Ctrl-C ended the run with STATUS_CONTROL_C_EXIT"] = status == 0xC000013A & 0xFF
    checks["Ctrl-C showed ^C"] = b"^C" in seen
    checks["Ctrl-C left the list alone"] = untouched
    for name, passed in checks.items():
        print(("ok:   " if passed else "FAIL: ") + name)
        if not passed:
            failures.append(name)
    if failures:
        print("what the console showed:", repr(seen[-400:]))
        sys.exit(1)


main()
