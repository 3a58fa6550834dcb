#!/usr/bin/env bash
# Instructions per data byte of each -sim program (trace and data off), counted by callgrind:
# the difference between loading a PROM file of 16 KiB + 1 MiB and one of 16 KiB, divided by 1 MiB.
#   bench/instructions_per_byte.sh [BUILD-DIR] [--check LIMIT]
# With --check, exits 1 when a program needs more than LIMIT instructions per byte.
set -euo pipefail
build=${1:-build}
limit=""
if [ "${2:-}" = "--check" ]; then limit=${3:?--check needs a limit}; fi
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
command -v valgrind >/dev/null || missing_tool instructions_per_byte valgrind valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/samples/make-samples" --prom 16384 "$work/small.prom"
"$build/tools/samples/make-samples" --prom $((16384 + 1048576)) "$work/large.prom"

instructions() {  # program file -> total instructions of the run
  env -u KX20_SIM_TRACE -u KX20_SIM_DATA valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$1" "$2" 300 >/dev/null 2>"$work/vg.log" || {
    echo "instructions_per_byte: $1 $2 failed:" >&2; cat "$work/vg.log" >&2; exit 1; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/vg.log"
}

status=0
printf '%-12s %14s %14s %10s\n' program "16 KiB" "16 KiB+1 MiB" "per byte"
for program in "$build"/kxload/kxload-sim "$build"/bitpump/bitpump-sim; do
  [ -x "$program" ] || continue
  small=$(instructions "$program" "$work/small.prom")
  large=$(instructions "$program" "$work/large.prom")
  per_byte=$(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.2f", (b - a) / 1048576 }')
  printf '%-12s %14s %14s %10s\n' "$(basename "$program")" "$small" "$large" "$per_byte"
  if [ -n "$limit" ] && awk -v p="$per_byte" -v l="$limit" 'BEGIN { exit !(p > l) }'; then
    echo "instructions_per_byte: $(basename "$program") needs $per_byte instructions per byte, above $limit" >&2
    status=1
  fi
done
exit $status
