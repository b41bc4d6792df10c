#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build, the tests and the tools need, skipping those already
# installed so that a repeat run is quick. The build set always; the others by name.
# Usage: scripts/install-deps.sh [--list] [build|run|test|bench|fuzz]...
# With --list it installs nothing and prints the packages of the named sets, one per line
# (scripts/check-headers.sh compares a build's system headers with them).
set -euo pipefail
list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi

# file: cpack's Debian generator looks at each file with it; git: the package's time stamps are
# the last commit's date (cmake/package-time.cmake), without it the time of the build.
build=(cmake ninja-build g++ pkg-config dpkg-dev file git libssl-dev libnghttp2-dev zlib1g-dev)
# bash-completion: the bash completion tried as a person's interactive bash loads it; man-db:
# the README's Install brings it, and the install check asks man for the manual page. iproute2
# and mount: the tests' network namespace (scripts/loopback-only.sh); strace: the check that the
# end-to-end tests send nothing beyond loopback. age: the age tool, which the age library
# exchanges messages with.
test=(libgtest-dev googletest libcurl4-openssl-dev python3 python3-h2 nginx-light squid age openssl ca-certificates curl clang-format clang-tidy clang libclang-rt-14-dev dash bash bash-completion man-db zsh fish tcsh unicode-data lintian git gdb iproute2 mount strace)
# age: the encrypted message that get -key is measured on.
bench=(nginx-light hyperfine time gcc curl openssl ca-certificates python3 age)
# rapidjson-dev: the JSON string target's reference parser.
fuzz=(clang libclang-rt-14-dev rapidjson-dev)
# scripts/run.sh: python3 for the development service, and what the examples after it use:
# curl for the line put prints (and age for the one put -encrypt prints), openssl for the
# service's --tls.
run=(python3 curl openssl age)

wanted=("${build[@]}")
for set in "$@"; do
  case "$set" in
    build) ;;
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    *) echo "unknown package set: $set" >&2; exit 2 ;;
  esac
done

if $list; then
  printf '%s\n' "${wanted[@]}" | sort -u
  exit 0
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
