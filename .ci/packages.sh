#!/usr/bin/env bash
# The packages that the README's package command makes: the .deb, the .rpm
# and the release tarball, each the same bytes from two clones of HEAD at
# two paths and umasks; what lintian and rpmlint say of them; what they hold;
# and the whole suite against the program taken out of each.
#
#   .ci/packages.sh SCRATCH   (SCRATCH: an empty directory; build/ holds the suite)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

scratch=$1
arch=$(dpkg --print-architecture)
names=("tarvo_${version}_${arch}.deb" "tarvo-${version}.$(uname -m).rpm" "tarvo-${upstream}.tar.gz")

gate "the README's package command in two clones, at two paths and umasks: the same bytes"
clones=("$scratch/one/tarvo" "$scratch/two/at/another/path")
umasks=(022 077)
for i in 0 1; do
    (umask "${umasks[$i]}" && git clone --quiet . "${clones[$i]}" &&
        cd "${clones[$i]}" && bash -c "$package_command" >/dev/null)
    made=$(cd "${clones[$i]}/build-release" && printf '%s\n' *.deb *.rpm *.tar.gz | sort | tr '\n' ' ')
    [ "$made" = "$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')" ] ||
        fail "umask ${umasks[$i]}: made '$made', not ${names[*]}"
done
for name in "${names[@]}"; do
    sha256sum "${clones[0]}/build-release/$name" "${clones[1]}/build-release/$name" | tee "$scratch/sums"
    [ "$(cut -d' ' -f1 "$scratch/sums" | sort -u | wc -l)" -eq 1 ] || fail "the two $name differ"
done
deb=${clones[0]}/build-release/${names[0]}
rpm=${clones[0]}/build-release/${names[1]}
tarball=${clones[0]}/build-release/${names[2]}

gate "lintian shows no tag at all, pedantic, info and experimental ones included"
tags=$(lintian --pedantic --display-info --display-experimental "$deb")
[ -z "$tags" ] || fail "$tags"

gate "the .deb's control fields and files"
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version is not $version"
[[ $(dpkg-deb --field "$deb" Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends is not a libc6 (>= ...) entry"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "Section is not utils"
[ "$(dpkg-deb --field "$deb" Priority)" = optional ] || fail "Priority is not optional"
dpkg-deb --contents "$deb" | awk '{print $1, $6}' | tee "$scratch/contents"
diff -u - "$scratch/contents" <<'EOF' || fail "the .deb does not hold what it must"
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/tarvo
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/tarvo/
-rw-r--r-- ./usr/share/doc/tarvo/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/tarvo/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/tarvo
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/tarvo.1.gz
EOF

gate "rpmlint passes the .rpm with packaging/rpmlint.toml; its tags, requirements and files"
rpmlint -c packaging/rpmlint.toml "$rpm" | tee "$scratch/rpmlint"
grep -q ' 0 errors, 0 warnings' "$scratch/rpmlint" || fail "rpmlint found errors or warnings"
rpm -qip "$rpm"
[ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ] || fail "License is not MIT"
[[ $(rpm -qp --qf '%{SUMMARY}' "$rpm") =~ ^[A-Z] ]] || fail "the Summary does not begin with a capital"
rpm -qp --requires "$rpm" | grep -q '^libc\.so\.6(GLIBC_' || fail "no requirement on the C library"
rpm -qp --qf '[%{FILEMODES:perms} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" | tee "$scratch/contents"
diff -u - "$scratch/contents" <<'EOF' || fail "the .rpm does not hold what it must"
-rwxr-xr-x  /usr/bin/tarvo
drwxr-xr-x  /usr/share/licenses/tarvo
-rw-r--r-- l /usr/share/licenses/tarvo/LICENSE
-rw-r--r-- d /usr/share/man/man1/tarvo.1.gz
EOF

gate "the release tarball holds exactly the files git tracks, under tarvo-${upstream}/"
tar -tzf "$tarball" | grep -v '/$' | sort >"$scratch/tarball"
git ls-files | sed "s|^|tarvo-${upstream}/|" | sort | diff -u - "$scratch/tarball" ||
    fail "the tarball is not what git tracks"

gate "the program taken out of each package: the same, hardened, and it passes the whole suite"
dpkg-deb -x "$deb" "$scratch/deb"
(mkdir "$scratch/rpm" && cd "$scratch/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
cmp "$scratch/deb/usr/bin/tarvo" "$scratch/rpm/usr/bin/tarvo"
for root in "$scratch/deb" "$scratch/rpm"; do
    gzip -dc "$root/usr/share/man/man1/tarvo.1.gz" | cmp - tarvo.1
done
gzip -dc "$scratch/deb/usr/share/doc/tarvo/changelog.Debian.gz" | cmp - packaging/changelog
cmp "$scratch/rpm/usr/share/licenses/tarvo/LICENSE" LICENSE
hardened "$scratch/deb/usr/bin/tarvo" "${five_points[@]}"
suite "the tarvo of the .deb" build env TARVO_UNDER_TEST="$scratch/deb/usr/bin/tarvo"
suite "the tarvo of the .rpm" build env TARVO_UNDER_TEST="$scratch/rpm/usr/bin/tarvo"

gate "the .deb installed: the whole suite against /usr/bin/tarvo, then purged"
dpkg --install "$deb"
status=0
(suite "the installed tarvo" build env TARVO_UNDER_TEST=/usr/bin/tarvo) || status=$?
dpkg --purge tarvo
[ ! -e /usr/bin/tarvo ] || fail "/usr/bin/tarvo is still there after the purge"
exit "$status"
