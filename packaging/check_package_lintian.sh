#!/usr/bin/env bash
# Builds the Debian package in a scratch folder of the build tree and runs lintian on it: any error or warning fails.
#   packaging/check_package_lintian.sh BUILD-DIR
set -euo pipefail
build=$1
command -v lintian >/dev/null || { echo "check_package_lintian: lintian is not installed (Debian package lintian)" >&2; exit 77; }
deb=$("$(dirname "$0")/build_package.sh" "$build" "$build/package-lintian") || exit $?
# Everything it says is shown, the informational tags too; only errors and
# warnings fail.
lintian --display-info --info --fail-on error,warning "$deb"
echo "check_package_lintian: no error and no warning for $(basename "$deb")"
