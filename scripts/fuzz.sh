#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with clang into build-fuzz and runs each one for the given number
# of seconds (default 20), starting from its seed corpus in fuzz/corpus/<target>/; as many targets
# at a time as TARNEL_FUZZ_JOBS says (default 1: one after another). Each target is one process
# on one core. Fails on any finding; the input that caused it is left in
# build-fuzz/fuzz-run/<target>/.
# With --configure it only configures build-fuzz, whose compile commands scripts/lint.sh uses.
# Usage: [TARNEL_FUZZ_JOBS=n] scripts/fuzz.sh [seconds-per-target | --configure]
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=false
seconds=${1:-20}
if [ "$seconds" = --configure ]; then
  configure_only=true
elif ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target | --configure]" >&2
  exit 2
fi
fuzz_jobs=${TARNEL_FUZZ_JOBS:-1}
if ! [[ "$fuzz_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "TARNEL_FUZZ_JOBS must be a positive number" >&2
  exit 2
fi
scripts/install-deps.sh build fuzz
scripts/fetch-curl.sh

# TARNEL_WERROR=ON (as the test command sets it) treats warnings as errors.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARNEL_FUZZ=ON -DTARNEL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_WERROR="${TARNEL_WERROR:-OFF}" >/dev/null
if $configure_only; then exit 0; fi
scripts/quiet-build.sh build-fuzz --target fuzz_all -j "$(nproc)"

targets=()
for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
export UBSAN_OPTIONS=print_stacktrace=1

# One target's run; its one-line result goes to build-fuzz/fuzz-run/<target>/result, and the
# status is non-zero on a finding.
fuzz_one() {
  local target=$1
  # A scratch copy of the seeds: what the run adds must not land in the repository.
  local run=build-fuzz/fuzz-run/$target
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  cp fuzz/corpus/"$target"/* "$run/corpus/"
  local start=$SECONDS status=0
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1 ||
    status=$?
  local findings summary
  findings=$(find "$run/findings" -type f | wc -l)
  summary=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$run/log" | tail -n 1 | cut -c1-100 || true)
  echo "$target: $((SECONDS - start))s, status $status, $findings finding(s); $summary" >"$run/result"
  [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
}

# Runs the targets, at most $fuzz_jobs at a time, and reports each as it ends.
declare -A running=()
failed=()
report() {
  local pid=$1 status=$2 target=${running[$1]}
  unset "running[$pid]"
  cat "build-fuzz/fuzz-run/$target/result"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    tail -n 40 "build-fuzz/fuzz-run/$target/log"
    ls -l "build-fuzz/fuzz-run/$target/findings"
  fi
}
wait_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  report "$pid" "$status"
}
for target in "${targets[@]}"; do
  [ ${#running[@]} -lt "$fuzz_jobs" ] || wait_one
  fuzz_one "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do wait_one; done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs under build-fuzz/fuzz-run/<target>/findings)" >&2
  exit 1
fi
echo "fuzzing: no findings in ${#targets[@]} targets, ${seconds}s each"
