#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A build for a system that keeps its listing program elsewhere than
# /bin/ls, as Nix and Guix do, from the release tarball with no patch:
# -DTARVO_LS names a copy of ls in a directory of the run's own, and the
# whole suite passes in a mount namespace where /bin/ls does not exist.  The
# manual page of that build names the copy.  (That a relative TARVO_LS is
# refused is a case of the suite, configure.refusals.)
#
#   .ci/elsewhere.sh SCRATCH TARBALL   (SCRATCH: an empty directory; run as root)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

scratch=$1
store=$scratch/store/bin
mkdir -p "$store" "$scratch/hide"
cp "$(readlink -f /bin/ls)" "$store/ls"
tar -xzf "$2" -C "$scratch"
cmake -S "$scratch/tarvo-$upstream" -B "$scratch/build" -DBUILD_TESTING=ON -DTARVO_WERROR=ON -DTARVO_LS="$store/ls" >/dev/null
cmake --build "$scratch/build" -j 4 >/dev/null
gzip -dc "$scratch/build/man/tarvo.1.gz" | grep -q -F "$store/ls" || fail "the manual page does not name $store/ls"
if gzip -dc "$scratch/build/man/tarvo.1.gz" | sed "s|$store/ls||g" | grep -F /bin/ls; then
    fail "the manual page still names /bin/ls"
fi
# The listing program's directory gets an overlay whose upper layer holds a
# whiteout in its place; /bin/ls is then gone, in this namespace alone.
# shellcheck disable=SC2016
suite "built with TARVO_LS=$store/ls, /bin/ls hidden" "$scratch/build" unshare --mount -- sh -c '
    ls=$(readlink -f /bin/ls) && mount -t tmpfs tmpfs "$0" && mkdir "$0/upper" "$0/work" &&
    mknod "$0/upper/${ls##*/}" c 0 0 &&
    mount -t overlay overlay -o "lowerdir=${ls%/*},upperdir=$0/upper,workdir=$0/work" "${ls%/*}" &&
    if [ -e /bin/ls ]; then echo "/bin/ls is still there" >&2; exit 1; fi && exec "$@"' "$scratch/hide"
