#!/usr/bin/env bash
# Fetches the Debian kernel image the QEMU tests boot into DIR/vmlinuz, once: a second run finds it there.
#   tests/hwtest/fetch_kernel.sh DIR
# The package linux-image-amd64 points to is downloaded (not installed) and unpacked.
set -euo pipefail
dir=$1
[ -s "$dir/vmlinuz" ] && exit 0
for tool in apt-get apt-cache dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "fetch_kernel: $tool is missing (a Debian host is needed)" >&2; exit 1; }
done
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}
package=$(kernel_package)
# A fresh machine may have no package lists yet.
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -q >&2 && package=$(kernel_package)
fi
if [ -z "$package" ]; then
  echo "fetch_kernel: apt knows no linux-image-amd64; run apt-get update first" >&2
  exit 1
fi
mkdir -p "$dir"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && apt-get download -q "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
deb=$(ls "$scratch"/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "fetch_kernel: apt-get download $package failed" >&2; exit 1; }
dpkg-deb -x "$deb" "$scratch/unpacked"
config=$(ls "$scratch"/unpacked/boot/config-*)
# The tests need ioperm in the kernel and the lockdown LSM.
for option in CONFIG_X86_IOPL_IOPERM=y CONFIG_SECURITY_LOCKDOWN_LSM=y; do
  grep -qx "$option" "$config" || { echo "fetch_kernel: $package lacks $option" >&2; exit 1; }
done
cp "$scratch"/unpacked/boot/vmlinuz-* "$dir/vmlinuz.part"
echo "$package" >"$dir/package"
mv "$dir/vmlinuz.part" "$dir/vmlinuz"
echo "fetch_kernel: $package in $dir/vmlinuz"
