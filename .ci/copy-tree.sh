#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Copies the working tree as it stands into DEST: every file that git
# tracks, or would track (untracked files too, ignored ones not), with its
# mode; a file deleted from the working tree stays out, and so does DEST
# itself where it lies in the tree (a TMPDIR there).  .ci/run, .ci/check
# and tests/shown.sh take their copies of the tree so.
#
#   .ci/copy-tree.sh DEST   (run at the top of the tree; DEST: a directory)
set -euo pipefail
dest=$1
[ -d "$dest" ] || { echo "copy-tree: $dest is not a directory" >&2; exit 1; }
inside=$(realpath -m --relative-to=. "$dest")/
git ls-files -z -co --exclude-standard | while IFS= read -r -d '' path; do
    if { [ -e "$path" ] || [ -L "$path" ]; } && [ "${path#"$inside"}" = "$path" ]; then
        printf '%s\0' "$path"
    fi
done | xargs -0 -r cp --parents -a -t "$dest"
