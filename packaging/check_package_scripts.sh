#!/usr/bin/env bash
# Installs the Debian package into throwaway roots (dpkg --root, maintainer scripts run with DPKG_ROOT) and checks what they set up: the group kx20, owners, modes and capabilities, overrides that name the target's own kx20, an administrator's override kept (and warned of where unsafe), a kx20 that is no system group, a failing setcap, a reinstall and the purge.
#   packaging/check_package_scripts.sh BUILD-DIR
set -euo pipefail
build=$1
skip() { echo "check_package_scripts: $*" >&2; exit 77; }
fail() { echo "check_package_scripts: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "setting owners and file capabilities, even in a throwaway root, needs root"
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
for tool in dpkg:dpkg dpkg-statoverride:dpkg groupadd:passwd setcap:libcap2-bin getcap:libcap2-bin; do
  command -v "${tool%%:*}" >/dev/null || missing_tool check_package_scripts "${tool%%:*}" "${tool#*:}"
done
out=$(realpath -m "$build/package-scripts")
deb=$("$(dirname "$0")/build_package.sh" "$build" "$out") || exit $?

# An empty system at $1: a dpkg database and a group file with root alone,
# and the further lines of /etc/group given after it.
make_root() {
  local dir=$1 line; shift
  mkdir -p "$dir/etc" "$dir/var/lib/dpkg/info" "$dir/var/lib/dpkg/updates" "$dir/var/lib/dpkg/triggers"
  : >"$dir/var/lib/dpkg/status"
  : >"$dir/var/lib/dpkg/available"
  echo 'root:x:0:' >"$dir/etc/group"
  echo 'root:*::' >"$dir/etc/gshadow"
  for line in "$@"; do
    echo "$line" >>"$dir/etc/group"
    echo "${line%%:*}:!::" >>"$dir/etc/gshadow"
  done
  # The i386 package of an x86-64 host goes in as on a multiarch system, its
  # architecture added beside the host's; its scripts run on this host.
  if [ "$architecture" != all ] && [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    dpkg --root="$dir" --add-architecture "$architecture"
  fi
}
architecture=$(dpkg-deb -f "$deb" Architecture)
root=$out/root
make_root "$root"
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
# The gid that the group of the override kept for /usr/bin/$1 stands for in
# the target, as dpkg running there reads it: "#N" is N, a name is looked
# up in the target's own /etc/group (empty where it has no such group).
override_gid_of() {
  local group
  group=$(awk -v p="/usr/bin/$1" '$4 == p { print $2 }' "$root/var/lib/dpkg/statoverride" 2>/dev/null)
  case $group in
    \#*) echo "${group#\#}";;
    *) awk -F: -v g="$group" '$1 == g { print $3 }' "$root/etc/group";;
  esac
}
warnings() { grep 'kx20-loaders: warning' "$out/dpkg.log" || true; }
remove_override() {
  if dpkg-statoverride --root="$root" --list "/usr/bin/$1" >/dev/null; then
    dpkg-statoverride --root="$root" --remove "/usr/bin/$1"
  fi
}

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
    # An override kept for it must name the target's kx20, not by this
    # system's name for its number, which in the target is another group's
    # or none (dpkg running there would then give the program to that group,
    # or stop).
    if dpkg-statoverride --root="$root" --list "/usr/bin/$program" >/dev/null; then
      [ "$(override_gid_of "$program")" = "$gid" ] ||
        fail "$what: the override of $program names another group than the target's kx20: $(dpkg-statoverride --root="$root" --list "/usr/bin/$program")"
    fi
  done
  [ -z "$(warnings)" ] || fail "$what: warnings for the package's own set-up: $(warnings)"
  for program in kxload-sim bitpump-sim; do
    [ "$(mode_of "$program")" = "0 0 755" ] || fail "$what: $program is $(mode_of "$program"), not root:root 0755"
    [ -z "$(capability_of "$program")" ] || fail "$what: $program holds a capability"
  done
}

if [ $caps_work = yes ]; then rawio=cap_sys_rawio=ep; else rawio=; fi
dpkg_root --install "$deb"
check_installed "first install" "$rawio"
# The first install says how a user is let in; a reinstall does not again.
let_in="kx20-loaders: to let a user load cards: usermod -a -G kx20 USER (it takes effect at the user's next login)"
if [ ${#hardware[@]} -gt 0 ]; then
  grep -qxF "$let_in" "$out/dpkg.log" || fail "the first install does not say how a user is let in"
fi
if [ $caps_work = no ] && [ ${#hardware[@]} -gt 0 ]; then
  grep -q "works for root only" "$out/dpkg.log" || fail "no word that the programs work for root only"
fi

# Again over itself: the files are replaced (and lose their capability),
# the group is not made twice.
dpkg_root --install "$deb"
check_installed "reinstall" "$rawio"
! grep -qF "$let_in" "$out/dpkg.log" || fail "a reinstall says again how a user is let in"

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
  remove_override "$program"
  dpkg-statoverride --root="$root" --update --add root root 0700 "/usr/bin/$program"
  dpkg_root --install "$deb"
  [ "$(mode_of "$program")" = "0 0 700" ] || fail "the override of $program was not kept: $(mode_of "$program")"
  [ "$(capability_of "$program")" = "$rawio" ] || fail "$program lost its capability under the override"
  [ -z "$(warnings)" ] || fail "warnings for a safe override (root:root 0700): $(warnings)"

  # One that lets more users run it is kept too, but the postinst says so:
  # setuid, executable by others, and by a group other than kx20.
  program=${hardware[${#hardware[@]} - 1]}
  remove_override "$program"
  dpkg-statoverride --root="$root" --update --add root users 4755 "/usr/bin/$program"
  users_gid=$(stat -c %g "$root/usr/bin/$program")
  dpkg_root --install "$deb"
  [ "$(mode_of "$program")" = "0 $users_gid 4755" ] || fail "the override of $program was not kept: $(mode_of "$program")"
  grep -q "kx20-loaders: warning: the owner and mode kept for /usr/bin/$program (uid 0, gid $users_gid, mode 4755)" "$out/dpkg.log" &&
    grep -q "kx20-loaders: warning: leave it setuid, executable by others, executable by group $users_gid, not kx20:" "$out/dpkg.log" ||
    fail "no warning for the override root:users 4755 of $program: $(cat "$out/dpkg.log")"
  remove_override "$program"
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
summary="group kx20 (gid $gid), ${#hardware[@]} hardware programs root:kx20 0750 '${rawio}', -sim programs 0755"

# A target whose kx20 has the number of a group of this system, whose name
# the target gives to another number: the override must still name the
# target's kx20, on the first install and on a reinstall.
host_group=$(getent group | awk -F: '$1 != "kx20" && $3 >= 100 && $3 < 1000 { print $1 ":" $3; exit }')
if [ -n "$host_group" ]; then
  root=$out/root-shared-number
  other_gid=$((${host_group#*:} == 990 ? 991 : 990))
  make_root "$root" "kx20:x:${host_group#*:}:" "${host_group%%:*}:x:$other_gid:"
  dpkg_root --install "$deb"
  check_installed "kx20 with the number of this system's group ${host_group%%:*}" "$rawio"
  dpkg_root --install "$deb"
  check_installed "reinstall, kx20 with the number of this system's group ${host_group%%:*}" "$rawio"
fi

# A target whose kx20 is an ordinary user's group: kept, with a warning.
root=$out/root-ordinary-group
make_root "$root" "kx20:x:1000:"
dpkg_root --install "$deb"
for program in "${hardware[@]}"; do
  [ "$(mode_of "$program")" = "0 1000 750" ] || fail "kx20 of gid 1000: $program is $(mode_of "$program")"
done
grep -q "kx20-loaders: warning: the group kx20 has gid 1000, which is not a system group's" "$out/dpkg.log" ||
  fail "no warning for a kx20 of gid 1000: $(cat "$out/dpkg.log")"
echo "check_package_scripts: $summary; overrides name the target's kx20; unsafe group and override warned of"
