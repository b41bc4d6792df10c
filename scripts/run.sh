#!/usr/bin/env bash
# Installs what is missing, builds tarnel and makes a real round trip: it starts the local
# development service, stores a secret with `tarnel put`, and reads it back with `tarnel get`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=OFF >/dev/null
cmake --build build --target tarnel

portfile=$(mktemp)
python3 tools/dev_service.py --port 0 --port-file "$portfile" >/dev/null &
service=$!
trap 'kill $service 2>/dev/null; rm -f "$portfile"' EXIT
for _ in $(seq 100); do [ -s "$portfile" ] && break; sleep 0.05; done
export TARNEL_HOST="http://127.0.0.1:$(cat "$portfile")"

echo "\$ tarnel put -once -words this is my secret text"
out=$(./build/tarnel put -once -words this is my secret text)
echo "$out"
id=$(printf '%s\n' "$out" | sed -n 's/^tarnel get //p')
echo "\$ tarnel get $id"
./build/tarnel get "$id"; echo
echo "\$ tarnel get $id   # once-only: gone after the first read"
./build/tarnel get "$id" || echo "(exit status $?)"
