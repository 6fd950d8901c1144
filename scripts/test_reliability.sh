#!/usr/bin/env bash
# The reliability tests: the tool killed at every file-system operation and at random moments of
# a run, hostile patch sets in a sandbox with canaries, and bad input at the edges, all against
# an optimized build with AddressSanitizer and UndefinedBehaviorSanitizer; then a bounded run of
# each fuzz target (libFuzzer, clang). Any failure fails the script.
#
#   TAVRO_FUZZ_SECONDS   time per fuzz target (default 25)
#   TAVRO_RANDOM_KILLS   random kills per run of the kill test (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_missing.sh cmake g++ ninja-build libgtest-dev python3 util-linux clang \
  libclang-rt-14-dev

fuzz_seconds=${TAVRO_FUZZ_SECONDS:-25}
random_kills=${TAVRO_RANDOM_KILLS:-25}

cmake -S . -B build/reliability -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_SANITIZE=ON \
  -DTAVRO_RELIABILITY_TESTS=ON -DTAVRO_RANDOM_KILLS="$random_kills" >/dev/null
cmake --build build/reliability --target tavropatchtool tavropatchtool_hooked
ctest --test-dir build/reliability -L reliability --output-on-failure --verbose

cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
mkdir -p build/fuzz/artifacts
for target in utf8_text patch_file line_operations; do
  # New inputs go to a scratch corpus; the committed seeds are only read.
  scratch=$(mktemp -d)
  log=build/fuzz/fuzz_$target.log
  if ! build/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/ "$scratch" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    rm -rf "$scratch"
    tail -n 40 "$log"
    echo "fuzz_$target failed; the input is in build/fuzz/artifacts/" >&2
    exit 1
  fi
  rm -rf "$scratch"
  echo "fuzz_$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions" \
    "in ${fuzz_seconds}s, no failure"
done
