#!/bin/sh
# dll_surface.sh OBJDUMP DLL: the DLL exports the 26 public functions alone, and imports from the system alone.
set -eu
headers=$("$1" -p "$2")
exports=$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p')
imports=$(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | sort -f | xargs)
printf 'Exports:\n%s\nImports: %s\n' "$exports" "$imports"
[ "$(echo "$exports" | wc -l)" -eq 26 ]
[ "$(echo "$exports" | grep -c '^_ZN6Talvek')" -eq 26 ]
[ "$imports" = "KERNEL32.dll msvcrt.dll ole32.dll" ]
