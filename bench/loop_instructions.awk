# Finds the send loops in a disassembly (objdump -d --no-show-raw-insn -C) and counts the
# instructions each executes per data byte. Used by loop_instructions.sh; plain POSIX awk.
#
# A send loop is an innermost loop (a backward jump and the straight run it closes) that loads
# at least one byte from memory, calls nothing but straight-line code, and reaches the data
# port: through OUT instructions of its own or of what it calls, or through an indirect call
# (KXLOAD's byte sender, chosen once per run and called through a pointer). Its cost per byte
# is the instructions of one pass, those of what it calls included, divided by the OUTs of one
# pass. The trailer loop loads no byte from memory and is not a send loop.
#
# Output, one line per send loop:
#   direct  FIRST-ADDRESS INSTRUCTIONS OUTS BYTE-LOADS
#   pointer FIRST-ADDRESS INSTRUCTIONS BYTE-LOADS
# and one line per function named in SENDERS (demangled names separated by "|"):
#   sender  NAME INSTRUCTIONS OUTS

function hex(s,    i, c, v) {
  v = 0
  s = tolower(s)
  for (i = 1; i <= length(s); i++) {
    c = index("0123456789abcdef", substr(s, i, 1))
    if (c == 0) break
    v = v * 16 + c - 1
  }
  return v
}

# A byte read from memory: movzbl/movzbw/movsbl/movb whose source operand is an address, or a
# plain mov of an address into a byte register (as real-mode code shows it: mov 0x3690(%esi),%al).
function byte_load(i,    src, dst) {
  src = O[i]
  sub(/,.*/, "", src)
  if (M[i] == "mov") {
    dst = O[i]
    sub(/.*,/, "", dst)
    return src ~ /\(/ && dst ~ /^%[abcd][lh]$/
  }
  if (M[i] !~ /^(movzb|movsb|movb$)/) return 0
  return src ~ /\(/
}

function direct_target(i,    t) {
  t = O[i]
  if (t !~ /^[0-9a-f]+ </) return -1
  sub(/ .*/, "", t)
  t = hex(t)
  return (t in AT) ? AT[t] : -1
}

# Instructions from index i to the first ret, following direct calls and tail jumps; -1 when
# the path branches, calls through a pointer or leaves the disassembly. Adds its OUTs to
# path_outs.
function straight_path(i, depth,    n, c, t) {
  if (depth > 8) return -1
  n = 0
  for (; i <= N; i++) {
    n++
    if (M[i] == "out") path_outs++
    if (M[i] ~ /^ret/) return n
    if (M[i] ~ /^call/ || M[i] == "jmp") {
      t = direct_target(i)
      if (t < 0) return -1
      if (M[i] == "jmp") { i = t - 1; continue }
      # A call to the next instruction only pushes its address (32-bit position-independent
      # code reads it back to find its data): the path goes on there, once.
      if (t == i + 1) continue
      c = straight_path(t, depth + 1)
      if (c < 0) return -1
      n += c
      continue
    }
    if (M[i] ~ /^j/ || M[i] ~ /^loop/) return -1
  }
  return -1
}

/^[0-9a-f]+ <.*>:$/ {
  name = $0
  sub(/^[0-9a-f]+ </, "", name)
  sub(/>:$/, "", name)
  func_count++
  FN[func_count] = name
  FIRST[name] = N + 1
  next
}

/^ *[0-9a-f]+:\t/ {
  line = $0
  sub(/^ */, "", line)
  addr = line
  sub(/:.*/, "", addr)
  text = line
  sub(/^[0-9a-f]+:\t/, "", text)
  # Prefixes such as "cs" or "data16" on padding; the mnemonic is what follows them.
  while (text ~ /^(cs|ds|es|ss|data16|data32|addr16|addr32|rex|rex\.[a-z]*|lock|rep|repz|repnz|notrack|bnd) /)
    sub(/^[^ ]+ /, "", text)
  N++
  A[N] = hex(addr)
  AT[A[N]] = N
  F[N] = func_count
  mnemonic = text
  sub(/ .*/, "", mnemonic)
  M[N] = mnemonic
  operands = text
  if (operands ~ / /) {
    sub(/^[^ ]+ +/, "", operands)
  } else {
    operands = ""
  }
  O[N] = operands
  next
}

END {
  # Back edges: a jump to an earlier instruction of the same function.
  loops = 0
  for (i = 1; i <= N; i++) {
    if (M[i] !~ /^j/) continue
    t = direct_target(i)
    if (t < 0 || t > i || F[t] != F[i]) continue
    loops++
    LS[loops] = t
    LE[loops] = i
  }
  for (l = 1; l <= loops; l++) {
    innermost = 1
    for (k = 1; k <= loops; k++)
      if (k != l && LS[k] >= LS[l] && LE[k] <= LE[l] && !(LS[k] == LS[l] && LE[k] == LE[l])) innermost = 0
    if (!innermost) continue
    n = 0; outs = 0; loads = 0; pointer = 0; usable = 1
    for (i = LS[l]; i <= LE[l]; i++) {
      n++
      if (M[i] == "out") outs++
      if (byte_load(i)) loads++
      if (M[i] ~ /^call/) {
        if (O[i] ~ /^\*/) { pointer++; continue }
        t = direct_target(i)
        if (t == i + 1) continue
        path_outs = 0
        c = t < 0 ? -1 : straight_path(t, 0)
        if (c < 0) { usable = 0; continue }
        n += c
        outs += path_outs
      }
    }
    if (!usable || loads == 0) continue
    if (pointer == 1 && outs == 0)
      printf "pointer %x %d %d\n", A[LS[l]], n, loads
    else if (pointer == 0 && outs > 0)
      printf "direct %x %d %d %d\n", A[LS[l]], n, outs, loads
  }
  count = split(SENDERS, wanted, "|")
  for (s = 1; s <= count; s++) {
    name = wanted[s]
    if (!(name in FIRST)) { printf "sender %s -1 0\n", name; continue }
    path_outs = 0
    c = straight_path(FIRST[name], 0)
    printf "sender %s %d %d\n", name, c, path_outs
  }
}
