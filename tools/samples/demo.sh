#!/usr/bin/env bash
# Loads the project's sample BIT and PROM files into the simulated KX20, shows what the card received, and shows a cut copy refused.
set -euo pipefail
build=${1:-build}
out="$build/demo"
mkdir -p "$out"
"$build/tools/samples/make-samples" "$out"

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

# The same BIT file cut to a tenth of its length: the card's FPGA never reads
# the end of the stream, so DONE stays low and both programs say so.
cut_file="$out/kx20_sample_cut.bit"
head -c $(($(wc -c <"$out/kx20_sample.bit") / 10)) "$out/kx20_sample.bit" >"$cut_file"
for program in "$build/kxload/kxload-sim" "$build/bitpump/bitpump-sim"; do
  echo
  echo "=== $(basename "$program") on the sample cut to $(wc -c <"$cut_file") bytes: $program $cut_file 300"
  rc=0
  "$program" "$cut_file" 300 2>&1 || rc=$?
  echo
  case "$(basename "$program"):$rc" in
    kxload-sim:102 | bitpump-sim:2) echo "--- exit code $rc: refused, as the card would leave it" ;;
    *) echo "=== $(basename "$program") gave exit code $rc for a file cut short" >&2; exit 1 ;;
  esac
done
