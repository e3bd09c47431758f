#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The packages that the README's package command makes: the .deb by
# dpkg-buildpackage, the release tarball by git archive and the .rpm by
# rpmbuild -tb of it, each the same bytes from two clones of HEAD on two
# kinds of filesystem, at two paths and under two umasks, and the .rpm the
# same again from the tarball alone, with no git; a builder's
# SOURCE_DATE_EPOCH, and no maintainer known; what lintian and rpmlint say
# of them; what they hold; the whole suite against the program taken out
# of each; and debian/tests run by autopkgtest against the .deb installed
# where only that run sees it.
#
#   .ci/packages.sh SCRATCH   (SCRATCH: an empty directory; build/ holds the
#                              suite; run as root)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

scratch=$1
export_identity
identity=$(ci_identity)
# Two jobs for each build, as every build here has.
export DEB_BUILD_OPTIONS=parallel=4

# The package command in a clone of HEAD at `clone`, under `umask`; the
# packages that the tools say they made are then copied to `out`, and their
# names, one a line, written to `out`/names (for the gates that take the
# packages from there): the .deb, the .rpm and the release tarball.
packages_in() { # clone, umask, out
    (umask "$2" && git clone --quiet . "$1")
    (
        umask "$2"
        make_packages "$1" "$1.log" bash -c "$package_command"
        [ "${#made[@]}" -eq 3 ] || fail "in $1: made ${made[*]}, not a .deb, an .rpm and a tarball"
        mkdir -p "$3"
        cp -- "${made[@]}" "$3/"
        printf '%s\n' "${made[@]##*/}" >"$3/names"
    )
}

fs_one=$(findmnt -n -o FSTYPE -T "$scratch")
if [ "$fs_one" = tmpfs ]; then
    fs_two=ext4
else
    fs_two=tmpfs
fi
gate "the README's package command in two clones: on $fs_one under umask 022, on $fs_two under umask 077; the same bytes"
packages_in "$scratch/one/tarvo" 022 "$scratch/out-one"
mapfile -t names <"$scratch/out-one/names"
mkdir -p "$scratch/two"
# The second filesystem is mounted in a mount namespace of this gate's own.
export -f packages_in
# shellcheck disable=SC2016
unshare --mount --propagation private -- bash -c '
    set -euo pipefail
    . .ci/lib.sh
    if [ "$1" = tmpfs ]; then
        mount -t tmpfs tmpfs "$2/two"
    else
        truncate -s 512M "$2/ext4.img" && mkfs.ext4 -q -F "$2/ext4.img" && mount -o loop "$2/ext4.img" "$2/two"
    fi
    packages_in "$2/two/at/another/path/tarvo" 077 "$2/out-two"' bash "$fs_two" "$scratch"
rm -f "$scratch/ext4.img"
for name in "${names[@]}"; do
    sha256sum "$scratch/out-one/$name" "$scratch/out-two/$name" | tee "$scratch/sums"
    [ "$(cut -d' ' -f1 "$scratch/sums" | sort -u | wc -l)" -eq 1 ] || fail "the two $name differ"
done
deb=$scratch/out-one/${names[0]}
rpm=$scratch/out-one/${names[1]}
tarball=$scratch/out-one/${names[2]}

gate "the .rpm by rpmbuild -tb of the release tarball alone, as its RPM recipe says, where git is not there: the same .rpm"
# git is hidden in a mount namespace of this gate's own; the changelog and
# the packager are made by the tarball's own packaging/changelog.cmake.
mkdir -p "$scratch/alone"
tar -xzf "$tarball" -C "$scratch/alone" "tarvo-$upstream/CHANGELOG.md" "tarvo-$upstream/packaging"
# shellcheck disable=SC2016
make_packages "$scratch/alone" "$scratch/alone.log" unshare --mount --propagation private -- bash -c '
    mount --bind /dev/null "$(command -v git)" && ! git --version 2>/dev/null &&
    cmake -DFORMAT=rpm -DOUTPUT=changelog -DPACKAGER=packager -P "$1/packaging/changelog.cmake" &&
    rpmbuild -tb --nodeps --define "_topdir $PWD/top" --define "tarvo_changelog $PWD/changelog" --load packager "$2"' \
    bash "tarvo-$upstream" "$tarball"
[ "${#made[@]}" -eq 1 ] || fail "rpmbuild -tb made ${made[*]}, not one .rpm"
sha256sum "$rpm" "${made[0]}" | tee "$scratch/sums"
[ "$(cut -d' ' -f1 "$scratch/sums" | sort -u | wc -l)" -eq 1 ] || fail "the .rpm of the tarball alone differs"

gate "a builder's SOURCE_DATE_EPOCH stamps the packages; with no maintainer known the package command stops and says" \
    "how to name one, and the release tarball is made all the same"
epoch=$scratch/epoch/tarvo
git clone --quiet . "$epoch"
make_packages "$epoch" "$scratch/epoch.log" env SOURCE_DATE_EPOCH=1700000000 bash -c "$package_command"
rpm -qp --qf '%{BUILDTIME}\n[%{FILEMTIMES}\n]' "${made[1]}" |
    sort -u | diff - <(echo 1700000000) || fail "the .rpm is not stamped with the builder's SOURCE_DATE_EPOCH"
dpkg-deb --fsys-tarfile "${made[0]}" | TZ=UTC tar -tv --full-time |
    awk '{print $4, $5}' | sort -u | diff - <(echo '2023-11-14 22:13:20') ||
    fail "the .deb is not stamped with the builder's SOURCE_DATE_EPOCH"
# No identity: none in the environment, and a git that has no configuration.
noid=$scratch/noid/tarvo
git clone --quiet . "$noid"
mkdir -p "$scratch/noid/home"
anonymous=(env -u DEBFULLNAME -u DEBEMAIL -u TARVO_MAINTAINER HOME="$scratch/noid/home" GIT_CONFIG_NOSYSTEM=1
    XDG_CONFIG_HOME="$scratch/noid/home")
if (cd "$noid" && "${anonymous[@]}" bash -c "$package_command" >"$scratch/noid.log" 2>&1); then
    fail "with no maintainer known the package command went through"
fi
grep -F "No maintainer is known, and the packages must name one" "$scratch/noid.log" || fail "it did not say why"
for way in TARVO_MAINTAINER= DEBFULLNAME DEBEMAIL user.name user.email; do
    grep -qF -- "$way" "$scratch/noid.log" || fail "it did not name $way as a way to name one"
done
if compgen -G "$scratch/noid/*.deb" || compgen -G "$noid/build-release/rpmbuild/RPMS/*/*.rpm"; then
    fail "a package was made all the same"
fi
(cd "$noid" && "${anonymous[@]}" cmake --preset release >/dev/null &&
    "${anonymous[@]}" cmake --build --preset release --target package_source >/dev/null)
cmp "$noid/build-release/${names[2]}" "$tarball" || fail "the release tarball differs without a maintainer"

gate "lintian shows no tag at all, pedantic, info and experimental ones included; rpmlint passes the .rpm" \
    "with packaging/rpmlint.toml"
lint_packages "$deb" "$rpm" packaging/rpmlint.toml

gate "the .deb's control fields and files"
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is not this machine's"
[[ $(dpkg-deb --field "$deb" Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends is not a libc6 (>= ...) entry"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "Section is not utils"
[ "$(dpkg-deb --field "$deb" Priority)" = optional ] || fail "Priority is not optional"
[ "$(dpkg-deb --field "$deb" Maintainer)" = "$identity" ] || fail "Maintainer is not the builder, $identity"
[ -z "$(dpkg-deb --field "$deb" Homepage)" ] || fail "a Homepage is named, though none was set"
dpkg-deb --contents "$deb" | awk '{print $1, $6}' | tee "$scratch/contents"
diff -u - "$scratch/contents" <<'EOF_' || fail "the .deb does not hold what it must"
drwxr-xr-x ./
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/tarvo
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/tarvo/
-rw-r--r-- ./usr/share/doc/tarvo/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/tarvo/changelog.gz
-rw-r--r-- ./usr/share/doc/tarvo/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/tarvo
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/tarvo.1.gz
drwxr-xr-x ./usr/share/man/pt/
drwxr-xr-x ./usr/share/man/pt/man1/
-rw-r--r-- ./usr/share/man/pt/man1/tarvo.1.gz
EOF_
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tarvo/changelog.gz | gzip -dc | cmp - CHANGELOG.md ||
    fail "the .deb's upstream changelog is not CHANGELOG.md"

gate "the .rpm's tags, requirements and files"
rpm -qip "$rpm"
[ "$(rpm -qp --qf '%{VERSION}-%{RELEASE}' "$rpm")" = "$version" ] || fail "the .rpm's version is not $version"
[ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ] || fail "License is not MIT"
[[ $(rpm -qp --qf '%{SUMMARY}' "$rpm") =~ ^[A-Z] ]] || fail "the Summary does not begin with a capital"
[ "$(rpm -qp --qf '%{PACKAGER}' "$rpm")" = "$identity" ] || fail "Packager is not the builder, $identity"
[ "$(rpm -qp --qf '%{URL}' "$rpm")" = "(none)" ] || fail "a URL is named, though none was set"
rpm -qp --requires "$rpm" | grep -q '^libc\.so\.6(GLIBC_' || fail "no requirement on the C library"
rpm -qp --qf '[%{FILEMODES:perms} %{FILEFLAGS:fflags} %{FILELANGS} %{FILENAMES}\n]' "$rpm" | tee "$scratch/contents"
diff -u - "$scratch/contents" <<'EOF_' || fail "the .rpm does not hold what it must"
-rwxr-xr-x   /usr/bin/tarvo
drwxr-xr-x   /usr/share/licenses/tarvo
-rw-r--r-- l  /usr/share/licenses/tarvo/LICENSE
-rw-r--r-- d  /usr/share/man/man1/tarvo.1.gz
-rw-r--r-- d pt /usr/share/man/pt/man1/tarvo.1.gz
EOF_

gate "the changelogs: each entry dated no later than the release commit, and both made from CHANGELOG.md;" \
    "the packages stamped with the newest entry's day"
rpm -qp --changelog "$rpm" | tee "$scratch/rpm-changelog"
grep -c '^\* ' "$scratch/rpm-changelog" | grep -qx "$(grep -c '^## ' CHANGELOG.md)" ||
    fail "the .rpm's changelog does not have an entry for each of CHANGELOG.md's"
commit_time=$(git log -1 --format=%ct)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tarvo/changelog.Debian.gz | gzip -dc >"$scratch/changelog"
sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$scratch/changelog" | while read -r date; do
    [ "$(date -d "$date" +%s)" -le "$commit_time" ] || fail "the entry of $date is later than the commit"
done
grep -c '^tarvo (' "$scratch/changelog" | grep -qx "$(grep -c '^## ' CHANGELOG.md)" ||
    fail "the Debian changelog does not have an entry for each of CHANGELOG.md's"
# Where the builder sets no SOURCE_DATE_EPOCH, the release time is 00:00 UTC
# of the newest entry's day, in a clone as in the tarball.
release_day=$(sed -n '/^## /{s/^.*(\(.*\))$/\1/p;q}' CHANGELOG.md)
dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{print $4, $5}' | sort -u |
    diff - <(echo "$release_day 00:00:00") || fail "the .deb is not stamped with 00:00 UTC of $release_day"
rpm -qp --qf '%{BUILDTIME}\n[%{FILEMTIMES}\n]' "$rpm" | sort -u | diff - <(date -u -d "$release_day" +%s) ||
    fail "the .rpm is not stamped with 00:00 UTC of $release_day"

gate "the release tarball: exactly what git tracks in the commit but what .gitattributes marks export-ignore" \
    "(debian/), under tarvo-${upstream}/, the commit's time"
tar -tzf "$tarball" | grep -v '/$' | sort >"$scratch/tarball"
# A file is left out where it, or a directory above it, is marked
# export-ignore, as git archive reads the attribute.
git ls-files | awk -F/ '{ path = $1; print path; for (i = 2; i <= NF; i++) { path = path "/" $i; print path } }' |
    sort -u | git check-attr --stdin export-ignore | sed -n 's/: export-ignore: set$//p' >"$scratch/ignored"
[ -s "$scratch/ignored" ] || fail "nothing is marked export-ignore: debian/ would go into the tarball"
git ls-files | awk 'NR == FNR { ignored[$0] = 1; next }
    { path = $0; while (1) { if (path in ignored) next; if (path !~ /\//) break; sub(/\/[^\/]*$/, "", path) } print }' \
    "$scratch/ignored" - | sed "s|^|tarvo-${upstream}/|" | sort | diff -u - "$scratch/tarball" ||
    fail "the tarball is not what git tracks, less what is marked export-ignore"
TZ=UTC tar -tvzf "$tarball" --full-time | awk '{print $1, $2, $4, $5}' | sort -u | tee "$scratch/modes"
stamp=$(TZ=UTC date -d "@$(git log -1 --format=%ct)" '+%F %T')
! grep -qvE "^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) root/root $stamp\$" "$scratch/modes" ||
    fail "the tarball has other modes, owners or times than 0644, 0755, root and $stamp"
# A tracked file with an uncommitted change: the tarball still holds the
# commit.
edit=$scratch/edit/tarvo
git clone --quiet . "$edit"
echo "an uncommitted change" >>"$edit/README.md"
(cd "$edit" && cmake --preset release >/dev/null && cmake --build --preset release --target package_source >/dev/null)
cmp "$edit/build-release/${names[2]}" "$tarball" || fail "the tarball took in the uncommitted change"

gate "the program taken out of each package: hardened, and it passes the whole suite"
dpkg-deb -x "$deb" "$scratch/deb"
(mkdir "$scratch/rpm" && cd "$scratch/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
for root in "$scratch/deb" "$scratch/rpm"; do
    gzip -dc "$root/usr/share/man/man1/tarvo.1.gz" | cmp - tarvo.1
    gzip -dc "$root/usr/share/man/pt/man1/tarvo.1.gz" | cmp - tarvo.pt.1
    hardened "$root/usr/bin/tarvo" "${five_points[@]}"
done
cmp "$scratch/rpm/usr/share/licenses/tarvo/LICENSE" LICENSE
suite "the tarvo of the .deb" build env TARVO_UNDER_TEST="$scratch/deb/usr/bin/tarvo"
suite "the tarvo of the .rpm" build env TARVO_UNDER_TEST="$scratch/rpm/usr/bin/tarvo"

gate "debian/tests by autopkgtest, against the .deb installed where only this run sees it: as a new user and as root"
# autopkgtest-virt-null tests on the machine it runs on, and installs there
# the package and each test's Depends: here, in a mount namespace of this
# gate's own, whose /usr, /var and /etc are overlays with their upper
# layers in the scratch directory, and whose /tmp and /home are its own, so
# that the new user, the packages and the testbed's files go with it.  The
# scratch directory, which that /tmp may hide, is kept in sight at /mnt.
mkdir -p "$scratch/autopkgtest"
export -f overlays fail
status=0
# shellcheck disable=SC2016
unshare --mount --propagation private -- bash -c '
    set -euo pipefail
    overlays "$1/autopkgtest/root" /usr /var /etc
    mount --bind "$1" /mnt
    mount -t tmpfs tmpfs /tmp
    mount -t tmpfs tmpfs /home
    useradd --create-home student
    TMPDIR=/tmp autopkgtest --user=student --summary-file=/mnt/autopkgtest/summary -B "/mnt/$2" /mnt/one/tarvo \
        -- null' bash "$scratch" "out-one/${names[0]}" >"$scratch/autopkgtest.log" 2>&1 || status=$?
autopkgtest_passed "the .deb installed" "$scratch/autopkgtest.log" "$status" "$scratch/autopkgtest/summary"
grep -F 'the suite against /usr/bin/tarvo, as student' "$scratch/autopkgtest.log" || fail "the suite did not run as the new user"
