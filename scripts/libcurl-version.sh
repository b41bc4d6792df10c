#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Prints the Debian source version of the installed libcurl, for which scripts/fetch-curl.sh
# fetches the HTTP library's source and cmake/curl.cmake looks it up; prints nothing when none is
# installed. The package is libcurl4 on Debian 12 and libcurl4t64 on Debian 13. Only the build
# machine's own architecture counts: on a multiarch machine the other architectures' copies may
# be installed too, each with its own version while an upgrade is under way.
set -euo pipefail
arch=$(dpkg --print-architecture)
for pkg in libcurl4t64 libcurl4; do
  dpkg-query -W -f='${db:Status-Status} ${source:Version}\n' "$pkg:$arch" 2>/dev/null |
    sed -n 's/^installed //p' || true
done | head -n 1
