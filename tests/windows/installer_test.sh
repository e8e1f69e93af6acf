#!/bin/sh
# The installer under wine: a silent per-user install puts the programs, the texts, the
# uninstaller, the Start-menu shortcut and the entry among the installed programs in place; the
# installed zarvok-reserve.exe runs; a silent uninstall leaves nothing behind.
#   installer_test.sh WINE_RUN SETUP VERSION
set -u
run=$1
setup=$2
version=$3
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A Windows path of the prefix as a path of this machine.
host_path() { "$run" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { "$run" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarvok'

"$run" "$setup" /S || fail "the installer ended with status $?"
folder=$(host_path "$(windows_variable LOCALAPPDATA)\\Programs\\Zarvok")
shortcut=$(host_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Zarvok.lnk")
[ -n "$folder" ] || fail "no install folder"

for file in zarvok.exe zarvok-reserve.exe LICENSE.txt README.txt uninstall.exe; do
  [ -f "$folder/$file" ] || fail "$file is not installed in $folder"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
entry=$("$run" reg query "$key" 2>/dev/null | tr -d '\r')
for value in "DisplayName.*Zarvok" "DisplayVersion.*$version" "Publisher.*The Zarvok developers" \
  "UninstallString.*uninstall.exe"; do
  printf '%s\n' "$entry" | grep -q "$value" || fail "the uninstall entry lacks $value"
done
printed=$("$run" "$folder/zarvok-reserve.exe" --version 2>&1 | tr -d '\r')
printf '%s\n' "$printed" | grep -q "$version" || fail "the installed program printed: $printed"

# The uninstaller copies itself away and returns at once; its copy does the work.
"$run" "$folder/uninstall.exe" /S || fail "the uninstaller ended with status $?"
tries=0
while [ -e "$folder" ] && [ $tries -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ ! -e "$folder" ] || fail "left behind: $(ls -A "$folder")"
[ ! -e "$shortcut" ] || fail "the shortcut is left behind"
"$run" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is left behind"

[ $failures -eq 0 ] && echo "installer: all checks passed"
exit $((failures > 0))
