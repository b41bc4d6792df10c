#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The benchmark, in one command: bench/run.sh
#
# Installs what is missing, builds tarnel (build-bench/), a trivial C program (twice: alone, and
# linked against the shared libraries tarnel loads), the floor client (a minimal HTTPS client;
# twice too: static, and against the shared OpenSSL) and the honest floor client (the work any
# client of the service must do: HTTP/2, gzip, a deadline, a whole body), makes a certificate
# authority and a server certificate, starts nginx on loopback (HTTP, and HTTPS with HTTP/2)
# answering the data API, then runs bench/measure.py, which times tarnel against curl, the floor
# clients and the trivial programs and prints the table, then what the process guards and the
# clearing of memory cost (guard_cost, wipe_cost). See bench/README.md.
#
# BENCH_RUNS (default 40) sets the measured runs of each command, BENCH_WARMUP (default 3) the
# unrecorded rounds before them. BENCH_CMAKE_ARGS adds options to tarnel's configuration, for
# example -DTARNEL_SYSTEM_CURL=ON to measure the build with the system's HTTP library.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${BENCH_RUNS:-40}
warmup=${BENCH_WARMUP:-3}

# --- Packages --------------------------------------------------------------------------------
"$root/scripts/install-deps.sh" build bench
"$root/scripts/fetch-curl.sh"
nginx=$(command -v nginx || echo /usr/sbin/nginx)

# --- Build -----------------------------------------------------------------------------------
# shellcheck disable=SC2086 # BENCH_CMAKE_ARGS holds several words
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_TESTS=OFF \
  ${BENCH_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target tarnel >/dev/null
gcc -O2 -o "$build/trivial" "$root/bench/trivial.c"
# The start-up floor: the same program, needing the shared libraries that tarnel needs (OpenSSL,
# nghttp2, zlib, ...), in its order, so that the loader maps, relocates and initialises them as it
# does for tarnel. --no-as-needed keeps them although the program calls none of them; the check
# below holds it to that.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
mapfile -t libraries < <(needed "$build/tarnel")
gcc -O2 -o "$build/trivial-libs" "$root/bench/trivial.c" -Wl,--no-as-needed \
  "${libraries[@]/#/-l:}"
if ! diff <(needed "$build/tarnel") <(needed "$build/trivial-libs") >&2; then
  echo "trivial-libs needs other shared libraries than tarnel (above: < tarnel, > trivial-libs)" >&2
  exit 1
fi
g++ -O2 -std=c++20 -I"$root/src" -o "$build/guard_cost" "$root/bench/guard_cost.cpp" \
  "$root/src/guard/process_guard.cpp"
g++ -O2 -std=c++20 -o "$build/wipe_cost" "$root/bench/wipe_cost.cpp" \
  "$root/src/guard/wiping_allocation.cpp"
# Static, so that it loads nothing: the static C library's warnings about name lookup, which
# the floor never does, are not worth showing.
if ! gcc -O2 -static -o "$build/floor" "$root/bench/floor.c" -lssl -lcrypto -pthread \
  >"$build/floor-link.log" 2>&1; then
  cat "$build/floor-link.log" >&2
  exit 1
fi
# The same client against the system's shared OpenSSL, which tarnel loads too.
gcc -O2 -o "$build/floor-dynamic" "$root/bench/floor.c" -lssl -lcrypto
# The honest floor needs the libraries tarnel needs, in its order (the loader too, which tarnel
# needs for its thread-local storage), and uses each of them.
gcc -O2 -o "$build/floor-honest" "$root/bench/honest_floor.c" -Wl,--no-as-needed \
  "${libraries[@]/#/-l:}"
if ! diff <(needed "$build/tarnel") <(needed "$build/floor-honest") >&2; then
  echo "floor-honest needs other shared libraries than tarnel (above: < tarnel, > floor-honest)" >&2
  exit 1
fi

# --- Work dir, cleaned up on any exit --------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/pki" "$work/trust" "$work/home" "$work/www/api/data" "$work/nginx-tmp" "$work/bin"
# Every program runs as installed, from a copy that install(1) writes in large pieces, not from
# where the linker wrote it: the page cache keeps a file in pieces as large as the writes that made
# it, the linker writes small ones, and a run of tarnel from its output was measured 1.3-1.4 %
# slower than one from a copy (as slow as one from a copy written 4 KiB at a time).
for program in tarnel trivial trivial-libs floor floor-dynamic floor-honest; do
  install -m 0755 "$build/$program" "$work/bin/$program"
done

# --- Certificate authority and the server's certificate --------------------------------------
(
  cd "$work/pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout ca.key -out ca.pem -days 2 -subj "/CN=tarnel benchmark authority" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  cat >server.ext <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
subjectAltName=IP:127.0.0.1,DNS:localhost
EOF
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
    -days 2 -extfile server.ext -out server.pem 2>/dev/null
)

# --- One trust set, two forms: the system's certificates plus the benchmark's authority ------
# curl: one bundle file, the system bundle with the authority appended. tarnel: the system's
# hashed directory /etc/ssl/certs (its default) plus the authority as SSL_CERT_FILE, which takes
# the place of the system bundle file. The system bundle and the hashed directory are made from
# the same certificates; the script checks that they hold as many.
system_bundle=/etc/ssl/certs/ca-certificates.crt
system_dir=/etc/ssl/certs
[ -s "$system_bundle" ] || { echo "no system certificate bundle at $system_bundle" >&2; exit 1; }
cat "$system_bundle" "$work/pki/ca.pem" >"$work/trust/bundle.pem"
in_bundle=$(grep -c -- '-----BEGIN CERTIFICATE-----' "$system_bundle")
in_dir=$(find "$system_dir" -maxdepth 1 -regextype posix-extended -regex '.*/[0-9a-f]{8}\.[0-9]+' | wc -l)
if [ "$in_bundle" -ne "$in_dir" ]; then
  echo "trust sets differ: $in_bundle certificates in $system_bundle, $in_dir in $system_dir" >&2
  exit 1
fi

# --- What the service stores -----------------------------------------------------------------
small_id=3b9e1c4d7a20f865
big_id=c0ffee16mib
printf 'this is my secret text' >"$work/www/api/data/$small_id"
python3 - "$work/www/api/data/$big_id" <<'EOF'
import sys
line = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+\n"  # 64 bytes
with open(sys.argv[1], "wb") as f:
    f.write(line * (16 * 1024 * 1024 // len(line)))
EOF

# The same two, encrypted end to end to one key, as put -encrypt stores them: for get -key.
age-keygen -o "$work/age-key.txt" 2>/dev/null
age_key=$(grep '^AGE-SECRET-KEY-' "$work/age-key.txt")
age_recipient=$(age-keygen -y "$work/age-key.txt")
age -a -r "$age_recipient" -o "$work/www/api/data/${small_id}e" "$work/www/api/data/$small_id"
age -a -r "$age_recipient" -o "$work/www/api/data/${big_id}e" "$work/www/api/data/$big_id"

# --- nginx -----------------------------------------------------------------------------------
read -r http_port https_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
')
sed -e "s|@WORK@|$work|g" -e "s|@HTTP_PORT@|$http_port|g" -e "s|@HTTPS_PORT@|$https_port|g" \
  "$root/bench/nginx.conf.in" >"$work/nginx.conf"
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  if ! kill -0 "$nginx_pid" 2>/dev/null; then
    echo "nginx did not start:" >&2
    cat "$work/nginx-error.log" >&2
    nginx_pid=
    exit 1
  fi
  env -i PATH=/usr/bin:/bin curl -q -sf -o /dev/null "http://127.0.0.1:$http_port/api/data/$small_id" \
    && break
  sleep 0.05
done

# --- Measure ---------------------------------------------------------------------------------
label=$(git -C "$root" describe --always --dirty 2>/dev/null || echo "unknown revision")
# Nothing of the caller's environment reaches the measurement (SSL_CERT_FILE, proxy variables,
# ...): measure.py gives each command an environment of its own, built from nothing.
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" python3 "$root/bench/measure.py" \
  --work "$work" --tarnel "$work/bin/tarnel" --trivial "$work/bin/trivial" \
  --trivial-libs "$work/bin/trivial-libs" --floor "$work/bin/floor" \
  --floor-dynamic "$work/bin/floor-dynamic" --floor-honest "$work/bin/floor-honest" \
  --system-dir "$system_dir" \
  --curl "$(command -v curl)" --hyperfine "$(command -v hyperfine)" --time /usr/bin/time \
  --nginx "$nginx" \
  --http-port "$http_port" --https-port "$https_port" \
  --bundle "$work/trust/bundle.pem" --ca-file "$work/pki/ca.pem" \
  --small-id "$small_id" --big-id "$big_id" --big-file "$work/www/api/data/$big_id" \
  --age-key "$age_key" \
  --runs "$runs" --warmup "$warmup" --results "$build/bench-results.json" \
  --label "tarnel $label"

# What the process guards add to every run, measured on their own.
"$build/guard_cost" 1000
# What clearing memory adds per block given back.
"$build/wipe_cost"
