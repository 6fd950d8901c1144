#!/usr/bin/env bash
# Checks that a Windows program is a single self-contained file: every DLL it imports ships
# with Windows, so no MinGW runtime DLL (libstdc++, libgcc, winpthread) has to travel with it.
# Usage: check_windows_imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
program=$2
dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "no imports found in $program; is it a Windows program?" >&2
  exit 1
fi
status=0
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll | \
      shell32.dll | shlwapi.dll | ntdll.dll) echo "ok   $dll" ;;
    *)
      echo "FAIL $dll does not ship with Windows" >&2
      status=1
      ;;
  esac
done <<<"$dlls"
exit $status
