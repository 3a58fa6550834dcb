#!/usr/bin/env bash
# Installs the Debian package into a throwaway root (dpkg --root, maintainer scripts run with DPKG_ROOT) and checks what they set up: the group kx20, owners, modes and capabilities, an administrator's override, a failing setcap, a reinstall and the purge.
#   packaging/check_package_scripts.sh BUILD-DIR
set -euo pipefail
build=$1
skip() { echo "check_package_scripts: $*" >&2; exit 77; }
fail() { echo "check_package_scripts: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "setting owners and file capabilities, even in a throwaway root, needs root"
for tool in dpkg dpkg-statoverride groupadd setcap getcap; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
out=$(realpath -m "$build/package-scripts")
deb=$("$(dirname "$0")/build_package.sh" "$build" "$out") || exit $?

# An empty system: a dpkg database and a group file with root alone.
root=$out/root
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
echo 'root:x:0:' >"$root/etc/group"
echo 'root:*::' >"$root/etc/gshadow"
# The i386 package of an x86-64 host goes in as on a multiarch system, its
# architecture added beside the host's; its scripts run on this host.
architecture=$(dpkg-deb -f "$deb" Architecture)
if [ "$architecture" != all ] && [ "$architecture" != "$(dpkg --print-architecture)" ]; then
  dpkg --root="$root" --add-architecture "$architecture"
fi
# Only the package's own scripts run; its dependencies are not in the root.
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends "$@" \
    >"$out/dpkg.log" 2>&1 || { cat "$out/dpkg.log" >&2; fail "dpkg $* failed"; }
}

hardware=()
for program in kxload bitpump; do
  [ -x "$build/$program/$program" ] && hardware+=("$program")
done
# Whether this file system keeps file capabilities at all; where it does
# not, the postinst must say that the programs work for root only.
probe=$out/probe && : >"$probe"
if setcap cap_sys_rawio+ep "$probe" 2>/dev/null; then caps_work=yes; else caps_work=no; fi

group_id() { awk -F: '$1 == "kx20" { print $3 }' "$root/etc/group"; }
mode_of() { stat -c '%u %g %a' "$root/usr/bin/$1"; }
capability_of() { getcap "$root/usr/bin/$1" | awk '{ print $2 }'; }

# `expected_caps`: the capability the hardware programs must hold.
check_installed() {
  local what=$1 expected_caps=$2
  [ "$(group_id | wc -l)" -eq 1 ] || fail "$what: not exactly one group kx20 in $root/etc/group"
  local gid; gid=$(group_id)
  [ "$gid" -lt 1000 ] || fail "$what: kx20 is not a system group (gid $gid)"
  for program in "${hardware[@]}"; do
    [ "$(mode_of "$program")" = "0 $gid 750" ] || fail "$what: $program is $(mode_of "$program"), not root:kx20 0750"
    [ "$(capability_of "$program")" = "$expected_caps" ] ||
      fail "$what: $program holds '$(capability_of "$program")', not '$expected_caps'"
    dpkg-statoverride --root="$root" --list "/usr/bin/$program" >/dev/null ||
      fail "$what: no owner and mode kept for $program"
  done
  for program in kxload-sim bitpump-sim; do
    [ "$(mode_of "$program")" = "0 0 755" ] || fail "$what: $program is $(mode_of "$program"), not root:root 0755"
    [ -z "$(capability_of "$program")" ] || fail "$what: $program holds a capability"
  done
}

if [ $caps_work = yes ]; then rawio=cap_sys_rawio=ep; else rawio=; fi
dpkg_root --install "$deb"
check_installed "first install" "$rawio"
if [ $caps_work = no ] && [ ${#hardware[@]} -gt 0 ]; then
  grep -q "works for root only" "$out/dpkg.log" || fail "no word that the programs work for root only"
fi

# Again over itself: the files are replaced (and lose their capability),
# the group is not made twice.
dpkg_root --install "$deb"
check_installed "reinstall" "$rawio"

if [ ${#hardware[@]} -gt 0 ]; then
  # A setcap that fails: the programs stay root:kx20 0750 without the
  # capability, and the postinst says they work for root only.
  fake=$out/failing-setcap && mkdir -p "$fake"
  printf '#!/bin/sh\necho "setcap: Operation not supported" >&2\nexit 1\n' >"$fake/setcap"
  chmod 755 "$fake/setcap"
  PATH="$fake:$PATH" dpkg_root --install "$deb"
  check_installed "install with a failing setcap" ""
  grep -q "works for root only" "$out/dpkg.log" || fail "a failing setcap went unreported"

  # An administrator's own owner and mode stand through an upgrade.
  program=${hardware[0]}
  dpkg-statoverride --root="$root" --remove "/usr/bin/$program"
  dpkg-statoverride --root="$root" --update --add root root 0700 "/usr/bin/$program"
  dpkg_root --install "$deb"
  [ "$(mode_of "$program")" = "0 0 700" ] || fail "the override of $program was not kept: $(mode_of "$program")"
  [ "$(capability_of "$program")" = "$rawio" ] || fail "$program lost its capability under the override"
fi

# Purge: the programs and the kept owners and modes go, the group stays.
gid=$(group_id)
dpkg_root --purge kx20-loaders
for program in kxload kxload-sim bitpump bitpump-sim; do
  [ ! -e "$root/usr/bin/$program" ] || fail "$program is left after the purge"
done
[ -z "$(dpkg-statoverride --root="$root" --list)" ] || fail "owners and modes are left after the purge"
[ "$(group_id)" = "$gid" ] || fail "the group kx20 did not stay after the purge"

# Installed again, the package takes the group that is there.
dpkg_root --install "$deb"
check_installed "install after the purge" "$rawio"
[ "$(group_id)" = "$gid" ] || fail "the group kx20 was made anew"
echo "check_package_scripts: group kx20 (gid $gid), ${#hardware[@]} hardware programs root:kx20 0750 '${rawio}', -sim programs 0755"
