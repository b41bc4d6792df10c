#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --build without the progress line of every step: what remains is what needs reading
# (warnings, errors, and the failing command). Usage: scripts/quiet-build.sh <build-dir> [args]...
set -euo pipefail
dir=$1
shift
cmake --build "$dir" "$@" | { grep -v -E '^\[[0-9]+/[0-9]+\] |^ninja: no work to do' || true; }
