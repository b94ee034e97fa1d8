#!/usr/bin/env bash
# The README's systemd units as a sysop copies them: systemd-analyze verify
# finds nothing to say of them (it reports a key it cannot take, and still
# exits 0, so any word of its counts), the service keeps the hardening the
# README promises and systemd-analyze security rates it 2.0 or below, and
# the package's examples are the README's set-ups byte for byte. The
# programs are the build's.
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
            StandardError=journal ProtectProc=invisible UMask=0007 CapabilityBoundingSet=; do
    grep -qx "$line" "$work/quorvel-door@.service" || { echo "FAIL: the service lacks $line"; exit 1; }
done
grep -qx 'ListenStream=127.0.0.1:2323' "$work/quorvel-door.socket" || { echo "FAIL: the socket is not on loopback"; exit 1; }
rated=$(cd "$work" && systemd-analyze security --offline=yes ./quorvel-door@.service 2>&1 | tail -n 1)
level=$(printf '%s\n' "$rated" | sed -n 's/.*exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
[ -n "$level" ] || { echo "FAIL: systemd-analyze security said: $rated"; exit 1; }
awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }' || { echo "FAIL: the service is rated $rated"; exit 1; }

# The examples the package ships: the units and the sshd block are the
# README's blocks whole; each host command stands in its script as it does
# in the README.
examples=$(dirname "$readme")/examples
for file in quorvel-door.socket quorvel-door@.service sshd-quorvel.conf; do
    first=$(head -n 1 "$examples/$file")
    awk -v start="$first" '$0 == start { on = 1 } on && /^```/ { exit } on' "$readme" >"$work/readme-$file"
    cmp -s "$work/readme-$file" "$examples/$file" || { echo "FAIL: examples/$file is not the README's block"; exit 1; }
done
for pair in "telnet-node.sh:(a) A telnet node" "socat-node.sh:(b) The door straight on a socket"; do
    file=${pair%%:*}
    marker=${pair#*:}
    awk -v marker="**$marker" 'index($0, marker) == 1 { seek = 1; next } seek && /^```sh/ { on = 1; next }
                               on && /^```/ { exit } on' "$readme" >"$work/readme-$file"
    [ -s "$work/readme-$file" ] || { echo "FAIL: the README has no block for $file"; exit 1; }
    block=$(cat "$work/readme-$file")
    [[ $(cat "$examples/$file") == *"$block"* ]] || { echo "FAIL: examples/$file lacks the README's block"; exit 1; }
done
echo "the README's systemd units verify, hardened ($rated), and the examples are its set-ups"
