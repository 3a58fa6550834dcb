#!/usr/bin/env bash
# Makes the root of the QEMU guest that installs the Debian package, once, into DIR/root.cpio.gz: a minimal Debian system of ARCH with what the package's maintainer scripts use.
#   tests/hwtest/make_guest_root.sh DIR ARCH
# debootstrap (variant minbase, with libcap2-bin and passwd) from the Debian mirror this
# host's apt uses, for this host's release; then the package lists, caches, manual pages and
# translations go, and the rest is packed as an initramfs (cpio, gzip). It needs root, as
# debootstrap does, and about 30 s; a second run finds the archive there.
set -euo pipefail
dir=$1 arch=$2
[ -s "$dir/root.cpio.gz" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tools/testing/missing_tool.sh"
fail() { echo "make_guest_root: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "make_guest_root: skipped: debootstrap needs root; the package guest's cases skip without its root" >&2
  exit 77
fi
for tool in debootstrap:debootstrap cpio:cpio gzip:gzip; do
  command -v "${tool%%:*}" >/dev/null || missing_tool make_guest_root "${tool%%:*}" "${tool#*:}"
done
[ -r /etc/os-release ] && . /etc/os-release
suite=${VERSION_CODENAME:-}
[ -n "$suite" ] || fail "this host names no Debian release in /etc/os-release"
mirror=$("$here/../../tools/testing/debian_mirror.sh") || exit 1

mkdir -p "$dir"
root=$dir/root.part
rm -rf "$root"
trap 'rm -rf "$root" "$dir/root.cpio.gz.part"' EXIT
echo "make_guest_root: debootstrap $arch $suite from $mirror (log in $dir/debootstrap.log)"
debootstrap --arch="$arch" --variant=minbase --include=libcap2-bin,passwd "$suite" "$root" "$mirror" \
  >"$dir/debootstrap.log" 2>&1 || { tail -20 "$dir/debootstrap.log" >&2; fail "debootstrap failed"; }
rm -rf "$root"/var/cache/apt/* "$root"/var/lib/apt/lists/* \
       "$root"/usr/share/doc/* "$root"/usr/share/man/* "$root"/usr/share/info/* "$root"/usr/share/locale/*
(cd "$root" && find . -xdev | cpio -o -H newc --quiet | gzip -1) >"$dir/root.cpio.gz.part"
mv "$dir/root.cpio.gz.part" "$dir/root.cpio.gz"
echo "make_guest_root: $(du -h "$dir/root.cpio.gz" | cut -f1) in $dir/root.cpio.gz"
