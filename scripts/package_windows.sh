#!/usr/bin/env bash
# Makes the players' package, tavropatchtool-<version>-windows-x64.zip, from the Release
# cross-build in build/windows-release:
#   scripts/package_windows.sh [output folder, default build/package]
# The last line printed is the package's path. Installs the MinGW-w64 toolchain when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_missing.sh cmake ninja-build python3 g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64

build=build/windows-release
out=${1:-build/package}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAVRO_BUILD_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$build" >&2
version=$(cat "$build/tavro_version.txt")

# The stripped copies that go into the package; a run before this one left its own here.
staged="$build/package-programs"
programs=("$build/tavropatchtool.exe")
# tavrocheck ships with the tool once the project has it.
cmake --build "$build" --target help >"$build/targets.txt"
if grep -q '^tavrocheck: ' "$build/targets.txt"; then
  check=$(find "$build" -name tavrocheck.exe -not -path '*/CMakeFiles/*' -not -path "$staged/*" |
    head -n 1)
  if [ -z "$check" ]; then
    echo "the build has a tavrocheck target but no tavrocheck.exe" >&2
    exit 1
  fi
  programs+=("$check")
fi

# The programs go in without their symbol tables, which players have no use for.
rm -rf "$staged"
mkdir -p "$staged"
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$staged/$(basename "$program")" "$program"
done

python3 scripts/make_windows_package.py --version "$version" --out "$out" "$staged"/*.exe
