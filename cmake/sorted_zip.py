#!/usr/bin/env python3
"""Packs a folder into a ZIP the same way on every machine: entries in name
order, each dated DATE (seconds since 1970, written as UTC), with its mode
and no other field from the file system (no access or change times, no
owners).

Usage: sorted_zip.py ZIP PARENT TOP DATE"""
import os
import sys
import time
import zipfile

zip_path, parent, top, date = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = time.gmtime(max(date, 315532800))[:6]  # a ZIP holds no date before 1980
names = []
for folder, _, files in os.walk(os.path.join(parent, top)):
    names += [os.path.relpath(os.path.join(folder, name), parent) for name in files]
with zipfile.ZipFile(zip_path, "w") as archive:
    for name in sorted(names):
        path = os.path.join(parent, name)
        entry = zipfile.ZipInfo(name.replace(os.sep, "/"), stamp)
        entry.create_system = 3  # Unix, so that the mode below is read
        entry.external_attr = (os.stat(path).st_mode & 0o100777 | 0o100000) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
