#!/usr/bin/env bash
# Instructions per data byte of each hardware program's send loops, counted from the disassembly of the built binaries.
#   bench/loop_instructions.sh [BUILD-DIR] [--check]
# For KXLOAD the count is the loop's pass plus the byte sender it calls through its pointer
# (reversing and direct); for BITPUMP it is each of its two loops (reversing and direct), the
# port write included wherever the compiler left it. With --check, exits 1 when a figure is
# above its limit: the floor a loop can reach once the port write is inlined (load, table
# lookup, OUT, advance, compare, branch), plus, for KXLOAD, the call through its pointer.
set -euo pipefail
build=${1:-build}
check=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
command -v objdump >/dev/null || { echo "loop_instructions: objdump is not installed (Debian package binutils)" >&2; exit 77; }
for program in kxload bitpump; do
  [ -x "$build/$program/$program" ] || {
    echo "loop_instructions: $build/$program/$program is not built (this host has no x86 port access)" >&2; exit 77; }
done

readonly kxload_senders="kxload::send_reversed(unsigned char)|kxload::send_direct(unsigned char)"
declare -A limit=([kxload-reversing]=11 [kxload-direct]=10 [bitpump-reversing]=6 [bitpump-direct]=5)
status=0

loops_of() {  # binary -> the analyser's lines
  objdump -d --no-show-raw-insn -C "$1" | awk -v SENDERS="$kxload_senders" -f "$here/loop_instructions.awk"
}

row() {  # program path per-byte detail
  local key="$1-$2" label
  label=$([ "$2" = reversing ] && echo "reversing" || echo "direct")
  label="$label $([ "$1" = kxload ] && echo sender || echo loop)"
  printf '%-8s %-17s %8s %6s  %s\n' "$1" "$label" "$3" "${limit[$key]}" "$4"
  if [ "$check" = "--check" ] && [ "$3" -gt "${limit[$key]}" ]; then
    echo "loop_instructions: $1's $label runs $3 instructions per byte, above ${limit[$key]}" >&2
    status=1
  fi
}

missing() {
  echo "loop_instructions: no $2 found in $1; has the loop changed shape?" >&2
  exit 1
}

printf '%-8s %-17s %8s %6s  %s\n' program "send path" "per byte" limit "how counted"

# KXLOAD: every loop that calls through the sender pointer (the compiler may keep more than
# one copy of it); the worst copy counts.
lines=$(loops_of "$build/kxload/kxload")
loop=$(awk '$1 == "pointer" && $3 > m { m = $3 } END { print m + 0 }' <<<"$lines")
[ "$loop" -gt 0 ] || missing kxload "loop calling the byte sender"
for path in reversing direct; do
  name=$([ $path = reversing ] && echo "kxload::send_reversed(unsigned char)" || echo "kxload::send_direct(unsigned char)")
  sender=$(awk -v n="$name" '$1 == "sender" { s = $0; sub(/^sender /, "", s); sub(/ [-0-9]+ [0-9]+$/, "", s)
                                               if (s == n) { print $(NF - 1); exit } }' <<<"$lines")
  [ "${sender:--1}" -gt 0 ] || missing kxload "straight-line $name"
  row kxload $path $((loop + sender)) "loop $loop + sender $sender"
done

# BITPUMP: its two loops, told apart by the table lookup (a second byte load per pass).
lines=$(loops_of "$build/bitpump/bitpump")
for path in reversing direct; do
  loads=$([ $path = reversing ] && echo 2 || echo 1)
  per_byte=$(awk -v l="$loads" '$1 == "direct" && $5 == l { v = int(($3 + $4 - 1) / $4); if (v > m) m = v }
                                END { print m + 0 }' <<<"$lines")
  [ "$per_byte" -gt 0 ] || missing bitpump "$path loop"
  row bitpump $path "$per_byte" "one pass, port write included"
done
exit $status
