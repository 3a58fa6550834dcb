#!/usr/bin/env bash
# Builds the Debian package in a scratch folder of the build tree and checks its file list, modes, maintainer scripts and control fields with dpkg-deb; nothing is installed on the machine.
#   packaging/check_package.sh BUILD-DIR
set -euo pipefail
build=$1
deb=$("$(dirname "$0")/build_package.sh" "$build" "$build/package-check") || exit $?
fail() { echo "check_package: $*" >&2; exit 1; }

# What must be in it: the -sim programs always, the hardware ones where they
# were built, a compressed manual page for each, the copyright file and the
# changelog, the boot unit, its settings and their reader, and nothing else but
# folders.
doc=./usr/share/doc/kx20-loaders
expected=(./usr/bin/kxload-sim ./usr/bin/bitpump-sim
          ./usr/share/man/man1/kxload.1.gz ./usr/share/man/man1/bitpump.1.gz
          ./usr/share/man/man1/kxload-sim.1.gz ./usr/share/man/man1/bitpump-sim.1.gz
          $doc/copyright $doc/changelog.gz
          ./lib/systemd/system/kx20-load.service ./lib/systemd/system/kx20-load-settings.service
          ./usr/lib/kx20-loaders/kx20-load-settings ./etc/default/kx20-load)
for program in kxload bitpump; do
  [ -x "$build/$program/$program" ] && expected+=("./usr/bin/$program")
done
# The listing is read once: `dpkg-deb -c | grep -q` would fail at random
# under pipefail, grep leaving at its first match and dpkg-deb then getting
# SIGPIPE.
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  echo "check_package: the package holds:" >&2; echo "$actual" >&2
  echo "check_package: it should hold:" >&2; echo "$wanted" >&2
  exit 1
fi
# The -sim pages are links to their programs' pages.
grep -q ' ./usr/share/man/man1/kxload-sim.1.gz -> kxload.1.gz$' <<<"$listing" || fail "kxload-sim.1.gz is no link"
grep -q ' ./usr/share/man/man1/bitpump-sim.1.gz -> bitpump.1.gz$' <<<"$listing" || fail "bitpump-sim.1.gz is no link"
# Every program (and the settings reader) is shipped root:root 0755; the
# postinst narrows the hardware ones to the group kx20.
while read -r mode owner _ _ _ path; do
  case $path in ./usr/bin/?*|./usr/lib/kx20-loaders/?*)
    [ "$mode $owner" = "-rwxr-xr-x root/root" ] || fail "$path is shipped $mode $owner";;
  esac
done <<<"$listing"

for field in Package Version Architecture Depends Description Maintainer; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libcap2-bin passwd; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# The architecture of the programs it holds (their ELF class: 32-bit ones come from the
# i386 build), and for i386 no dependency on an x86-64 host's 32-bit compatibility
# packages (libc6-i386, lib32stdc++6), which an i386 machine does not have.
if [ "$(od -An -tx1 -j4 -N1 "$build/kxload/kxload-sim" | tr -d ' ')" = 01 ]; then
  architecture=i386
else
  architecture=$(dpkg --print-architecture)
fi
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
  fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not $architecture"
if [ "$architecture" = i386 ] && grep -Eq '(^|, )(libc6-i386|lib32[^ ,]*)( |,|$)' <<<"$depends"; then
  fail "Depends names x86-64 packages: $depends"
fi
# The maintainer the build was given.
maintainer=$(sed -n 's/^KX20_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is not '$maintainer'"
scripts=$(mktemp -d) && trap 'rm -rf "$scripts"' EXIT
dpkg-deb -e "$deb" "$scripts"
for script in postinst postrm; do
  [ -x "$scripts/$script" ] || fail "no executable $script"
done
echo "check_package: $(basename "$deb") holds ${#expected[@]} files as expected"
