#!/usr/bin/env bash
# make hwtest: the hardware programs on a real kernel in QEMU, and the boot unit in Debian guests. Checks for its tools first, fetches what the guests boot once, runs the CTest tests labelled hwtest, and fails when none of them ran.
#   tests/hwtest/run.sh BUILD-DIR [ARCH]
# ARCH is amd64 (the default) or i386, the build's.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 arch=${2:-amd64}
say() { echo "make hwtest ($arch): $*" >&2; }

missing=()
qemu=qemu-system-x86_64
[ "$arch" = i386 ] && qemu=qemu-system-i386
command -v $qemu >/dev/null || missing+=("$qemu is not installed (install it: apt-get install qemu-system-x86)")
# The i386 guests' busybox is fetched with their kernel; the x86-64 ones use the host's.
[ "$arch" = i386 ] || dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q "ok installed" ||
  missing+=("a static busybox is not installed (install it: apt-get install busybox-static)")
command -v cpio >/dev/null || missing+=("cpio is not installed (install it: apt-get install cpio)")
if [ ${#missing[@]} -gt 0 ]; then
  for m in "${missing[@]}"; do say "$m"; done
  say "no test ran"
  exit 1
fi
"$here/prepare.sh" "$build" "$arch"
[ -s "$build/hwtest/kernel/vmlinuz" ] || { say "no kernel image to boot; no test ran"; exit 1; }

junit=$(realpath -m "$build/hwtest-results.xml")
ctest --test-dir "$build" -L hwtest --output-on-failure --output-junit "$junit"
status=$?
"$here/../../tools/testing/report_skips.sh" "$junit"
[ $status -eq 0 ] || exit $status
# Every test skipped (a build without static programs, say) is no pass.
ran=$(grep -c '<testcase .*status="run"' "$junit" || true)
if [ "$ran" -eq 0 ]; then
  say "no test ran"
  exit 1
fi
