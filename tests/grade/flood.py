# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""Keeps the suite small before a program that floods its outputs: the
suite's cases of each kind of standard output, run against flood.c in
place of tarvo, each fail and say that the runner cut both streams and how
many bytes the program wrote to each, and the suite's process stays far
below the bytes written (its peak resident size, as the kernel gives it
for a child that was waited for; a suite that grows past that is killed
at once).

    python3 tests/grade/flood.py SUITE FLOOD
"""
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

WRITTEN = 256 << 20  # bytes to each stream
CASES = "Run/OutputKinds.WholeRunInOrder/"
LIMIT = WRITTEN // 4  # the most the suite may hold: far below what was written
KINDS = ("Pipe", "File", "Terminal")  # Terminal only where a pseudo-terminal opens


def fail(what):
    sys.exit("flood check: " + what)


def watch(process):
    """Waits for the suite to end; kills it, and says so, where it grows
    past LIMIT resident, before it holds what a suite without a bound would
    (many times what was written: a diff of it) and the machine runs out."""
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status", encoding="utf-8") as f:
                resident = next((int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:")), 0)
        except OSError:
            resident = 0
        if resident > LIMIT:
            process.kill()
            process.wait()
            return True
        time.sleep(0.01)
    return False


def main():
    suite, flood = (os.path.abspath(path) for path in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="tarvo-flood-") as scratch:
        report = os.path.join(scratch, "cases.json")
        env = dict(os.environ, TARVO_UNDER_TEST=flood, TARVO_FLOOD_BYTES=str(WRITTEN), TMPDIR=scratch)
        env.pop("TARVO_LAUNCHER", None)
        log = os.path.join(scratch, "suite.log")
        with open(log, "wb") as out:
            suite_run = subprocess.Popen([suite, "--gtest_filter=" + CASES + "*", "--gtest_output=json:" + report],
                                         env=env, stdout=out, stderr=subprocess.STDOUT)
            grown = watch(suite_run)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        with open(log, "rb") as f:
            output = f.read()[-4000:].decode(errors="replace")
        if grown:
            fail(f"the suite grew past {LIMIT} bytes resident, and was killed:\n{output}")
        if peak >= LIMIT:
            fail(f"the suite held {peak} bytes at its peak, {LIMIT} or more")
        if not os.path.exists(report):
            fail(f"the suite ended with {suite_run.returncode} and wrote no report:\n{output}")
        with open(report, encoding="utf-8") as f:
            cases = {case["name"]: case for suite_ in json.load(f)["testsuites"] for case in suite_["testsuite"]}
    if suite_run.returncode != 1:
        fail(f"the suite ended with {suite_run.returncode}, not 1 (cases failed):\n{output}")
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
    print(f"flood check: each case cut at its bound; the suite's peak was {peak} bytes of {WRITTEN} written")


main()
