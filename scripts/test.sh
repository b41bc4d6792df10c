#!/usr/bin/env bash
# Installs what is missing, builds, and runs every check: unit and end-to-end tests, both again
# under AddressSanitizer and UndefinedBehaviorSanitizer, formatting, lint and a short fuzz run of
# every libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The end-to-end suite runs against the sanitized binary too: any report on standard error
# fails the cases, which all expect it empty or exact.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# A bounded fuzz run of every target; scripts/fuzz.sh <seconds> fuzzes for longer.
scripts/fuzz.sh 15

scripts/lint.sh build
echo "all checks passed"
