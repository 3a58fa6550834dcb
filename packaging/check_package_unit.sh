#!/usr/bin/env bash
# Checks the boot unit as the Debian package installs it: systemd-analyze verify passes and systemd-analyze security rates its exposure at most 2.0.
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
unit=$root/lib/systemd/system/kx20-load.service
[ -f "$unit" ] || fail "the package holds no lib/systemd/system/kx20-load.service"
[ -f "$root/etc/default/kx20-load" ] || fail "the package holds no etc/default/kx20-load"
dpkg-deb -e "$deb" "$out/control"
grep -qx /etc/default/kx20-load "$out/control/conffiles" || fail "etc/default/kx20-load is no conffile"

# The Documentation= pages are looked up among the package's own.
command -v man >/dev/null || missing_tool check_package_unit man man-db
MANPATH=$root/usr/share/man systemd-analyze verify --man=yes "$unit" 2>&1 | tee "$out/verify.log"
# verify can report some problems without failing; none is acceptable here.
[ "${PIPESTATUS[0]}" -eq 0 ] && [ ! -s "$out/verify.log" ] || fail "systemd-analyze verify found the problems above"

systemd-analyze security --offline=true --no-pager "$unit" >"$out/security.log" 2>&1 || true
level=$(sed -n 's/.*Overall exposure level for kx20-load.service: \([0-9.]*\).*/\1/p' "$out/security.log")
[ -n "$level" ] || { cat "$out/security.log" >&2; fail "systemd-analyze security gave no exposure level"; }
if awk -v l="$level" 'BEGIN { exit !(l > 2.0) }'; then
  grep -v '^✓' "$out/security.log" >&2 || true
  fail "exposure level $level is above 2.0"
fi
echo "check_package_unit: kx20-load.service verified; exposure level $level (at most 2.0)"
