#!/usr/bin/env bash
# Builds the tool and the patch authors' checker, checks the bundled patch set against a fresh
# copy of the example game (with a preview of what it changes), then runs the tool on that copy,
# leaving the patched copy in out/example-game to look at.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_missing.sh cmake g++ ninja-build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
rm -rf out/example-game
mkdir -p out
cp -r examples/game out/example-game
echo "== tavrocheck: what the patch set would change (nothing is written) =="
build/release/tavrocheck -patchDir examples/patch -gameDir out/example-game -diff
echo
echo "== tavropatchtool: the player's run =="
status=0
build/release/tavropatchtool -patchDir examples/patch -gameDir out/example-game </dev/null || status=$?
echo
echo "Exit status: $status. The patched game is in out/example-game:"
cat out/example-game/data/dialogue.txt
ls out/example-game/audio
