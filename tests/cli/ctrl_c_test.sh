#!/bin/sh
# zarvok-reserve.exe stopped by Ctrl+C: between two passes of --every it ends at once with the worst
# status of the passes made. wine hands a SIGINT to the program as the console's Ctrl+C event,
# which a console window would send, so the test needs no console.
#   ctrl_c_test.sh WINE_RUN PROGRAM
set -u
run=$1
program=$2
scratch=$(mktemp -d)
failures=0
pid=

# Waits for the program started last, for at most a minute, then kills it; its status, as wait
# gives it. A process that has ended stays a zombie, state Z, until waited for.
wait_started() {
  tries=0
  while [ $tries -lt 600 ] && [ -e "/proc/$pid" ] &&
    [ "$(sed 's/.*) //' "/proc/$pid/stat" | cut -c1)" != Z ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  waited=$?
  pid=
  return $waited
}

# However the test ends, it leaves no program running.
trap '[ -z "$pid" ] || { kill -TERM "$pid"; sleep 5; kill -KILL "$pid"; wait "$pid"; } 2>/dev/null
  rm -rf "$scratch"' EXIT

# stop_case WHAT STATUS: the source holds a.pas, and a folder in the copy's place when STATUS is 1.
stop_case() {
  what=$1
  expected=$2
  rm -rf "$scratch/source" "$scratch/reserve" "$scratch/cache"
  mkdir -p "$scratch/source" "$scratch/reserve" "$scratch/cache"
  echo a >"$scratch/source/a.pas"
  echo b >"$scratch/source/b.pas"
  [ "$expected" = 1 ] && mkdir "$scratch/reserve/b.pas"
  LOCALAPPDATA="Z:$scratch/cache" ZARVOK_RESERVE_TEST_INTERVAL_MS=600000 \
    "$run" "$program" --every 1 "Z:$scratch/source" "Z:$scratch/reserve" pas \
    >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  # The first pass has copied a.pas; give it the time to reach the wait.
  tries=0
  while [ ! -f "$scratch/reserve/a.pas" ] && [ $tries -lt 200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  sleep 1
  started=$(date +%s)
  kill -INT "$pid"
  wait_started
  status=$?
  took=$(($(date +%s) - started))
  if [ "$status" != "$expected" ] || [ "$took" -gt 10 ]; then
    echo "FAILED: $what: status $status (expected $expected) after ${took}s"
    cat "$scratch/err"
    failures=$((failures + 1))
  else
    echo "ok: $what: status $status"
  fi
}

stop_case "every entry reserved" 0
stop_case "an entry failed in the pass before" 1

# During a pass, the copy under way is abandoned: the process ends as Windows ends a console
# program on Ctrl+C (0xC000013A, of which a Linux parent sees the low byte, 58), the old copy
# stays, and its temporary goes with the process.
rm -rf "$scratch/source" "$scratch/reserve"
mkdir -p "$scratch/source" "$scratch/reserve"
truncate -s 256M "$scratch/source/big.pas"
echo old >"$scratch/reserve/big.pas"
LOCALAPPDATA="Z:$scratch/cache" "$run" "$program" "Z:$scratch/source" "Z:$scratch/reserve" pas \
  >"$scratch/out" 2>"$scratch/err" &
pid=$!
tries=0
while ! ls -a "$scratch/reserve" | grep -q '^\.zarvok-tmp-' && [ $tries -lt 1000 ]; do
  sleep 0.01
  tries=$((tries + 1))
done
kill -INT "$pid"
wait_started
status=$?
# wineserver closes a dead process's handles, and so deletes its temporary, a moment after the
# parent has seen it end; Windows does it before.
tries=0
while ls -a "$scratch/reserve" | grep -q '^\.zarvok-tmp-' && [ $tries -lt 500 ]; do
  sleep 0.01
  tries=$((tries + 1))
done
if [ "$status" != 58 ] || [ "$(ls -a "$scratch/reserve" | tr '\n' ' ')" != ". .. big.pas " ] ||
  [ "$(cat "$scratch/reserve/big.pas")" != old ]; then
  echo "FAILED: a stop during a pass: status $status, reserve holds: $(ls -a "$scratch/reserve")"
  failures=$((failures + 1))
else
  echo "ok: a stop during a pass: status $status, the old copy kept"
fi
[ "$failures" = 0 ]
