#!/bin/sh
# Checks the example systemd units with systemd-analyze verify. The units name the installed
# program, /usr/bin/zarvok-reserve, which the build tree does not have: they are verified as
# copies that name the program just built instead. Exits 77 (skipped) without systemd.
# usage: verify_units.sh EXAMPLES PROGRAM
set -eu
examples=$1 program=$2
command -v systemd-analyze >/dev/null 2>&1 || exit 77
grep -q '^ExecStart=/usr/bin/zarvok-reserve ' "$examples/zarvok-reserve.service"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in zarvok-reserve.service zarvok-reserve.timer; do
  sed "s|/usr/bin/zarvok-reserve|$program|" "$examples/$unit" >"$work/$unit"
done
# verify also reports some problems only on stderr: any output fails the check.
systemd-analyze verify --man=no "$work/zarvok-reserve.service" "$work/zarvok-reserve.timer" \
  >"$work/said" 2>&1 || { cat "$work/said"; exit 1; }
if [ -s "$work/said" ]; then cat "$work/said"; exit 1; fi
