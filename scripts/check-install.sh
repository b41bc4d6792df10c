#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the README's Install block as a person pastes it, and checks that the package it built is
# installed. The lines are read from README.md, so that the block and this check cannot drift
# apart. They run in <dir>, laid out as the checkout (a link to each of the checkout's entries
# but its build directories), so that the block's build/ is <dir>/build, a directory of its own;
# apt's question, if it asks one, is answered with yes, as the person who pasted would answer it.
# Then, with the package installed, the README's removal block for `cmake --install` runs, on its
# own as a person may paste it next and after the README's install under a home directory of its
# own: it must take that install's files and none of the package's (dpkg -V stays clean). Then the
# package goes again, through the README's line for that; a tarnel package that was installed
# before is left installed, at the version just built.
#
# Usage: scripts/check-install.sh <dir>
# Needs root, or sudo, as the block does. What the block prints goes to <dir>/install.log, which
# is shown when a line fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then
  echo "usage: scripts/check-install.sh <dir>" >&2
  exit 2
fi
root=$PWD
dir=$1
log=$dir/install.log

failed() {
  echo "check-install: $*" >&2
  exit 1
}

# The shell blocks of the section "Install", each ending in a line "```".
install_section=$(sed -n -e '/^## Install$/,/^## /{' -e '/^```\(sh\|bash\)$/,/^```$/p' -e '}' \
  README.md)
# The block of the section that holds `pattern` (the first block where it is empty).
section_block() {
  awk -v pattern="$1" '
    /^```(sh|bash)$/ { inside = 1; text = ""; next }
    /^```$/ { if (pattern == "" || index(text, pattern)) { printf "%s", text; exit } inside = 0
              next }
    inside { text = text $0 "\n" }' <<<"$install_section"
}
block=$(section_block "")
[ -n "$block" ] || failed "README.md has no sh block under Install"
# shellcheck disable=SC2016 # the README's own words
home_block=$(section_block 'cmake --install')
[ -n "$home_block" ] || failed "README.md has no block under Install that runs cmake --install"
removal_block=$(section_block 'install_manifest.txt')
[ -n "$removal_block" ] || failed "README.md has no block under Install that reads the manifest"

mkdir -p "$dir"
find "$dir" -maxdepth 1 -type l -delete
shopt -s dotglob nullglob
for path in "$root"/*; do
  case ${path##*/} in
    build*) ;; # build directories (this one too), of the checkout's own
    *) ln -s "$path" "$dir/${path##*/}" ;;
  esac
done
shopt -u dotglob nullglob

# One check at a time on this machine: two would install and remove the one package together.
exec {lock}>>"${TMPDIR:-/tmp}/tarnel-check-install.lock"
flock "$lock"
: >"$log"

# Whether a tarnel package is installed, and its version.
installed() {
  local status
  status=$(dpkg-query -W -f='${Status} ${Version}' tarnel 2>/dev/null) || true
  [[ $status == "install ok installed "* ]] && echo "${status##* }"
}
before=$(installed) || true
if [ -n "$before" ]; then
  # Otherwise apt, finding this version installed, could leave the package as it is.
  echo "check-install: removing the tarnel $before installed here, so that the block installs" \
    "its own; that one is left installed"
  $(command -v sudo) apt-get remove -y tarnel >>"$log" 2>&1 ||
    failed "apt-get remove tarnel failed; its output is in $log"
fi

# The block makes one package; an older version's, left by an earlier run, would be a second.
rm -f "$dir"/build/tarnel_*_"$(dpkg --print-architecture)".deb
status=0
(cd "$dir" && bash -e -x -c "$block") >>"$log" 2>&1 < <(exec yes) || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  failed "the README's Install block failed (status $status); all it printed is in $log"
fi

# The package the block built, installed, and its program the one the shell finds.
packages=("$dir"/build/tarnel_*_"$(dpkg --print-architecture)".deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  failed "the block left not one package in $dir/build: ${packages[*]}"
fi
package=${packages[0]}
version=$(dpkg-deb -f "$package" Version)
[ "$(installed)" = "$version" ] || failed "tarnel $version from $package is not installed"
files=$(dpkg-query -L tarnel)
for file in /usr/bin/tarnel /usr/share/man/man1/tarnel.1.gz \
  /usr/share/bash-completion/completions/tarnel /usr/share/zsh/vendor-completions/_tarnel \
  /usr/share/fish/vendor_completions.d/tarnel.fish; do
  grep -qxF "$file" <<<"$files" || failed "the package does not install $file"
done
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/bin/tarnel | cmp -s - /usr/bin/tarnel ||
  failed "/usr/bin/tarnel is not the program of $package"
shown=$(env -i PATH=/usr/bin:/bin tarnel --version) || failed "tarnel --version failed"
[ "$shown" = "tarnel $version" ] || failed "tarnel --version printed \"$shown\""
built="tarnel $version ($(sha256sum "$package" | cut -d' ' -f1))"

# The package's files are all there, as installed.
package_intact() {
  local changed
  changed=$(dpkg -V tarnel 2>&1) || true
  [ -z "$changed" ] || failed "$1: dpkg -V tarnel reports: $changed"
}
package_intact "after the Install block"
# CPack's own install writes a manifest of the package's paths into build/; it must not stay.
[ ! -e "$dir/build/install_manifest.txt" ] ||
  failed "the package build left $dir/build/install_manifest.txt, which names the package's files"
# The blocks for an install under a home directory, run with a home of their own; the HTTP
# library's cache stays where the Install block put it.
home=$(realpath -m "$dir/home")
rm -rf "$home" "$dir/build-home"
mkdir -p "$home"
in_home() {
  (cd "$dir" && env HOME="$home" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}" \
    bash -e -x -c "$1") >>"$log" 2>&1 </dev/null
}
# Pasted right after the Install block: there is nothing of its own to remove, and it must
# remove nothing else (it may fail, saying that there is no manifest).
in_home "$removal_block" || true
package_intact "after the removal block pasted right after the Install block"
in_home "$home_block" || failed "the README's block for an install under a home directory" \
  "failed; all it printed is in $log"
[ -x "$home/.local/bin/tarnel" ] || failed "the home install left no $home/.local/bin/tarnel"
in_home "$removal_block" || failed "the README's removal block failed; its output is in $log"
left=$(find "$home/.local" -type f)
[ -z "$left" ] || failed "the removal block left these files: $left"
package_intact "after the install under a home directory and its removal"
# man finds the package's manual page (the README's Install brings man-db).
man -w tarnel >/dev/null 2>&1 || failed "man -w tarnel finds no manual page"

if [ -n "$before" ]; then
  echo "the README's Install block worked as pasted: it built and installed $built"
  exit 0
fi
# The README's line that takes the package away again.
$(command -v sudo) apt-get remove tarnel >>"$log" 2>&1 < <(exec yes) ||
  failed "apt-get remove tarnel failed; its output is in $log"
[ -z "$(installed)" ] || failed "tarnel is still installed after apt-get remove tarnel"
echo "the README's Install block worked as pasted: it built and installed $built, and" \
  "apt-get remove took it away again"
