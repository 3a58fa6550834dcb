#!/usr/bin/env bash
# Fails when a DOS program's code holds an instruction that a 386 does not have (the compiler may emit a 486's BSWAP, say).
#   host/dos/check_386.sh OBJDUMP PROGRAM.ELF
set -euo pipefail
objdump=$1
program=$2
# 486 and later: byte swap, compare-exchange, exchange-add, the cache and TLB
# instructions, CPUID, RDTSC and the MSR ones, conditional moves, and
# anything on MMX or SSE registers. UD2 is left alone: it is there to fault.
found=$("$objdump" -d -M i8086 --no-show-raw-insn -C "$program" | awk '
  /^[0-9a-f]+ <.*>:$/ { where = $2 }
  /^ *[0-9a-f]+:\t/ {
    text = $0
    sub(/^ *[0-9a-f]+:\t/, "", text)
    mnemonic = text
    sub(/ .*/, "", mnemonic)
    if (mnemonic ~ /^(bswap|cmpxchg|cmpxchg8b|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|rsm|sysenter|sysexit|movbe|popcnt|lzcnt|tzcnt|cmov|fcmov|fcomi|fucomi)/ ||
        text ~ /%x?mm[0-9]/)
      print "  " where " " text
  }')
if [ -n "$found" ]; then
  echo "check_386: $(basename "$program") holds instructions a 386 does not have:" >&2
  echo "$found" >&2
  exit 1
fi
