#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The README's commands in a Debian release as a newcomer meets it: a
# minimal system made here with debootstrap --variant=minbase from the
# archive that the machine's apt uses, with the packages that the README's
# test and package commands need and that release's lintian and rpmlint,
# and nothing else.  There, in a clone of the tree:
#   as root, the test command (every need promised); .ci/check, with the
#     tools it names as missing installed, that release's clang-tidy among
#     them; and the package command, the packages linted;
#   the package command again in the release tarball it made, unpacked,
#     which makes the same .deb and .rpm;
#   as a new unprivileged user in a clone of their own, the test command and
#     the package command, which make the same packages as root's;
#   with DEB, the machine's own .deb: the suite of the system against it
#     installed there, and the suite of the machine (build/) against the
#     system's .deb installed here, over overlays that only that run sees.
# Each part runs even where one before it failed, and the gate fails at the
# end naming every part that failed.  The system lives in SCRATCH and is
# entered through a mount namespace of its own that pivots into it, so the
# machine gets no mount, package or file outside SCRATCH.
#
#   .ci/debian.sh RELEASE SCRATCH [DEB]   (RELEASE: a codename, such as
#                     trixie; SCRATCH: an empty directory; DEB: a .deb of
#                     tarvo made here, where build/ holds the suite; as root)
#
# What runs in the system is text for the shells there, which expand it.
# shellcheck disable=SC2016
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

release=$1
scratch=$2
root=$scratch/root
logs=$scratch/logs
machine_deb=${3:-}
mkdir -p "$root" "$logs"
export_identity
# Generous deadlines, for what waits on the network and for each command.
fetch_deadline=1800
command_deadline=1800

# The archive of the machine's own Debian sources: the first "deb" entry of
# a suite with no "-" (not -security, -updates, -backports), as apt reads it.
archive=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' |
    awk '$1 == "deb" && $3 !~ /-/ { print $2; exit }')
[ -n "$archive" ] || fail "the machine's apt names no Debian archive to make $release from"

# Runs the words given in the system, as root, in mount and PID namespaces
# of its own: a fresh /proc, the machine's /dev and /sys bound, and the
# system made the namespace's root by pivot_root (a chroot would refuse the
# suite its user namespaces).  The shell stays as the namespace's first
# process, which reaps what is orphaned; everything in it ends with the
# words, or at the deadline.
in_root() { # words...
    timeout --kill-after=30 "$command_deadline" \
        unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
        set -e
        root=$1
        shift
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        cd "$root"
        pivot_root . .
        umount -l .
        cd /
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root DEBFULLNAME="$DEBFULLNAME" DEBEMAIL="$DEBEMAIL" "$@"' bash "$root" "$@"
}

# Each part runs in a subshell of its own, so that one that fails leaves
# the others to run; the failed ones are named at the end.
failed=()
part() { # label, function
    gate "$release: $1"
    local start=$SECONDS status
    set +e
    ("$2")
    status=$?
    set -e
    printf '(%s: %ss)\n' "$1" "$((SECONDS - start))"
    [ "$status" -eq 0 ] || failed+=("$1")
}

# The log of a part, printed where the part fails.
quiet() { # log, words...
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { tail -n 40 "$log"; fail "failed: $*"; }
}

packages=("${command_packages[@]}" lintian rpmlint)
arch=$(dpkg --print-architecture)
names=("tarvo_${version}_${arch}.deb" "tarvo-${version}.$(uname -m).rpm" "tarvo-${upstream}.tar.gz")

make_system() {
    # debootstrap mounts /proc and /sys in the new system while it works: in
    # a mount namespace of its own, they go with it.
    quiet "$logs/debootstrap" timeout --kill-after=30 "$fetch_deadline" \
        unshare --mount --propagation private -- debootstrap --variant=minbase "$release" "$root" "$archive"
    # The machine's own settings for an archive whose Release files have
    # run past their Valid-Until date.
    apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/99machine" || true
    in_root sh -c 'grep -E "^(PRETTY_NAME|VERSION_CODENAME)=" /etc/os-release'
    command_deadline=$fetch_deadline quiet "$logs/apt" in_root sh -c 'apt-get update &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" && apt-get clean' \
        sh "${packages[@]}"
    in_root dpkg-query -W -f '${Package} ${Version}\n' libc6 g++ cmake libgtest-dev strace dpkg-dev rpm lintian rpmlint
    git clone --quiet --no-hardlinks . "$root/root/tarvo"
    new_user
}

# The test command in a clone at `dir` of the system, as the user given
# (root, or a name to setpriv to), with every need promised.
run_tests() { # dir, user
    local as=()
    [ "$2" = root ] || as=(setpriv --reuid="$2" --regid="$2" --init-groups env HOME="/home/$2")
    in_root "${as[@]}" sh -c 'cd "$1" && TARVO_REQUIRE=all bash -c "$2" >test.log 2>&1' sh "$1" "$test_command" || true
    suite_passed "$release, as $2, the README's test command" "$root$1/test.log"
}

# The package command in the tree at `dir`, as the user given: the files
# named made, and copied to `out`.
run_package_command() { # dir, user, out, names...
    local dir=$1 user=$2 out=$3 as=() name
    shift 3
    [ "$user" = root ] || as=(setpriv --reuid="$user" --regid="$user" --init-groups env HOME="/home/$user")
    in_root "${as[@]}" sh -c 'cd "$1" && bash -c "$2" >package.log 2>&1' sh "$dir" "$package_command" ||
        { tail -n 40 "$root$dir/package.log"; fail "$release, as $user, in $dir: the package command failed"; }
    mkdir -p "$out"
    for name in "$@"; do
        [ -f "$root$dir/build-release/$name" ] || fail "$release, as $user, in $dir: $name was not made"
        cp -- "$root$dir/build-release/$name" "$out/"
    done
}

# The package command warned nothing in the tree at `dir`, nor did rpmbuild,
# whose words CPack keeps beside the package it made.
rpmbuild_quiet() { # dir
    no_warnings "$root$1/package.log" "$root$1"/build-release/_CPack_Packages/*/RPM/rpmbuild*.err ||
        fail "$release, in $1: the package command or rpmbuild warned"
}

tests_as_root() { run_tests /root/tarvo root; }

# .ci/check names what it misses, as the packages to install: they are
# installed, and it runs again.
check_as_root() {
    local check='cd /root/tarvo && TARVO_REQUIRE=all bash .ci/check >check.log 2>&1'
    if ! in_root sh -c "$check"; then
        local missing
        missing=$(sed -n 's/^missing; on Debian: apt-get install //p' "$root/root/tarvo/check.log")
        if [ -n "$missing" ]; then
            echo ".ci/check: missing $missing"
            # shellcheck disable=SC2086
            command_deadline=$fetch_deadline quiet "$logs/apt-check" in_root sh -c \
                'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" && apt-get clean' \
                sh $missing
            in_root sh -c "$check" || { tail -n 40 "$root/root/tarvo/check.log"; fail ".ci/check failed"; }
        else
            tail -n 40 "$root/root/tarvo/check.log"
            fail ".ci/check failed"
        fi
    fi
    grep -E 'tests passed' "$root/root/tarvo/check.log"
}

packages_as_root() {
    run_package_command /root/tarvo root "$root/out/root" "${names[@]}"
    local tags
    tags=$(in_root lintian "${lintian_excused[@]}" --pedantic --display-info --display-experimental "/out/root/${names[0]}")
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "lintian --pedantic --display-info --display-experimental: no tag"
    in_root rpmlint -c /root/tarvo/packaging/rpmlint.toml "/out/root/${names[1]}" | tee "$logs/rpmlint"
    grep -q ' 0 errors, 0 warnings' "$logs/rpmlint" || fail "rpmlint found errors or warnings"
    rpmbuild_quiet /root/tarvo
}

packages_from_tarball() {
    [ -f "$root/out/root/${names[2]}" ] || fail "no release tarball: the package command did not make one"
    tar -xzf "$root/out/root/${names[2]}" -C "$root/root"
    run_package_command "/root/tarvo-$upstream" root "$root/out/tarball" "${names[@]:0:2}"
    cmp "$root/out/root/${names[0]}" "$root/out/tarball/${names[0]}"
    cmp "$root/out/root/${names[1]}" "$root/out/tarball/${names[1]}"
    rpmbuild_quiet "/root/tarvo-$upstream"
}

new_user() {
    in_root useradd --create-home --shell /bin/bash student
    git clone --quiet --no-hardlinks . "$root/home/student/tarvo"
    in_root chown -R student: /home/student/tarvo
}

tests_as_a_new_user() { run_tests /home/student/tarvo student; }

packages_as_a_new_user() {
    run_package_command /home/student/tarvo student "$root/out/student" "${names[@]}"
    local name
    for name in "${names[@]:0:2}"; do
        [ -f "$root/out/root/$name" ] || fail "no $name of root's to compare with"
        cmp "$root/out/root/$name" "$root/out/student/$name" || fail "$name: root's and the new user's differ"
    done
    rpmbuild_quiet /home/student/tarvo
}

machine_deb_there() {
    cp -- "$machine_deb" "$root/machine.deb"
    in_root dpkg --install /machine.deb >/dev/null
    in_root sh -c 'cd /root/tarvo && TARVO_UNDER_TEST=/usr/bin/tarvo TARVO_REQUIRE=all \
        ctest --test-dir build --output-on-failure -j 4 >installed.log 2>&1' || true
    suite_passed "$release, the machine's .deb installed, the system's suite" "$root/root/tarvo/installed.log"
}

# Installed as .ci/packages.sh installs a .deb, over overlays in a mount
# namespace of this run's own.
release_deb_here() {
    [ -f "$root/out/root/${names[0]}" ] || fail "no .deb was made in $release"
    installed_suite "$release's .deb installed here, the machine's suite" build \
        "$root/out/root/${names[0]}" "$scratch/here"
}

part "a minimal system from $archive, with ${packages[*]}" make_system
[ "${#failed[@]}" -eq 0 ] || fail "$release: no system to run in"
part "as root: the README's test command" tests_as_root
part "as root: .ci/check" check_as_root
part "as root: the package command, lintian and rpmlint" packages_as_root
part "as root: the package command in the unpacked release tarball, the same .deb and .rpm" packages_from_tarball
part "as a new user: the README's test command" tests_as_a_new_user
part "as a new user: the package command, the same .deb and .rpm as root's" packages_as_a_new_user
if [ -n "$machine_deb" ]; then
    part "the machine's .deb installed in $release: the suite built there against it" machine_deb_there
    part "$release's .deb installed here: the suite of build/ against it" release_deb_here
fi

[ "${#failed[@]}" -eq 0 ] || fail "$release: ${#failed[@]} failed:$(printf '\n  %s' "${failed[@]}")"
