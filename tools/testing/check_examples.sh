#!/usr/bin/env bash
# Runs every shell example of README.md and docs/*.md that is meant to run, as written, against a build tree; fails on any that fails, and on an example left unmarked.
#   tools/testing/check_examples.sh SOURCE-DIR BUILD-DIR
# Examples are fenced code blocks. ```sh blocks are run, each file's in order in
# a scratch folder of its own, where build/ holds the build's programs and
# tools and build/demo/ the samples `make demo` leaves. ```sh root,
# ```sh hardware (the card or its ports) and ```sh no-run (a make target, a
# DOS command line, a long run) are shown, not run; ```text is not a command.
# An indented code block, which cannot say which it is, is refused.
set -uo pipefail
src=$(realpath "$1") build=$(realpath "$2")
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scratch() {  # a folder laid out as the examples expect
  local dir=$1
  mkdir -p "$dir/build/demo"
  for part in kxload bitpump tools; do ln -s "$build/$part" "$dir/build/$part"; done
  "$build/tools/samples/make-samples" "$dir/build/demo"
}

n=0
for doc in "$src/README.md" "$src"/docs/*.md; do
  name=${doc#"$src/"}
  dir="$work/$(echo "$name" | tr / _)"
  scratch "$dir"
  # One file per runnable block, and a line per problem.
  awk -v out="$dir/block" -v name="$name" '
    /^```/ {
      if (!fenced) {
        fenced = 1; info = substr($0, 4); start = NR
        if (info == "sh") { runnable = 1; blocks++; file = out "." blocks; printf "" >file
                            printf "%s:%d\n", name, NR >(file ".where") }
        else if (info !~ /^(sh (root|hardware|no-run)|text|bat)$/)
          printf "%s:%d: a code block marked \"%s\" (sh, sh root, sh hardware, sh no-run, text or bat)\n", name, NR, info >(out ".problems")
        next
      }
      fenced = 0; runnable = 0; next
    }
    fenced && runnable { print >>file; next }
    !fenced && /^    [^ -]/ && previous ~ /^[ \t]*$/ {
      printf "%s:%d: an indented code block; fence it and say whether it runs\n", name, NR >(out ".problems")
    }
    { previous = $0 }
  ' "$doc"
  if [ -s "$dir/block.problems" ]; then cat "$dir/block.problems" >&2; fail=1; fi
  for block in $(ls "$dir"/block.[0-9]* 2>/dev/null | grep -v where | sort -t. -k2 -n); do
    # The trap-and-emulate runner is built for x86-64 Linux only.
    if grep -q trap-emulate "$block" && [ ! -x "$build/tools/trap_emulate/trap-emulate" ]; then
      echo "check_examples: the example at $(cat "$block.where") needs trap-emulate, which this build has not; not run"
      continue
    fi
    n=$((n + 1))
    if ! (cd "$dir" && bash -e -o pipefail "$block") >"$block.out" 2>&1; then
      echo "check_examples: the example at $(cat "$block.where") failed:" >&2
      sed 's/^/    /' "$block" >&2
      echo "  its output:" >&2
      sed 's/^/    /' "$block.out" >&2
      fail=1
    fi
  done
done
[ $fail -eq 0 ] && echo "check_examples: the $n runnable examples of README.md and docs/ ran as written"
exit $fail
