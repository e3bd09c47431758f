#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The packages for the Raspberry Pi, made on this machine with Debian's
# cross compilers: for arm64 and armhf, the lab admin's command
# (dpkg-buildpackage -a ARCH, with the profiles cross and nocheck) in a
# clone of HEAD makes a .deb that names the target's architecture and holds
# its program, that lintian accepts, and that a second clone at another
# path under another umask makes again byte for byte; the suite, built
# for the target, runs through qemu-user, as ctest runs it with the
# toolchain's CMAKE_CROSSCOMPILING_EMULATOR.
#
# The target's C library and GoogleTest come from the foreign architecture's
# packages (.ci/control's pkg.tarvo.suite-ARCH), which dpkg installs only
# where that architecture is added.  This gate adds it in a mount namespace
# of its own, whose /usr, /var and /etc are overlays (overlays, .ci/lib.sh)
# with their upper layers in SCRATCH: the machine's package
# database, its apt configuration and its libraries stay as they are.  The
# programs that the tests execute are the target's, which the kernel hands
# to qemu-user through binfmt_misc: an instance of it is mounted in a user
# namespace of the gate's own (Linux 6.7 or later), where the machine's own
# binfmt_misc, if any, is not touched.
#
#   .ci/cross.sh SCRATCH   (SCRATCH: an empty directory; run as root)
#   .ci/cross.sh --binfmt CPU COMMAND...   (in a user namespace with a mount
#                 namespace of its own: COMMAND with binfmt_misc handing
#                 CPU's programs to qemu-user; CONTRIBUTING.md)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

# Inside the user namespace: binfmt_misc's own instance, which hands the
# programs of qemu's architecture `cpu` to qemu-user as Debian's
# qemu-user-static has systemd register it (/usr/lib/binfmt.d), and then the
# command.
if [ "${1:-}" = --binfmt ]; then
    format=/usr/lib/binfmt.d/qemu-$2.conf
    shift 2
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
        fail "binfmt_misc cannot be mounted in a user namespace here (Linux $(uname -r); 6.7 and later can)"
    grep -v '^#' "$format" >/proc/sys/fs/binfmt_misc/register
    exec "$@"
fi

scratch=$1
# Temporary files (lintian leaves some) go to the scratch directory where
# the caller names no other place.
if [ -z "${TMPDIR:-}" ]; then
    mkdir -m 755 "$scratch/tmp"
    export TMPDIR=$scratch/tmp
fi
# The architectures are those that .ci/control has a suite use for
# (pkg.tarvo.suite-ARCH).
mapfile -t arches < <(needs_list | sed -n 's/^pkg\.tarvo\.suite-//p')
[ "${#arches[@]}" -gt 0 ] || fail ".ci/control names no pkg.tarvo.suite-ARCH use"
profiles=$(printf 'pkg.tarvo.suite-%s,' "${arches[@]}")
profiles=${profiles%,}

# Outside: the mount namespace, its overlays, and this script again inside.
if [ -z "${TARVO_CROSS_OVERLAYS:-}" ]; then
    gate "cross: a mount namespace whose /usr, /var and /etc are overlays in $scratch/root"
    mkdir -p "$scratch/root"
    exec env TARVO_CROSS_OVERLAYS="$scratch/root" unshare --mount --propagation private -- bash "$0" "$@"
fi
overlays "$TARVO_CROSS_OVERLAYS" /usr /var /etc

gate "cross: the foreign architectures ${arches[*]}, with what .ci/control names for $profiles, in the overlays"
for arch in "${arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
install_needs "$profiles" >"$scratch/apt.log" 2>&1 || { tail -n 40 "$scratch/apt.log"; fail "what $profiles needs did not install"; }
unmet=$(unmet_needs "$profiles")
[ -z "$unmet" ] || fail "still unmet: $unmet"
mapfile -t foreign < <(needs_list "$profiles" | grep :)
dpkg-query -W -f '${Package}:${Architecture} ${Version}\n' "${foreign[@]}"

# The user namespace: every user and group as they are outside (so that the
# suite's own users pass through), root with its capabilities inside.  The
# maps are written from here once the child has made the namespace, and the
# child then runs `command`.  Bounded: a namespace not made in 10 s fails.
in_user_namespace() { # command...
    local fifo pid ns tries=0
    fifo=$(mktemp -u "$scratch/userns-XXXXXX")
    mkfifo "$fifo"
    # shellcheck disable=SC2016
    unshare --user --mount --propagation private -- sh -c 'read -r _ <"$0"; rm -f "$0"; shift; exec "$@"' \
        "$fifo" _ "$@" &
    pid=$!
    while :; do
        ns=$(readlink "/proc/$pid/ns/user") || { wait "$pid"; fail "unshare could not make a user namespace"; }
        [ "$ns" = "$(readlink /proc/self/ns/user)" ] || break
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || { kill "$pid"; fail "no user namespace was made in 10 s"; }
        sleep 0.05
    done
    echo '0 0 4294967295' >"/proc/$pid/uid_map"
    echo '0 0 4294967295' >"/proc/$pid/gid_map"
    # shellcheck disable=SC2016
    timeout 10 sh -c 'echo >"$0"' "$fifo" || { kill "$pid"; fail "the user namespace's command did not start"; }
    wait "$pid"
}

# The header fields that say which machine an ELF file is for.
elf_machine() { readelf -h "$1" | grep -E '^ *(Class|Data|Machine|Flags):'; }

export_identity
for arch in "${arches[@]}"; do
    command=${cross_package_command//ARCH/$arch}
    gate "cross $arch: the lab admin's command, $command, makes the .deb that the .changes file lists"
    clone=$scratch/$arch/tarvo
    git clone --quiet . "$clone"
    make_packages "$clone" "$scratch/$arch/package.log" bash -c "$command"
    [ "${#made[@]}" -eq 1 ] || fail "made ${made[*]}, not one .deb"
    deb=${made[0]}
    printf '%s\n' "${deb##*/}"

    gate "cross $arch: the .deb names $arch, holds its program, hardened, and lints clean"
    dpkg-deb --field "$deb" Architecture Depends
    [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || fail "the .deb's Architecture is not $arch"
    [[ $(dpkg-deb --field "$deb" Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends is not a libc6 (>= ...) entry"
    dpkg-deb -x "$deb" "$scratch/$arch/deb"
    # The program is for the machine that $arch's own C library is for.
    libc=$(dpkg -L "libc6:$arch" | grep -m 1 '/libc\.so\.6$')
    elf_machine "$scratch/$arch/deb/usr/bin/tarvo" | tee "$scratch/$arch/elf"
    elf_machine "$libc" | diff -u - "$scratch/$arch/elf" || fail "the .deb's program is not for $arch's machine"
    hardened "$scratch/$arch/deb/usr/bin/tarvo" "${five_points[@]}"
    lint_packages "$deb" "" ""

    gate "cross $arch: the same command in a clone at another path, under umask 077, makes the same .deb"
    (umask 077 && git clone --quiet . "$scratch/$arch/at/another/path/tarvo" &&
        make_packages "$scratch/$arch/at/another/path/tarvo" "$scratch/$arch/again.log" bash -c "$command" &&
        sha256sum "$deb" "${made[0]}" | tee "$scratch/$arch/sums")
    [ "$(cut -d' ' -f1 "$scratch/$arch/sums" | sort -u | wc -l)" -eq 1 ] || fail "the two $arch .debs differ"

    gate "cross $arch: the suite built for $arch, run by ctest through qemu-user"
    build=$scratch/$arch/build
    # The toolchain file is named by the GNU triplet that Debian gives $arch.
    toolchain=$PWD/cmake/toolchains/$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null).cmake
    [ -f "$toolchain" ] || fail "no toolchain file for $arch: $toolchain"
    cmake -S . -B "$build" --toolchain "$toolchain" -DBUILD_TESTING=ON -DTARVO_WERROR=ON >/dev/null
    cmake --build "$build" -j 4 >"$scratch/$arch/build.log" 2>&1 ||
        { cat "$scratch/$arch/build.log"; fail "the $arch build with warnings as errors failed"; }
    # The tests are listed, and run, through the toolchain's emulator, which
    # names the processor whose programs binfmt_misc must hand to qemu-user.
    qemu=$(sed -n 's/^.*TEST_EXECUTOR \[==\[\([^]]*\)\]==\].*$/\1/p' "$build"/tests/*_include.cmake | sort -u)
    [[ ${qemu##*/} =~ ^qemu-([a-z0-9_]+)-static$ ]] || fail "the $arch tests do not run through one qemu-user: '$qemu'"
    qemu_cpu=${BASH_REMATCH[1]}
    elf_machine "$build/tarvo" | diff -u - "$scratch/$arch/elf" || fail "$build/tarvo is not for $arch's machine"
    # What the gate gives the suite is promised; a case that cannot hold
    # under qemu-user (needs "native") skips, and says why.
    TARVO_REQUIRE=strace,terminal,namespaces,setpriv suite "the $arch suite under qemu-user" "$build" \
        in_user_namespace bash "$PWD/.ci/cross.sh" --binfmt "$qemu_cpu"
    [ "$arch" != arm64 ] || arm64_deb=$deb
done

gate "cross arm64: the .deb installed in a minimal arm64 Debian system run by qemu-user; its tarvo prints what" \
    "build/tarvo prints here"
# The system is made with debootstrap from the archive that the machine's
# apt uses, of the machine's own release: the packages are unpacked here,
# then configured inside the system, through binfmt_misc in the user
# namespace.  A user namespace may not make device nodes, which debootstrap
# tries unless it is told that it runs in a container; the first stage made
# them.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
archive=$(debian_archive)
system=$scratch/arm64-system
start=$SECONDS
debootstrap --foreign --arch=arm64 --variant=minbase "$release" "$system" "$archive" >"$scratch/debootstrap.log" 2>&1 ||
    { tail -n 20 "$scratch/debootstrap.log"; fail "debootstrap's first stage failed"; }
cp "$arm64_deb" "$system/root/"
# The cases, each run with its output to a file; the process identifiers
# (and the padding before them) are masked, and the lines are
# sorted, since which of the parent's and the child's lines comes first is
# the scheduler's choice.
cat >"$system/root/cases.sh" <<'EOF_'
tarvo=$1
cd "$2" && mkdir -p d/sub && touch d/a d/b
for args in "" "d" "d d" "missing" "''" "d/a" "-l" "--help" "d/sub"; do
    eval "set -- $args"
    printf '### %s\n' "$args"
    "$tarvo" "$@" >out 2>&1
    echo "status $?" >>out
    sed -E 's/(PID|PPID)= *[0-9]+/\1=N/g' out | LC_ALL=C sort
done
rm -rf out d
EOF_
# shellcheck disable=SC2016
in_user_namespace bash "$PWD/.ci/cross.sh" --binfmt aarch64 unshare --pid --fork --mount-proc="$system/proc" -- \
    env container=lxc chroot "$system" sh -c '
        /debootstrap/debootstrap --second-stage >/root/second-stage.log 2>&1 || { tail -n 20 /root/second-stage.log; exit 1; }
        dpkg --install /root/tarvo_*_arm64.deb && dpkg-query -W -f "\${Package} \${Version} \${Architecture}\n" tarvo &&
        mkdir /root/cases && sh /root/cases.sh /usr/bin/tarvo /root/cases >/root/arm64.out' ||
    fail "the arm64 system was not made, or tarvo not installed and run there"
echo "made and run in $((SECONDS - start)) s"
mkdir "$scratch/cases"
sh "$system/root/cases.sh" "$PWD/build/tarvo" "$scratch/cases" >"$scratch/amd64.out"
diff -u "$scratch/amd64.out" "$system/root/arm64.out" || fail "the arm64 tarvo printed otherwise"
