#!/usr/bin/env bash
# Builds the Debian 12 root that the boot-unit guests boot with a real systemd, into DIR/root, once: a second run finds it there.
#   tests/hwtest/build_guest_root.sh DIR
# debootstrap (minbase, with systemd, udev, kmod and what the package's
# maintainer scripts use) from the Debian mirror this machine's apt uses.
# Exits 77, saying why, where debootstrap is missing or we are not root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tools/testing/missing_tool.sh"
dir=$1
suite=bookworm
packages=systemd-sysv,udev,kmod,libcap2-bin,passwd
marker=$dir/root/.kx20-guest-root
[ -f "$marker" ] && [ "$(cat "$marker")" = "$suite $packages" ] && exit 0
command -v debootstrap >/dev/null || missing_tool build_guest_root debootstrap debootstrap
if [ "$(id -u)" -ne 0 ]; then
  echo "build_guest_root: skipped: debootstrap and the root's own files need root" >&2
  exit 77
fi

mirror=$("$here/../../tools/testing/debian_mirror.sh") || exit 1

mkdir -p "$dir"
rm -rf "$dir/root.part" "$dir/root"
echo "build_guest_root: debootstrap $suite from $mirror into $dir/root (about a minute)"
debootstrap --variant=minbase --include="$packages" "$suite" "$dir/root.part" "$mirror" \
  >"$dir/debootstrap.log" 2>&1 || { tail -20 "$dir/debootstrap.log" >&2; exit 1; }
# The downloaded packages and lists only make the guest's initramfs bigger.
rm -rf "$dir/root.part"/var/cache/apt/archives/*.deb "$dir/root.part"/var/lib/apt/lists/*
echo "$suite $packages" >"$dir/root.part/.kx20-guest-root"
mv "$dir/root.part" "$dir/root"
echo "build_guest_root: $(du -sh "$dir/root" | cut -f1) in $dir/root"
