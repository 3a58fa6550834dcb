#!/usr/bin/env bash
# Checks the boot unit and its settings unit as the Debian package installs them: systemd-analyze verify passes and systemd-analyze security rates each one's exposure at most 2.0.
#   packaging/check_package_unit.sh BUILD-DIR
set -euo pipefail
build=$1
fail() { echo "check_package_unit: $*" >&2; exit 1; }
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
command -v systemd-analyze >/dev/null || missing_tool check_package_unit systemd-analyze systemd
out=$(realpath -m "$build/package-unit")
deb=$("$(dirname "$0")/build_package.sh" "$build" "$out") || exit $?
root=$out/root
dpkg-deb -x "$deb" "$root"
units=(kx20-load.service kx20-load-settings.service)
for unit in "${units[@]}"; do
  [ -f "$root/lib/systemd/system/$unit" ] || fail "the package holds no lib/systemd/system/$unit"
done
[ -f "$root/etc/default/kx20-load" ] || fail "the package holds no etc/default/kx20-load"
dpkg-deb -e "$deb" "$out/control"
grep -qx /etc/default/kx20-load "$out/control/conffiles" || fail "etc/default/kx20-load is no conffile"

# The Documentation= pages are looked up among the package's own, and the
# programs in the package's root: there the settings unit's run folder holds
# the link to a loader that kx20-load.service runs.
command -v man >/dev/null || missing_tool check_package_unit man man-db
# Loaded in that root, the units' default dependencies (targets, slices) come
# from this machine's systemd.
mkdir -p "$root/run/kx20-load"
ln -sfn /usr/bin/kxload-sim "$root/run/kx20-load/loader"
for dir in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f \( -name '*.target' -o -name '*.slice' \) \
                      -exec cp -n {} "$root/lib/systemd/system/" \;
done
(cd "$root/lib/systemd/system" &&
 MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" --man=yes "${units[@]}") 2>&1 | tee "$out/verify.log"
# verify can report some problems without failing; none is acceptable here.
[ "${PIPESTATUS[0]}" -eq 0 ] && [ ! -s "$out/verify.log" ] || fail "systemd-analyze verify found the problems above"

for unit in "${units[@]}"; do
  systemd-analyze security --offline=true --no-pager "$root/lib/systemd/system/$unit" >"$out/security.log" 2>&1 || true
  level=$(sed -n "s/.*Overall exposure level for $unit: \([0-9.]*\).*/\1/p" "$out/security.log")
  [ -n "$level" ] || { cat "$out/security.log" >&2; fail "systemd-analyze security gave no exposure level for $unit"; }
  if awk -v l="$level" 'BEGIN { exit !(l > 2.0) }'; then
    grep -v '^✓' "$out/security.log" >&2 || true
    fail "exposure level $level of $unit is above 2.0"
  fi
  echo "check_package_unit: $unit verified; exposure level $level (at most 2.0)"
done
