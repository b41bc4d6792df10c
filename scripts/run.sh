#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, fetches the HTTP library's source, builds tarnel and makes a real round trip: it starts the local
# development service, stores a secret with `tarnel put -once`, reads it back with `tarnel get`
# and checks that what came back is what was stored, byte for byte; a second read then shows that
# the data is gone. Ends with status 0 only when all of that held.
#
# Each step before the round trip shows one line; what it prints (apt's lines, the compiler's)
# goes to build/run.log, which is named, with its last lines, when the step fails.
#
# TARNEL_RUN_BIN=<binary> runs that binary instead of building one, and TARNEL_RUN_HOST=<url>
# talks to the service there instead of starting the development service.
set -euo pipefail
cd "$(dirname "$0")/.."

failed() {
  echo "the round trip failed: $*" >&2
  exit 1
}

log=build/run.log
# step <what> <command>...: the line, then the command with its output in the log.
step() {
  echo "== $1"
  local status=0
  "${@:2}" >>"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" >&2
    echo "scripts/run.sh: $1 failed (status $status); all it printed is in $log" >&2
    exit 1
  fi
}

tarnel=${TARNEL_RUN_BIN:-}
if [ -z "$tarnel" ]; then
  mkdir -p build
  : >"$log"
  step "installing what is missing (scripts/install-deps.sh run)" scripts/install-deps.sh run
  step "fetching the HTTP library's source (scripts/fetch-curl.sh)" scripts/fetch-curl.sh
  step "configuring the build in build/" \
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=OFF
  step "building build/tarnel (the first build compiles the HTTP library too: one to four minutes)" \
    cmake --build build --target tarnel
  tarnel=./build/tarnel
fi

tmp=$(mktemp -d)
service=
cleanup() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

TARNEL_HOST=${TARNEL_RUN_HOST:-}
if [ -z "$TARNEL_HOST" ]; then
  # The service prints its base URL on its first line once it accepts connections.
  exec {urls}< <(exec python3 tools/dev_service.py)
  service=$!
  read -r -u "$urls" TARNEL_HOST || failed "the development service did not start"
fi
export TARNEL_HOST

text="this is my secret text"
echo "\$ tarnel put -once -words $text"
"$tarnel" put -once -words "$text" >"$tmp/put" || failed "tarnel put ended with status $?"
cat "$tmp/put"
# Only an identifier that needs no quoting: anything else is not what the development service gives.
id=$(sed -n 's/^tarnel get \([A-Za-z0-9._-][A-Za-z0-9._-]*\)$/\1/p' "$tmp/put")
[ -n "$id" ] || failed "tarnel put printed no \"tarnel get\" line"

echo "\$ tarnel get $id"
status=0
"$tarnel" get "$id" >"$tmp/got" || status=$?
cat "$tmp/got"
[ "$status" -eq 0 ] || failed "tarnel get ended with status $status"
echo
printf %s "$text" | cmp -s - "$tmp/got" ||
  failed "tarnel get returned other data than was stored: \"$text\""

echo "\$ tarnel get $id"
if "$tarnel" get "$id"; then
  echo
  failed "the second read returned data, although it was stored with -once"
fi
echo "a second read fails: the data was stored with -once"
echo "the round trip worked: tarnel get returned the text that tarnel put stored, byte for byte"

# What to do next, with the paths spelt out (and quoted where needed) so that the lines work
# pasted in any directory.
binary="$(cd "$(dirname "$tarnel")" && pwd)/$(basename "$tarnel")"
echo
echo "tarnel is $binary; try it against the development service (README.md, \"Try it\"):"
printf '  python3 %q --port 8080 --background\n' "$PWD/tools/dev_service.py"
if [ "$(basename "$binary")" = tarnel ]; then
  # shellcheck disable=SC2016 # $PATH is for the shell the line is pasted into
  printf '  export PATH=%q:"$PATH" TARNEL_HOST=http://127.0.0.1:8080\n' "$(dirname "$binary")"
  echo "  tarnel put -words this is my secret text"
else
  echo "  export TARNEL_HOST=http://127.0.0.1:8080"
  printf '  %q put -words this is my secret text\n' "$binary"
fi
