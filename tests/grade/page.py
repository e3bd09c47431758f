# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""Reads the grader's HTML page (as written, or as a browser dumped it):
a row per student and the head, a cell per student and behaviour with its
status, and every link naming a student's summary that is there.

    python3 tests/grade/page.py OUT STUDENTS BEHAVIOURS PAGE [WHERE]

WHERE is the page's own path, from which its links lead, where PAGE is a
browser's dump of it elsewhere.
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cells, self.links = 0, 0, []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "tr":
            self.rows += 1
        if tag == "td" and attrs.get("class") in ("passed", "failed", "not-run", "not-checked"):
            self.cells += 1
        if tag == "a":
            self.links.append(attrs.get("href", ""))


def main(out, students, behaviours, path, page_path):
    page = Page()
    with open(path, encoding="utf-8") as text:
        page.feed(text.read())
    problems = []
    if page.rows != students + 1:
        problems.append("%d rows, not %d" % (page.rows, students + 1))
    if page.cells != students * behaviours:
        problems.append("%d cells with a status, not %d" % (page.cells, students * behaviours))
    if len(page.links) != students * (behaviours + 1):
        problems.append("%d links, not %d" % (len(page.links), students * (behaviours + 1)))
    # A link is to a summary, from where the page is.
    here = os.path.dirname(os.path.abspath(page_path))
    summaries = os.path.realpath(os.path.join(out, "summaries"))
    for link in page.links:
        target = os.path.realpath(os.path.join(here, urllib.parse.unquote(link)))
        if not os.path.isfile(target) or os.path.dirname(target) != summaries:
            problems.append("a link to %s, which is no summary that is there" % link)
    for problem in problems:
        print("the page: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else sys.argv[4]))
