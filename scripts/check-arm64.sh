#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# The arm64 build on an amd64 machine (scripts/check-platforms.sh runs it in a Debian 12 root
# with arm64 added): cross-builds tarnel and its HTTP library with cmake/arm64-toolchain.cmake,
# checks that the binary is arm64 and names no x86-64 path, builds tarnel_<version>_arm64.deb
# twice and compares the two (its dependencies read from the arm64 binary), and runs the unit and
# end-to-end tests on the arm64 binaries under qemu-user, which binfmt_misc must have registered.
# Usage: scripts/check-arm64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/test-lib.sh
. scripts/test-lib.sh # run_tests

scripts/install-deps.sh build test cross
scripts/fetch-curl.sh
jobs=$(nproc)
toolchain=-DCMAKE_TOOLCHAIN_FILE=cmake/arm64-toolchain.cmake

echo "== arm64: cross-build (Release, with the tests)"
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TESTS=ON \
  -DTARNEL_WERROR=ON "$toolchain" >/dev/null
scripts/quiet-build.sh build-arm64 -j "$jobs"
file -b build-arm64/tarnel | grep -q 'ARM aarch64' ||
  { echo "build-arm64/tarnel is not an arm64 program: $(file -b build-arm64/tarnel)" >&2; exit 1; }
# No path of the build machine's own architecture in the build's commands.
if grep -n 'x86_64' build-arm64/compile_commands.json build-arm64/build.ninja >&2; then
  echo "the arm64 build names x86-64 paths (above)" >&2
  exit 1
fi

echo "== arm64: the package, built twice and compared"
scripts/check-reproducible.sh build-arm64-package build-arm64-package-again "$toolchain"
deb=$(ls build-arm64-package/package/tarnel_*_arm64.deb)
arch=$(dpkg-deb -f "$deb" Architecture)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Architecture: $arch; Depends: $depends"
[ "$arch" = arm64 ] || { echo "the package's architecture is $arch" >&2; exit 1; }
# dpkg-shlibdeps read the arm64 binary: the libraries it links, each with a version.
for lib in libc6 libssl3 libnghttp2-14; do
  grep -Eq "(^|, )$lib(t64)? \(>= " <<<"$depends" ||
    { echo "the package does not depend on $lib" >&2; exit 1; }
done

echo "== arm64: unit and end-to-end tests under qemu-user"
# Left out under qemu-user, which runs the program inside a process of its own: the process list
# shows qemu's command line, which holds the arguments tarnel overwrites in its own memory
# (test_notes); a debugger attached to the process reads qemu's memory, not the program's
# (test_wiping); and qemu reserves more address space than the 64 MiB limit of test_limits. The
# guards against core dumps and tracing are system calls that qemu passes to the kernel, and
# their tests run; Landlock's qemu 7.2 answers itself, as a kernel without it would, and those
# tests skip. A test that qemu-user cannot carry through fails after ten minutes rather than
# holding CI.
run_tests build-arm64 "$jobs" --timeout 600 -E '^e2e_test_(notes|wiping|limits)$'

echo "arm64 tests under qemu-user: $tests_line"
