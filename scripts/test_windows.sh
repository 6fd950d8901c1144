#!/usr/bin/env bash
# Cross-builds the Windows program (build/windows/tavropatchtool.exe) and its unit tests with
# MinGW-w64, then runs the unit tests, the end-to-end tests (batch files included; the checker's
# output as UTF-8, names in other scripts too) and the import check under Wine; then makes the
# players' package and checks it, unpacked, under Wine.
# Installs the toolchain and Wine when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_missing.sh cmake ninja-build python3 python3-jsonschema patch googletest \
  g++-mingw-w64-x86-64-posix wine wine64

build=build/windows

# Wine keeps its Windows installation (the prefix) in a directory of its own; one under the
# build directory is made once and then reused, and never touches the user's own ~/.wine.
export WINEPREFIX="$PWD/$build/wine-prefix"
# No debug chatter: the end-to-end tests fail on anything written to standard error.
export WINEDEBUG=-all
# No offer to install Wine's .NET and HTML engines when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads Unix file names in the locale's encoding; the fixtures' names are UTF-8.
export LC_ALL=C.UTF-8

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTAVRO_GOOGLETEST_SOURCE_DIR=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" >/dev/null
cmake --build "$build"
# The players' package, from its own Release build (build/windows-release); checked below.
package=$(scripts/package_windows.sh | tail -n 1)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# The first Wine program of a session starts Wine's own background programs, which keep its
# standard output and error open until they end, seconds after the last program; a test that
# waits for the end of those streams would wait with them. A command interpreter kept running
# with empty input for the length of the tests hosts them instead; it ends when fd 3 closes.
wineserver -w
exec 3> >(wine cmd.exe >/dev/null 2>&1)
# That interpreter starts in the background. A program run to its end here makes sure the
# background programs are up before the first test, so none of them is started by a test and
# holds that test's output open.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 3>&-
status=0
ctest --test-dir "$build" --output-on-failure || status=$?
# Crafted records of runs, as an archive unpacked into the game folder may bring: the Windows
# program refuses each with nothing changed, in the game folder or out of it.
python3 tests/reliability/confinement_test.py --records-only \
  --tool "$(command -v wine)"$'\x1f'"$PWD/$build/tavropatchtool.exe" || status=$?
python3 tests/package/check_windows_package.py --zip "$package" --build build/windows-release ||
  status=$?
exec 3>&-
wineserver -w
exit $status
