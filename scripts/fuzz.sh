#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with clang into build-fuzz and runs each one in turn for the given
# number of seconds (default 20), starting from its seed corpus in fuzz/corpus/<target>/.
# Fails on any finding; the input that caused it is left in build-fuzz/fuzz-run/<target>/.
# Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi
scripts/install-deps.sh build fuzz

# TARNEL_WERROR=ON (as the test command sets it) treats warnings as errors.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARNEL_FUZZ=ON -DTARNEL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_WERROR="${TARNEL_WERROR:-OFF}" >/dev/null
scripts/quiet-build.sh build-fuzz --target fuzz_all -j "$(nproc)"

mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
export UBSAN_OPTIONS=print_stacktrace=1
failed=()
for target in "${targets[@]}"; do
  # A scratch copy of the seeds: what the run adds must not land in the repository.
  run=build-fuzz/fuzz-run/$target
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  cp fuzz/corpus/"$target"/* "$run/corpus/"
  start=$SECONDS
  status=0
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1 ||
    status=$?
  findings=$(find "$run/findings" -type f | wc -l)
  summary=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$run/log" | tail -n 1 | cut -c1-100 || true)
  echo "$target: $((SECONDS - start))s, status $status, $findings finding(s); $summary"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed+=("$target")
    tail -n 40 "$run/log"
    ls -l "$run/findings"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs under build-fuzz/fuzz-run/<target>/findings)" >&2
  exit 1
fi
echo "fuzzing: no findings in ${#targets[@]} targets, ${seconds}s each"
