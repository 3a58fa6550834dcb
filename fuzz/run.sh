#!/usr/bin/env bash
# Builds the fuzz targets with Clang and runs each for SECONDS (default 30); any finding fails the run.
#   fuzz/run.sh            about 30 s per target, as CI does
#   fuzz/run.sh 3600       an hour per target
#   fuzz/run.sh 0          no limit: until a finding or Ctrl-C
set -euo pipefail
seconds=${1:-30}
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKX20_FUZZ=ON -DKX20_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

corpus_seed="$build/fuzz-seed"
rm -rf "$corpus_seed" && mkdir -p "$corpus_seed"
"$build/tools/samples/make-corpus" "$corpus_seed"

for fuzzer in "$build"/fuzz/*-fuzzer; do
  name=$(basename "$fuzzer")
  corpus="$build/fuzz-corpus/$name"   # grows across runs; the seeds are added each time
  findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$corpus_seed" 2>"$build/$name.log" || {
    tail -50 "$build/$name.log"
    echo "fuzz: $name found a fault; the input is in $findings/" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/$name.log" | sed "s/^/fuzz: $name /"
done
