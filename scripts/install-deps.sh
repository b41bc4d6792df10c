#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build, the tests and the tools need, skipping those already
# installed so that a repeat run is quick. The build set always; the others by name.
# Usage: scripts/install-deps.sh [--list] [build|run|test|bench|fuzz|cross|platforms]...
# With --list it installs nothing and prints the packages of the named sets, one per line
# (scripts/check-headers.sh compares a build's system headers with them).
# No set names a release's own version: the same sets install on Debian 12 and 13. The sanitizer
# and fuzzer runtime is the one of the installed clang's version (clang-rt below).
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
test=(libgtest-dev googletest libcurl4-openssl-dev python3 python3-h2 nginx-light squid age openssl ca-certificates curl clang-format clang-tidy clang clang-rt dash bash bash-completion man-db zsh fish tcsh unicode-data lintian git gdb iproute2 mount strace)
# age: the encrypted message that get -key is measured on.
bench=(nginx-light hyperfine time gcc curl openssl ca-certificates python3 age)
# rapidjson-dev: the JSON string target's reference parser.
fuzz=(clang clang-rt rapidjson-dev)
# The arm64 build (cmake/arm64-toolchain.cmake): Debian's cross toolchain, the arm64 libraries
# it links and the tests' (dpkg-shlibdeps reads the package's dependencies from them), and
# qemu-user to run the arm64 tests; binfmt-support registers it with the kernel.
cross=(crossbuild-essential-arm64 libssl-dev:arm64 libnghttp2-dev:arm64 zlib1g-dev:arm64
  libgtest-dev:arm64 libcurl4-openssl-dev:arm64 libstdc++6:arm64 qemu-user-static binfmt-support)
# scripts/check-platforms.sh, on the machine that runs it: mmdebstrap makes the roots, and
# qemu-user, registered with the kernel by binfmt-support, runs the arm64 tests inside them.
platforms=(mmdebstrap qemu-user-static binfmt-support)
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
    cross) wanted+=("${cross[@]}") ;;
    platforms) wanted+=("${platforms[@]}") ;;
    *) echo "unknown package set: $set" >&2; exit 2 ;;
  esac
done

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false
install() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! $updated; then
    "${sudo[@]}" apt-get update -qq
    updated=true
  fi
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The clang runtime's package, libclang-rt-<major>-dev, for the clang that is installed (its
# own version), else for the one the apt sources would install (the version the clang package
# depends on).
clang_rt() {
  local major=
  if command -v clang >/dev/null; then
    major=$(clang -dumpversion | cut -d. -f1)
  else
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' |
      head -n 1)
  fi
  if [ -z "$major" ]; then
    echo "install-deps: cannot tell which clang the apt sources offer (run apt-get update)" >&2
    exit 1
  fi
  echo "libclang-rt-$major-dev"
}

# The arm64 packages need the architecture known to dpkg, and its package lists.
for pkg in "${wanted[@]}"; do
  if [ "${pkg%:arm64}" != "$pkg" ] && ! $list &&
    ! dpkg --print-foreign-architectures | grep -qx arm64 &&
    [ "$(dpkg --print-architecture)" != arm64 ]; then
    "${sudo[@]}" dpkg --add-architecture arm64
    "${sudo[@]}" apt-get update -qq
    updated=true
    break
  fi
done

plain=()
rt=false
for pkg in "${wanted[@]}"; do
  if [ "$pkg" = clang-rt ]; then rt=true; else plain+=("$pkg"); fi
done

if $list; then
  if $rt; then plain+=("$(clang_rt)"); fi
  printf '%s\n' "${plain[@]}" | sort -u
  exit 0
fi

install "${plain[@]}"
# After clang, whose version names the runtime.
if $rt; then install "$(clang_rt)"; fi
