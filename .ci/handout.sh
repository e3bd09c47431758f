#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# The lesson's handout, as a teacher makes it, a browser shows it and paper
# prints it: the pictures drawn again from their sources are those of the
# tree, and the handout command (doc/handout.sh) makes the worksheet and the
# teacher's key in both languages, whose every PDF reads as it should when
# printed (.ci/handout-pages.pl, over poppler's words) and every page,
# opened in headless chromium, shows each of its document's pictures drawn.
#
#   bash .ci/handout.sh SCRATCH
#
# It needs what .ci/control names for pkg.tarvo.handout-check, and works in
# SCRATCH alone (chromium's profile and a home of its own included).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
scratch=$(cd "$1" && pwd)

absent=$(unmet_needs pkg.tarvo.handout-check)
[ -z "$absent" ] || fail "missing; on Debian, as root: apt-get install $absent"
# A home of the check's own, for what fontconfig, weasyprint and chromium
# keep there (caches, a profile's leftovers).
mkdir -m 700 "$scratch/home"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache

# The pictures: drawn again, each must be the tree's SVG.  Where this
# machine's graphviz or fonts lay them out otherwise than the ones that drew
# the tree's, the positions differ and nothing else may: the shapes, the
# texts and the colours, compared with every number taken out.
mkdir "$scratch/drawn"
bash doc/pictures/draw.sh "$scratch/drawn"
for kept in doc/pictures/*.svg; do
    drawn=$scratch/drawn/${kept##*/}
    [ -f "$drawn" ] || fail "$kept has no source in doc/pictures/"
done
for drawn in "$scratch"/drawn/*.svg; do
    kept=doc/pictures/${drawn##*/}
    [ -f "$kept" ] || fail "$kept is not in the tree: draw it with bash doc/pictures/draw.sh, and commit it"
    if cmp -s "$kept" "$drawn"; then
        printf '%s: as drawn from its source, byte for byte\n' "$kept"
    elif diff -u <(tr -d '0-9' <"$kept") <(tr -d '0-9' <"$drawn"); then
        printf '%s: as drawn from its source, laid out otherwise by this machine'"'"'s %s\n' "$kept" "$(dot -V 2>&1)"
    else
        fail "$kept is not what its source draws (-: the tree, +: drawn): run bash doc/pictures/draw.sh, and commit the SVGs"
    fi
done

# The handout, by the command that CONTRIBUTING.md and the teacher's key give.
bash doc/handout.sh "$scratch/handout"

# The printed pages, read from each PDF by poppler (.ci/handout-pages.pl):
# the title once, no language link, the pictures' labels at 8 points or
# more, each line of code one printed line within the page, no word lost to
# a list marker, and no label split from what it introduces.
misprinted=()
for document in worksheet worksheet.pt teacher-key teacher-key.pt; do
    pdftotext -bbox-layout "$scratch/handout/$document.pdf" "$scratch/$document.bbox.html"
    mapfile -t pictures < <(tr '\n' ' ' <"doc/$document.md" | grep -o '!\[[^]]*\]([^)]*)' | sed 's|^.*(\(.*\))$|doc/\1|')
    if perl .ci/handout-pages.pl "doc/$document.md" "$scratch/$document.bbox.html" "${pictures[@]}"; then
        printf '%s.pdf: read as printed, as it should read\n' "$document"
    else
        misprinted+=("$document.pdf")
    fi
done
[ "${#misprinted[@]}" -eq 0 ] || fail "the printed pages of ${misprinted[*]} are not as they should read (above)"

# Each page, in headless chromium: once it has loaded, a script of the
# check's own (added to a copy of the page) lists each picture with the
# width it was drawn at, which is 0 for a picture that could not be loaded
# or drawn.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
probe='<script>window.addEventListener("load", function () {
  var report = document.createElement("pre");
  report.id = "tarvo-probe";
  report.textContent = Array.prototype.map.call(document.images, function (image) {
    return image.getAttribute("src") + " " + (image.complete ? image.naturalWidth : 0);
  }).join("\n") + "\nend";
  document.body.appendChild(report);
});</script>'
for document in worksheet worksheet.pt teacher-key teacher-key.pt; do
    page=$scratch/handout/$document.html
    [ "$(head -c 5 "$scratch/handout/$document.pdf" 2>/dev/null)" = %PDF- ] || fail "the handout has no PDF of $document"
    sed "s|</body>|$(tr -d '\n' <<<"$probe" | sed 's/[&|\\]/\\&/g')</body>|" "$page" >"$scratch/handout/$document.probe.html"
    rm -rf "$scratch/profile"
    mkdir "$scratch/profile"
    timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$scratch/profile" "${sandbox[@]}" \
        --virtual-time-budget=10000 --dump-dom "file://$scratch/handout/$document.probe.html" \
        >"$scratch/$document.dom" 2>"$scratch/$document.chromium.log" ||
        { cat "$scratch/$document.chromium.log" >&2; fail "chromium could not open $page"; }
    seen=$(sed -n '/<pre id="tarvo-probe">/,/<\/pre>/p' "$scratch/$document.dom" |
        sed -e 's/^.*<pre id="tarvo-probe">//' -e 's/<\/pre>.*$//')
    [ "$(tail -n 1 <<<"$seen")" = end ] || fail "chromium's page of $document.html ran no check of its pictures"
    seen=$(sed '$d' <<<"$seen")
    # The pictures that the Markdown document links, in its order.
    # (Its text may run over several lines.)
    linked=$(tr '\n' ' ' <"doc/$document.md" | grep -o '!\[[^]]*\]([^)]*)' | sed 's/^.*(\(.*\))$/\1/' || true)
    [ -n "$linked" ] || fail "doc/$document.md links no picture"
    [ "$(cut -d' ' -f1 <<<"$seen")" = "$linked" ] ||
        fail "chromium's page of $document.html shows the pictures '${seen//$'\n'/, }', not those doc/$document.md links: ${linked//$'\n'/, }"
    while read -r src width; do
        [ "$width" -gt 0 ] || fail "chromium could not draw $src in $document.html"
        printf '%s.html: %s drawn, %s pixels wide\n' "$document" "$src" "$width"
    done <<<"$seen"
done
