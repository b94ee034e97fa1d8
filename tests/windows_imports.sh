#!/bin/sh
# Fails unless each executable imports from Windows' own DLLs only: the C++
# runtime, libgcc and winpthread must be linked in.
objdump=$1
shift
status=0
for exe in "$@"; do
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$dlls" ] || { echo "FAIL: $exe: no imports found"; status=1; continue; }
    for dll in $dlls; do
        case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
            kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | user32.dll | advapi32.dll | ntdll.dll | ws2_32.dll) ;;
            *) echo "FAIL: $exe imports $dll"; status=1 ;;
        esac
    done
    echo "$(basename "$exe"): $(echo $dlls)"
done
exit $status
