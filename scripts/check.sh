#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The inner loop: builds build/, the Release (-O3) build of the test command's first stage
# (configured as that stage does it), and runs its unit and end-to-end tests, showing only the
# failures and the totals. Arguments go to ctest (-L unit, -R e2e_test_get, ...); TARNEL_JOBS
# (default: the number of cores) sets the jobs of the build and of ctest. It installs what the
# build and the tests need first, as scripts/test.sh does, so that the first run on a fresh
# machine is green too (a test reads the Unicode table a test package brings). scripts/test.sh
# runs this and every other check.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/test-lib.sh
. scripts/test-lib.sh

jobs=${TARNEL_JOBS:-$(nproc)}
start=$SECONDS
scripts/install-deps.sh build test
scripts/fetch-curl.sh
configure_release_tests
scripts/quiet-build.sh build -j "$jobs"
status=0
run_tests build "$jobs" "$@" || status=$?
echo "== $tests_line, in $((SECONDS - start))s"
exit "$status"
