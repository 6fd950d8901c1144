#!/usr/bin/env bash
# Builds and runs every test: unit and end-to-end tests, then the same again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the reliability tests (kills, hostile
# and broken input, fuzzing), then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install_missing.sh cmake g++ ninja-build libgtest-dev python3 python3-jsonschema patch

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure
}

# The folders of src/ are layers, in the order scripts/check_layers.py lists them: each may
# include only those below it (the script's own test first).
python3 scripts/check_layers.py --self-test
python3 scripts/check_layers.py
build_and_test build/debug -DCMAKE_BUILD_TYPE=Debug
build_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON
scripts/test_reliability.sh
scripts/test_windows.sh
