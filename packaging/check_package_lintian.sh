#!/usr/bin/env bash
# Builds the Debian package in a scratch folder of the build tree and runs lintian on it: any error or warning fails.
#   packaging/check_package_lintian.sh BUILD-DIR
set -euo pipefail
build=$1
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
command -v lintian >/dev/null || missing_tool check_package_lintian lintian lintian
deb=$("$(dirname "$0")/build_package.sh" "$build" "$build/package-lintian") || exit $?
# Everything it says is shown, the informational tags too; only errors and
# warnings fail.
lintian --display-info --info --fail-on error,warning "$deb"
echo "check_package_lintian: no error and no warning for $(basename "$deb")"
