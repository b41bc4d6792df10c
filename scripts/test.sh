#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every check: unit and end-to-end tests, both again
# under AddressSanitizer and UndefinedBehaviorSanitizer, a Release (-O3) build and a build with
# the flags of a Debian package build, a short fuzz run of every libFuzzer target, formatting and
# lint. Every build treats warnings as errors. One heading line per stage, a summary at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test

jobs=$(nproc)
summary=()
stage_start=$SECONDS

current=
stage() {
  stage_start=$SECONDS
  current=$*
  echo "== $*"
}
trap 'status=$?; [ "$status" -eq 0 ] || echo "== failed: ${current:-installing what is missing} (status $status)"' EXIT

# Records one line of the closing summary, with the time the stage took.
done_stage() {
  summary+=("$(printf '%-58s %4ds' "$*" $((SECONDS - stage_start)))")
}

# ctest in build dir $1 with $2 tests at a time, showing only failures (with their output) and
# the totals; the totals line is also kept for the summary in $tests_line.
run_tests() {
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$2" >"$log" 2>&1 || status=$?
  grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Internal ctest changing into directory' \
    "$log" || true
  tests_line=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test totals")
  rm -f "$log"
  return "$status"
}

stage "unit and end-to-end tests (g++, RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=ON \
  -DTARNEL_WERROR=ON >/dev/null
scripts/quiet-build.sh build -j "$jobs"
run_tests build "$jobs"
done_stage "unit and end-to-end tests (RelWithDebInfo): $tests_line"

stage "unit and end-to-end tests under AddressSanitizer and UndefinedBehaviorSanitizer (g++, Debug)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON \
  -DTARNEL_TESTS=ON -DTARNEL_WERROR=ON >/dev/null
scripts/quiet-build.sh build-asan -j "$jobs"
# The end-to-end suite runs against the sanitized binary too: any report on standard error
# fails the cases, which all expect it empty or exact. One test at a time: every exchange must
# finish within the program's own 3-second deadline, and the sanitized binary is several times
# slower, so the run adds no load of its own to a machine that may be busy already.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-asan 1
done_stage "the same under the sanitizers (Debug): $tests_line"

stage "release build of tarnel (g++, Release, -O3)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=OFF \
  -DTARNEL_WERROR=ON >/dev/null
scripts/quiet-build.sh build-release -j "$jobs" --target tarnel
done_stage "Release (-O3) build of tarnel: no warnings"

stage "build of tarnel with the flags of a Debian package build (dpkg-buildflags)"
# As a package build does: no build type of CMake's own, the flags from dpkg-buildflags, with
# the preprocessor flags passed along with the compiler flags.
cmake -S . -B build-debian -G Ninja -DCMAKE_BUILD_TYPE=None -DTARNEL_TESTS=OFF -DTARNEL_WERROR=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
scripts/quiet-build.sh build-debian -j "$jobs" --target tarnel
done_stage "Debian package flags build of tarnel: no warnings"

# A bounded fuzz run of every target; scripts/fuzz.sh <seconds> fuzzes for longer.
stage "fuzzing every target for 15 seconds (clang, ASan+UBSan)"
TARNEL_WERROR=ON scripts/fuzz.sh 15
done_stage "fuzzing (clang): no findings"

stage "formatting and lint (clang-format, clang-tidy)"
scripts/lint.sh build
done_stage "formatting and lint: clean"

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "all checks passed"
