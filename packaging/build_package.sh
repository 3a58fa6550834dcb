#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch folder and prints the package's path; nothing is installed.
#   packaging/build_package.sh BUILD-DIR OUT-DIR
# Exits 77 (a skip for CTest) where dpkg-deb or file, which cpack needs for a package, is
# missing, or, for the i386 package of an x86-64 host, Debian's i386 libraries its
# dependencies are read from.
set -euo pipefail
build=$(realpath "$1") out=$(realpath -m "$2")
. "$(dirname "$0")/../tools/testing/missing_tool.sh"
# cpack's DEB generator reads each file's kind with file(1).
command -v dpkg-deb >/dev/null || missing_tool build_package dpkg-deb dpkg
command -v file >/dev/null || missing_tool build_package file file
rm -rf "$out" && mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  # The i386 package of an x86-64 host, without Debian's i386 libraries (packaging/cpack_i386.cmake).
  read -r file package < <(sed -n 's/.*kx20: missing \([^ ]*\) (\([^)]*\)).*/\1 \2/p' "$out/cpack.log") || true
  [ -n "${file:-}" ] && missing_tool build_package "$file" "$package"
  cat "$out/cpack.log" >&2
  exit 1
fi
ls "$out"/*.deb
