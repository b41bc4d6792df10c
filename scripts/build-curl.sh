#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Builds the HTTP library for tarnel (called by the build, see cmake/curl.cmake): configures and
# compiles curl's source with curl's own CMake in <binary dir>, then puts libcurl.a in place as
# <library>, copied first under the name <temporary> and renamed in one step, since another build
# tree may be building the same library at the same time. Says first what it builds and how long
# that takes; the configure and compile output goes to a log, which is shown when they fail.
# Usage: scripts/build-curl.sh <version> <source dir> <binary dir> <library> <temporary>
#        [cmake option]...
set -euo pipefail

if [ $# -lt 5 ]; then
  echo "usage: scripts/build-curl.sh <version> <source dir> <binary dir> <library> <temporary>" \
    "[cmake option]..." >&2
  exit 2
fi
version=$1 source=$2 binary=$3 library=$4 temporary=$5
shift 5

mkdir -p "$binary"
log="$binary/build.log"
echo "Building the HTTP library (curl $version), once for all build trees: this takes one to" \
  "four minutes. Log: $log"
if ! { cmake -S "$source" -B "$binary" "$@" && cmake --build "$binary"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "building the HTTP library failed; the whole log: $log" >&2
  exit 1
fi
mkdir -p "$(dirname "$library")"
cp "$binary/lib/libcurl.a" "$temporary"
mv -f "$temporary" "$library"
echo "Built the HTTP library in $((SECONDS / 60)) min $((SECONDS % 60)) s: $library"
