#!/usr/bin/env bash
# After a CTest run: lists each test that was skipped, with the reason it gave, so a missing tool is never silent.
#   tools/testing/report_skips.sh JUNIT-FILE   (written by ctest --output-junit)
junit="$1"
[ -f "$junit" ] || exit 0
awk '
  /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); skipped = 0; reason = "" }
  /<skipped / { skipped = 1 }
  /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
  inside {
    line = $0
    sub(/<\/system-out>.*/, "", line)
    if (line != "" && line !~ /^(-+|\[[ =A-Z-]+\].*|Running main.*|Note: Google Test filter.*|.*: Skipped)$/)
      reason = reason (reason == "" ? "" : " ") line
  }
  /<\/system-out>/ { inside = 0 }
  /<\/testcase>/ && skipped { count++; printf "skipped: %s: %s\n", name, reason == "" ? "(no reason given)" : reason }
  END { if (count) printf "%d check(s) skipped, each for the reason above; everything else ran.\n", count }
' "$junit"
