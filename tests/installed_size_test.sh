#!/usr/bin/env bash
# The packing step that sets a .deb's Installed-Size writes its control
# archive again: every member must come through, in its order and mode, or
# the first maintainer script ever added would vanish from the package.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir control data data/usr
printf 'Package: probe\nInstalled-Size: 999\nVersion: 1\n' > control/control
printf 'abc  usr/file\n' > control/md5sums
printf '#!/bin/sh\nexit 0\n' > control/postinst
chmod 0644 control/control control/md5sums
chmod 0755 control/postinst
head -c 3000 /dev/zero > data/usr/file
(cd control && tar --owner=0 --group=0 -czf ../control.tar.gz ./control ./md5sums ./postinst)
(cd data && tar --owner=0 --group=0 -czf ../data.tar.gz ./usr)
echo 2.0 > debian-binary
ar qc probe.deb debian-binary control.tar.gz data.tar.gz
SOURCE_DATE_EPOCH=0 cmake -DCPACK_PACKAGE_FILES="$work/probe.deb" -P "$script"

mkdir after && cd after
ar x ../probe.deb
listing=$(tar -tvzf control.tar.gz | awk '{print $1, $6}')
expected='-rw-r--r-- ./control
-rw-r--r-- ./md5sums
-rwxr-xr-x ./postinst'
if [ "$listing" != "$expected" ]; then
    printf 'control.tar.gz holds:\n%s\nexpected:\n%s\n' "$listing" "$expected" >&2
    exit 1
fi
# A folder (1 KiB) and a file of 3 KiB.
tar -xzOf control.tar.gz ./control | grep -qx 'Installed-Size: 4' || { echo "Installed-Size not set" >&2; exit 1; }
echo "control archive rebuilt whole"
