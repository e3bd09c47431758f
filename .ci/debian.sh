#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# A Debian release as a newcomer meets it: a minimal system made here with
# debootstrap --variant=minbase from the archive that the machine's apt
# uses, given only what .ci/control names for each use, just before that
# use, and nothing else.  There, in a clone of the tree:
#   with what the README's test command needs (pkg.tarvo.test): that
#     command, as root and as a new unprivileged user in a clone of their
#     own, every need promised;
#   with what the package command and the lint need (pkg.tarvo.package,
#     pkg.tarvo.lint): the package command as root, its packages linted;
#     rpmbuild -tb of the release tarball it made, which makes the same
#     .rpm; and as the new user, which makes the same packages;
#   with dpkg-dev but not all that .ci/check needs: .ci/check fails, naming
#     what is missing, which .ci/run's install step then installs;
#   with what .ci/check needs (pkg.tarvo.check): .ci/check, as root and as
#     the new user;
#   with what the clang build needs (pkg.tarvo.clang): the build with
#     clang++, configured with no SOURCE_DATE_EPOCH, and the whole suite;
#   with DEB, the machine's own .deb and what autopkgtest needs
#     (pkg.tarvo.autopkgtest): debian/tests by autopkgtest against it
#     installed there, and the suite of the machine (build/) against the
#     system's .deb installed here, over overlays that only that run sees.
# Each part runs even where one before it failed, and the gate fails at the
# end naming every part that failed.  The system lives in SCRATCH and is
# entered through a mount namespace of its own that pivots into it, so the
# machine gets no mount, package or file outside SCRATCH.
#
#   .ci/debian.sh RELEASE SCRATCH [DEB]   (RELEASE: a codename, such as
#                     bookworm or trixie, or sid, Debian unstable, which a
#                     contributor tries by hand and CI does not, since its
#                     archive is at times in transition; SCRATCH: an empty
#                     directory; DEB:
#                     a .deb of tarvo made here, where build/ holds the
#                     suite; as root)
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

archive=$(debian_archive)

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

# Installs in the system what .ci/control names for the uses given, by
# .ci/run's own install step (install_needs, in the system's clone), which
# installs only where dpkg-checkbuilddeps finds anything missing, and says
# which versions it has: each package must then be installed.
install_for() { # profiles
    command_deadline=$fetch_deadline quiet "$logs/apt-$1" in_root bash -c \
        'cd /root/tarvo && . .ci/lib.sh && install_needs "$1" && apt-get clean' bash "$1"
    local packages listed
    mapfile -t packages < <(needs_list "$1")
    listed=$(in_root dpkg-query -W -f '${db:Status-Status} ${Package} ${Version}\n' "${packages[@]}" 2>&1)
    sed -n 's/^installed //p' <<<"$listed"
    [ "$(grep -c '^installed ' <<<"$listed")" -eq "${#packages[@]}" ] ||
        fail "not installed for $1:"$'\n'"$(grep -v '^installed ' <<<"$listed" | sed 's/^/  /')"
}

make_system() {
    # debootstrap mounts /proc and /sys in the new system while it works: in
    # a mount namespace of its own, they go with it.
    quiet "$logs/debootstrap" timeout --kill-after=30 "$fetch_deadline" \
        unshare --mount --propagation private -- debootstrap --variant=minbase "$release" "$root" "$archive"
    # The machine's own settings for an archive whose Release files have
    # run past their Valid-Until date.
    apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/99machine" || true
    in_root sh -c 'grep -E "^(PRETTY_NAME|VERSION_CODENAME)=" /etc/os-release'
    git clone --quiet --no-hardlinks . "$root/root/tarvo"
    in_root useradd --create-home --shell /bin/bash student
    git clone --quiet --no-hardlinks . "$root/home/student/tarvo"
    in_root chown -R student: /home/student/tarvo
}

# The words given, in the system, as the user named (root, or a name to
# setpriv to, with a home of their own).
as_user() { # user, words...
    local user=$1
    shift
    if [ "$user" = root ]; then
        in_root "$@"
    else
        in_root setpriv --reuid="$user" --regid="$user" --init-groups env HOME="/home/$user" "$@"
    fi
}

# The test command in a clone at `dir` of the system, as the user given,
# with every need promised.
run_tests() { # dir, user
    local status=0
    as_user "$2" sh -c 'cd "$1" && TARVO_REQUIRE=all bash -c "$2" >test.log 2>&1' sh "$1" "$test_command" || status=$?
    suite_passed "$release, as $2, the README's test command" "$root$1/test.log" "$status"
}

# The package command in the clone at `dir`, as the user given: the
# packages that the tools say they made (the .deb, the .rpm, the release
# tarball), copied to `out`.
run_package_command() { # dir, user, out
    package_root=$root make_packages "$root$1" "$logs/package-$2-${1//\//_}" \
        as_user "$2" env DEB_BUILD_OPTIONS=parallel=4 sh -c 'cd "$1" && bash -c "$2"' sh "$1" "$package_command"
    [ "${#made[@]}" -eq 3 ] || fail "made ${made[*]}, not a .deb, an .rpm and a tarball"
    mkdir -p "$3"
    cp -- "${made[@]}" "$3/"
    printf '%s\n' "${made[@]##*/}" >"$3/names"
}

# .ci/check in a clone at `dir`, as the user given, every need promised.
run_check() { # dir, user
    as_user "$2" sh -c 'cd "$1" && TARVO_REQUIRE=all bash .ci/check --full >check.log 2>&1' sh "$1" ||
        { tail -n 40 "$root$1/check.log"; fail "$release, as $2: .ci/check failed"; }
    grep -E 'tests passed|check: passed' "$root$1/check.log"
}

for_the_tests() { install_for pkg.tarvo.test; }
tests_as_root() { run_tests /root/tarvo root; }
tests_as_a_new_user() { run_tests /home/student/tarvo student; }

for_the_packages() { install_for pkg.tarvo.package,pkg.tarvo.lint; }

packages_as_root() {
    run_package_command /root/tarvo root "$root/out/root"
    mapfile -t names <"$root/out/root/names"
    lint_packages "/out/root/${names[0]}" "/out/root/${names[1]}" /root/tarvo/packaging/rpmlint.toml in_root
}

# The .rpm by rpmbuild -tb of the release tarball alone, as its RPM recipe says,
# with the changelog and the packager that the tarball's own
# packaging/changelog.cmake makes.
packages_from_tarball() {
    mapfile -t names <"$root/out/root/names" || fail "no packages of root's to start from"
    [ -f "$root/out/root/${names[2]}" ] || fail "no release tarball: the package command did not make one"
    mkdir -p "$root/root/alone"
    tar -xzf "$root/out/root/${names[2]}" -C "$root/root/alone"
    package_root=$root make_packages "$root/root/alone" "$logs/package-tarball" in_root sh -c '
        cd /root/alone && cmake -DFORMAT=rpm -DOUTPUT=changelog -DPACKAGER=packager -P "$1/packaging/changelog.cmake" &&
        rpmbuild -tb --nodeps --define "_topdir /root/alone/top" --define "tarvo_changelog /root/alone/changelog" \
            --load packager "/out/root/$2"' sh "${names[2]%.tar.gz}" "${names[2]}"
    [ "${#made[@]}" -eq 1 ] || fail "rpmbuild -tb made ${made[*]}, not one .rpm"
    cmp "$root/out/root/${names[1]}" "${made[0]}"
}

packages_as_a_new_user() {
    run_package_command /home/student/tarvo student "$root/out/student"
    local name
    mapfile -t names <"$root/out/student/names"
    for name in "${names[@]}"; do
        [ -f "$root/out/root/$name" ] || fail "no $name of root's to compare with"
        cmp "$root/out/root/$name" "$root/out/student/$name" || fail "$name: root's and the new user's differ"
    done
}

# With dpkg-dev, which the package command's needs brought, and without all
# that .ci/check needs: .ci/check fails, and its install line names exactly
# the packages of its use that dpkg has not installed.
check_names_the_missing() {
    local packages missing named
    mapfile -t packages < <(needs_list pkg.tarvo.check)
    missing=$(comm -23 <(printf '%s\n' "${packages[@]}" | sort) <(in_root dpkg-query -W \
        -f '${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null | sed -n 's/^installed //p' | sort))
    [ -n "$missing" ] || fail "nothing that .ci/check needs is missing here: nothing to name"
    if in_root sh -c 'cd /root/tarvo && bash .ci/check' >"$logs/check-missing" 2>&1; then
        fail ".ci/check passed without ${missing//$'\n'/ }"
    fi
    named=$(sed -n 's/^.*apt-get install //p' "$logs/check-missing")
    diff -u <(echo "$missing") <(tr ' ' '\n' <<<"$named" | sed '/^$/d' | sort) ||
        { tail -n 40 "$logs/check-missing"; fail ".ci/check does not name what is missing (-: not installed, +: named)"; }
    printf '.ci/check failed, naming what is missing: %s\n' "$named"
}

for_the_check() { install_for pkg.tarvo.check; }
check_as_root() { run_check /root/tarvo root; }
check_as_a_new_user() { run_check /home/student/tarvo student; }

for_clang() { install_for pkg.tarvo.clang; }

# The build with clang++, which from clang 16 on refuses an empty
# SOURCE_DATE_EPOCH, configured where the builder sets none, with warnings
# as errors; and the whole suite against it, every need promised.
clang_as_root() {
    in_root clang++ --version | head -n 1
    quiet "$logs/clang-build" in_root sh -c 'cd /root/tarvo &&
        env -u SOURCE_DATE_EPOCH CXX=clang++ cmake -S . -B build-clang -DBUILD_TESTING=ON -DTARVO_WERROR=ON &&
        cmake --build build-clang -j 4'
    local status=0
    in_root sh -c 'cd /root/tarvo && TARVO_REQUIRE=all ctest --test-dir build-clang --output-on-failure \
        --no-tests=error -j 4 >clang-suite.log 2>&1' || status=$?
    suite_passed "$release, as root, built with clang++" "$root/root/tarvo/clang-suite.log" "$status"
}

for_autopkgtest() { install_for pkg.tarvo.autopkgtest; }

# debian/tests by autopkgtest in the system, which is its own testbed
# (autopkgtest-virt-null), against the machine's .deb: autopkgtest installs
# it there with each test's Depends, and runs the suite as the new user and
# as root, every need promised.  The tree it tests is a clean clone, with
# the debian/changelog that its rules make.
machine_deb_there() {
    cp -- "$machine_deb" "$root/machine.deb"
    local status=0
    in_root sh -c 'git clone --quiet /root/tarvo /root/installed && cd /root/installed &&
        debian/rules debian/changelog >/dev/null &&
        autopkgtest --user=student --env=TARVO_REQUIRE=all --summary-file=/root/autopkgtest.summary \
            -B /machine.deb /root/installed -- null' >"$logs/autopkgtest" 2>&1 || status=$?
    autopkgtest_passed "$release, the machine's .deb" "$logs/autopkgtest" "$status" "$root/root/autopkgtest.summary"
}

# Installed as .ci/packages.sh installs a .deb, over overlays in a mount
# namespace of this run's own.
release_deb_here() {
    mapfile -t names <"$root/out/root/names" || fail "no .deb was made in $release"
    installed_suite "$release's .deb installed here, the machine's suite" build \
        "$root/out/root/${names[0]}" "$scratch/here"
}

part "a minimal system from $archive, with a new user" make_system
[ "${#failed[@]}" -eq 0 ] || fail "$release: no system to run in"
part "what the README's test command needs" for_the_tests
part "as root: the README's test command" tests_as_root
part "as a new user: the README's test command" tests_as_a_new_user
part "what the package command and the lint need" for_the_packages
part "as root: the package command, lintian and rpmlint" packages_as_root
part "as root: the .rpm by rpmbuild -tb of the release tarball alone, the same .rpm" packages_from_tarball
part "as a new user: the package command, the same .deb and .rpm as root's" packages_as_a_new_user
part "with dpkg-dev, without all that .ci/check needs: .ci/check names what is missing" check_names_the_missing
part "what .ci/check needs" for_the_check
part "as root: .ci/check" check_as_root
part "as a new user: .ci/check" check_as_a_new_user
part "what the clang build needs" for_clang
part "as root: built with clang++ and no SOURCE_DATE_EPOCH, the whole suite" clang_as_root
if [ -n "$machine_deb" ]; then
    part "what autopkgtest needs" for_autopkgtest
    part "the machine's .deb installed in $release by autopkgtest: debian/tests, as the new user and as root" \
        machine_deb_there
    part "$release's .deb installed here: the suite of build/ against it" release_deb_here
fi

[ "${#failed[@]}" -eq 0 ] || fail "$release: ${#failed[@]} failed:$(printf '\n  %s' "${failed[@]}")"
