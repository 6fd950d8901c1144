#!/usr/bin/env bash
# Builds the tool and runs it on a fresh copy of the bundled example game, leaving the patched
# copy in out/example-game to look at.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_missing.sh cmake g++ ninja-build libxxhash-dev
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
rm -rf out/example-game
mkdir -p out
cp -r examples/game out/example-game
status=0
build/release/tavropatchtool -patchDir examples/patch -gameDir out/example-game </dev/null || status=$?
echo
echo "Exit status: $status. The patched game is in out/example-game:"
cat out/example-game/data/dialogue.txt
ls out/example-game/audio
