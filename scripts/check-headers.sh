#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every system header a build compiled against comes from a Debian package that
# scripts/install-deps.sh installs: one of the packages of the given sets, or a package that
# installing them brings in (Depends and Pre-Depends, recursively), or one that every Debian
# machine has (the essential packages and apt, and what they depend on). A header from any other
# package, or from no package at all (installed by hand, e.g. under /usr/local), builds here only
# because someone installed it, and the same build fails on a fresh machine.
#
# Usage: scripts/check-headers.sh [-s set[,set]...] <build-dir>...
#   -s  the package sets of scripts/install-deps.sh the builds may use (default: build,test,fuzz)
# The headers are those ninja recorded for the last build of each dir (ninja -t deps); headers
# inside the project, the build dir or the HTTP library's source cache are not system headers.
# Exit status 1 when a header is undeclared, 2 when the check cannot be made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sets=build,test,fuzz
if [ "${1:-}" = -s ]; then
  sets=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: scripts/check-headers.sh [-s set[,set]...] <build-dir>..." >&2
  exit 2
fi
IFS=, read -r -a set_names <<<"$sets"
mapfile -t declared < <(scripts/install-deps.sh --list "${set_names[@]}")

# The system headers of every build dir, each path made absolute and free of `..`.
headers=$(mktemp)
trap 'rm -f "$headers"' EXIT
for dir in "$@"; do
  if [ ! -f "$dir/.ninja_deps" ]; then
    echo "check-headers: $dir has no ninja dependency records (build it first, with Ninja)" >&2
    exit 2
  fi
  dir=$(cd "$dir" && pwd)
  deps_dir=$(sed -n 's/^TARNEL_DEPS_DIR:PATH=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  # Dependency lines are indented; object lines ("x.o: #deps 3, ...") are not. Paths are made
  # absolute and free of `..` in one go, and those of the project, the build dir and the HTTP
  # library's source cache left out.
  ninja -C "$dir" -t deps | sed -n 's/^ \{4\}\(.*[^ ]\) *$/\1/p' | sort -u |
    sed "s|^\([^/]\)|$dir/\1|" | xargs -r -d '\n' realpath -m -s -- |
    grep -v -F -e "$root/" -e "$dir/" ${deps_dir:+-e "$deps_dir/"} || true
done | sort -u >"$headers"
count=$(wc -l <"$headers")
if [ "$count" -eq 0 ]; then
  echo "check-headers: no system headers recorded in $*" >&2
  exit 2
fi

# The packages a fresh machine has once install-deps.sh has installed the declared sets: the
# declared ones, the essential ones and apt (a minimal Debian root), and all they depend on.
mapfile -t essential < <(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}')
closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${declared[@]}" "${essential[@]}" apt 2>/dev/null |
  sed -n 's/^<\{0,1\}\([a-z0-9][^ :>]*\).*$/\1/p' | sort -u)
missing_declared=$(comm -23 <(printf '%s\n' "${declared[@]}" | sort -u) <(printf '%s\n' "$closure"))
if [ -n "$missing_declared" ]; then
  echo "check-headers: declared packages not installed: $missing_declared (run scripts/install-deps.sh ${set_names[*]})" >&2
  exit 2
fi

# The owner of each header: the packages whose file lists (dpkg's database, one list per
# installed package) name it, all headers in one pass (dpkg-query -S matches each path as a
# pattern against every file of every package: minutes for a few hundred headers). dpkg knows a
# file by the path its package ships; where that differs from the path the compiler used (a
# symlinked directory), the resolved path is looked for too.
declare -A owner=() resolved=()
package_lists=(/var/lib/dpkg/info/*.list)
while IFS=$'\t' read -r path real; do
  resolved[$path]=$real
done < <(paste "$headers" <(xargs -r -d '\n' realpath -m -- <"$headers"))
while IFS= read -r line; do
  list=${line%%.list:*}
  pkg=${list##*/}
  file=${line#*.list:}
  owner[$file]="${owner[$file]:+${owner[$file]}, }$pkg"
done < <({ cat "$headers"; printf '%s\n' "${resolved[@]}"; } | sort -u |
  grep -F -x -H -f - "${package_lists[@]}" || true)

bad=0
declare -A used=()
while IFS= read -r path; do
  pkgs=${owner[$path]:-${owner[${resolved[$path]}]:-}}
  if [ -z "$pkgs" ]; then
    echo "$path: from no Debian package (installed by hand?)"
    bad=1
    continue
  fi
  ok=0
  IFS=', ' read -r -a list <<<"$pkgs"
  for pkg in "${list[@]}"; do
    [ -n "$pkg" ] || continue
    used[${pkg%%:*}]=1
    grep -qxF "${pkg%%:*}" <<<"$closure" && ok=1
  done
  if [ "$ok" -eq 0 ]; then
    echo "$path: from $pkgs, which scripts/install-deps.sh ${set_names[*]} does not install"
    bad=1
  fi
done <"$headers"
if [ "$bad" -ne 0 ]; then
  echo "check-headers: undeclared system headers in $* (add their packages to scripts/install-deps.sh)" >&2
  exit 1
fi
echo "check-headers: $count system headers in $*, all from declared packages or their" \
  "dependencies ($(printf '%s\n' "${!used[@]}" | sort | tr '\n' ' ' | sed 's/ $//'))"
