#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The include check of src/ against its layers, then formatting and lint of every C++ source. clang-tidy checks the project's own translation units
# (src/, tests/unit/, fuzz/), as many at a time as there are cores, the biggest first so that no
# long one is left to run alone at the end; one clang-tidy process per file (its path-sensitive
# checks can carry state from one file into the next within a process). The program's and tests'
# sources are checked with the compile commands of the given build dir, the fuzz targets with
# those of build-fuzz when it exists (scripts/fuzz.sh makes it). Headers are checked as part of
# the files that include them, and only the project's own: the header filter leaves out the
# system's, the HTTP library's and generated ones. The compiler reaches the project's headers
# through the links of each build dir's layers/ (CMakeLists.txt), so those paths count as the
# project's too. Usage: scripts/lint.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
builddir=${1:-build}
# The project's files are those git tracks (the test set of scripts/install-deps.sh installs git).
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ ${#sources[@]} -eq 0 ]; then
  echo "lint: git lists no C++ sources here" >&2
  exit 2
fi
# Each file includes only the headers its layer may use (src/layers.txt).
scripts/check-includes.py
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

if [ ! -f "$builddir/compile_commands.json" ]; then
  echo "lint: no compile commands in $builddir (configure it first)" >&2
  exit 2
fi
# Pairs of compile-commands dir and file, biggest file first.
units=$(
  git ls-files 'src/*.cpp' 'tests/unit/*.cpp' | sed "s|^|$builddir |"
  if [ -f build-fuzz/compile_commands.json ]; then
    git ls-files 'fuzz/*.cpp' | sed 's|^|build-fuzz |'
  fi
)
units=$(while read -r dir file; do echo "$(wc -c <"$file") $dir $file"; done <<<"$units" |
  sort -rn | cut -d' ' -f2-)
count=$(wc -l <<<"$units")
fuzz_note=" (no build-fuzz: fuzz targets not checked)"
[ -f build-fuzz/compile_commands.json ] && fuzz_note=", the fuzz targets with those of build-fuzz"
echo "clang-tidy: $count files, $(nproc) at a time, with the compile commands of $builddir$fuzz_note"
start=$SECONDS
# A file's warnings go to standard output; clang-tidy's count of suppressed warnings (standard
# error) is noise. Any warning is an error (.clang-tidy), and xargs fails when one file does.
layers=$(cd "$builddir" && pwd)/layers
[ -d build-fuzz ] && layers="$layers|$root/build-fuzz/layers"
header_filter="^($root/(src|tests/unit|fuzz)|($layers)/[^/]+)/"
# shellcheck disable=SC2016 # $0, $1 and $2 are those of the sh that xargs starts
tr ' \n' '\0\0' <<<"$units" |
  xargs -0 -n 2 -P "$(nproc)" sh -c \
    'clang-tidy -p "$1" --quiet --header-filter="$0" "$2" 2>/dev/null' "$header_filter"
echo "clang-tidy: clean ($((SECONDS - start)) s)"
