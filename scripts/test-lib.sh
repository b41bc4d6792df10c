# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# What scripts/test.sh and scripts/check.sh share; each sources it from the top of the checkout.

# Configures build/ as the Release (-O3) build with the tests, warnings as errors.
configure_release_tests() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=ON -DTARNEL_WERROR=ON \
    >/dev/null
}

# The command that run_tests puts before ctest inside the namespace (a tracer, say); empty by
# default.
test_tracer=()

# ctest in build dir $1 with $2 tests at a time (further arguments go to ctest), showing only
# failures (with their output) and the totals; the totals line is also kept for the summary in
# $tests_line. The tests need no network: they run in a network namespace of their own with only
# loopback up (scripts/loopback-only.sh), where one can be made.
run_tests() {
  local log
  log=$(mktemp)
  local status=0
  scripts/loopback-only.sh "${test_tracer[@]}" ctest --test-dir "$1" --output-on-failure \
    -j "$2" "${@:3}" >"$log" 2>&1 || status=$?
  grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Internal ctest changing into directory' \
    "$log" || true
  # shellcheck disable=SC2034 # read by the scripts that source this
  tests_line=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test totals")
  rm -f "$log"
  return "$status"
}
