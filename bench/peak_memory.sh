#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time -v) of each -sim program loading a
# 16 KiB and a 64 MiB PROM file: the transfer buffer is the only per-file storage, so both
# peaks must be the same within 512 KiB.
#   bench/peak_memory.sh [BUILD-DIR] [--check]
set -euo pipefail
build=${1:-build}
check=${2:-}
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
[ -x /usr/bin/time ] || missing_tool peak_memory /usr/bin/time time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/samples/make-samples" --prom 16384 "$work/small.prom"
"$build/tools/samples/make-samples" --prom $((64 * 1048576)) "$work/large.prom"

peak_kib() {  # program file -> maximum resident set in KiB
  env -u KX20_SIM_TRACE -u KX20_SIM_DATA /usr/bin/time -v "$1" "$2" 300 >/dev/null 2>"$work/time.log" || {
    echo "peak_memory: $1 $2 failed:" >&2; cat "$work/time.log" >&2; exit 1; }
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): \([0-9]*\)$/\1/p' "$work/time.log"
}

status=0
printf '%-12s %12s %12s %10s\n' program "16 KiB" "64 MiB" difference
for program in "$build"/kxload/kxload-sim "$build"/bitpump/bitpump-sim; do
  [ -x "$program" ] || continue
  small=$(peak_kib "$program" "$work/small.prom")
  large=$(peak_kib "$program" "$work/large.prom")
  diff=$((large - small))
  printf '%-12s %9s KiB %9s KiB %6s KiB\n' "$(basename "$program")" "$small" "$large" "$diff"
  if [ "$check" = "--check" ] && [ "${diff#-}" -gt 512 ]; then
    echo "peak_memory: $(basename "$program") grows by $diff KiB with the file" >&2
    status=1
  fi
done
exit $status
