#!/usr/bin/env python3
"""Packs the Windows build's ZIP into a scratch folder and checks its layout:
one top-level folder named as the package (quorvel-VERSION-win64/ or -win32/) holding the programs and the
documents, every text file a Windows text file (CR LF) without a backspace
(no overstrikes in the manual pages).

Usage: zip_test.py BUILD_DIR PACKAGE_NAME"""
import subprocess
import sys
import tempfile
import zipfile

build, package = sys.argv[1], sys.argv[2]
top = package + "/"
expected = ["quorvel.exe", "quorvel-report.exe", "quorvel-restore.exe", "README-Windows.txt", "README.md",
            "LICENSE.txt", "CHANGELOG.md", "quorvel.txt", "quorvel-report.txt", "quorvel-restore.txt"]
with tempfile.TemporaryDirectory() as scratch:
    subprocess.run(["cpack", "--config", build + "/CPackConfig.cmake", "-G", "ZIP", "-B", scratch], check=True,
                   stdout=subprocess.DEVNULL)
    archive = zipfile.ZipFile("%s/%s.zip" % (scratch, package))
    names = archive.namelist()
    failures = []
    if sorted(n[len(top):] for n in names if n.startswith(top)) != sorted(expected) or len(names) != len(expected):
        failures.append("layout: %s" % names)
    for name in names:
        if name.endswith(".exe"):
            continue
        data = archive.read(name)
        if data.count(b"\n") != data.count(b"\r\n"):
            failures.append("%s has line ends other than CR LF" % name)
        if b"\x08" in data:
            failures.append("%s has a backspace (an overstrike)" % name)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("%s: %d files in %s, text as CR LF, no overstrikes" % (archive.filename.split("/")[-1], len(names), top))
