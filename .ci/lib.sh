# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Shared by .ci/check, .ci/run and the gate scripts beside them: messages,
# the README's commands, and the checks that several gates make.  Sourced,
# not run.
# shellcheck shell=bash
# The variables below are read by the scripts that source this one.
# shellcheck disable=SC2034

gate() { printf '\n==> %s\n' "$*"; }
fail() { printf '%s\n' "$*" >&2; exit 1; }

# The README's commands, which CI runs as they stand there.  They are texts
# for bash -c, so nothing in them expands here.
test_command='cmake -S . -B build -DBUILD_TESTING=ON && cmake --build build -j 4 && ctest --test-dir build --output-on-failure'
package_command='umask 022 && cmake --preset release && cmake --build --preset release --target package package_source'
# The command that makes the packages for another architecture (ARCH: arm64,
# armhf, i386 or riscv64) with Debian's cross compilers.
cross_package_command='umask 022 && cmake --preset release-ARCH && cmake --build --preset release-ARCH --target package'

# The Debian packages that the test and package commands need, as the table of
# prerequisites names them: the build, the tests, and the packages (git for
# the release tarball, made in a clone).
command_packages=(g++ cmake make libgtest-dev strace util-linux mount dpkg-dev file rpm git)

# The upstream version and the packages' version (VERSION-REVISION), read
# where the build reads them: CHANGELOG.md's newest heading and
# packaging/release.cmake's revision.  They are read without cmake, which
# .ci/run has not yet installed on a bare machine when it sources this.
upstream=$(sed -n '/^## /{s/^## \([0-9][0-9.]*\) (.*$/\1/p;q}' CHANGELOG.md)
revision=$(sed -n 's/^set(tarvo_revision \([0-9][0-9a-z.+~]*\))$/\1/p' packaging/release.cmake)
if [ -z "$upstream" ] || [ -z "$revision" ]; then
    fail "no version in CHANGELOG.md's newest heading, or no revision in packaging/release.cmake"
fi
version=$upstream-$revision

# Where a tool is missing: the Debian packages that bring the commands and
# files named, as "command:package" or "/path:package".
missing_packages() { # command-or-path:package...
    local need missing=()
    for need in "$@"; do
        case ${need%%:*} in
        /*) [ -e "${need%%:*}" ] || missing+=("${need#*:}") ;;
        *) command -v "${need%%:*}" >/dev/null 2>&1 || missing+=("${need#*:}") ;;
        esac
    done
    [ "${#missing[@]}" -eq 0 ] || printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' '
}

# hardening-check must say yes to each of the points named.  It also says
# "Control flow integrity: no" (Debian 12's start files carry no IBT note)
# and so exits 1 whatever the binary: its exit status is not read.
hardened() { # binary, points...
    local binary=$1 report point
    shift
    report=$(hardening-check "$binary" || true)
    printf '%s\n' "$report"
    for point in "$@"; do
        grep -Fxq " $point: yes" <<<"$report" || fail "$binary: not '$point: yes'"
    done
}
five_points=("Position Independent Executable" "Stack protected" "Fortify Source functions"
    "Read-only relocations" "Immediate binding")

# Reads a ctest log: no case failed, and the cases that skipped are named.
# The cases themselves fail rather than skip where TARVO_REQUIRE promises
# what they need.
suite_passed() { # label, log
    local label=$1 log=$2
    grep -q '^100% tests passed' "$log" || { cat "$log"; fail "$label: the suite failed"; }
    printf '%s: %s\n' "$label" "$(grep -E 'tests passed' "$log")"
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/  skipped: \1/p' "$log"
}

# Runs the suite of the build tree `dir` through the words given (setpriv,
# unshare, env ...; none for a plain run), with TARVO_REQUIRE as the caller
# has it (every need, unless it says otherwise; empty: none), and reads its log.
suite() { # label, dir, words...
    local label=$1 dir=$2 log
    shift 2
    log=$(mktemp)
    TARVO_REQUIRE=${TARVO_REQUIRE-all} "$@" ctest --test-dir "$dir" --output-on-failure -j 4 >"$log" 2>&1 || true
    # The log goes whether the suite passed or not, and a failure then ends
    # the caller as suite_passed's own would.
    local passed=yes
    (suite_passed "$label" "$log") || passed=no
    rm -f "$log"
    [ "$passed" = yes ] || exit 1
}

# The logs given hold no warning; prints those that they hold.  rpmbuild
# warns that it cannot canonicalize the build host's name where the
# machine's own name does not resolve, though the package names a fixed
# one: that is the machine's, not the package's.
no_warnings() { # logs...
    ! grep -i 'warning' "$@" | grep -v 'Could not canonicalize hostname'
}

# Runs the suite of the build tree `dir` against the tarvo of a .deb installed
# in a mount namespace of its own: /usr and /var get overlays whose upper
# layers are in `upper`, so that dpkg installs there and the machine's /usr,
# its package database and any tarvo installed before stay as they are.
installed_suite() { # label, dir, deb, upper
    local label=$1 dir=$2 deb=$3 upper=$4
    mkdir -p "$upper"
    # shellcheck disable=SC2016
    suite "$label" "$dir" unshare --mount --propagation private -- sh -c '
        for dir in /usr /var; do
            mkdir -p "$0$dir/upper" "$0$dir/work" &&
            mount -t overlay overlay -o "lowerdir=$dir,upperdir=$0$dir/upper,workdir=$0$dir/work" "$dir" || exit 1
        done
        dpkg --install "$1" >&2 && [ -x /usr/bin/tarvo ] && shift && TARVO_UNDER_TEST=/usr/bin/tarvo exec "$@"' \
        "$upper" "$deb"
}

# Who CI builds packages as: the builder's identity where the build finds
# one (packaging/identity.cmake, the build's own rule), and else the local
# mailbox of the user it runs as, as dch(1) makes one.  (Before .ci/run has
# installed cmake on a bare machine, there is no builder's identity either.)
ci_identity() {
    local identity=""
    if command -v cmake >/dev/null 2>&1; then
        identity=$(cmake -P packaging/identity.cmake) || fail "packaging/identity.cmake failed"
    fi
    if [ -n "$identity" ]; then printf '%s\n' "$identity"; else local_identity; fi
}
local_identity() { printf '%s <%s@%s>\n' "$(id -un)" "$(id -un)" "$(hostname -f 2>/dev/null || hostname)"; }

# lintian's words for that local mailbox, where CI signs with it because the
# builder has no identity: a machine's own host name is no mail domain, and
# the user may be root.  Only that identity is excused; a builder's own is
# linted in full.
lintian_excused=()
if [ "$(ci_identity)" = "$(local_identity)" ]; then
    lintian_excused=(--suppress-tags "bogus-mail-host,bogus-mail-host-in-debian-changelog,root-in-contact")
fi

# Exports that identity as DEBFULLNAME and DEBEMAIL, which the packages'
# build and git's commits then take.
export_identity() {
    local identity
    identity=$(ci_identity)
    DEBFULLNAME=${identity% <*}
    DEBEMAIL=${identity##*<}
    DEBEMAIL=${DEBEMAIL%>}
    export DEBFULLNAME DEBEMAIL
}
