#!/bin/sh
# Runs a Windows program under wine, in a prefix of its own, with the folder SHARE (a mounted
# share, say) reached as drive N:, a network drive as a drive mapped onto a Windows share is,
# and as \\zarvok\share; ZARVOK_NETWORK_DRIVE and ZARVOK_NETWORK_SHARE name them to the program.
# Wine takes a drive's type from the registry (HKLM\Software\Wine\Drives), and finds a drive's
# folder and a UNC path's by the links in the prefix's dosdevices.
#   wine_network_drive.sh WINE_RUN PREFIX SHARE PROGRAM [ARGUMENT...]
set -u
run=$1
prefix=$2
share=$3
shift 3
mkdir -p "$share" || exit 1

export ZARVOK_WINEPREFIX="$prefix"
# However the program ends, the prefix's server goes, so that nothing holds the share.
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null' EXIT

# The prefix is made by its first program; the drive's type is set once.
if [ ! -e "$prefix/.zarvok-network-drive" ]; then
  "$run" reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f >/dev/null || exit 1
  touch "$prefix/.zarvok-network-drive"
fi
ln -sfn "$share" "$prefix/dosdevices/n:"
mkdir -p "$prefix/dosdevices/unc/zarvok"
ln -sfn "$share" "$prefix/dosdevices/unc/zarvok/share"
# Wine's mount manager learns its drives when it starts.
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
WINEPREFIX="$prefix" wineserver -w

run_program() {
  ZARVOK_NETWORK_DRIVE=N: ZARVOK_NETWORK_SHARE='\\zarvok\share' "$run" "$@" >"$output" 2>&1
}
# Wine exits 1 and says nothing when its program starts just as the server killed above goes away
# (see wine-run); the programs run here never fail without saying why, so that case is tried once
# more.
output="$prefix/.zarvok-output"
run_program "$@"
status=$?
if [ "$status" -eq 1 ] && [ ! -s "$output" ]; then
  run_program "$@"
  status=$?
fi
cat "$output"
exit "$status"
