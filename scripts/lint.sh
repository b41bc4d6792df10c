#!/usr/bin/env bash
# Formatting and lint of every C++ source; uses the compile commands of the given build dir.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build}
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
mapfile -t units < <(git ls-files 'src/*.cpp' 'src/**/*.cpp' 'tests/*.cpp' 'tests/**/*.cpp' 'fuzz/*.cpp' | sort -u)
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$builddir" --quiet 2>/dev/null
