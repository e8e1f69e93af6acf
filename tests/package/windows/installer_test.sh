#!/bin/sh
# The installer under wine: a silent per-user install puts the programs, the texts, the
# uninstaller, the Start-menu shortcut and the entry among the installed programs in place; the
# installed programs run; a silent uninstall takes away all of it and what the programs wrote for
# themselves, but a reserve folder that holds copies, which stays.
#   installer_test.sh WINE_RUN SETUP VERSION INSTALLED_USER
# INSTALLED_USER drives the installed window and the uninstaller's pages; the test runs on a
# display.
set -u
run=$1
setup=$2
version=$3
user=$4
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ ! -f "$setup" ]; then
  echo "no installer at $setup: make windows-package makes it"
  exit 77
fi

# A Windows path of the prefix as a path of this machine.
host_path() { "$run" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { "$run" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarvok'
local_data=$(windows_variable LOCALAPPDATA)
install_folder="$local_data\\Programs\\Zarvok"
folder=$(host_path "$install_folder")
records=$(host_path "$local_data\\Zarvok")
shortcut=$(host_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Zarvok.lnk")
elsewhere_folder="$(windows_variable TEMP)\\zarvok-installer-test"
elsewhere=$(host_path "$elsewhere_folder")
[ -n "$folder" ] && [ -n "$records" ] && [ -n "$elsewhere" ] || {
  echo "FAIL: the prefix's folders are not known" >&2
  exit 1
}
# What an earlier run may have left.
rm -rf "$folder" "$records" "$elsewhere"

install() {
  "$run" "$setup" /S || fail "the installer ended with status $?"
}

# The uninstaller copies itself away and returns at once; its copy does the work, and takes the
# entry among the installed programs away after the files.
uninstall_silently() {
  "$run" "$folder/uninstall.exe" /S || fail "the uninstaller ended with status $?"
  tries=0
  while { [ -e "$folder/uninstall.exe" ] || "$run" reg query "$key" >/dev/null 2>&1; } &&
    [ $tries -lt 150 ]; do
    sleep 0.2
    tries=$((tries + 1))
  done
  check_uninstalled
}

check_uninstalled() {
  [ ! -e "$folder/uninstall.exe" ] || fail "the uninstaller is left behind"
  [ ! -e "$shortcut" ] || fail "the shortcut is left behind"
  "$run" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is left behind"
  [ ! -e "$records" ] || fail "the record of copies is left behind: $(ls -A "$records")"
}

# Installed: files, shortcut, entry; the programs run, the window's first pass makes its default
# reserve (empty: none of the installed files is of its default extensions) and the command
# leaves its record of copies.
install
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
"$run" "$user" first-pass "$install_folder\\zarvok.exe" || fail "the installed window made no pass"
[ -d "$folder/__Zarvok" ] || fail "the window's first pass made no reserve in $folder"
"$run" "$folder/zarvok-reserve.exe" "$install_folder" "$elsewhere_folder" txt ||
  fail "the installed command could not reserve"
ls "$records"/*.copies >/dev/null 2>&1 || fail "the command left no record of copies"

# Uninstalled: nothing of it is left, and a reserve elsewhere is not touched.
uninstall_silently
[ ! -e "$folder" ] || fail "left behind: $(ls -A "$folder")"
[ "$(ls "$elsewhere" 2>&1 | tr '\n' ' ')" = "LICENSE.txt README.txt " ] ||
  fail "the reserve elsewhere holds: $(ls -A "$elsewhere" 2>&1)"

# A reserve with copies in the install folder stays, alone, with its copies, and the uninstaller
# says where.
install
"$run" "$folder/zarvok-reserve.exe" "$install_folder" "$install_folder\\__Zarvok" txt ||
  fail "the installed command could not reserve"
said=$("$run" "$user" uninstall "$install_folder\\uninstall.exe" | tr -d '\r') ||
  fail "the uninstaller could not be driven"
[ "$said" = "The reserve folder $install_folder\\__Zarvok holds copies, and was kept." ] ||
  fail "the uninstaller said: $said"
check_uninstalled
[ "$(ls -A "$folder" 2>&1)" = "__Zarvok" ] || fail "the install folder holds: $(ls -A "$folder" 2>&1)"
[ "$(ls -A "$folder/__Zarvok" 2>&1 | tr '\n' ' ')" = "LICENSE.txt README.txt " ] ||
  fail "the kept reserve holds: $(ls -A "$folder/__Zarvok" 2>&1)"
rm -rf "$folder" "$elsewhere"

[ $failures -eq 0 ] && echo "installer: all checks passed"
exit $((failures > 0))
