#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt takes its packages from (its first source that is not the security archive), for debootstrap.
#   tools/testing/debian_mirror.sh
# deb822 .sources files first, then sources.list lines (with or without
# [options]); exits 1, saying so, where apt names none.
set -uo pipefail
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
         awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }')
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
           awk '$1 == "deb" && $2 !~ /^\[/ && $2 !~ /security/ { print $2; exit }
                $1 == "deb" && $2 ~ /^\[/ && $3 !~ /security/ { print $3; exit }')
fi
[ -n "$mirror" ] || { echo "debian_mirror: apt names no Debian mirror in /etc/apt/sources.list*" >&2; exit 1; }
echo "$mirror"
