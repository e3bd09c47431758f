# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The release commit, as the release tarball carries it: git archive fills
# in the commit's time and id here (export-subst, in .gitattributes), so that
# a build from the unpacked tarball dates its packages as a build from the
# commit does, with no git.  In a checkout the placeholders stand unfilled,
# and git itself is asked (packaging/package.cmake).
set(tarvo_release_time "$Format:%ct$")
set(tarvo_release_commit "$Format:%H$")
