#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch folder and prints the package's path; nothing is installed.
#   packaging/build_package.sh BUILD-DIR OUT-DIR
# Exits 77 (a skip for CTest) where cpack or dpkg-deb is missing.
set -euo pipefail
build=$(realpath "$1") out=$(realpath -m "$2")
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "build_package: $tool is not installed" >&2; exit 77; }
done
rm -rf "$out" && mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/*.deb
