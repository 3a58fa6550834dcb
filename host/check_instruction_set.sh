#!/usr/bin/env bash
# Fails when a program's code holds an instruction its processor baseline lacks: a 386 for DOS, Debian's i686 for the i386 Linux programs.
#   host/check_instruction_set.sh OBJDUMP PROGRAM BASELINE [OBJDUMP-OPTIONS...]
# BASELINE is 386 (the DOS programs, disassembled with -M i8086 as the processor runs them in
# real mode) or i686 (Debian's i386 port: a Pentium Pro, with no MMX or SSE).
set -euo pipefail
objdump=$1 program=$2 baseline=$3
shift 3
# After the i686: MMX, SSE and AVX (any of their registers; their instructions without a
# register operand by name), the bit-manipulation and newer integer instructions, the
# newer system ones, and the long forms of the processor's own caches and state.
# UD2 is left alone: it is there to fault.
beyond_i686='movbe|popcnt|lzcnt|tzcnt|crc32|rdrand|rdseed|rdtscp|rdpid|adcx|adox|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|prefetch|sfence|lfence|mfence|clflush|clwb|movnti|fisttp|monitor|mwait|xgetbv|xsetbv|xsave|xrstor|fxsave|fxrstor|cmpxchg16b|syscall|sysret|emms|femms|ldmxcsr|stmxcsr|xbegin|xend|xabort|xtest|rdfsbase|rdgsbase|wrfsbase|wrgsbase'
# After the 386 as well: the 486's byte swap, compare-exchange, exchange-add and cache
# instructions, the Pentium's CPUID, RDTSC and MSR ones, and the Pentium Pro's conditional
# moves, fast system calls and long NOPs.
beyond_386="bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdpmc|rdmsr|wrmsr|rsm|sysenter|sysexit|cmov|fcmov|fcomi|fucomi|nopl|nopw|$beyond_i686"
case $baseline in
  386) pattern=$beyond_386 ;;
  i686) pattern=$beyond_i686 ;;
  *) echo "check_instruction_set: no baseline $baseline (386 or i686)" >&2; exit 2 ;;
esac
found=$("$objdump" -d "$@" --no-show-raw-insn -C "$program" | awk -v pattern="^($pattern)" '
  /^[0-9a-f]+ <.*>:$/ { where = $0; sub(/^[0-9a-f]+ /, "", where); sub(/:$/, "", where) }
  /^ *[0-9a-f]+:\t/ {
    text = $0
    sub(/^ *[0-9a-f]+:\t/, "", text)
    # The instruction after its prefixes (lock cmpxchg), its operands without symbol names.
    insn = text
    while (insn ~ /^(lock|rep|repz|repnz|repe|repne|cs|ds|es|ss|fs|gs|data16|data32|addr16|addr32|notrack|bnd) /)
      sub(/^[^ ]+ /, "", insn)
    mnemonic = insn
    sub(/ .*/, "", mnemonic)
    operands = insn
    sub(/<.*/, "", operands)
    if (mnemonic ~ pattern || operands ~ /%[xyz]?mm[0-9]/ || operands ~ /%k[0-7]/ || operands ~ /%bnd[0-3]/)
      print "  " where " " text
  }')
if [ -n "$found" ]; then
  echo "check_instruction_set: $(basename "$program") holds instructions beyond the $baseline:" >&2
  echo "$found" >&2
  exit 1
fi
