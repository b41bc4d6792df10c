#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Formatting and lint of every C++ source. The program's and tests' sources are checked with the
# compile commands of the given build dir, the fuzz targets with those of build-fuzz when it
# exists (scripts/fuzz.sh makes it). One file per clang-tidy process: its path-sensitive checks
# can carry state from one file into the next within a process.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build}
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"
mapfile -t checked < <(git ls-files 'src/*.cpp' 'tests/*.cpp')
echo "clang-tidy: ${#checked[@]} files with the compile commands of $builddir (takes minutes)"
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$builddir" --quiet 2>/dev/null
if [ -f build-fuzz/compile_commands.json ]; then
  mapfile -t targets < <(git ls-files 'fuzz/*.cpp')
  echo "clang-tidy: ${#targets[@]} fuzz targets with the compile commands of build-fuzz"
  printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p build-fuzz --quiet 2>/dev/null
fi
