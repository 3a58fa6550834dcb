#!/usr/bin/env bash
# Fetches the Debian kernel image the QEMU tests boot into DIR/vmlinuz, once: a second run finds it there.
#   tests/hwtest/fetch_kernel.sh DIR [ARCH]
# ARCH amd64 (the default) takes the package linux-image-amd64 points to. ARCH i386 takes
# the one linux-image-686:i386 points to, Debian's kernel for i686 processors, and with it
# the 32-bit guests' shell, busybox-static:i386, into DIR/busybox (the host's own busybox
# is a 64-bit program). The packages are downloaded (not installed) and unpacked; i386 ones
# need `dpkg --add-architecture i386` and `apt-get update` first.
set -euo pipefail
dir=$1
arch=${2:-amd64}
case $arch in
  amd64) kernel_meta=linux-image-amd64 busybox="" ;;
  i386) kernel_meta=linux-image-686:i386 busybox=busybox-static:i386 ;;
  *) echo "fetch_kernel: no guest kernel for $arch (amd64 or i386)" >&2; exit 1 ;;
esac
[ -s "$dir/vmlinuz" ] && { [ -z "$busybox" ] || [ -s "$dir/busybox" ]; } && exit 0
for tool in apt-get apt-cache dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "fetch_kernel: $tool is missing (a Debian host is needed)" >&2; exit 1; }
done
hint="run apt-get update first"
[ "$arch" = amd64 ] || hint="run dpkg --add-architecture $arch and apt-get update first"
kernel_package() {
  apt-cache depends "$kernel_meta" 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}
package=$(kernel_package)
# A fresh machine may have no package lists yet.
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -q >&2 && package=$(kernel_package)
fi
if [ -z "$package" ]; then
  echo "fetch_kernel: apt knows no $kernel_meta; $hint" >&2
  exit 1
fi
mkdir -p "$dir"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# unpack PACKAGE: downloads PACKAGE and unpacks it into $scratch/PACKAGE.
unpack() {
  local where=$scratch/${1%%:*} deb
  mkdir -p "$where"
  (cd "$where" && apt-get download -q "$1" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
  deb=$(ls "$where"/*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "fetch_kernel: apt-get download $1 failed; $hint" >&2; exit 1; }
  dpkg-deb -x "$deb" "$where/unpacked"
}

if [ -n "$busybox" ] && [ ! -s "$dir/busybox" ]; then
  unpack "$busybox"
  cp "$scratch/${busybox%%:*}/unpacked/bin/busybox" "$dir/busybox.part"
  mv "$dir/busybox.part" "$dir/busybox"
  echo "fetch_kernel: $busybox in $dir/busybox"
fi
[ -s "$dir/vmlinuz" ] && exit 0
unpack "$package"
config=$(ls "$scratch/${package%%:*}"/unpacked/boot/config-*)
# The tests need ioperm in the kernel and the lockdown LSM.
for option in CONFIG_X86_IOPL_IOPERM=y CONFIG_SECURITY_LOCKDOWN_LSM=y; do
  grep -qx "$option" "$config" || { echo "fetch_kernel: $package lacks $option" >&2; exit 1; }
done
cp "$scratch/${package%%:*}"/unpacked/boot/vmlinuz-* "$dir/vmlinuz.part"
echo "$package" >"$dir/package"
mv "$dir/vmlinuz.part" "$dir/vmlinuz"
echo "fetch_kernel: $package in $dir/vmlinuz"
