#!/usr/bin/env bash
# What the QEMU guests of a build tree boot, fetched and built once each: the kernel image (for i386 also the 32-bit busybox) and the Debian roots of the boot-unit guests (x86-64) and of the guest that installs the i386 package.
#   tests/hwtest/prepare.sh BUILD-DIR [ARCH]
# ARCH is amd64 (the default) or i386, the build's. Nothing is fetched where
# the build has no static programs or QEMU is missing: the tests then skip,
# saying why. A step that fails says so and leaves its tests to skip too.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 arch=${2:-amd64}
case $arch in
  amd64) qemu=qemu-system-x86_64 ;;
  i386) qemu=qemu-system-i386 ;;
  *) echo "prepare: no QEMU guests for $arch (amd64 or i386)" >&2; exit 1 ;;
esac
[ -x "$build/kxload/kxload-static" ] || exit 0
command -v "$qemu" >/dev/null || exit 0
"$here/fetch_kernel.sh" "$build/hwtest/kernel" "$arch" || echo "prepare: no kernel image; the QEMU tests skip" >&2
if [ "$arch" = amd64 ]; then
  "$here/build_guest_root.sh" "$build/hwtest/guest" ||
    [ $? -eq 77 ] || echo "prepare: no Debian root for the boot guests; they skip" >&2
else
  "$here/make_guest_root.sh" "$build/hwtest/guest-root" "$arch" ||
    [ $? -eq 77 ] || echo "prepare: no Debian root for the package guest; its cases skip" >&2
fi
exit 0
