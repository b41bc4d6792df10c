#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds tarnel and makes a real round trip: it starts the local
# development service, stores a secret with `tarnel put`, and reads it back with `tarnel get`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=OFF >/dev/null
cmake --build build --target tarnel

# The service prints its base URL on its first line.
urlfile=$(mktemp)
python3 tools/dev_service.py >"$urlfile" &
service=$!
trap 'kill $service 2>/dev/null; rm -f "$urlfile"' EXIT
for _ in $(seq 200); do [ -s "$urlfile" ] && break; sleep 0.05; done
TARNEL_HOST=$(head -n 1 "$urlfile")
export TARNEL_HOST

echo "\$ tarnel put -once -words this is my secret text"
out=$(./build/tarnel put -once -words this is my secret text)
echo "$out"
id=$(printf '%s\n' "$out" | sed -n 's/^tarnel get //p')
echo "\$ tarnel get $id"
./build/tarnel get "$id"; echo
echo "\$ tarnel get $id   # once-only: gone after the first read"
./build/tarnel get "$id" || echo "(exit status $?)"
