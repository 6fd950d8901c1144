#!/usr/bin/env bash
# Builds the tool and the benchmark programs in Release, then runs every end-to-end scenario
# and prints the table. Inputs are generated once into $TAVRO_BENCH_DIR (default
# /tmp/tavro-bench, about 1.6 GB). Options go to bench/run.py (--repeat N, --only GROUPS).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_missing.sh cmake g++ ninja-build libbenchmark-dev python3 patch
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF \
  -DTAVRO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/bench >/dev/null
python3 bench/run.py --tool build/bench/tavropatchtool --check build/bench/tavrocheck \
  --direct build/bench/bench/tavro_bench_direct_staging \
  --io-floor build/bench/bench/tavro_bench_io_floor "$@"
