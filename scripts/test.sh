#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every check: unit and end-to-end tests, both again
# under AddressSanitizer and UndefinedBehaviorSanitizer, a Release (-O3) build and a build with
# the flags of a Debian package build, the Debian package built twice and compared byte for byte,
# the end-to-end tests against the distribution's libcurl
# (-DTARNEL_SYSTEM_CURL=ON), a short fuzz run of every libFuzzer target, a check that every build
# used only system headers from the packages scripts/install-deps.sh installs, formatting and
# lint. Every build treats warnings as errors. One heading line per stage, a summary at the end
# with the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test

jobs=$(nproc)
summary=()
stage_start=$SECONDS
test_start=$SECONDS

current=
stage() {
  stage_start=$SECONDS
  current=$*
  echo "== $*"
}
trap 'status=$?; [ "$status" -eq 0 ] || echo "== failed: ${current:-installing what is missing} (status $status)"' EXIT

# Records one line of the closing summary, with the time the stage took.
done_stage() {
  summary+=("$(printf '%-70s %4ds' "$*" $((SECONDS - stage_start)))")
  echo "== done in $((SECONDS - stage_start))s"
}

# ctest in build dir $1 with $2 tests at a time (further arguments go to ctest), showing only
# failures (with their output) and the totals; the totals line is also kept for the summary in
# $tests_line.
run_tests() {
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$1" --output-on-failure -j "$2" "${@:3}" >"$log" 2>&1 || status=$?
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
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
scripts/quiet-build.sh build-debian -j "$jobs" --target tarnel
done_stage "Debian package flags build of tarnel: no warnings"

stage "the package built twice, in two directories, is the same file (reproducible build)"
# The Release build above is one; a second build tree, made now, is the other.
scripts/check-reproducible.sh build-release build-release-again
done_stage "reproducible package: two builds byte-identical"

stage "end-to-end tests against the distribution's libcurl (g++, -DTARNEL_SYSTEM_CURL=ON)"
# What a distribution packager builds: the system's shared libcurl instead of the HTTP library
# built from source. The same program and the same checks of the library's reading of each URL;
# the package tests check that the binary needs libcurl.so.4 and the package depends on libcurl4.
cmake -S . -B build-system-curl -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=ON \
  -DTARNEL_SYSTEM_CURL=ON -DTARNEL_WERROR=ON >/dev/null
scripts/quiet-build.sh build-system-curl -j "$jobs" --target tarnel
# The shared library is the system's, and only this build loads it.
# (grep reads to the end: with -q its early exit would fail ldd, and the pipeline, on SIGPIPE.)
ldd build-system-curl/tarnel | grep 'libcurl\.so\.4 => /' >/dev/null ||
  { echo "build-system-curl/tarnel does not load the system's libcurl.so.4" >&2; exit 1; }
if ldd build/tarnel | grep libcurl >/dev/null; then
  echo "build/tarnel loads a shared libcurl; the HTTP library should be linked in" >&2
  exit 1
fi
run_tests build-system-curl "$jobs" -L e2e
done_stage "end-to-end tests with the system's libcurl: $tests_line"

# A bounded fuzz run of every target, one per core; scripts/fuzz.sh <seconds> fuzzes for longer.
stage "fuzzing every target for 15 seconds (clang, ASan+UBSan)"
TARNEL_WERROR=ON TARNEL_FUZZ_JOBS=$jobs scripts/fuzz.sh 15
done_stage "fuzzing (clang): no findings"

stage "system headers only from the packages of scripts/install-deps.sh"
# The program alone needs only the build set (as scripts/run.sh and the README's Install use it);
# the tests and the fuzz targets may use the test and fuzz sets too.
scripts/check-headers.sh -s build build-release build-debian
scripts/check-headers.sh -s build,test,fuzz build build-asan build-system-curl build-fuzz
done_stage "system headers: all from declared packages"

stage "formatting and lint (clang-format, clang-tidy)"
scripts/lint.sh build
done_stage "formatting and lint: clean"

echo "== summary"
printf '%s\n' "${summary[@]}"
printf '%-70s %4ds\n' "all checks passed" $((SECONDS - test_start))
