#!/usr/bin/env bash
# Instructions per data byte of each hardware program's send loops, counted from the disassembly of the built binaries.
#   bench/loop_instructions.sh [BUILD-DIR] [--check]
# The DOS programs KXLOAD.COM and BITPUMP.COM count too where the build made them
# (BUILD-DIR/dos, or BUILD-DIR itself for `make dos`): their ELF images, disassembled as
# real-mode code. In an i386 build (make i386) the Linux programs are 32-bit ones, with limits
# of their own.
# For KXLOAD the count is the loop's pass plus the byte sender it calls through its pointer
# (reversing and direct); for BITPUMP it is each of its two loops (reversing and direct), the
# port write included wherever the compiler left it. With --check, exits 1 when a figure is
# above its limit: the floor a loop can reach once the port write is inlined (load, table
# lookup, OUT, advance, compare, branch), plus, for KXLOAD, the call through its pointer.
set -euo pipefail
build=${1:-build}
check=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/testing/missing_tool.sh"
command -v objdump >/dev/null || missing_tool loop_instructions objdump binutils
dos=""
for d in "$build/dos" "$build"; do
  if [ -f "$d/KXLOAD.ELF" ] && [ -f "$d/BITPUMP.ELF" ]; then dos=$d; break; fi
done
linux=yes
for program in kxload bitpump; do
  [ -x "$build/$program/$program" ] || linux=""
done
if [ -z "$linux" ] && [ -z "$dos" ]; then
  echo "loop_instructions: neither $build/kxload/kxload and $build/bitpump/bitpump (this host has no x86 port access) nor the DOS programs are built" >&2
  exit 77
fi

readonly kxload_senders="kxload::send_reversed(unsigned char)|kxload::send_direct(unsigned char)"
# On DOS a 386 passes the sender's byte on the stack (push, and the caller's add to the stack
# pointer after the call): two instructions more than on x86-64. On i386 Linux the loop
# stores the byte into the argument slot it keeps (one instruction more), and the senders,
# in a position-independent program with no addressing relative to the instruction
# pointer, first find their data: the call to the pc thunk, its two instructions and an add,
# four more in each sender. Clang's i386 loop keeps the stack aligned around each call (sub,
# push, add: two more than GCC's store) and its senders find their data with call, pop and
# add (one fewer). BITPUMP's loops keep their table in a register: no change.
declare -A limit=([kxload-reversing]=11 [kxload-direct]=10 [bitpump-reversing]=6 [bitpump-direct]=5
                  [kxload-i386-reversing]=15 [kxload-i386-direct]=14 [bitpump-i386-reversing]=6 [bitpump-i386-direct]=5
                  [kxload-i386-clang-reversing]=16 [kxload-i386-clang-direct]=15
                  [bitpump-i386-clang-reversing]=6 [bitpump-i386-clang-direct]=5
                  [KXLOAD.COM-reversing]=12 [KXLOAD.COM-direct]=11 [BITPUMP.COM-reversing]=6 [BITPUMP.COM-direct]=5)
status=0
objdump_options=()

loops_of() {  # binary -> the analyser's lines
  objdump -d --no-show-raw-insn -C "${objdump_options[@]}" "$1" |
    awk -v SENDERS="$kxload_senders" -f "$here/loop_instructions.awk"
}

row() {  # program path per-byte detail
  local key="$1-$2" label
  label=$([ "$2" = reversing ] && echo "reversing" || echo "direct")
  label="$label $([[ ${1,,} == kxload* ]] && echo sender || echo loop)"
  printf '%-18s %-17s %8s %6s  %s\n' "$1" "$label" "$3" "${limit[$key]}" "$4"
  if [ "$check" = "--check" ] && [ "$3" -gt "${limit[$key]}" ]; then
    echo "loop_instructions: $1's $label runs $3 instructions per byte, above ${limit[$key]}" >&2
    status=1
  fi
}

missing() {
  echo "loop_instructions: no $2 found in $1; has the loop changed shape?" >&2
  exit 1
}

printf '%-18s %-17s %8s %6s  %s\n' program "send path" "per byte" limit "how counted"

# KXLOAD: every loop that calls through the sender pointer (the compiler may keep more than
# one copy of it); the worst copy counts.
kxload_rows() {  # label binary
  local lines loop sender name
  lines=$(loops_of "$2")
  loop=$(awk '$1 == "pointer" && $3 > m { m = $3 } END { print m + 0 }' <<<"$lines")
  [ "$loop" -gt 0 ] || missing "$1" "loop calling the byte sender"
  for path in reversing direct; do
    name=$([ $path = reversing ] && echo "kxload::send_reversed(unsigned char)" || echo "kxload::send_direct(unsigned char)")
    sender=$(awk -v n="$name" '$1 == "sender" { s = $0; sub(/^sender /, "", s); sub(/ [-0-9]+ [0-9]+$/, "", s)
                                                 if (s == n) { print $(NF - 1); exit } }' <<<"$lines")
    [ "${sender:--1}" -gt 0 ] || missing "$1" "straight-line $name"
    row "$1" $path $((loop + sender)) "loop $loop + sender $sender"
  done
}

# BITPUMP: its two loops, told apart by the table lookup (a second byte load per pass).
bitpump_rows() {  # label binary
  local lines loads per_byte
  lines=$(loops_of "$2")
  for path in reversing direct; do
    loads=$([ $path = reversing ] && echo 2 || echo 1)
    per_byte=$(awk -v l="$loads" '$1 == "direct" && $5 == l { v = int(($3 + $4 - 1) / $4); if (v > m) m = v }
                                  END { print m + 0 }' <<<"$lines")
    [ "$per_byte" -gt 0 ] || missing "$1" "$path loop"
    row "$1" $path "$per_byte" "one pass, port write included"
  done
}

if [ -n "$linux" ]; then
  suffix=""
  if objdump -f "$build/kxload/kxload" | grep -q 'file format elf32-i386'; then
    suffix=-i386
    # The compiler that made it, from the note each one leaves in the binary.
    objdump -s -j .comment "$build/kxload/kxload" | grep -q 'clang' && suffix=-i386-clang
  fi
  kxload_rows "kxload$suffix" "$build/kxload/kxload"
  bitpump_rows "bitpump$suffix" "$build/bitpump/bitpump"
fi
if [ -n "$dos" ]; then
  # 32-bit instructions in a 16-bit code segment, as the processor runs them in real mode.
  objdump_options=(-M i8086)
  kxload_rows KXLOAD.COM "$dos/KXLOAD.ELF"
  bitpump_rows BITPUMP.COM "$dos/BITPUMP.ELF"
fi
exit $status
