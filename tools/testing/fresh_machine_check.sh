#!/usr/bin/env bash
# The README's two commands, make demo and make test, as root on a fresh Debian 12 machine: a debootstrap root with only the packages a new user installs, and a fresh clone in it.
#   tools/testing/fresh_machine_check.sh SOURCE-DIR WORK-DIR
# The root is built once with debootstrap and kept, as a tar file, in WORK-DIR
# (a build tree's folder); each run unpacks it anew. It runs in a mount
# namespace of its own, pivoted into (not a chroot), so its /proc, /sys and
# /dev go when it ends.
set -euo pipefail
src=$(realpath "$1") work=$(realpath -m "$2")
say() { echo "fresh_machine_check: $*" >&2; }
. "$src/tools/testing/missing_tool.sh"
[ "$(id -u)" -eq 0 ] || { say "debootstrap and the fresh root's own mounts need root"; exit 77; }
command -v debootstrap >/dev/null || missing_tool fresh_machine_check debootstrap debootstrap
command -v unshare >/dev/null || missing_tool fresh_machine_check unshare util-linux

# What a new user installs on a fresh machine before following the README.
packages="build-essential,cmake,clang,lld,git,make,libgtest-dev,googletest,libgmock-dev,valgrind,sudo"
mirror=$("$src/tools/testing/debian_mirror.sh") || exit 1

mkdir -p "$work"
base="$work/bookworm-base.tar"
if [ ! -s "$base" ]; then
  say "building the fresh root with debootstrap from $mirror (once)"
  rm -rf "$work/base"
  debootstrap --variant=minbase --include="$packages" bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; say "debootstrap failed"; exit 1; }
  tar -C "$work/base" -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$work/base"
fi

root="$work/root"
rm -rf "$root" && mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
git clone -q "$src" "$root/root/kx20"

say "make demo and make test in a fresh clone, as root"
status=0
unshare --mount --propagation private bash -euo pipefail -c '
  root=$1
  # The root becomes this namespace'"'"'s own, by pivot_root rather than chroot: a
  # process in a chroot may not make a user namespace, as the trap-and-emulate
  # runner does, and a fresh machine is no chroot.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  cd "$root"
  mkdir -p .host-root
  pivot_root . .host-root
  umount -l /.host-root
  rmdir /.host-root
  exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 bash -euo pipefail -c "cd /root/kx20 && make demo && make test"
' fresh "$root" >"$work/run.log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  tail -60 "$work/run.log" >&2
  say "failed (exit $status); the whole run is in $work/run.log"
  exit 1
fi
grep -E "tests passed|check\(s\) skipped|skipped:" "$work/run.log" >&2 || true
# make test installs every tool it needs here; what may still skip is what
# no tool gives (files beside the clone that a fresh clone has not).
if grep -q "^skipped: .*is not installed (install it:" "$work/run.log"; then
  say "checks were skipped for want of a tool on a fresh machine, where make test can install every one"
  exit 1
fi
say "make demo and make test passed, nothing skipped for want of a tool"
rm -rf "$root"
