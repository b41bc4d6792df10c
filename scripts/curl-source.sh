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
#
# Every step that goes to the network gives up after two minutes. Exit status 3 where the package
# archive cannot be reached (the message says what to do instead), 1 for other failures.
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
# Each archive, suite and component is listed once, even where the machine lists it in both
# formats: apt would warn about every target that it finds twice. The targets are kept in
# $targets, one "uri suite component" a line.
apt_dir="$dir/apt"
rm -rf "$apt_dir/sources.list.d" "$apt_dir/lists"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
targets="$apt_dir/targets"
: >"$targets"
sources822=()
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sources822+=("$list")
done
lists=()
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && lists+=("$list")
done

# deb822 format: stanzas of fields, separated by blank lines; a field may continue on lines that
# begin with a blank (an inline Signed-By key does). Stanzas whose Types include deb are kept
# with Types: deb-src, unless Enabled: no or every target of theirs is listed already.
if [ ${#sources822[@]} -gt 0 ]; then
  awk -v targets="$targets" '
    function flush(   u, s, c, nu, ns, nc, i, j, k, key, n, fresh, found) {
      if (stanza != "" && hasDeb && !disabled) {
        nu = split(value["uris"], u, " ")
        ns = split(value["suites"], s, " ")
        nc = split(value["components"], c, " ")
        if (nc == 0) { nc = 1; c[1] = "" }
        n = 0; fresh = 0
        for (i = 1; i <= nu; i++) {
          sub(/\/+$/, "", u[i])
          for (j = 1; j <= ns; j++) for (k = 1; k <= nc; k++) {
            key = u[i] " " s[j] " " c[k]
            found[++n] = key
            if (!(key in seen)) fresh = 1
          }
        }
        if (fresh) {
          printf "Types: deb-src\n%s\n\n", stanza
          for (i = 1; i <= n; i++) if (!(found[i] in seen)) { seen[found[i]] = 1; print found[i] > targets }
        }
      }
      stanza = ""; hasDeb = 0; disabled = 0; field = ""; delete value
    }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]/ {
      if (field == "types") next
      stanza = stanza "\n" $0
      value[field] = value[field] " " $0
      next
    }
    {
      split($0, parts, ":")
      field = tolower(parts[1])
      text = substr($0, length(parts[1]) + 2)
      value[field] = text
      if (field == "types") {
        if (text ~ /(^|[[:space:]])deb([[:space:]]|$)/) hasDeb = 1
        next
      }
      if (field == "enabled" && text ~ /^[[:space:]]*no[[:space:]]*$/) disabled = 1
      stanza = (stanza == "" ? $0 : stanza "\n" $0)
    }
    END { flush() }
  ' "${sources822[@]}" >"$apt_dir/sources.list.d/machine.sources"
fi

# One-line format: "deb [options] uri suite [component...]", written here one component a line.
if [ ${#lists[@]} -gt 0 ]; then
  awk -v targets="$targets" '
    BEGIN { while ((getline line < targets) > 0) seen[line] = 1; close(targets) }
    /^[[:space:]]*deb(-src)?[[:space:]]/ {
      sub(/#.*/, "")
      i = 2; options = ""
      if ($2 ~ /^\[/) {
        options = " " $2
        while ($i !~ /\]$/ && i < NF) { i++; options = options " " $i }
        i++
      }
      uri = $i; suite = $(i + 1); archive = uri
      sub(/\/+$/, "", archive)
      if (i + 2 > NF) $(i + 2) = ""
      for (k = i + 2; k <= NF; k++) {
        key = archive " " suite " " $k
        if (key in seen) continue
        seen[key] = 1
        print key >> targets
        line = "deb-src" options " " uri " " suite
        print ($k == "" ? line : line " " $k)
      }
    }
  ' "${lists[@]}" >"$apt_dir/sources.list"
else
  : >"$apt_dir/sources.list"
fi

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "Acquire::Languages=none"
  -o "Acquire::PDiffs=false"
  # A connection that stays silent this long fails (and is tried once more) rather than waiting
  # for ever, as it would on a proxy that accepts and never answers.
  -o "Acquire::http::Timeout=30"
  -o "Acquire::https::Timeout=30"
  -o "Acquire::Retries=1"
)
# apt downloads as its unprivileged user where it can; a dir that user cannot reach (one under
# /root) would make every download warn before going on as root.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && ! runuser -u _apt -- test -w "$apt_dir/lists/partial" 2>/dev/null; then
  apt_options+=(-o "APT::Sandbox::User=root")
fi

# Every step that goes to the network ends within this many seconds.
limit=120
unreachable() {
  echo "cannot reach the package archive (check the network or the proxy variables)" >&2
  # shellcheck disable=SC2088 # the text names the directory; nothing is expanded
  echo "without it: configure with -DTARNEL_DEPS_DIR=<dir> naming a prepared source (a copy of" \
    "~/.cache/tarnel from a machine where the first build ran), or with -DTARNEL_SYSTEM_CURL=ON" \
    "to link the distribution's libcurl (libcurl4-openssl-dev) instead" >&2
  exit 3
}
# Runs apt-get with the options above, for at most $limit seconds; status 124 when stopped.
apt_get() {
  timeout --kill-after=10 "$limit" apt-get "${apt_options[@]}" "$@"
}

echo "fetching the source index of curl from the machine's apt sources" \
  "(giving up after $limit seconds) ..." >&2
# A source without deb-src indices (some third-party ones) fails its part of the update; what
# counts is whether curl's source is offered afterwards.
status=0
apt_get -qq update >&2 || status=$?
case $status in
  0) ;;
  124 | 137) unreachable ;;
  *) echo "(some apt sources offer no source index)" >&2 ;;
esac

mapfile -t offered < <(apt-cache "${apt_options[@]}" showsrc --only-source curl 2>/dev/null |
  sed -n 's/^Version: //p')
if [ ${#offered[@]} -eq 0 ]; then
  # Every archive that was reached left its Release file, with or without source indices.
  expected=$(cut -d ' ' -f 1,2 "$targets" | sort -u | wc -l)
  reached=$(find "$apt_dir/lists" -maxdepth 1 \( -name '*_InRelease' -o -name '*_Release' \) | wc -l)
  [ "$reached" -lt "$expected" ] && unreachable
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
  (cd "$work" && apt_get -qq source --download-only --only-source "curl=$version" >&2) ||
    unreachable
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
