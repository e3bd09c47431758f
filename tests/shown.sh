#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Keeps the documents' runs true: every command that the README, the
# classroom guide, the worksheet and the teacher's key show is run as they
# give it, and what it prints is compared with what they show
# (tests/shown.pl says how, what may differ, and which runs are made again
# and again, on all processors and on one).  The runs are a normal user's,
# as a student's are: where this script may become another user (as root),
# nobody, by setpriv; else the user that runs it.  They are made in a pid
# namespace of their own where one can be made (its small PIDs show the
# blanks that pad tarvo's fields), each document's in a scratch copy of the
# source tree of its own, with the tarvo of the build given in build/tarvo,
# as after the README's commands.  Where strace cannot trace (a container
# without ptrace), the runs that use it are skipped with the reason;
# TARVO_REQUIRE=strace (or all) makes that a failure.
#
#   bash tests/shown.sh BUILD_DIR [DOCUMENT...]
#
# The documents are README.md, doc/classroom.md, doc/worksheet.md and
# doc/teacher-key.md unless named; their translations hold the same bare
# blocks (.ci/check).  It changes nothing outside a scratch directory of its
# own, which goes at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
fail() { printf 'shown: %s\n' "$*" >&2; exit 1; }

# The tools the shown commands use, and script(1) for their terminal, as
# .ci/control names them for this use (pkg.tarvo.shown): what is missing is
# what dpkg-checkbuilddeps says, as .ci/check names it.
absent=$(unmet_needs pkg.tarvo.shown)
[ -z "$absent" ] || { printf 'missing; on Debian: apt-get install %s\n' "$absent" >&2; exit 1; }

build=$(cd "$1" && pwd)
shift
documents=("$@")
[ "${#documents[@]}" -ne 0 ] || documents=(README.md doc/classroom.md doc/worksheet.md doc/teacher-key.md)
[ -x "$build/tarvo" ] || fail "no tarvo at $build/tarvo"
for document in "${documents[@]}"; do [ -f "$document" ] || fail "no document $document"; done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-shown-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# Who runs the commands: nobody, where setpriv can become it; else this user.
as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
"${as[@]}" true 2>/dev/null || as=()

# The runs are made in a pid namespace of their own where one can be made
# (as root, or in a user namespace of this user's, where the runs' user is
# this user mapped to root): its PIDs are small, so that the blanks that pad
# a PID in tarvo's fields are compared, and the runs' first process (the
# check's own) adopts their orphans.  Where none can be made, the PIDs are
# the machine's, and a field is compared for its blanks only where they are
# fewer digits than it is wide.
pidns=(unshare --pid --fork --mount-proc)
if ! "${pidns[@]}" "${as[@]}" true 2>/dev/null; then
    pidns=(unshare --user --map-root-user --pid --fork --mount-proc)
    as=()
    if ! why=$("${pidns[@]}" true 2>&1); then
        case ,${TARVO_REQUIRE:-}, in
        *,namespaces,* | ,all,) fail "TARVO_REQUIRE promises namespaces here, but no pid namespace can be made: $why" ;;
        esac
        pidns=()
        printf 'shown: no pid namespace here (%s): the PIDs are the machine'\''s, and no late adopter is tried\n' "$why"
    fi
fi
# The lab's machines run systemd, which raises pid_max to 4194304, and ps
# makes its PID columns as wide as that (tests/shown.pl): the runs' pid
# namespace is given that pid_max where the kernel keeps one for each pid
# namespace (Linux 6.14 and later), as a try in a user namespace of this
# user's tells; on an older kernel the write would be the machine's, and
# that try is refused.
raise=()
if [ "${#pidns[@]}" -ne 0 ] && unshare --user --map-root-user --pid --fork --mount-proc \
    sh -c 'echo 4194304 >/proc/sys/kernel/pid_max' 2>/dev/null; then
    raise=(sh -c 'echo 4194304 >/proc/sys/kernel/pid_max && exec "$@"' sh)
fi
printf 'shown: the runs are made as %s%s\n' "$("${as[@]}" id -un 2>/dev/null || "${as[@]}" id -u)" \
    "${pidns[*]:+, in a pid namespace of their own}${raise[*]:+ whose pid_max is 4194304}"

# The source tree as a student has it: the release tarball, made as the
# teacher's key makes it (its git archive command, read from the key, run
# in a clone that holds the working tree as a commit of its own), unpacked,
# with the build's tarvo in build/tarvo, as after the README's commands.
# The tarball must hold what the key and the worksheet say: the commit's
# files under tarvo-VERSION/, all but debian/, and none of the history.
# It is made by this user (who may read what the runs' user may not: a tree
# under /root) and then handed to the runs' user; each document's runs are
# made in a copy of their own, as its reader starts from the tarball.
mkdir -m 755 "$scratch/clone" "$scratch/tree"
.ci/copy-tree.sh "$scratch/clone" || fail "the tree $PWD cannot be copied"
archive=$(awk '/^```sh$/ {on = 1; text = ""; next} on && /^```$/ {on = 0; if (text ~ /^git .* archive /) print text; next}
    on {sub(/\\$/, ""); text = text $0}' doc/teacher-key.md)
[ -n "$archive" ] || fail "doc/teacher-key.md gives no git archive command in a block of its own"
(cd "$scratch/clone" && git -c init.defaultBranch=main init -q && git add -A &&
    git -c user.name=shown -c user.email=shown@invalid commit -q -m 'the working tree' && bash -c "$archive") ||
    fail "the teacher's key's command did not make the tarball: $archive"
tarball=$scratch/clone/tarvo-$upstream.tar.gz
[ -f "$tarball" ] || fail "the teacher's key's command made no tarvo-$upstream.tar.gz: $archive"
diff -u <(git -C "$scratch/clone" ls-files | grep -v '^debian/' | sed "s|^|tarvo-$upstream/|" | sort) \
    <(tar -tzf "$tarball" | grep -v '/$' | sort) ||
    fail "the release tarball does not hold the commit's files, all but debian/, under tarvo-$upstream/ (-: the commit, +: the tarball)"
tar -xzf "$tarball" -C "$scratch/tree" --strip-components=1
mkdir -m 755 "$scratch/tree/build"
cp "$build/tarvo" "$scratch/tree/build/tarvo"
printf 'shown: the runs start from the release tarball that the teacher'\''s key makes, which holds the commit'\''s files, all but debian/, and no history\n'

skip=()
if ! why=$(cd "$scratch" && "${pidns[@]}" "${as[@]}" strace -f -o /dev/null true 2>&1); then
    case ,${TARVO_REQUIRE:-}, in
    *,strace,* | ,all,) fail "TARVO_REQUIRE promises strace here, but it cannot trace: $why" ;;
    esac
    skip=(--skip-strace "$why")
fi

# The Portuguese locale of the classroom guide's run, made in the scratch
# directory (LOCPATH) where the machine has not generated it.
locale=()
if ! locale -a 2>/dev/null | grep -qx 'pt_PT.utf8'; then
    mkdir "$scratch/locale"
    if localedef -i pt_PT -f UTF-8 "$scratch/locale/pt_PT.UTF-8" >"$scratch/localedef.log" 2>&1; then
        chmod -R a+rX "$scratch/locale"
        locale=(LOCPATH="$scratch/locale")
    else
        case ,${TARVO_REQUIRE:-}, in
        *,locale,* | ,all,) fail "TARVO_REQUIRE promises a locale here, but localedef could not make pt_PT.UTF-8: $(tail -n 1 "$scratch/localedef.log")" ;;
        esac
        skip+=(--skip-locale "localedef could not make pt_PT.UTF-8: $(tail -n 1 "$scratch/localedef.log")")
    fi
fi

n=0
runs=()
for document in "${documents[@]}"; do
    # What a document's blocks hold besides its runs: tarvo.cpp quoted (the
    # worksheet, the key), commands that print nothing (the classroom
    # guide's), or commands for root and for CI to run (the README's).
    case $document in
    README*) others=left ;;
    doc/classroom*) others=typed ;;
    *) others=quote ;;
    esac
    n=$((n + 1))
    run=$scratch/run-$n
    mkdir -m 755 "$run" "$run/home"
    cp -a "$scratch/tree" "$run/tree"
    if [ "${#as[@]}" -ne 0 ]; then
        chown -R 65534:65534 "$run" 2>/dev/null || chmod -R a+rwX "$run"
    fi
    passes=("")
    # Again, in the same tree, the blocks that make an orphan, where the
    # orphan's adopter waits for it only when the session ends (a
    # container whose first process is a shell, a CI runner that is a
    # subreaper): the first process of the pid namespace, the check's own.
    [ "${#pidns[@]}" -eq 0 ] || passes+=(--late-reaper)
    # Each document's runs go on beside the others', in its own tree; what
    # they print is shown in the documents' order once they end.
    (
        status=0
        for pass in "${passes[@]}"; do
            (cd "$run/tree" && "${pidns[@]}" "${raise[@]}" "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$run/home" \
                SHELL=/bin/bash TERM=dumb LANG=C.UTF-8 "${locale[@]}" \
                perl tests/shown.pl "${skip[@]}" --others "$others" ${pass:+"$pass"} "$document") || status=1
        done
        exit "$status"
    ) >"$run.log" 2>&1 &
    runs+=("$!")
done
for n in "${!runs[@]}"; do
    wait "${runs[$n]}" || failed=yes
    cat "$scratch/run-$((n + 1)).log"
done
[ "${failed:-}" != yes ] || fail "what a document shows is not what its runs print (above)"
