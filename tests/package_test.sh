#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds the .deb, unpacks it into
# a scratch root and runs the tools from there (through the emulator when
# the package is for another architecture).
# Usage: package_test.sh BUILD_DIR [ARCHITECTURE [EMULATOR...]]
set -euo pipefail
build=$1
architecture=${2:-$(dpkg --print-architecture)}
emulator=("${@:3}")
if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "SKIPPED: package_is_reproducible made no build to package"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /opt/quorvel >/dev/null
for file in bin/quorvel bin/quorvel-report bin/quorvel-restore libexec/quorvel/door-wrapper libexec/quorvel/chain-file \
            share/man/man1/quorvel.1.gz share/man/man1/quorvel-report.1.gz share/man/man1/quorvel-restore.1.gz \
            share/doc/quorvel/copyright share/doc/quorvel/changelog.gz share/doc/quorvel/README.md.gz \
            share/doc/quorvel/examples/README share/doc/quorvel/examples/quorvel-door.socket \
            share/doc/quorvel/examples/quorvel-door@.service share/doc/quorvel/examples/sshd-quorvel.conf \
            share/doc/quorvel/examples/telnet-node.sh share/doc/quorvel/examples/socat-node.sh; do
    [ -f "$scratch/destdir/opt/quorvel/$file" ] || fail "install lacks $file"
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/quorvel_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = quorvel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")" ] \
    || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
# Each text whole before grep reads it: under pipefail, a grep -q that stops
# at its match would fail the command that is still writing.
grep -q '<.*@.*>' <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
# Each dependency a package of the target's own, as dpkg-shlibdeps reads it
# from the target's installed libraries, never a cross-compiler's package.
for library in libc6 libgcc-s1 libstdc++6; do
    [[ ", $depends" == *", $library (>= "[0-9]* ]] || fail "dependencies: $depends"
done
grep -q 'USER.LST' <<<"$(dpkg-deb -f "$deb" Description)" || fail "description"

# Lintian reads the package as Debian would, down to its pedantic and
# informational tags: none may be reported.
if command -v lintian >/dev/null; then
    # Its own scratch files (MLDBM caches) go in ours, not left in /tmp.
    mkdir -p "$scratch/lintian"
    findings=$(TMPDIR="$scratch/lintian" lintian -I --pedantic --tag-display-limit 0 "$deb" 2>/dev/null |
        grep -E '^[EWIPX]: ' || true)
    [ -z "$findings" ] || fail "lintian: $findings"
else
    echo "lintian is not installed: the package is not checked with it"
fi
grep -q '^License: ISC$' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quorvel/copyright) \
    || fail "copyright file"

dpkg -x "$deb" "$scratch/root"
status=0
output=$(${emulator[@]+"${emulator[@]}"} "$scratch/root/usr/bin/quorvel" </dev/null) || status=$?
[ "$status" -eq 1 ] || fail "installed quorvel without arguments exited $status"
grep -q "^## USAGE: quorvel <chain.txt> <password>$" <<<"$(tr -d "\r" <<<"$output")" || fail "usage not shown: $output"
status=0
${emulator[@]+"${emulator[@]}"} "$scratch/root/usr/bin/quorvel-report" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "installed quorvel-report without arguments exited $status"
for tool in quorvel quorvel-report quorvel-restore; do
    version=$(${emulator[@]+"${emulator[@]}"} "$scratch/root/usr/bin/$tool" --version | head -n 1) || fail "$tool --version failed"
    [ "$version" = "$tool $(dpkg-deb -f "$deb" Version)" ] || fail "version: $version"
done
grep -q '^\.SH EXIT STATUS' <<<"$(zcat "$scratch/root/usr/share/man/man1/quorvel.1.gz")" || fail "manual page"
echo "install, package and installed tools: ok"
