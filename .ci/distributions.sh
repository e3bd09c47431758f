#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The build as distributions take it, from the release tarball and with no
# patch or project option: a plain debhelper build whose packager raises the
# fortify level; the same under nocheck where GoogleTest is not installed; a
# minimal Fedora-style RPM recipe; the builder's own CXXFLAGS; and the
# project's hardening turned off.  The cross builds are .ci/cross.sh's.
#
#   .ci/distributions.sh SCRATCH TARBALL   (run as root)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

scratch=$1
tarball=$2
identity=$(ci_identity)

# The flags a build gave tarvo.cpp, from its compile_commands.json or log.
fortify_levels() { grep -o -- '-D_FORTIFY_SOURCE=[0-9]' | tr '\n' ' '; }

# A packager's own debian/ directory, signed by the builder, in the tarball
# unpacked below `dir`; the lines given go into debian/rules before its one
# rule, plain dh.  Prints the unpacked tree's path.
debianise() { # dir, rules lines...
    local source=$1/tarvo-$upstream
    shift
    mkdir -p "$source/debian/source"
    tar -xzf "$tarball" -C "${source%/*}"
    echo '3.0 (quilt)' >"$source/debian/source/format"
    cat >"$source/debian/control" <<EOF
Source: tarvo
Section: utils
Priority: optional
Maintainer: $identity
Build-Depends: debhelper-compat (= 13), cmake, g++, libgtest-dev <!nocheck>, strace <!nocheck>
Standards-Version: 4.6.2

Package: tarvo
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: list a directory through a child process
 A packager's own packaging of tarvo.
EOF
    # shellcheck disable=SC2016
    printf '%s\n' '#!/usr/bin/make -f' "$@" '%:' "$(printf '\tdh $@ --buildsystem=cmake')" >"$source/debian/rules"
    chmod 755 "$source/debian/rules"
    cat >"$source/debian/changelog" <<EOF
tarvo ($version) unstable; urgency=medium

  * A packager's build.

 -- $identity  $(date -R -u -d "@$(git log -1 --format=%ct)")
EOF
    printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        'Upstream-Name: tarvo' '' 'Files: *' "Copyright: 2026 A Packager's record" 'License: Expat' \
        >"$source/debian/copyright"
    echo "$source"
}

gate "a plain dh build whose packager asks for _FORTIFY_SOURCE=3: that level stands, and nothing is overwritten"
source_dir=$(debianise "$scratch/dh" 'export DEB_BUILD_MAINT_OPTIONS = hardening=+all' \
    'export DEB_CPPFLAGS_MAINT_APPEND = -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3')
(cd "$source_dir" && dpkg-buildpackage -b -us -uc >"$scratch/dh.log" 2>&1) ||
    { tail -40 "$scratch/dh.log"; fail "the dh build failed"; }
grep -E 'tests passed|tests failed' "$scratch/dh.log"
levels=$(grep -E -- '-c [^ ]*/tarvo\.cpp$' "$scratch/dh.log" | fortify_levels)
echo "tarvo.cpp was built with: $levels"
[ "${levels##*=}" = "3 " ] || fail "the packager's _FORTIFY_SOURCE=3 does not stand last: $levels"
hardened "$source_dir/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/tarvo" "${five_points[@]}"
dpkg-deb -x "$scratch/dh/tarvo_${version}_$(dpkg --print-architecture).deb" "$scratch/dh/root"
(cd "$scratch/dh/root" && find . -type f | sort) | tee "$scratch/dh.files"
diff -u - "$scratch/dh.files" <<'EOF' || fail "the dh package holds what it should not"
./usr/bin/tarvo
./usr/share/doc/tarvo/changelog.Debian.gz
./usr/share/doc/tarvo/changelog.gz
./usr/share/doc/tarvo/copyright
./usr/share/man/man1/tarvo.1.gz
./usr/share/man/pt/man1/tarvo.1.gz
EOF
cmp "$scratch/dh/root/usr/share/doc/tarvo/copyright" "$source_dir/debian/copyright" ||
    fail "the packager's copyright file was overwritten"

gate "without GoogleTest: dh under nocheck builds with no override; a plain configure builds and says so;" \
    "asked for, the tests stop it"
# GoogleTest is hidden in a mount namespace of this gate's own: its headers
# and its CMake package lie under an empty directory there.
nocheck=$(debianise "$scratch/nocheck")
mkdir -p "$scratch/empty"
mapfile -t gtest_dirs < <(printf '%s\n' /usr/include/gtest; find /usr/lib /usr/share -type d -name GTest -path '*cmake*' 2>/dev/null)
# shellcheck disable=SC2016
unshare --mount --propagation private -- bash -c '
    set -euo pipefail
    . .ci/lib.sh
    for dir in "${@:4}"; do mount --bind "$3" "$dir"; done
    (cd "$1" && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -b -us -uc \
        >"$2/nocheck.log" 2>&1) || { tail -40 "$2/nocheck.log"; fail "the dh build under nocheck failed"; }
    grep -F "GoogleTest was not found: the tests are not built" "$2/nocheck.log"
    { cmake -S "$1" -B "$2/no-gtest" >"$2/no-gtest.log" && cmake --build "$2/no-gtest" -j 4 >/dev/null; } ||
        { cat "$2/no-gtest.log"; fail "a plain configure without GoogleTest failed"; }
    grep -F "GoogleTest was not found: the tests are not built" "$2/no-gtest.log"
    if cmake -S "$1" -B "$2/asked" -DBUILD_TESTING=ON >"$2/asked.log" 2>&1; then
        fail "asked for the tests, the configure went through without GoogleTest"
    fi
    grep -F "GoogleTest was not found." "$2/asked.log"' \
    bash "$nocheck" "$scratch" "$scratch/empty" "${gtest_dirs[@]}"
dpkg-deb -c "$scratch/nocheck/tarvo_${version}_$(dpkg --print-architecture).deb" | grep -q ' ./usr/bin/tarvo$' ||
    fail "the nocheck package does not hold the program"

gate "a minimal Fedora-style RPM recipe builds with %cmake, %cmake_install and %ctest, and no rm line"
rpm_top=$scratch/rpmbuild
mkdir -p "$rpm_top/SOURCES"
cp "$tarball" "$rpm_top/SOURCES/"
cat >"$rpm_top/tarvo.rpmspec" <<EOF
Name:           tarvo
Version:        $upstream
Release:        1
Summary:        List a directory through a child process
License:        MIT
Source0:        tarvo-%{version}.tar.gz

%description
A packager's own packaging of tarvo.

%prep
%autosetup

%build
%cmake
%cmake_build

%install
%cmake_install

%check
%ctest

%files
%license LICENSE
%doc README.md
%{_bindir}/tarvo
%{_mandir}/man1/tarvo.1*
%lang(pt) %{_mandir}/pt/man1/tarvo.1*
EOF
# Debian's rpm has no CMake macros: these stand in for Fedora's, with the
# same flags to cmake.
cat >"$rpm_top/macros.cmake" <<'EOF'
%__cmake_builddir redhat-linux-build
%cmake CFLAGS="${CFLAGS:-%optflags}"; export CFLAGS; CXXFLAGS="${CXXFLAGS:-%optflags}"; export CXXFLAGS; cmake -S . -B %{__cmake_builddir} -DCMAKE_C_FLAGS_RELEASE:STRING="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE:STRING="-DNDEBUG" -DCMAKE_INSTALL_DO_STRIP:BOOL=OFF -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} -DCMAKE_INSTALL_LIBDIR:PATH=%{_libdir} -DBUILD_SHARED_LIBS:BOOL=ON
%cmake_build cmake --build %{__cmake_builddir} -j 4 --verbose
%cmake_install DESTDIR="%{buildroot}" cmake --install %{__cmake_builddir}
%ctest ctest --test-dir %{__cmake_builddir} --output-on-failure
EOF
rpmbuild --load="$rpm_top/macros.cmake" --define "_topdir $rpm_top" -bb "$rpm_top/tarvo.rpmspec" \
    >"$scratch/rpmbuild.log" 2>&1 || { tail -40 "$scratch/rpmbuild.log"; fail "the RPM recipe did not build"; }
grep -E 'tests passed|tests failed|^Wrote:' "$scratch/rpmbuild.log"

gate "the builder's CXXFLAGS set _FORTIFY_SOURCE=3: no level 2 follows; none set: the project's level 2"
CXXFLAGS="-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3" cmake -S . -B "$scratch/cxxflags" -DBUILD_TESTING=OFF >/dev/null
levels=$(fortify_levels <"$scratch/cxxflags/compile_commands.json")
[ "$levels" = "-D_FORTIFY_SOURCE=3 " ] || fail "with the builder's level 3 tarvo.cpp got: $levels"
cmake -S . -B "$scratch/plain" -DBUILD_TESTING=OFF >/dev/null
levels=$(fortify_levels <"$scratch/plain/compile_commands.json")
[ "$levels" = "-D_FORTIFY_SOURCE=2 " ] || fail "with no level set tarvo.cpp got: $levels"

gate "TARVO_HARDENING=OFF: none of the project's hardening flags"
cmake -S . -B "$scratch/unhardened" -DBUILD_TESTING=OFF -DTARVO_HARDENING=OFF >/dev/null
if grep -E -- '-fstack-protector|-fstack-clash|-fcf-protection|_FORTIFY_SOURCE|-fPIE' \
    "$scratch/unhardened/compile_commands.json"; then
    fail "TARVO_HARDENING=OFF still adds hardening flags"
fi
if grep -q 'relro' "$scratch/unhardened/CMakeFiles/tarvo.dir/link.txt"; then
    fail "TARVO_HARDENING=OFF still links with relro"
fi
