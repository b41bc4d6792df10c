#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Fetches the source of the HTTP library that tarnel links in: Debian's source package of curl,
# with Debian's patches applied, into the cache where the build's configuration looks for it
# (cmake/curl.cmake). Does nothing when the cache holds it already.
# Usage: scripts/fetch-curl.sh [dir]
# <dir> is the cache: by default $TARNEL_DEPS_DIR, else $XDG_CACHE_HOME/tarnel, else
# ~/.cache/tarnel, as for the configuration's -DTARNEL_DEPS_DIR.
#
# The version is the one of the installed libcurl (scripts/libcurl-version.sh) where the machine's apt sources still offer
# it, else the newest they offer (a machine may lag behind a security update). apt-get reads the
# machine's own sources, and a configuration of this script's own (below) has it fetch the source
# index of each of their `deb` entries into an index directory under <dir>: the machine's apt
# configuration and state stay as they are, and no root is needed. apt-get checks what it
# downloads against the signed index. Each step that goes to the network gives up after two
# minutes.
set -euo pipefail

deps=${1:-${TARNEL_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnel}}
mkdir -p "$deps/curl"
dir=$(cd "$deps/curl" && pwd)
# The layout, which cmake/curl.cmake reads: chosen-for-<libcurl version> names the version of
# the source fetched for that libcurl, and sources/<version>/.complete names its tree there;
# both are written once the tree is complete.
installed=$("$(dirname "$0")/libcurl-version.sh")
chosen=$dir/chosen-for-${installed:-none}
present() {
  [ -f "$chosen" ] && [ -f "$dir/sources/$(cat "$chosen")/.complete" ]
}
present && exit 0

# One fetch at a time: several build trees may ask at once.
exec 9>"$dir/lock"
flock 9
present && exit 0

apt=$dir/apt
rm -rf "$apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
# The only index each `deb` entry yields is its source index: the machine's other targets are
# cleared, those of `deb-src` entries too (which would repeat a `deb` entry's). Optional: an
# archive that has no source index is passed over without a word.
cat >"$apt/apt.conf" <<'EOF'
#clear Acquire::IndexTargets;
Acquire::IndexTargets::deb::Sources {
  MetaKey "$(COMPONENT)/source/Sources";
  flatMetaKey "Sources";
  ShortDescription "Sources";
  Description "$(RELEASE)/$(COMPONENT) Sources";
  flatDescription "$(RELEASE) Sources";
  Optional "true";
};
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
Acquire::Languages "none";
Acquire::PDiffs "false";
// A connection that stays silent this long fails (and is tried once more) rather than waiting
// for ever, as it would on a proxy that accepts and never answers.
Acquire::http::Timeout "30";
Acquire::https::Timeout "30";
Acquire::Retries "1";
EOF
options=(-c "$apt/apt.conf" -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
# apt downloads as its unprivileged user where it can; a dir that user cannot reach (one under
# /root) would make every download warn before going on as root.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 &&
  ! runuser -u _apt -- test -w "$apt/lists/partial" 2>/dev/null; then
  options+=(-o "APT::Sandbox::User=root")
fi

failed() {
  echo "fetch-curl: $*" >&2
  # shellcheck disable=SC2088 # the text names the directory; nothing is expanded
  echo "fetch-curl: without the package archive, configure with -DTARNEL_DEPS_DIR=<dir> naming" \
    "a filled cache (a copy of ~/.cache/tarnel from a machine where this ran), or with" \
    "-DTARNEL_SYSTEM_CURL=ON to link the distribution's libcurl (libcurl4-openssl-dev) instead" >&2
  exit 1
}
# apt-get with the options above, stopped after two minutes.
apt_get() {
  timeout --kill-after=10 120 apt-get "${options[@]}" "$@"
}

echo "fetching the source index of curl from the machine's apt sources (for at most two" \
  "minutes) ..." >&2
# An archive that cannot be reached is a warning of apt's; what counts is whether curl's source
# is offered afterwards.
status=0
apt_get -qq update >&2 || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  failed "the package archive did not answer within two minutes (check the network or the proxy variables)"
fi
mapfile -t offered < <(apt-cache "${options[@]}" showsrc --only-source curl 2>/dev/null |
  sed -n 's/^Version: //p')
[ ${#offered[@]} -gt 0 ] ||
  failed "the machine's apt sources offer no source package of curl, or could not be reached" \
    "(apt's warnings above say which)"
version=${offered[0]}
for v in "${offered[@]}"; do
  if dpkg --compare-versions "$v" gt "$version"; then version=$v; fi
done
for v in "${offered[@]}"; do
  if [ "$v" = "$installed" ]; then version=$installed; fi
done
if [ -n "$installed" ] && [ "$version" != "$installed" ]; then
  echo "libcurl $installed is installed; the apt sources offer curl $version: using that" >&2
fi

# Downloaded and unpacked in a scratch dir, Debian's patches applied (by dpkg-source, whose report
# goes to a log, shown when it fails).
work=$dir/sources/.fetch-$$
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$work" && apt_get -qq source --only-source "curl=$version" >source.log 2>&1); then
  cat "$work/source.log" >&2
  failed "apt-get source curl=$version failed"
fi
tree=$(cd "$work" && find . -mindepth 1 -maxdepth 1 -type d -name 'curl-*' -printf '%f\n')
if [ -z "$tree" ] || [ ! -f "$work/$tree/CMakeLists.txt" ]; then
  echo "fetch-curl: apt-get source curl=$version left no source tree" >&2
  exit 1
fi
# Debian builds its OpenSSL flavour without the last patches of the series, which rename the
# library for the other TLS flavours; they are taken off again here, last first.
while read -r patch; do
  (cd "$work/$tree" && patch -R -p1 -s <"debian/patches/$patch" >&2)
done < <(grep -v '^#' "$work/$tree/debian/patches/series" | grep -E '(gnutls|nss)\.patch$' | tac)

rm -rf "${dir:?}/sources/$version"
mkdir -p "$dir/sources/$version"
mv "$work/$tree" "$dir/sources/$version/$tree"
echo "$tree" >"$dir/sources/$version/.complete"
echo "$version" >"$chosen"
# The downloaded files and the source indices served their purpose.
rm -rf "$work" "$apt"
echo "fetched curl $version (Debian's source package) into $dir/sources/$version/$tree" >&2
