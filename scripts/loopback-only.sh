#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command in a network namespace of its own, where only loopback is up: nothing it starts
# can reach another machine, and a name lookup fails at once, on the machine. The resolver is
# pointed at 127.0.0.1 and names are looked up in /etc/hosts and by DNS alone (no name service
# cache or resolver daemon outside the namespace), so that a lookup does not even try to leave.
# As root the namespace is made directly; otherwise, where user namespaces are allowed, inside
# one, and the command then runs as the calling user again. Where no namespace can be made, one
# line says so and the command runs in the machine's own network.
# Usage: scripts/loopback-only.sh <command> [arguments]...
#        scripts/loopback-only.sh --can: succeeds where a namespace can be made
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # In the new namespaces: loopback up, and the name service's files replaced in this mount
  # namespace only, by bind mounts of files that are removed when the command ends (a file
  # unlinked at once could not be bound over again by a test that points the resolver elsewhere).
  shift
  PATH=$PATH:/usr/sbin:/sbin ip link set lo up
  files=$(mktemp -d)
  # Unmounted before the files go: where the namespace keeps the mounts' propagation (a chroot,
  # whose root is no mount point of its own), a mount could otherwise outlive it elsewhere.
  mounted=()
  cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
    rm -rf "$files"
  }
  trap cleanup EXIT
  chmod 755 "$files"
  printf 'nameserver 127.0.0.1\n' >"$files/resolv.conf"
  if [ -e /etc/resolv.conf ]; then
    mount --bind "$files/resolv.conf" /etc/resolv.conf
    mounted+=(/etc/resolv.conf)
  fi
  if [ -e /etc/nsswitch.conf ]; then
    sed 's/^hosts:.*/hosts: files dns/' /etc/nsswitch.conf >"$files/nsswitch.conf"
    mount --bind "$files/nsswitch.conf" /etc/nsswitch.conf
    mounted+=(/etc/nsswitch.conf)
  fi
  chmod 644 "$files"/*
  for cache in /run/nscd /var/run/nscd; do
    if [ -d "$cache" ]; then
      mount -t tmpfs tmpfs "$cache"
      mounted+=("$cache")
    fi
  done
  status=0
  if [ -n "${TARNEL_NAMESPACE_USER:-}" ]; then
    # Made in a user namespace as its root: back to the calling user for the command.
    user=$TARNEL_NAMESPACE_USER
    unset TARNEL_NAMESPACE_USER
    unshare --user --map-user="${user%:*}" --map-group="${user#*:}" -- "$@" || status=$?
  else
    "$@" || status=$?
  fi
  exit "$status"
fi

# In a chroot whose root is no mount point, the mounts' propagation cannot be made private: the
# namespace then keeps it, and the mounts made inside are undone as the command ends.
root_ways=("--net --mount" "--net --mount --propagation unchanged")
if [ "${1:-}" = --can ]; then
  for way in "${root_ways[@]}"; do
    # shellcheck disable=SC2086 # the words of one way
    unshare $way true 2>/dev/null && exit 0
  done
  unshare --map-root-user --net --mount true 2>/dev/null
  exit
fi
for way in "${root_ways[@]}"; do
  # shellcheck disable=SC2086 # the words of one way
  if unshare $way true 2>/dev/null; then exec unshare $way -- "$0" --inside "$@"; fi
done
if unshare --map-root-user --net --mount true 2>/dev/null; then
  TARNEL_NAMESPACE_USER="$(id -u):$(id -g)" exec unshare --map-root-user --net --mount -- \
    "$0" --inside "$@"
fi
echo "tarnel tests: no network namespace can be made here (needs root or user namespaces);" \
  "the tests run in the machine's own network" >&2
exec "$@"
