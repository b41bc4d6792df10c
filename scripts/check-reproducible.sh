#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package in two build directories and checks that the two are the same, byte
# for byte: anyone can rebuild a commit and compare the result with the package they install.
# Usage: scripts/check-reproducible.sh <build dir> <other build dir> [cmake option]...
# The options configure a missing directory too (the arm64 build names its toolchain file).
# Either directory may exist already, configured for RelWithDebInfo, the build type that the
# README's Install builds (with or without the tests, which the package does not hold); a missing
# one is configured as Install configures it. The second build runs later than the first, so that
# a time stamp that slipped in shows.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ] || [ "$1" = "$2" ]; then
  echo "usage: scripts/check-reproducible.sh <build dir> <other build dir> [cmake option]..." >&2
  exit 2
fi
dirs=("$1" "$2")
shift 2

packages=()
for dir in "${dirs[@]}"; do
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=OFF \
      -DTARNEL_WERROR=ON "$@" >/dev/null
  elif ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=RelWithDebInfo$' "$dir/CMakeCache.txt"; then
    echo "check-reproducible: $dir is not configured for RelWithDebInfo" >&2
    exit 2
  fi
  cmake --build "$dir" --target tarnel >/dev/null
  rm -rf "$dir/package"
  if ! (cd "$dir" && cpack -G DEB -B package >package.log 2>&1); then
    cat "$dir/package.log" >&2
    exit 1
  fi
  packages+=("$(ls "$dir"/package/tarnel_*.deb)")
done

if cmp -s "${packages[0]}" "${packages[1]}"; then
  echo "the package is reproducible: $(sha256sum "${packages[0]}" | cut -d' ' -f1)"
  exit 0
fi
echo "the two packages differ: ${packages[*]}" >&2
# Which members differ, and in them which files (their list, and then their contents).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for member in control.tar.gz data.tar.gz; do
  for i in 0 1; do
    mkdir -p "$unpacked/$i/$member"
    ar p "${packages[$i]}" "$member" | tar -xz -C "$unpacked/$i/$member"
  done
  if ! cmp -s <(ar p "${packages[0]}" "$member" | gzip -dc) \
    <(ar p "${packages[1]}" "$member" | gzip -dc); then
    echo "  $member differs:" >&2
    diff <(ar p "${packages[0]}" "$member" | tar -tvz) \
      <(ar p "${packages[1]}" "$member" | tar -tvz) >&2 || true
    diff -rq "$unpacked/0/$member" "$unpacked/1/$member" |
      sed -n "s|^Files $unpacked/0/$member/\(.*\) and .* differ\$|    \1 differs|p" >&2 || true
  fi
done
exit 1
