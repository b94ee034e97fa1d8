#!/usr/bin/env python3
"""Dials quorvel.exe under wine through a small Windows host that passes
the caller's socket with -H, as hosts with a socket handle token do. For
each Enter form the caller answers Y and types the password with a
Backspace, then more keys; the door must paint the board, and after it the
host must find those keys unread and reach the caller again. Also a
caller who hangs up in the password, telnet commands in the answer and the
password, a handle that is no socket, and a listening socket.

Usage: windows_socket_test.py HOST_EXE QUORVEL_EXE EMULATOR..."""
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

RECORD = 1024
PALETTE = slice(587, 607)
QUESTION = b"Do you wish to change everyone's colors to match yours? "
DONE = b"\r\nDone!\r\n"
BACK = b"Back at the board.\r\n"

# Every call's board in one folder, removed when the test ends.
SCRATCH = tempfile.TemporaryDirectory(prefix="quorvel-socket-")


def make_list(directory):
    records = [bytes((r * 37 + i * 11 + 5) & 0xFF for i in range(RECORD)) for r in range(4)]
    with open(os.path.join(directory, "USER.LST"), "wb") as user_list:
        user_list.write(b"".join(records))
    return b"".join(records)


def painted(before, caller):
    after = bytearray(before)
    for r in range(1, len(before) // RECORD):
        after[r * RECORD + PALETTE.start:r * RECORD + PALETTE.stop] = before[caller * RECORD + PALETTE.start:
                                                                            caller * RECORD + PALETTE.stop]
    return bytes(after)


def read_until(sock, text, seconds=30):
    seen = b""
    deadline = time.time() + seconds
    while text not in seen and time.time() < deadline:
        ready, _, _ = select.select([sock], [], [], 0.1)
        if ready:
            chunk = sock.recv(4096)
            if not chunk:
                break
            seen += chunk
    return seen


def host_line(host, prefix):
    for line in host.stdout:
        if line.startswith(prefix):
            return line[len(prefix):].strip()
    return None


def call(host_exe, door, emulator, mode, pieces, hang_up=False, idle_seconds=None):
    """One call: the status the door ended with, what the host found unread,
    whether the caller saw Done! and the host again, and the list before and
    after."""
    board = tempfile.mkdtemp(dir=SCRATCH.name)
    before = make_list(board)
    env = dict(os.environ, WINEDEBUG="-all")
    if idle_seconds is not None:
        env["QUORVEL_IDLE_SECONDS"] = str(idle_seconds)
    host = subprocess.Popen(emulator + [host_exe, mode, door, "Z:" + board.replace("/", "\\")],
                            stdout=subprocess.PIPE, text=True, env=env)
    # A door that waits for ever must fail the test, not hang it.
    watchdog = threading.Timer(60, host.kill)
    watchdog.start()
    port = int(host_line(host, "port "))
    sock = socket.create_connection(("127.0.0.1", port))
    seen = b""
    if mode == "socket":
        seen = read_until(sock, QUESTION)
        for piece in pieces:
            sock.sendall(piece)
            time.sleep(0.05)  # apart on the wire, as a caller's keys are
        if hang_up:
            read_until(sock, b"Password: ", 5)
            sock.close()
        elif idle_seconds is not None:
            seen += read_until(sock, b"exiting...\r\n", 15)
        else:
            seen += read_until(sock, DONE)
    status_line = host_line(host, "door ")
    status = int(status_line) if status_line is not None else -1
    if not hang_up:
        seen += read_until(sock, BACK, 10)
    unread = host_line(host, "unread ")
    host.wait(timeout=30)
    watchdog.cancel()
    with open(os.path.join(board, "USER.LST"), "rb") as user_list:
        after = user_list.read()
    return status, bytes.fromhex(unread or ""), seen, before, after


def main():
    host_exe, door, emulator = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = 0

    def check(name, condition):
        nonlocal failures
        print(("ok: " if condition else "FAIL: ") + name)
        failures += 0 if condition else 1

    iac = b"\xff"
    cases = [
        ("CR LF", [b"Ysecrex\x08t\r\nafter"], b"\nafter"),
        ("CR", [b"Ysecrex\x7ft\rafter"], b"after"),
        ("CR NUL", [b"Ysecrex\x08t\r\x00after"], b"\x00after"),
        ("LF", [b"Ysecret\nafter"], b"after"),
        ("telnet commands, split", [iac + b"\xfd", b"\x01Yse" + iac + b"\xfa\x1f\x00\x50", b"\x00\x18" + iac,
                                    b"\xf0cret\r"], b""),
    ]
    for name, pieces, left in cases:
        status, unread, seen, before, after = call(host_exe, door, emulator, "socket", pieces)
        check(name + ": painted, status 0", status == 0 and after == painted(before, 2))
        check(name + ": Done! then the host again", DONE in seen and seen.endswith(BACK))
        check(name + ": the host finds the keys after the line", unread == left)

    status, unread, seen, before, after = call(host_exe, door, emulator, "socket", [b"Ysec"], hang_up=True)
    check("hang-up in the password: status 2, list unchanged", status == 2 and after == before)

    status, unread, seen, before, after = call(host_exe, door, emulator, "socket", [b"Y"], idle_seconds=1)
    check("a caller who types nothing more: status 2, list unchanged",
          status == 2 and after == before and b"No key came for 1 second" in seen)

    status, unread, seen, before, after = call(host_exe, door, emulator, "file", [])
    check("a file's handle: status 2, list unchanged", status == 2 and after == before)

    status, unread, seen, before, after = call(host_exe, door, emulator, "listening", [])
    check("a listening socket's handle: status 2 at once, list unchanged", status == 2 and after == before)

    if failures:
        print("%d check(s) failed" % failures)
        return 1
    print("the door ran on the passed socket and gave the call back to its host")
    return 0


if __name__ == "__main__":
    sys.exit(main())
