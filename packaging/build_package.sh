#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch folder and prints the package's path; nothing is installed.
#   packaging/build_package.sh BUILD-DIR OUT-DIR
# Exits 77 (a skip for CTest) where dpkg-deb or file, which cpack needs for a package, is missing.
set -euo pipefail
build=$(realpath "$1") out=$(realpath -m "$2")
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
# cpack's DEB generator reads each file's kind with file(1).
command -v dpkg-deb >/dev/null || missing_tool build_package dpkg-deb dpkg
command -v file >/dev/null || missing_tool build_package file file
rm -rf "$out" && mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/*.deb
