#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The whole suite where tarvo's users run it, each time against build/:
#   root without CAP_SYS_ADMIN, as in a container;
#   root of a user namespace that maps only root, where no process limit
#     binds (root is exempt, and no other user is mapped);
#   root with TMPDIR set, and /tmp read-only so that nothing may be made there;
#   an unprivileged user, building and testing a clone of their own.
# Each run fails on a failed case; the cases fail rather than skip where
# TARVO_REQUIRE promises what they need, which is everything but where said.
#
#   .ci/environments.sh SCRATCH   (SCRATCH: an empty directory that every
#                                  user may pass through; run as root)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

scratch=$1

suite "as root without CAP_SYS_ADMIN" build setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin --
TARVO_REQUIRE=strace,namespaces,terminal \
    suite "as root of a user namespace that maps only root" build unshare --user --map-root-user --

mkdir -m 755 "$scratch/tmpdir"
# In a mount namespace of its own, /tmp is made read-only; the build tree and
# TMPDIR, which may lie below /tmp, stay writable.
# shellcheck disable=SC2016
suite "with TMPDIR set and /tmp read-only" build env TMPDIR="$scratch/tmpdir" \
    unshare --mount -- sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp &&
        for dir in "$PWD" "$TMPDIR"; do mount --bind "$dir" "$dir" && mount -o remount,bind,rw "$dir"; done &&
        exec "$@"' sh
leftovers=$(find "$scratch/tmpdir" -mindepth 1)
[ -z "$leftovers" ] || fail "the suite left files in TMPDIR: $leftovers"

clone=$scratch/nobody/tarvo
git clone --quiet . "$clone"
mkdir "$scratch/nobody/tmp"
chown -R 65534:65534 "$scratch/nobody"
log=$scratch/nobody.log
(cd "$clone" && setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    env HOME="$scratch/nobody" TMPDIR="$scratch/nobody/tmp" TARVO_REQUIRE=all bash -c "$test_command" >"$log" 2>&1) ||
    status=$?
suite_passed "as an unprivileged user (uid 65534), the README's test command" "$log" "${status-0}"
