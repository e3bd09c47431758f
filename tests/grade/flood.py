# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""Keeps the suite small before a program that floods its outputs: the
suite's cases of each kind of standard output, run against flood.c in
place of tarvo, each fail and say that the runner cut both streams and how
many bytes the program wrote to each, and the suite's process stays far
below the bytes written (its peak resident size, as the kernel gives it
for a child that was waited for).

    python3 tests/grade/flood.py SUITE FLOOD
"""
import json
import os
import re
import resource
import subprocess
import sys
import tempfile

WRITTEN = 256 << 20  # bytes to each stream
CASES = "Run/OutputKinds.WholeRunInOrder/"
KINDS = ("Pipe", "File", "Terminal")  # Terminal only where a pseudo-terminal opens


def fail(what):
    sys.exit("flood check: " + what)


def main():
    suite, flood = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="tarvo-flood-") as scratch:
        report = os.path.join(scratch, "cases.json")
        env = dict(os.environ, TARVO_UNDER_TEST=flood, TARVO_FLOOD_BYTES=str(WRITTEN), TMPDIR=scratch)
        env.pop("TARVO_LAUNCHER", None)
        done = subprocess.run([suite, "--gtest_filter=" + CASES + "*", "--gtest_output=json:" + report],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        with open(report, encoding="utf-8") as f:
            cases = {case["name"]: case for suite_ in json.load(f)["testsuites"] for case in suite_["testsuite"]}
    output = done.stdout.decode(errors="replace")[-4000:]
    if done.returncode != 1:
        fail(f"the suite ended with {done.returncode}, not 1 (cases failed):\n{output}")
    for kind in KINDS:
        case = cases.get("WholeRunInOrder/" + kind)
        if case is None:
            fail(f"no case {CASES}{kind} ran:\n{output}")
        if case.get("result") == "SKIPPED" and kind == "Terminal":
            continue
        messages = "\n".join(failure["failure"] for failure in case.get("failures", []))
        for stream in ("output", "error"):
            cut = re.search(f"the program's standard {stream} was cut: it wrote ([0-9]+) bytes, "
                            "of which the runner keeps the first ([0-9]+)", messages)
            if cut is None or int(cut[1]) != WRITTEN or int(cut[2]) >= WRITTEN // 64:
                fail(f"{CASES}{kind} does not say that its standard {stream} was cut at a bound "
                     f"under {WRITTEN // 64} bytes of the {WRITTEN} written:\n{messages or output}")
    if peak >= WRITTEN // 4:
        fail(f"the suite held {peak} bytes at its peak, a quarter of the {WRITTEN} bytes written or more")
    print(f"flood check: each case cut at its bound; the suite's peak was {peak} bytes of {WRITTEN} written")


main()
