#!/usr/bin/env bash
# Builds the tools twice and packs each, and compares the packages byte for
# byte, SOURCE_DATE_EPOCH unset, as a packager who sets nothing would. The
# first is the source tree as it is, in OUTPUT_DIR/first (kept for the
# package test), built in UTC under umask 0022. The second varies all that
# another packager's machine may: an export of the sources without .git (as
# a release tarball is), a build folder of another name, umask 0002, another
# time zone, and a tmpfs instead of the first build's file system.
# SOURCE packs the source tarball instead, which must hold what the export
# holds and nothing else.
# Usage: reproducible_test.sh SOURCE_DIR OUTPUT_DIR DEB|ZIP|SOURCE [TOOLCHAIN_FILE]
set -euo pipefail
# As root, the second build gets a tmpfs of its own, mounted in a mount
# namespace of this script's own: the mount goes with the script however it
# ends, killed at a time limit included.
if [ "$(id -u)" -eq 0 ] && [ -z "${QUORVEL_OWN_MOUNTS:-}" ] && unshare --mount --propagation private true 2>/dev/null
then
    QUORVEL_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
source=$(realpath "$1")
scratch=$(realpath -m "$2")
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

# The second build's own file system: a tmpfs of its own where we may mount
# one, else /dev/shm where that is a tmpfs, else beside the first.
other="$scratch/other"
mkdir -p "$other"
if [ -n "${QUORVEL_OWN_MOUNTS:-}" ] && mount -t tmpfs -o size=4g,mode=0755 quorvel-build "$other" 2>/dev/null; then
    :
elif [ "$(findmnt -n -o FSTYPE -T /dev/shm 2>/dev/null || true)" = tmpfs ]; then
    other=$(mktemp -d /dev/shm/quorvel-build.XXXXXX)
    trap 'rm -rf "$other"' EXIT
fi

# The files a release tarball holds: what git tracks, or, outside a clone,
# everything but the build folders.
export_sources() {
    mkdir -p "$1"
    if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$source" ls-files -z --cached |
            tar -C "$source" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$1" -xf -
    else
        tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
    fi
}

# build SOURCE DIR: configures, builds and packs; prints the package's path.
build() {
    local args=(-S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
    if [ -n "$toolchain" ]; then
        args+=(-DCMAKE_TOOLCHAIN_FILE="$1${toolchain#"$source"}")
        # mingw-w64's builds are plain Release: its debug notes would only be stripped.
        [ "$generator" = DEB ] || args+=(-DCMAKE_BUILD_TYPE=Release)
    fi
    cmake "${args[@]}" >/dev/null
    if [ "$generator" = SOURCE ]; then
        cmake --build "$2" --target package_source >/dev/null
        ls "$2"/quorvel-*.tar.gz
        return
    fi
    cmake --build "$2" >/dev/null
    (cd "$2" && cpack -G "$generator" >/dev/null)
    ls "$2"/quorvel*."$(tr 'A-Z' 'a-z' <<<"$generator")"
}

first_source=$source
if [ "$generator" = SOURCE ] && git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    # The tree as it is, git's index with it, and files git does not track
    # beside the sources, as a working tree has them: none may go in.
    first_source="$scratch/tree"
    mkdir -p "$first_source"
    tar -C "$source" --exclude=./build -cf - . | tar -C "$first_source" -xf -
    mkdir -p "$first_source/out"
    echo "notes" >"$first_source/notes.txt"
    echo "{}" >"$first_source/CMakeUserPresets.json"
    echo "object" >"$first_source/out/quorvel.o"
fi
first=$(umask 0022 && TZ=UTC build "$first_source" "$scratch/first")
second=$(umask 0002 && export TZ=Pacific/Chatham && export_sources "$other/source" &&
         build "$other/source" "$other/second build")
if [ "$generator" = SOURCE ]; then
    listed=$(tar -tzf "$first" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
    exported=$(cd "$other/source" && find . -type f | sed 's|^\./||' | sort)
    if [ "$listed" != "$exported" ]; then
        echo "FAIL: the source tarball holds other files than the sources:"
        diff <(echo "$listed") <(echo "$exported") || true
        exit 1
    fi
fi
if ! cmp "$first" "$second"; then
    echo "FAIL: two builds of one release gave different packages: $first $second"
    case $generator in
        DEB) diff <(dpkg-deb -I "$first"; dpkg-deb -c "$first") <(dpkg-deb -I "$second"; dpkg-deb -c "$second") || true ;;
        ZIP) diff <(unzip -Zl "$first") <(unzip -Zl "$second") || true ;;
        SOURCE) diff <(tar -tzvf "$first") <(tar -tzvf "$second") || true ;;
    esac
    exit 1
fi
echo "the same package twice: $(basename "$first"), $(stat -c %s "$first") bytes;" \
     "the second from an export on $(findmnt -n -o FSTYPE -T "$other" 2>/dev/null || echo '?')," \
     "the first on $(findmnt -n -o FSTYPE -T "$scratch" 2>/dev/null || echo '?')"
