#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch folder and prints the package's path; nothing is installed.
#   packaging/build_package.sh BUILD-DIR OUT-DIR
# Exits 77 (a skip for CTest) where cpack or dpkg-deb is missing, or, for the i386 package
# of an x86-64 host, Debian's i386 libraries its dependencies are read from.
set -euo pipefail
build=$(realpath "$1") out=$(realpath -m "$2")
source "$(dirname "$0")/../tools/testing/missing_tool.sh"
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "build_package: $tool is not installed" >&2; exit 77; }
done
rm -rf "$out" && mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  # The i386 package of an x86-64 host, without Debian's i386 libraries (packaging/cpack_i386.cmake).
  read -r file package < <(sed -n 's/.*kx20: missing \([^ ]*\) (\([^)]*\)).*/\1 \2/p' "$out/cpack.log") || true
  [ -n "${file:-}" ] && missing_tool build_package "$file" "$package"
  cat "$out/cpack.log" >&2
  exit 1
fi
ls "$out"/*.deb
