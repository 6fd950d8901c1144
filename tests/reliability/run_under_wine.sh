#!/usr/bin/env bash
# Runs the confinement test and the random kills of the kill test against the Windows program
# under Wine:  tests/reliability/run_under_wine.sh [tool.exe] [hooked test build for POSIX]
# The program defaults to build/windows/tavropatchtool.exe (scripts/test_windows.sh builds it);
# the kill test takes its reference run from the POSIX test build (default
# build/reliability/tests/reliability/tavropatchtool_hooked, from scripts/test_reliability.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=$(realpath "${1:-build/windows/tavropatchtool.exe}")
hooked=${2:-build/reliability/tests/reliability/tavropatchtool_hooked}

# A Wine installation of its own, so these runs never meet those of scripts/test_windows.sh.
export WINEPREFIX="$PWD/build/reliability-wine/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
wineserver -w
# Wine's server and background programs start with the first program and end a while after the
# last; a program kept running for the whole test spares each run that start.
exec 3> >(wine cmd.exe >/dev/null 2>&1)
# That interpreter starts in the background. A program run to its end here makes sure the
# background programs are up before the first test, so none of them is started by a test and
# holds that test's output open.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 3>&-

tool="wine"$'\x1f'"$exe"
status=0
python3 tests/reliability/confinement_test.py --tool "$tool" || status=1
python3 tests/reliability/kill_test.py --tool "$tool" --hooked "$hooked" --no-operation-sweep \
  --random-kills "${TAVRO_RANDOM_KILLS:-10}" || status=1
exec 3>&-
exit $status
