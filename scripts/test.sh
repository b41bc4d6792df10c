#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, fetches the HTTP library's source, builds, and runs every check: unit
# and end-to-end tests of the Release (-O3) build (every test run in a network namespace with
# only loopback up, where one can be made), the end-to-end tests again traced, with every address
# they connect or send to checked to be on this machine, the unit and end-to-end tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the README's Install block run as
# pasted (it builds and installs the package, which then goes again) and its package built once
# more elsewhere and compared byte for byte, the end-to-end tests of a distribution's build (the
# distribution's libcurl, -DTARNEL_SYSTEM_CURL=ON, and the flags of a Debian package build), a
# short fuzz run of every libFuzzer target, a check that every build used only system headers
# from the packages scripts/install-deps.sh installs, formatting and lint (which runs beside the
# other stages).
# Every build treats warnings as errors. One heading line per stage, a summary at the end with the
# time of each stage. Last, scripts/check-platforms.sh: the same core on Debian 13 and the arm64
# build under qemu-user, each in a Debian root of its own.
# TARNEL_TEST_CORE=1 runs the core alone (the packages, the Release, sanitized and distribution's
# builds with their tests, and the headers check), as check-platforms.sh does inside its roots:
# the lint, whose formatter differs by release, the Install block, the fuzzing and the platforms
# themselves are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/test-lib.sh
. scripts/test-lib.sh # configure_release_tests, run_tests

jobs=$(nproc)
core=${TARNEL_TEST_CORE:-0}
summary=()
stage_start=$SECONDS
test_start=$SECONDS

current=
stage() {
  stage_start=$SECONDS
  current=$*
  echo "== $*"
}
lint_pid=
lint_log=
on_exit() {
  local status=$?
  if [ -n "$lint_pid" ]; then kill -- -"$lint_pid" 2>/dev/null || true; fi
  if [ -n "$lint_log" ]; then rm -f "$lint_log"; fi
  [ "$status" -eq 0 ] || echo "== failed: $current (status $status)"
}
trap on_exit EXIT

current="installing what is missing"
scripts/install-deps.sh build test
current="fetching the HTTP library's source"
scripts/fetch-curl.sh

# Records one line of the closing summary, with the time the stage took.
done_stage() {
  summary+=("$(printf '%-70s %4ds' "$*" $((SECONDS - stage_start)))")
  echo "== done in $((SECONDS - stage_start))s"
}

stage "unit and end-to-end tests (g++, Release, -O3)"
configure_release_tests
# Lint needs only the compile commands of build and build-fuzz, so it runs from here on beside
# the other stages at the lowest priority: it takes what the builds leave idle (the tests wait on
# sockets and child processes much of the time) and slows them hardly at all. Its output is
# shown in its own stage at the end. In a process group of its own, so that a failing run stops
# it too; in the same session, since the kernel may share the processor out between sessions
# first (autogroups), where the lowest priority would count only within the session.
if [ "$core" != 1 ]; then
  TARNEL_WERROR=ON scripts/fuzz.sh --configure
  lint_log=$(mktemp)
  set -m
  nice -n 19 scripts/lint.sh build >"$lint_log" 2>&1 &
  lint_pid=$!
  set +m
  lint_start=$SECONDS
fi
scripts/quiet-build.sh build -j "$jobs"
run_tests build "$jobs"
done_stage "unit and end-to-end tests (Release, -O3): $tests_line"

stage "nothing beyond loopback: the end-to-end tests traced (strace), every address checked"
# Every connect, sendto, sendmsg and sendmmsg of the test run and of every process it starts is
# traced, and each address named must be on this machine (tools/loopback_trace.py); the trace is
# kept in build/. strace stops a new process at each system call until its first traced one, so
# set_robust_list, glibc's first call in a child, is traced too: a child that closes every
# descriptor before it runs a program (squid's helpers do) is not held up by stops of its own.
# Outside a network namespace the tests' name lookups go to the machine's resolver, so the check
# needs one.
if scripts/loopback-only.sh --can; then
  test_tracer=(strace -f --seccomp-bpf -qq -e signal=none
    -e "trace=connect,sendto,sendmsg,sendmmsg,set_robust_list" -o build/loopback-trace.log)
  run_tests build "$jobs" -L e2e
  test_tracer=()
  loopback_line=$(python3 tools/loopback_trace.py build/loopback-trace.log) ||
    { echo "$loopback_line"; exit 1; }
  done_stage "traced end-to-end tests: $loopback_line"
else
  echo "no network namespace can be made here (needs root or user namespaces): not checked"
  done_stage "traced end-to-end tests: not checked, no network namespace here"
fi

stage "unit and end-to-end tests under AddressSanitizer and UndefinedBehaviorSanitizer (g++, Debug)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON \
  -DTARNEL_TESTS=ON -DTARNEL_WERROR=ON >/dev/null
scripts/quiet-build.sh build-asan -j "$jobs"
# The end-to-end suite runs against the sanitized binary too: any report on standard error
# fails the cases, which all expect it empty or exact.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-asan "$jobs"
done_stage "the same under the sanitizers (Debug): $tests_line"

if [ "$core" != 1 ]; then
stage "the README's Install block as pasted, and its package built again elsewhere: the same file"
# The block, read from README.md, run in build-install/ (laid out as the checkout, its build/ the
# block's own): it builds and installs the package, which then goes again.
scripts/check-install.sh build-install
# That package, and the package built later in another directory: the same file.
scripts/check-reproducible.sh build-install/build build-package-again
done_stage "the Install block as pasted; the package reproducible: two builds byte-identical"
fi

stage "a distribution's build: the system's libcurl and the flags of a Debian package build"
# What a distribution packager builds: the system's shared libcurl instead of the HTTP library
# built from source (-DTARNEL_SYSTEM_CURL=ON), and, as a package build does, no build type of
# CMake's own but the flags from dpkg-buildflags, with the preprocessor flags passed along with
# the compiler flags. The same program and the same checks of the library's reading of each URL;
# the package tests check that the binary needs libcurl.so.4 and the package depends on libcurl4.
cmake -S . -B build-system-curl -G Ninja -DCMAKE_BUILD_TYPE=None -DTARNEL_TESTS=ON \
  -DTARNEL_SYSTEM_CURL=ON -DTARNEL_WERROR=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
scripts/quiet-build.sh build-system-curl -j "$jobs" --target tarnel tarnel_options_dump \
  tarnel_guard_probe tarnel_age_tool
# The shared library is the system's, and only this build loads it.
# (grep reads to the end: with -q its early exit would fail ldd, and the pipeline, on SIGPIPE.)
ldd build-system-curl/tarnel | grep 'libcurl\.so\.4 => /' >/dev/null ||
  { echo "build-system-curl/tarnel does not load the system's libcurl.so.4" >&2; exit 1; }
if ldd build/tarnel | grep libcurl >/dev/null; then
  echo "build/tarnel loads a shared libcurl; the HTTP library should be linked in" >&2
  exit 1
fi
run_tests build-system-curl "$jobs" -L e2e
done_stage "system libcurl, Debian package flags: no warnings; $tests_line"

if [ "$core" = 1 ]; then
  stage "system headers only from the packages of scripts/install-deps.sh"
  scripts/check-headers.sh -s build,test build build-asan build-system-curl
  done_stage "system headers: all from declared packages"
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  printf '%-70s %4ds\n' "the core checks passed" $((SECONDS - test_start))
  exit 0
fi

# A bounded fuzz run of every target, one per core; scripts/fuzz.sh <seconds> fuzzes for longer.
stage "fuzzing every target for 10 seconds (clang, ASan+UBSan)"
TARNEL_WERROR=ON TARNEL_FUZZ_JOBS=$jobs scripts/fuzz.sh 10
done_stage "fuzzing (clang): no findings"

stage "system headers only from the packages of scripts/install-deps.sh"
# The program alone needs only the build set (as scripts/run.sh and the README's Install use it);
# the tests and the fuzz targets may use the test and fuzz sets too.
scripts/check-headers.sh -s build build-install/build build-package-again
scripts/check-headers.sh -s build,test,fuzz build build-asan build-system-curl build-fuzz
done_stage "system headers: all from declared packages"

stage "formatting and lint (clang-format, clang-tidy), running since the first stage"
lint_status=0
wait "$lint_pid" || lint_status=$?
lint_pid=
cat "$lint_log"
[ "$lint_status" -eq 0 ] || exit "$lint_status"
done_stage "formatting and lint: clean ($((SECONDS - lint_start))s since it started)"

stage "other platforms: Debian 13 (amd64), and arm64 cross-built and tested under qemu-user"
# Each in a minimal Debian root of its own (scripts/check-platforms.sh); needs root.
platforms_log=$(mktemp)
if ! scripts/check-platforms.sh >"$platforms_log" 2>&1; then
  tail -n 80 "$platforms_log"
  rm -f "$platforms_log"
  exit 1
fi
sed -n '/^== platforms$/,$p' "$platforms_log"
rm -f "$platforms_log"
done_stage "Debian 13 and arm64 (qemu-user): the core checks passed"

echo "== summary"
printf '%s\n' "${summary[@]}"
printf '%-70s %4ds\n' "all checks passed" $((SECONDS - test_start))
