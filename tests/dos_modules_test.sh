#!/usr/bin/env bash
# The host's files and the palette pass compile for DOS as they are: clang's
# real-mode code (-m16), freestanding, leaves undefined only the platform's
# calls and what a small support file gives (operator new and delete,
# std::string's throw helpers, 64-bit division, the memcpy-like functions).
# A call into the C library, or a platform call that bypasses platform/,
# fails it.
# Usage: dos_modules_test.sh SOURCE_DIR
set -euo pipefail
top=$1
clang=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clang" ] || { echo "SKIPPED: clang++ is not installed (Debian package clang)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--target=i686-linux-gnu -march=i386 -m16 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
       -fno-stack-protector -fno-asynchronous-unwind-tables -Oz -I "$top")
printf '#include <string>\nint f() { return static_cast<int>(std::string("a").size()); }\n' >"$work/probe.cpp"
if ! "$clang" "${flags[@]}" -c "$work/probe.cpp" -o "$work/probe.o" 2>/dev/null; then
    echo "SKIPPED: no i386 C++ headers (Debian packages libstdc++-12-dev-i386-cross and libc6-dev-i386-cross)"
    exit 77
fi
modules=(hostfiles/chain_file.cpp hostfiles/user_list.cpp hostfiles/record_words.cpp hostfiles/list_block.cpp
         change/palette_pass.cpp)
objects=()
for module in "${modules[@]}"; do
    object="$work/$(basename "$module" .cpp).o"
    "$clang" "${flags[@]}" -c "$top/$module" -o "$object" || { echo "FAIL: $module does not compile for DOS"; exit 1; }
    objects+=("$object")
done
nm -u "${objects[@]}" | awk 'NF == 2 { print $2 }' | sort -u >"$work/undefined"
nm --defined-only "${objects[@]}" | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
comm -23 "$work/undefined" "$work/defined" | c++filt | sed 's/(.*//; s/\[abi:[^]]*\]//' | sort -u >"$work/outside"
# The platform's calls, as its headers declare them, and the support file's.
{
    grep -ho '^\(\[\[nodiscard\]\] \)\?[A-Za-z0-9:<>_]* [a-z_]*(' "$top"/platform/*.h | sed 's/($//; s/.* //'
    echo FileOwner::reset
    printf '%s\n' "operator new" "operator new[]" "operator delete" "operator delete[]" \
        __divdi3 __moddi3 __udivdi3 __umoddi3 __ashldi3 __ashrdi3 __lshrdi3 \
        memchr memcmp memcpy memmove memset strlen toupper
} | sort -u >"$work/allowed"
stray=$(grep -v '^std::__throw_' "$work/outside" | comm -23 - "$work/allowed")
[ -z "$stray" ] || { echo "FAIL: for DOS these would need more than the platform and a support file:"; echo "$stray"; exit 1; }
echo "the host's files and the palette pass compile for DOS, needing only the platform and a support file:"
sed -n 's/^/  /p' "$work/outside" | tr '\n' ' '
echo
