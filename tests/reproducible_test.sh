#!/usr/bin/env bash
# Builds the tools twice from the same sources, in two build directories of
# different names, packs each, and compares the packages byte for byte, with
# SOURCE_DATE_EPOCH unset, as a packager who sets nothing would.
# The first build stays in OUTPUT_DIR/first for the package test to read.
# Usage: reproducible_test.sh SOURCE_DIR OUTPUT_DIR DEB|ZIP [TOOLCHAIN_FILE]
set -euo pipefail
source=$1
scratch=$2
generator=$3
toolchain=${4:-}
# A cross build's dependencies are read from the target's own libraries,
# installed beside the build machine's (Debian's multiarch).
architecture=$(sed -n 's/^set(QUORVEL_DEBIAN_ARCHITECTURE \(.*\))$/\1/p' "${toolchain:-/dev/null}")
if [ "$generator" = DEB ] && [ -n "$architecture" ] && ! dpkg -s "libstdc++6:$architecture" >/dev/null 2>&1; then
    echo "SKIPPED: the target's libraries are not installed (Debian package libstdc++6:$architecture)"
    exit 77
fi
unset SOURCE_DATE_EPOCH
rm -rf "$scratch"
mkdir -p "$scratch"
packages=()
for build in first "second build"; do
    dir="$scratch/$build"
    args=(-S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
    if [ -n "$toolchain" ]; then
        args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
        # mingw-w64's builds are plain Release: its debug notes would only be stripped.
        [ "$generator" = DEB ] || args+=(-DCMAKE_BUILD_TYPE=Release)
    fi
    cmake "${args[@]}" >/dev/null
    cmake --build "$dir" >/dev/null
    (cd "$dir" && cpack -G "$generator" >/dev/null)
    packages+=("$(ls "$dir"/quorvel*."$(tr 'A-Z' 'a-z' <<<"$generator")")")
done
if ! cmp "${packages[0]}" "${packages[1]}"; then
    echo "FAIL: two builds of one commit gave different packages: ${packages[*]}"
    exit 1
fi
echo "the same package twice: $(basename "${packages[0]}"), $(stat -c %s "${packages[0]}") bytes"
