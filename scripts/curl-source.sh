#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Fetches Debian's source package of the HTTP library (curl, with Debian's patches applied) that
# tarnel is built with, and prints "<version> <source dir>". Usage: scripts/curl-source.sh <dir>
#
# The version is the one of the machine's libcurl4 package when the machine's apt sources still
# offer it, else the newest they offer (a fresh machine may lag behind a security update). The
# sources are the machine's own: every `deb` entry of /etc/apt/sources.list and
# /etc/apt/sources.list.d/*.{list,sources} becomes a `deb-src` entry with the same URIs, suites,
# components and keys, in a list of this script's own. apt-get runs with that list and with index
# and cache directories under <dir>, so the machine's apt configuration and state stay as they
# are, and it needs no root. The unpacked source stays in <dir>: later runs print it without
# touching the network.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/curl-source.sh <dir>" >&2
  exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
sources="$dir/sources"  # sources/<version>/curl-<upstream version>/, each complete when present

installed=$(dpkg-query -W -f='${source:Version}' libcurl4 2>/dev/null || true)

# The source dir of a version, if it was unpacked completely before.
unpacked() {
  local found
  [ -f "$sources/$1/.complete" ] || return 1
  found=$(cat "$sources/$1/.complete")
  [ -d "$sources/$1/$found" ] || return 1
  echo "$sources/$1/$found"
}

# Which version an earlier run chose for this libcurl4 (the same one, or a newer one).
chosen_file="$dir/chosen-for-${installed:-none}"
if [ -f "$chosen_file" ]; then
  version=$(cat "$chosen_file")
  if path=$(unpacked "$version"); then
    echo "$version $path"
    exit 0
  fi
fi

# One fetch at a time: builds in several trees may ask at once.
exec 9>"$dir/lock"
flock 9
if [ -f "$chosen_file" ] && version=$(cat "$chosen_file") && path=$(unpacked "$version"); then
  echo "$version $path"
  exit 0
fi

# --- A deb-src list made from the machine's deb entries ---------------------------------------
apt_dir="$dir/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
rm -f "$apt_dir/sources.list.d/"*
: >"$apt_dir/sources.list"

# One-line format: "deb [options] uri suite [component...]".
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n -E 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$list" >>"$apt_dir/sources.list"
done
sort -u -o "$apt_dir/sources.list" "$apt_dir/sources.list"

# deb822 format: stanzas of fields, separated by blank lines; a field may continue on lines that
# begin with a blank (an inline Signed-By key does). Stanzas whose Types include deb are kept
# with Types: deb-src, unless Enabled: no.
index=0
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  index=$((index + 1))
  awk '
    function flush() {
      if (stanza != "" && hasDeb && !disabled) printf "Types: deb-src\n%s\n\n", stanza
      stanza = ""; hasDeb = 0; disabled = 0; field = ""
    }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]/ { if (field != "types") stanza = stanza "\n" $0; next }
    {
      split($0, parts, ":")
      field = tolower(parts[1])
      value = substr($0, length(parts[1]) + 2)
      if (field == "types") {
        if (value ~ /(^|[[:space:]])deb([[:space:]]|$)/) hasDeb = 1
        next
      }
      if (field == "enabled" && value ~ /^[[:space:]]*no[[:space:]]*$/) disabled = 1
      stanza = (stanza == "" ? $0 : stanza "\n" $0)
    }
    END { flush() }
  ' "$list" >"$apt_dir/sources.list.d/$index.sources"
done

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "Acquire::Languages=none"
  -o "Acquire::PDiffs=false"
)
# apt downloads as its unprivileged user where it can; a dir that user cannot reach (one under
# /root) would make every download warn before going on as root.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && ! runuser -u _apt -- test -w "$apt_dir/lists/partial" 2>/dev/null; then
  apt_options+=(-o "APT::Sandbox::User=root")
fi

echo "fetching the source index of curl from the machine's apt sources ..." >&2
# A source without deb-src indices (some third-party ones) fails its part of the update; what
# counts is whether curl's source is offered afterwards.
apt-get "${apt_options[@]}" -qq update >&2 || echo "(some apt sources offer no source index)" >&2

mapfile -t offered < <(apt-cache "${apt_options[@]}" showsrc --only-source curl 2>/dev/null |
  sed -n 's/^Version: //p')
if [ ${#offered[@]} -eq 0 ]; then
  echo "the machine's apt sources offer no source package of curl" >&2
  exit 1
fi
newest=${offered[0]}
for v in "${offered[@]}"; do
  if dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
done
version=$newest
for v in "${offered[@]}"; do
  [ "$v" = "$installed" ] && version=$installed
done
if [ -n "$installed" ] && [ "$version" != "$installed" ]; then
  echo "libcurl4 $installed is installed; the apt sources offer curl $version: using that" >&2
fi

if ! path=$(unpacked "$version"); then
  work="$sources/.fetch-$$"
  rm -rf "$work"
  mkdir -p "$work"
  # apt-get checks what it downloads against the signed index; dpkg-source unpacks and applies
  # Debian's patches (its report goes to a log, shown when it fails).
  (cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only --only-source \
    "curl=$version" >&2)
  if ! (cd "$work" && dpkg-source -x ./curl_*.dsc >unpack.log 2>&1); then
    cat "$work/unpack.log" >&2
    exit 1
  fi
  found=$(cd "$work" && find . -mindepth 1 -maxdepth 1 -type d -name 'curl-*' -printf '%f\n')
  if [ -z "$found" ] || [ ! -f "$work/$found/CMakeLists.txt" ]; then
    echo "apt-get source curl=$version left no source tree" >&2
    exit 1
  fi
  # Debian builds its OpenSSL flavour without the last patches of the series, which rename the
  # library for the other TLS flavours; they are taken off again here, last first.
  while read -r patch; do
    (cd "$work/$found" && patch -R -p1 -s <"debian/patches/$patch" >&2)
  done < <(grep -v '^#' "$work/$found/debian/patches/series" | grep -E '(gnutls|nss)\.patch$' | tac)
  rm -rf "${sources:?}/$version"
  mkdir -p "$sources/$version"
  mv "$work/$found" "$sources/$version/$found"
  # The downloaded files go too: the unpacked tree is what the build uses.
  rm -rf "$work"
  echo "$found" >"$sources/$version/.complete"
  path="$sources/$version/$found"
fi
echo "$version" >"$chosen_file"
# The source indices served their purpose; a later fetch downloads them again.
rm -rf "$apt_dir/lists"
echo "$version $path"
