#!/usr/bin/env bash
# The README's systemd units as a sysop copies them: systemd-analyze verify
# finds nothing to say of them (it reports a key it cannot take, and still
# exits 0, so any word of its counts), and the service keeps the hardening
# the README promises. The programs are the build's.
# Usage: systemd_units_test.sh README LIBEXEC_DIR QUORVEL
set -euo pipefail
readme=$1
libexec=$2
door=$3
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze is not installed (Debian package systemd)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in quorvel-door.socket quorvel-door@.service; do
    awk -v start="# /etc/systemd/system/$unit" '$0 == start { on = 1; next } on && /^```/ { exit } on' "$readme" |
        sed "s|/usr/libexec/quorvel|$libexec|g; s|/usr/bin/quorvel|$door|g" >"$work/$unit"
    [ -s "$work/$unit" ] || { echo "FAIL: the README has no $unit"; exit 1; }
done
said=$(cd "$work" && systemd-analyze verify quorvel-door.socket quorvel-door@.service 2>&1) || {
    echo "FAIL: systemd-analyze verify: $said"
    exit 1
}
[ -z "$said" ] || { echo "FAIL: systemd-analyze verify says: $said"; exit 1; }
for line in User=quorvel-door NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/srv/board \
            StandardError=journal; do
    grep -qx "$line" "$work/quorvel-door@.service" || { echo "FAIL: the service lacks $line"; exit 1; }
done
grep -qx 'ListenStream=127.0.0.1:2323' "$work/quorvel-door.socket" || { echo "FAIL: the socket is not on loopback"; exit 1; }
echo "the README's systemd units verify, hardened"
