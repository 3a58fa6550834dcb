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

for program in "$build/kxload/kxload-sim" "$build/bitpump/bitpump-sim"; do
  show_load "$program" "$out/kx20_sample.bit"
  show_load "$program" "$out/kx20_sample.prom"
done

# The BIT file's data are bit-reversed on the way, so both forms of the same
# image reach the card as the same bytes: all of them for KXLOAD; for
# BITPUMP, which sends a BIT file's four length bytes first, all but those.
k_bit="$out/kxload-sim-kx20_sample.bit.data" k_prom="$out/kxload-sim-kx20_sample.prom.data"
b_bit="$out/bitpump-sim-kx20_sample.bit.data" b_prom="$out/bitpump-sim-kx20_sample.prom.data"
if cmp -s "$k_bit" "$k_prom" && cmp -s "$k_prom" "$b_prom" && cmp -s <(tail -c +5 "$b_bit") "$b_prom"; then
  echo "=== Both programs, both forms: the card received the same $(wc -c <"$k_prom") bytes of configuration and trailer"
  echo "    (BITPUMP's BIT load: those, after the file's four length bytes, reversed: $(od -An -tx1 -N4 "$b_bit"))."
else
  echo "=== the card received different bytes for the same image" >&2
  exit 1
fi
