#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# Makes the lesson's printable handout: the worksheet and the teacher's key,
# in English and in Portuguese, each as HTML (pandoc) and as PDF
# (weasyprint, from that HTML), with the pictures of doc/pictures/ drawn.
# On a terminal the documents' text diagrams stand for the pictures; on
# paper the pictures stand alone.
#
#   bash doc/handout.sh [DIR]
#
# DIR (build-handout/ of the source tree unless given) receives
# worksheet.html, worksheet.pdf, worksheet.pt.html, worksheet.pt.pdf, the
# same four of teacher-key, and the pictures they show (pictures/).  It
# needs pandoc and weasyprint (CONTRIBUTING.md, Prerequisites:
# pkg.tarvo.handout), writes nothing outside DIR, and fails where pandoc or
# weasyprint warns, as weasyprint does of a picture it cannot load.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { printf 'handout: %s\n' "$*" >&2; exit 1; }
absent=()
for need in pandoc:pandoc weasyprint:weasyprint; do
    command -v "${need%%:*}" >/dev/null 2>&1 || absent+=("${need#*:}")
done
[ "${#absent[@]}" -eq 0 ] || fail "missing; on Debian, as root: apt-get install ${absent[*]}"

out=${1:-$here/../build-handout}
mkdir -p "$out/pictures"
out=$(cd "$out" && pwd)
cp -- "$here"/pictures/*.svg "$out/pictures/"
log=$(mktemp "${TMPDIR:-/tmp}/tarvo-handout-XXXXXX")
trap 'rm -f "$log"' EXIT

for document in worksheet worksheet.pt teacher-key teacher-key.pt; do
    source=$here/$document.md
    title=$(sed -n 's/^# //p;T;q' "$source")
    lang=en
    [[ $document != *.pt ]] || lang=pt-PT
    # Read as the forge reads it (GitHub's Markdown): a line that begins
    # with "S." or "CI)" in a paragraph is no list's, and code that a line
    # break crosses keeps one blank there.  The title names the page alone,
    # for the document's heading prints it.  The document's own links to
    # the lesson's documents lead to their handout pages, and the link to
    # its other language is left off the page (handout.lua); the text
    # diagrams, which repeat a picture for the terminal, are left off too
    # (handout.css).
    pandoc --from gfm --to html5 --standalone --fail-if-warnings \
        --metadata pagetitle="$title" --metadata lang="$lang" --metadata document="${document%.pt}" \
        --css handout.css --lua-filter "$here/handout.lua" \
        --output "$out/$document.html" "$source" 2>"$log" || { cat "$log" >&2; fail "pandoc failed on $source"; }
    cp -- "$here/handout.css" "$out/handout.css"
    weasyprint --base-url "$out/" "$out/$document.html" "$out/$document.pdf" 2>"$log" ||
        { cat "$log" >&2; fail "weasyprint failed on $document.html"; }
    if grep -q . "$log"; then cat "$log" >&2; fail "weasyprint warned on $document.html"; fi
    printf 'handout: %s: %s.html and %s.pdf\n' "${source#"$here"/}" "$out/$document" "$out/$document"
done
