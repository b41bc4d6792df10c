#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Builds and tests tarnel on the platforms beside this machine's own (Debian 12, amd64), each in
# a minimal Debian root made with mmdebstrap from this machine's apt sources, so that this
# machine's own packages play no part and it is left as it was:
#   trixie  Debian 13 (the sources' suite changed): the test command's core inside
#           (TARNEL_TEST_CORE=1 scripts/test.sh: the packages, the Release and the sanitized
#           builds with their unit and end-to-end tests, the build with Debian 13's libcurl,
#           and the system-headers check).
#   arm64   Debian 12 with arm64 added (multiarch): the cross-build with
#           cmake/arm64-toolchain.cmake, tarnel_<version>_arm64.deb built twice and compared, and
#           the unit and end-to-end tests on the arm64 binaries under qemu-user.
# Usage: scripts/check-platforms.sh [trixie|arm64]...   (default: both)
# Needs root (the roots are chroots; qemu-user is registered with the kernel's binfmt_misc).
# What can be kept is kept under $TARNEL_PLATFORMS_CACHE (default ~/.cache/tarnel/platforms):
# each root with its packages installed (made again when scripts/install-deps.sh changes or after
# a week, for the archive's updates) and each root's cache of the HTTP library's source and build.
# The work tree's files are tested, committed or not, in a clone of the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(trixie arm64)
for platform in "${platforms[@]}"; do
  case "$platform" in
    trixie | arm64) ;;
    *) echo "check-platforms: unknown platform: $platform (trixie or arm64)" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "check-platforms: needs root, for the chroots and binfmt_misc" >&2
  exit 2
fi

cache=${TARNEL_PLATFORMS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnel/platforms}
mkdir -p "$cache"
scripts/install-deps.sh platforms

# The machine's own Debian sources, as the fresh roots get them.
sources=$(find /etc/apt/sources.list.d -maxdepth 1 -name '*.sources' | sort | head -n 1)
[ -n "$sources" ] || sources=/etc/apt/sources.list
own_suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

# Writes to stdout the sources with the suite `$1` in place of this machine's own (its -updates
# and -security suites with it).
sources_for() {
  sed -E "s/\\b$own_suite(-updates|-security)?\\b/$1\\1/g" "$sources"
}

# Makes $cache/<name>-base, a minimal root of suite $2 (nothing but apt and the essential
# packages), once.
base_root() {
  local name=$1 suite=$2 base=$cache/$1-base list
  [ -x "$base/usr/bin/apt-get" ] && return 0
  list=$cache/$name.sources
  sources_for "$suite" >"$list"
  case "$sources" in *.list) mv "$list" "${list%.sources}.list"; list=${list%.sources}.list ;; esac
  echo "making a minimal Debian $suite root (once) ..."
  rm -rf "$base.new"
  # An archive's hiccup fails the update inside; once more before giving up.
  # Its own device nodes (made with mknod), and none of this machine's mounted into it.
  local options=(--variant=apt --quiet --mode=root --skip=chroot/mount/dev)
  mmdebstrap "${options[@]}" "$suite" "$base.new" "$list" ||
    { rm -rf "$base.new"; mmdebstrap "${options[@]}" "$suite" "$base.new" "$list"; }
  mv "$base.new" "$base"
}

# Runs the command $2 in root $1 as CI would: the checkout at /work/project, HOME=/root, CI=true,
# a root-owned /tmp of its own; $cache/<name>-deps (the HTTP library's source and builds) as
# /root/.cache/tarnel.
in_root() {
  local root=$1 name
  shift
  name=$(basename "$root")
  name=${name%.new}
  deps=$cache/${name%-run}-deps
  mkdir -p "$root/root/.cache/tarnel" "$deps"
  # In a chroot whose root is no mount point (a fresh machine's), the mounts' propagation cannot
  # be made private: the namespace then keeps it, and the mounts are undone after the command.
  local propagation=private
  unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
  unshare --mount --propagation "$propagation" bash -c '
    r=$1 deps=$2
    shift 2
    mount -t proc proc "$r/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$r/sys"
    # A /dev of its own, with only the nodes a Debian system needs: nothing run as root inside
    # (a package script, a test) can change the device nodes of this machine.
    mount -t tmpfs -o mode=755,nosuid tmpfs "$r/dev"
    for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
      IFS=: read -r name major minor <<<"$node"
      mknod -m 666 "$r/dev/$name" c "$major" "$minor"
    done
    mkdir "$r/dev/pts" "$r/dev/shm"
    mount -t devpts -o newinstance,noexec,nosuid,gid=5,mode=620,ptmxmode=666 devpts "$r/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$r/dev/shm"
    ln -s pts/ptmx "$r/dev/ptmx"
    ln -s /proc/self/fd "$r/dev/fd"
    ln -s /proc/self/fd/0 "$r/dev/stdin"
    ln -s /proc/self/fd/1 "$r/dev/stdout"
    ln -s /proc/self/fd/2 "$r/dev/stderr"
    mount -t tmpfs tmpfs "$r/tmp"
    mount --bind "$deps" "$r/root/.cache/tarnel"
    status=0
    chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root CI=true LANG=C.UTF-8 TERM=dumb bash -c "cd /work/project && $1" </dev/null ||
      status=$?
    for mounted in root/.cache/tarnel tmp dev sys proc; do
      umount -R -l "$r/$mounted" 2>/dev/null || true
    done
    exit "$status"
  ' in-root "$root" "$deps" "$*"
}

# Makes $cache/<name>, root $name's base with the package sets `$@` installed, where it is
# missing, older than a week or made by another scripts/install-deps.sh.
ready_root() {
  local name=$1 root=$cache/$1 key
  shift
  key=$( (cat scripts/install-deps.sh; echo "$*") | sha256sum | cut -c1-16)
  if [ -f "$root/.tarnel-key" ] && [ "$(cat "$root/.tarnel-key")" = "$key" ] &&
    [ -z "$(find "$root/.tarnel-key" -mtime +6)" ]; then
    return 0
  fi
  echo "installing the packages of scripts/install-deps.sh $* in the $name root ..."
  rm -rf "$root" "$root.new"
  cp -a "$cache/${name%%-*}-base" "$root.new"
  cp /etc/resolv.conf "$root.new/etc/resolv.conf"
  mkdir -p "$root.new/work/project/scripts"
  cp scripts/install-deps.sh "$root.new/work/project/scripts/"
  in_root "$root.new" scripts/install-deps.sh "$@" >"$cache/$name.install.log" 2>&1 ||
    { tail -n 30 "$cache/$name.install.log" >&2; exit 1; }
  rm -rf "$root.new/work" "$root.new"/var/cache/apt/archives/*.deb
  echo "$key" >"$root.new/.tarnel-key"
  mv "$root.new" "$root"
}

# A copy of root $1 (made ready) as $cache/<name>-run, with the checkout in it: a clone of it
# with the work tree's files on top, committed or not.
fresh_copy() {
  local run=$cache/$1-run
  rm -rf "$run"
  cp -a "$cache/$1" "$run"
  mkdir -p "$run/work"
  git clone --quiet --no-hardlinks "$repo" "$run/work/project"
  git ls-files -z -c -o --exclude-standard | tar -c --null -T - | tar -x -C "$run/work/project"
  echo "$run"
}

summary=()
step_start=$SECONDS
record() {
  summary+=("$(printf '  %-66s %4ds' "$*" $((SECONDS - step_start)))")
  step_start=$SECONDS
}

for platform in "${platforms[@]}"; do
  step_start=$SECONDS
  case "$platform" in
    trixie)
      echo "== Debian 13 (trixie), amd64: the test command's core in a minimal root"
      base_root trixie trixie
      ready_root trixie build test
      run=$(fresh_copy trixie)
      record "Debian 13 root ready (cached between runs)"
      in_root "$run" TARNEL_TEST_CORE=1 scripts/test.sh
      record "Debian 13: the test command's core passed"
      ;;
    arm64)
      echo "== arm64: the cross-build, its package and its tests under qemu-user"
      base_root bookworm "$own_suite"
      ready_root bookworm-arm64 build test cross
      run=$(fresh_copy bookworm-arm64)
      record "Debian 12 multiarch root ready (cached between runs)"
      # qemu-user for arm64 programs, registered with the kernel (the F flag: it is opened now,
      # so the chroots use it without a copy of their own).
      if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
      fi
      update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
      if ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; then
        echo "check-platforms: qemu-aarch64 is not registered with binfmt_misc" >&2
        exit 1
      fi
      in_root "$run" scripts/check-arm64.sh
      record "arm64: cross-build, package and tests under qemu-user passed"
      ;;
  esac
  rm -rf "$run"
done
echo "== platforms"
printf '%s\n' "${summary[@]}"
