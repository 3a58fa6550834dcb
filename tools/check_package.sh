#!/usr/bin/env bash
# Builds the Debian package in a scratch folder of the build tree and checks its file list and
# control fields with dpkg-deb; nothing is installed on the machine.
#   tools/check_package.sh BUILD-DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check_package: $tool is not installed" >&2; exit 77; }
done
out="$build/package-check"
rm -rf "$out" && mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/*.deb)

# What must be in it: the -sim programs always, the hardware ones where they
# were built, a manual page for each, and nothing else but folders.
expected=(./usr/bin/kxload-sim ./usr/bin/bitpump-sim
          ./usr/share/man/man1/kxload.1 ./usr/share/man/man1/bitpump.1
          ./usr/share/man/man1/kxload-sim.1 ./usr/share/man/man1/bitpump-sim.1)
for program in kxload bitpump; do
  [ -x "$build/$program/$program" ] && expected+=("./usr/bin/$program")
done
# Read once: grep -q on a pipe from dpkg-deb could end before dpkg-deb has
# written everything, and the broken pipe would fail the check under pipefail.
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  echo "check_package: the package holds:" >&2; echo "$actual" >&2
  echo "check_package: it should hold:" >&2; echo "$wanted" >&2
  exit 1
fi
# The -sim pages are links to their programs' pages.
grep -q ' ./usr/share/man/man1/kxload-sim.1 -> kxload.1$' <<<"$listing"
grep -q ' ./usr/share/man/man1/bitpump-sim.1 -> bitpump.1$' <<<"$listing"
for field in Package Version Architecture Depends Description Maintainer; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "check_package: no $field field" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" || { echo "check_package: Depends lacks libc6" >&2; exit 1; }
echo "check_package: $(basename "$deb") holds ${#expected[@]} files as expected"
