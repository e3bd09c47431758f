# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Shared by .ci/check, .ci/run and the gate scripts beside them: messages,
# the README's commands, and the checks that several gates make.  Sourced,
# not run.
# shellcheck shell=bash
# The variables below are read by the scripts that source this one.
# shellcheck disable=SC2034

# This directory, wherever the caller stands.
ci_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

gate() { printf '\n==> %s\n' "$*"; }
fail() { printf '%s\n' "$*" >&2; exit 1; }

# The README's commands, which CI runs as they stand there.  They are texts
# for bash -c, so nothing in them expands here.
test_command='cmake -S . -B build -DBUILD_TESTING=ON && cmake --build build -j 4 && ctest --test-dir build --output-on-failure'
# The .deb, by dpkg-buildpackage, in a clone; then the release tarball and
# the .rpm made of it.
package_command='umask 022 && debian/rules debian/changelog && dpkg-buildpackage -us -uc -b && cmake --preset release && cmake --build --preset release --target package_rpm'
# The .deb for another architecture (ARCH: arm64, armhf or i386) with
# Debian's cross compilers, and the build profiles that Debian's cross
# builds use.
cross_package_command='umask 022 && debian/rules debian/changelog && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -a ARCH -Pcross,nocheck'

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

# --- what each use needs: .ci/control ----------------------------------------

# .ci/control's Build-Depends, as one line for apt-get satisfy, which
# reduces it by the profiles it is given.  Read here rather than by dpkg's
# own parser, which a machine without dpkg-dev has not yet got.
needs_field() {
    awk '/^#/ {next} /^[^ \t]/ {on = /^Build-Depends:/; sub(/^Build-Depends:/, "")} on {printf "%s", $0} END {print ""}' \
        "$ci_dir/control"
}

# The uses that .ci/run's machine serves, as .ci/control's build profiles,
# separated by commas: all of them but the foreign architectures', those
# that name a package of another architecture (libc6:arm64; .ci/cross.sh
# adds those in overlays of its own).  Read from .ci/control as
# needs_field gives it, before dpkg-dev is there.
ci_uses() {
    needs_field | tr ',' '\n' | awk '
        { foreign = $1 ~ /:/; while (match($0, /<[^>]*>/)) {
              n = split(substr($0, RSTART + 1, RLENGTH - 2), names, " ")
              for (i = 1; i <= n; i++) { uses[names[i]] = 1; if (foreign) away[names[i]] = 1 }
              $0 = substr($0, RSTART + RLENGTH) } }
        END { for (use in uses) if (!(use in away)) print use }' | sort | paste -sd,
}

# What the machine lacks for the uses given (build profiles, separated by
# commas), as dpkg-checkbuilddeps names it: nothing where it lacks nothing.
# Without dpkg-checkbuilddeps, that is dpkg-dev, which brings it.  Its exit
# status says whether anything is lacking (0: nothing), and its list is read
# in its English words, with or without the program's name and "error: "
# before them: dpkg 1.21 (Debian 12) writes "Unmet build dependencies: ",
# dpkg 1.22 (Debian 13) "unmet build dependencies: ".  Where it fails and
# names no list, this fails with what it said, and never reports nothing.
unmet_needs() { # profiles
    command -v dpkg-checkbuilddeps >/dev/null 2>&1 || { echo dpkg-dev; return; }
    local report status=0 list
    report=$(LC_ALL=C dpkg-checkbuilddeps -I -P "$1" "$ci_dir/control" 2>&1) || status=$?
    [ "$status" -ne 0 ] || return 0
    list=$(sed -n 's/^\(dpkg-checkbuilddeps: \)\{0,1\}\(error: \)\{0,1\}unmet build dependencies: //Ip' <<<"$report")
    [ -n "$list" ] ||
        fail "dpkg-checkbuilddeps -I -P $1 $ci_dir/control failed ($status) and named nothing missing: $report"
    printf '%s\n' "$list"
}

# Installs what the uses given need, as root, where anything is lacking.
install_needs() { # profiles
    local unmet
    unmet=$(unmet_needs "$1") || return
    [ -n "$unmet" ] || return 0
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get satisfy -y --no-install-recommends -P "$1" "$(needs_field)"
}

# The packages that the uses given need, by dpkg's own reading of
# .ci/control (dpkg-dev), sorted, one a line; with no profile, the profiles
# that .ci/control names, one a line.
needs_list() { # [profiles]
    perl -MDpkg::Control -MDpkg::Deps -e '
        my $control = Dpkg::Control->new(type => CTRL_UNKNOWN);
        $control->load($ARGV[0]);
        my $field = $control->{"Build-Depends"};
        if (@ARGV == 1) {
            my %seen;
            for my $list ($field =~ /<([^>]*)>/g) { $seen{s/^!//r} = 1 for split " ", $list }
            print "$_\n" for sort keys %seen;
            exit;
        }
        my $deps = deps_parse($field, build_dep => 1, reduce_profiles => 1,
            build_profiles => [split /,/, $ARGV[1]]) or die "$ARGV[0]: no Build-Depends to read\n";
        my @names;
        deps_iterate($deps, sub { push @names, $_[0]{package} . (defined $_[0]{archqual} ? ":$_[0]{archqual}" : ""); 1 });
        print "$_\n" for sort @names;' "$ci_dir/control" "$@"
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

# A suite's verdict is the exit status of the command that ran ctest
# (given): ctest's own, or the README's test command's, which ends with
# ctest.  Where the caller runs ctest itself, it gives --no-tests=error; the
# README's command configures with BUILD_TESTING=ON, which stops where
# GoogleTest is missing, and .ci/check's ctest, with --no-tests=error, holds
# the tree to having cases.  The cases themselves fail rather than skip
# where TARVO_REQUIRE promises what they need.  From the log, ctest's
# summary line and its list of the cases that did not run are shown; they
# decide nothing.
suite_passed() { # label, log, status
    local label=$1 log=$2 status=$3
    [ "$status" -eq 0 ] || { cat "$log"; fail "$label: the suite failed (exit status $status)"; }
    printf '%s: %s\n' "$label" "$(grep -E 'tests passed' "$log")"
    sed -n '/^The following tests did not run:$/,/^$/s/^[[:space:]]*[0-9]* - \(.*\)$/  did not run: \1/p' "$log"
}

# Runs the suite of the build tree `dir` through the words given (setpriv,
# unshare, env ...; none for a plain run), with TARVO_REQUIRE as the caller
# has it (every need, unless it says otherwise; empty: none), and reads its log.
suite() { # label, dir, words...
    local label=$1 dir=$2 log
    shift 2
    log=$(mktemp)
    local status=0
    TARVO_REQUIRE=${TARVO_REQUIRE-all} "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j 4 \
        >"$log" 2>&1 || status=$?
    # The log goes whether the suite passed or not, and a failure then ends
    # the caller as suite_passed's own would.
    local passed=yes
    (suite_passed "$label" "$log" "$status") || passed=no
    rm -f "$log"
    [ "$passed" = yes ] || exit 1
}

# The logs given hold no warning; prints those that they hold.  Three are
# the tools' own habits, and say nothing of the package: rpmbuild warns that
# it cannot canonicalize the build host's name where the machine's own name
# does not resolve, though the package names a fixed one; dh_auto_configure
# gives cmake variables for every project, which CMake then names as
# unused; and dpkg-architecture, in a cross build, finds the build
# machine's compiler as CC, which dh does not use.
no_warnings() { # logs...
    ! awk '/^ *Manually-specified variables were not used by the project:/ && previous ~ /^CMake Warning:/ { held = 0 }
        { if (held) print previous; held = tolower($0) ~ /warning/; previous = $0 }
        END { if (held) print previous }' "$@" |
        grep -v -e 'Could not canonicalize hostname' -e 'does not match CC system type'
}

# --- the packages ------------------------------------------------------------
# Runs the words given, a package command as the caller runs it in the tree
# `tree`, with their output in `log`: they must not fail or warn.  `made` is
# then set to the packages that the tools say they made, each where the
# command made one, in this order: the .deb that the .changes file lists
# (dpkg-buildpackage names that file; `changes` is set to it), the .rpm that
# rpmbuild says it wrote, and the release tarball that package_source says
# it made.  Where the words run in another system, whose root is
# `package_root` here, the paths that the tools give are that system's.
make_packages() { # tree, log, words...
    local tree=$1 log=$2 path
    shift 2
    (cd "$tree" && "$@") >"$log" 2>&1 || { tail -n 40 "$log"; fail "in $tree: the package command failed"; }
    no_warnings "$log" || fail "in $tree: the package command warned"
    made=()
    changes=$(sed -n 's/^ dpkg-genchanges .* -O\(.*\.changes\)$/\1/p' "$log")
    if [ -n "$changes" ]; then
        changes=$(cd "$tree" && realpath -- "$changes")
        path=$(sed -n '/^Files:/,/^[^ ]/s/^ .* \(tarvo_[^ ]*\.deb\)$/\1/p' "$changes")
        [ -n "$path" ] || fail "$changes lists no .deb of tarvo"
        made+=("${changes%/*}/$path")
    fi
    while IFS= read -r path; do made+=("${package_root-}$path"); done < <(sed -n 's/^Wrote: \(\/.*\.rpm\)$/\1/p' "$log")
    while IFS= read -r path; do
        made+=("${package_root-}$path")
    done < <(sed -n 's/^.*Making \(\/.*\.tar\.gz\) of HEAD with git archive$/\1/p' "$log")
    for path in "${made[@]}"; do
        [ -f "$path" ] || fail "in $tree: $path was reported made, and is not there"
    done
}

# lintian, pedantic and with its informational and experimental tags, finds
# no tag in the .deb, and rpmlint with packaging/rpmlint.toml neither an
# error nor a warning in the .rpm (none: "" for the .rpm and its settings);
# each run through the words given (none, or a way into another system,
# where the paths are that system's).
lint_packages() { # deb, rpm, rpmlint.toml, words...
    local deb=$1 rpm=$2 config=$3 tags report
    shift 3
    tags=$("$@" lintian "${lintian_excused[@]}" --pedantic --display-info --display-experimental "$deb") ||
        fail "lintian: $tags"
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "lintian --pedantic --display-info --display-experimental: no tag in ${deb##*/}"
    [ -n "$rpm" ] || return 0
    report=$("$@" rpmlint -c "$config" "$rpm" 2>&1) || true
    printf '%s\n' "$report"
    grep -q ' 0 errors, 0 warnings' <<<"$report" || fail "rpmlint found errors or warnings in ${rpm##*/}"
}

# --- other systems ---------------------------------------------------------------
# The Debian archive that the machine's apt takes its packages from: the
# first source of .deb packages whose Release file says it is Debian's own
# (Origin and Label "Debian": not Debian-Security, whose URI differs), as
# apt reads it, from sources.list or deb822 .sources files, by codename or
# by suite (stable).
debian_archive() {
    local uri
    # shellcheck disable=SC2016
    uri=$(apt-get indextargets --format '$(TARGET_OF)|$(ORIGIN)|$(LABEL)|$(REPO_URI)' |
        awk -F '|' '$1 == "deb" && $2 == "Debian" && $3 == "Debian" { print $4; exit }')
    [ -n "$uri" ] || fail "the machine's apt names no Debian archive whose Release file it has read (apt-get update first)"
    printf '%s\n' "$uri"
}

# In a mount namespace of the caller's own, makes each directory given
# (/usr, /var, /etc) an overlay whose upper layer is in `top`, which must
# lie outside them: dpkg writes there, and the machine's files stay as they
# are.  Whatever is mounted below a directory (a container's
# /etc/resolv.conf, a bind mount below /var that holds mounts of its own)
# is moved over the overlay again, where it would otherwise be hidden; the
# outermost mounts alone are moved, and each takes those within it along.
overlays() { # top, directories...
    local top dir path outer kept i
    top=$(realpath -m "$1")
    shift
    for dir in "$@"; do
        [[ $top/ != "$dir"/* ]] || fail "overlays: $top lies below $dir"
        outer=()
        while IFS= read -r path; do
            path=$(printf '%b' "$path")
            for kept in "${outer[@]}"; do
                [[ $path != "$kept"/* ]] || continue 2
            done
            outer+=("$path")
        done < <(awk -v d="$dir/" 'substr($5, 1, length(d)) == d { print $5 }' /proc/self/mountinfo | sort -u)
        for i in "${!outer[@]}"; do
            if [ -d "${outer[$i]}" ]; then mkdir -p "$top/held$dir/$i"; else mkdir -p "$top/held$dir" && touch "$top/held$dir/$i"; fi
            mount --move "${outer[$i]}" "$top/held$dir/$i" || fail "overlays: ${outer[$i]} could not be moved aside"
        done
        mkdir -p "$top$dir/upper" "$top$dir/work"
        mount -t overlay overlay -o "lowerdir=$dir,upperdir=$top$dir/upper,workdir=$top$dir/work" "$dir" ||
            fail "overlays: no overlay over $dir"
        for i in "${!outer[@]}"; do
            mount --move "$top/held$dir/$i" "${outer[$i]}" || fail "overlays: ${outer[$i]} could not be moved back"
        done
    done
}

# Runs the suite of the build tree `dir` against the tarvo of a .deb installed
# in a mount namespace of its own, whose /usr and /var are overlays with
# their upper layers in `upper`: dpkg installs there, and the machine's
# /usr, its package database and any tarvo installed before stay as they
# are.
installed_suite() { # label, dir, deb, upper
    local label=$1 dir=$2 deb=$3 upper=$4
    mkdir -p "$upper"
    export -f overlays fail
    # shellcheck disable=SC2016
    suite "$label" "$dir" unshare --mount --propagation private -- bash -c '
        overlays "$0" /usr /var &&
        dpkg --install "$1" >&2 && [ -x /usr/bin/tarvo ] && shift && TARVO_UNDER_TEST=/usr/bin/tarvo exec "$@"' \
        "$upper" "$deb"
}

# autopkgtest's verdict on debian/tests, from the run whose log, exit
# status and summary file (--summary-file) are given: that status (0: every
# test ran and passed, none skipped), and every test that
# debian/tests/control names listed in the summary as passed.
autopkgtest_passed() { # label, log, status, summary
    local label=$1 log=$2 status=$3 summary
    [ "$status" -eq 0 ] || { tail -n 40 "$log"; fail "$label: autopkgtest failed, with exit status $status"; }
    summary=$(awk '{print $1, $2}' "$4")
    diff -u <(sed -n 's/^Tests: *\(.*\)$/\1 PASS/p' "$ci_dir/../debian/tests/control") <(echo "$summary") ||
        fail "$label: autopkgtest's summary is not every test of debian/tests/control passed (-: named, +: summary)"
    printf '%s: autopkgtest passed: %s\n' "$label" "${summary//$'\n'/, }"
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
