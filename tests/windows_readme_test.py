#!/usr/bin/env python3
"""Follows README-Windows.txt as a Windows sysop would, under wine: unpacks
the ZIP where the text says, then runs the commands of its "Try it first"
block as written, in one Command Prompt, answering the door as the text
says. The door must paint, the report show the painted board, and the
restore give back the board as the sample made it (the Linux build's
sample board, byte for byte).

Usage: windows_readme_test.py BUILD_DIR PACKAGE_NAME LINUX_QUORVEL EMULATOR..."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

build, package, native, emulator = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
prefix = next(arg.split("=", 1)[1] for arg in emulator if arg.startswith("WINEPREFIX="))
drive_c = os.path.join(prefix, "drive_c")
failures = []

with tempfile.TemporaryDirectory() as scratch:
    subprocess.run(["cpack", "--config", build + "/CPackConfig.cmake", "-G", "ZIP", "-B", scratch], check=True,
                   stdout=subprocess.DEVNULL)
    archive = zipfile.ZipFile("%s/%s.zip" % (scratch, package))
    text = archive.read(package + "/README-Windows.txt").decode("ascii").replace("\r\n", "\n")

    where = re.search(r"Unpack this ZIP into (C:\\) ", text)
    if where is None:
        sys.exit("FAIL: README-Windows.txt does not say where to unpack the ZIP")
    shutil.rmtree(os.path.join(drive_c, package), ignore_errors=True)
    shutil.rmtree(os.path.join(drive_c, "QUORVEL-SAMPLE"), ignore_errors=True)
    archive.extractall(drive_c)

    block = re.search(r"\nTry it first.*?\n\n((?:    [^\n]*\n)+)", text, re.S)
    if block is None:
        sys.exit("FAIL: README-Windows.txt has no commands to try the door with")
    commands = [line[4:] for line in block.group(1).splitlines()]
    with open(os.path.join(drive_c, "try-quorvel.bat"), "w", newline="\r\n") as script:
        script.write("\n".join(commands) + "\n")
    # The door's question and password, as the text tells the sysop to answer.
    run = subprocess.run(emulator + ["cmd", "/c", "C:\\try-quorvel.bat"], input=b"Ypaint\r\n",
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    output = run.stdout.decode("latin-1")
    if run.returncode != 0:
        failures.append("the commands ended with status %d" % run.returncode)
    for seen in ["Done!", "Restored"]:
        if seen not in output:
            failures.append("%r is not in what the commands wrote" % seen)

    subprocess.run([native, "--sample-board", scratch + "/linux"], check=True, stdout=subprocess.DEVNULL)
    with open(scratch + "/linux/USER.LST", "rb") as linux, open(drive_c + "/QUORVEL-SAMPLE/USER.LST", "rb") as board:
        if linux.read() != board.read():
            failures.append("the restore did not give back the sample board")
    if not os.listdir(drive_c + "/QUORVEL-SAMPLE/USER.LST.undo"):
        failures.append("the paint saved no undo file")

for failure in failures:
    print("FAIL: " + failure)
if failures:
    print(output)
    sys.exit(1)
print("README-Windows.txt followed: %d commands, painted, reported and restored" % len(commands))
