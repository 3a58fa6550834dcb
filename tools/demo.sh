#!/usr/bin/env bash
# Loads the project's sample BIT and PROM files into the simulated KX20 and shows what the card received.
set -euo pipefail
build=${1:-build}
out="$build/demo"
mkdir -p "$out"
"$build/tools/make-samples" "$out"

show_load() {  # program file
  local program=$1 file=$2 name
  name=$(basename "$program")-$(basename "$file")
  echo "=== $name: $program $file 300"
  local rc=0
  KX20_SIM_TRACE="$out/$name.trace" KX20_SIM_DATA="$out/$name.data" "$program" "$file" 300 || rc=$?
  echo
  echo "--- exit code $rc; port trace ($out/$name.trace), data lines elided:"
  awk -v total="$(wc -l <"$out/$name.trace")" '
    NR <= 10 || NR > total - 5 { print; next }
    NR == 11 { printf "... %d more lines ...\n", total - 15 }' "$out/$name.trace"
  echo "--- the card received $(wc -c <"$out/$name.data") bytes on its data register; the first 16:"
  od -An -tx1 -N16 "$out/$name.data"
  echo
  [ "$rc" -eq 0 ]
}

show_load "$build/kxload/kxload-sim" "$out/kx20_sample.bit"
show_load "$build/kxload/kxload-sim" "$out/kx20_sample.prom"

# The BIT file's data are bit-reversed on the way, so both forms of the same
# image must reach the card as the same bytes.
if cmp -s "$out/kxload-sim-kx20_sample.bit.data" "$out/kxload-sim-kx20_sample.prom.data"; then
  echo "=== BIT and PROM forms reached the card as the same $(wc -c <"$out/kxload-sim-kx20_sample.prom.data") bytes."
else
  echo "=== BIT and PROM forms reached the card differently" >&2
  exit 1
fi
