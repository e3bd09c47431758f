#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""Grades a class: each submission in a folder is built and checked by
tests/student.sh, with the student's program sandboxed.

    python3 tests/grade.py [--build DIR] [--lang en|pt] [--jobs N]
        [--budget SECONDS] [--all] [--cc COMMAND] [--cxx COMMAND] [--out DIR]
        [--csv FILE] [--html FILE] [--gradescope FILE] [--prairielearn FILE]
        [--classroom FILE] [--junit FILE] [--tap FILE] SUBMISSIONS

SUBMISSIONS holds one entry per student: a folder of C or C++ sources (or
with one program in it), one source file, or one program.  Each is built
with the compiler command (--cc for C, --cxx for C++) and checked, the class
in parallel (--jobs, the processors by default), each student's check within
its budget of seconds, after which the cases left are "not run".  The
student's program, and its build, run through tests/grade/sandbox.cpp (the
suite's TARVO_LAUNCHER): as another user where the grader is root (a user id
of its own for each slot, with no entry in /etc), in a user namespace of its
own otherwise; with limits on processes, CPU time, memory and file size; with
no network, a private /tmp, and the submissions, the tree, the grader's
output and the home directory out of sight.

What it writes goes to --out (grade-results by default): summaries/NAME.txt
for each student, in the language (--lang, or the locale's), results/NAME.json
with what the check found, each rewritten as it goes (write, then rename);
and the class's files that the options name (a {student} in the name of a
per-student format makes one file per student).  It exits with 0 where every
behaviour of every student passed, 1 where one failed, 2 where it could not
start, 3 where none failed but one could not be checked or run.

It is Python, with its standard library alone, for the formats: JSON, XML,
HTML and CSV come out escaped by the library that defines them, and the
class runs in parallel on a pool of threads.
"""

import argparse
import base64
import concurrent.futures
import csv
import html
import io
import json
import locale as locale_module
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

HERE = pathlib.Path(__file__).resolve().parent
TREE = HERE.parent
CHECK = HERE / "student.sh"
CASES = HERE / "student" / "cases.txt"
STUDENT_TEXTS = HERE / "student" / "texts.sh"
TEXTS = json.loads((HERE / "grade" / "texts.json").read_text(encoding="utf-8"))

STATUSES = ("passed", "failed", "not checked", "not run")
SOURCES = (".c", ".cc", ".cpp", ".cxx")
# What one submission may take: its build, and its program's first run
# (the probe), before the check; the limits of the sandbox.
BUILD_SECONDS = 120
PROBE_SECONDS = 10
# The most submissions graded at once.
MAX_JOBS = 256
LIMITS = {"--nproc": "64", "--cpu": "30", "--memory": str(1 << 30), "--fsize": str(16 << 20)}


def language_of_locale():
    name = os.environ.get("LC_ALL") or os.environ.get("LC_MESSAGES") or os.environ.get("LANG") or ""
    return "pt" if name.startswith("pt") else "en"


class Words:
    """The grader's texts in one language (tests/grade/texts.json)."""

    def __init__(self, language):
        self.language = language

    def __call__(self, key, *values):
        text = TEXTS[key][self.language]
        return text % values if values else text


def write_atomically(path, data):
    """Writes the file whole or not at all: to PATH.tmp, then renamed."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    part = path.with_name(path.name + ".tmp")
    with open(part, "wb") as out:
        out.write(data.encode("utf-8") if isinstance(data, str) else data)
    os.replace(part, path)


def behaviours_of(all_cases):
    """The behaviours' ids, in the order of tests/student/cases.txt."""
    ids, part = [], "lesson"
    for line in CASES.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "--all":
            part = "all"
            continue
        if words[0] not in ids and (part == "lesson" or all_cases):
            ids.append(words[0])
    return ids


def student_words(language, keys):
    """Texts of the check (tests/student/texts.sh) in the language."""
    script = 'language=$1; shift; . "$0"; for k; do printf "%s\\0" "${words[$k]:-}"; done'
    out = subprocess.run(["bash", "-c", script, str(STUDENT_TEXTS), language] + keys,
                         capture_output=True, check=True).stdout.decode("utf-8")
    return dict(zip(keys, out.split("\0")))


class Sandbox:
    """The launcher, and how it keeps a program apart here: as another user
    (the grader is root) or in a user namespace of its own."""

    def __init__(self, program, hidden, slots):
        self.program = str(program)
        self.hidden = [str(h) for h in hidden]
        self.root = False
        self.base_uid = None
        if not os.access(self.program, os.X_OK):
            raise RuntimeError("not built")
        uid = self.free_uid(slots)
        # A program in the sandbox runs as the user given, or in a user
        # namespace of its own (which maps only the grader's user); never as
        # the grader's user in the grader's namespace, where a limit of
        # processes would count the grader's own (and bind root not at all).
        probe = subprocess.run([self.program, "--uid", str(uid), "--", "sh", "-c", "id -u; cat /proc/self/uid_map"],
                               capture_output=True, text=True, timeout=30, check=False)
        if probe.returncode != 0:
            raise RuntimeError(probe.stderr.strip() or "status %d" % probe.returncode)
        seen = probe.stdout.split()
        if seen[:1] == [str(uid)]:
            self.root = True
            self.base_uid = uid
        elif seen[1:] == ["0", "0", "4294967295"] or len(seen) != 4:
            raise RuntimeError("a program in it runs as the grader's user, %s" % (seen[0] if seen else "?"))

    @staticmethod
    def used_uids():
        used = set()
        for entry in os.scandir("/proc"):
            if entry.name.isdigit():
                try:
                    used.add(os.stat(entry.path).st_uid)
                except OSError:
                    pass
        return used

    @staticmethod
    def free_uid(slots):
        """The first of `slots` user ids that no account has and no process
        runs as.  Each grader takes them from a range of its own, by its
        process identifier, so that two graders at once on one machine
        never end each other's students' processes."""
        import pwd  # pylint: disable=import-outside-toplevel
        used = Sandbox.used_uids()
        uid = 1000000000 + os.getpid() * MAX_JOBS
        while True:
            taken = False
            for each in range(uid, uid + slots):
                try:
                    pwd.getpwuid(each)
                    taken = True
                except KeyError:
                    taken = taken or each in used
            if not taken:
                return uid
            uid += slots

    def uid_of_slot(self, slot):
        return self.base_uid + slot if self.root else None

    def options(self, slot, keep=(), opened=()):
        words = []
        uid = self.uid_of_slot(slot)
        if uid is not None:
            words += ["--uid", str(uid)]
        for name, value in LIMITS.items():
            words += [name, value]
        for dir_ in self.hidden:
            words += ["--hide", dir_]
        for dir_ in keep:
            words += ["--keep", str(dir_)]
        for dir_ in opened:
            words += ["--open", str(dir_)]
        return words

    def make_launcher(self, path, slot, keep):
        """A launcher for the suite: a link to the sandbox, beside its
        options (one word a line)."""
        path = pathlib.Path(path)
        path.with_name(path.name + ".options").write_text("\n".join(self.options(slot, keep)) + "\n")
        path.symlink_to(self.program)
        return path

    def processes(self, slot, namespace=None):
        """The processes of a slot: those of its user, or those in the user
        namespace `namespace` (a /proc/PID/ns/user link)."""
        found = []
        uid = self.uid_of_slot(slot)
        for entry in os.scandir("/proc"):
            if not entry.name.isdigit():
                continue
            try:
                if uid is not None:
                    if os.stat(entry.path).st_uid == uid:
                        found.append(int(entry.name))
                elif namespace is not None and os.readlink(entry.path + "/ns/user") == namespace:
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def end_all(self, slot, namespace=None):
        """Ends every process left of the slot: as its user, kill(-1) reaches
        them all and nothing else; in a namespace, each by its PID."""
        uid = self.uid_of_slot(slot)
        for _ in range(100):
            left = self.processes(slot, namespace)
            if not left:
                return
            if uid is not None:
                try:
                    child = os.fork()
                except OSError:
                    time.sleep(0.1)  # the machine is short of processes: again
                    continue
                if child == 0:
                    try:
                        os.setgroups([])
                        os.setresgid(uid, uid, uid)
                        os.setresuid(uid, uid, uid)
                        os.kill(-1, signal.SIGKILL)
                    finally:
                        os._exit(0)
                os.waitpid(child, 0)
            else:
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
            time.sleep(0.05)


class Grader:
    def __init__(self, args, words, sandbox, behaviours, work):
        self.args = args
        self.words = words
        self.sandbox = sandbox
        self.behaviours = behaviours
        self.work = work
        self.out = pathlib.Path(args.out).resolve()
        self.lock = threading.Lock()
        self.results = {}
        self.results_option = True  # until the check refuses --results
        keys = [b + ".title" for b in behaviours] + ["status.passed", "status.failed", "status.unchecked"]
        self.check_words = student_words(words.language, keys)
        self.slots = list(range(args.jobs))
        self.slot_lock = threading.Condition()

    # One submission.

    def grade(self, name, entry):
        with self.slot_lock:
            while not self.slots:
                self.slot_lock.wait()
            slot = self.slots.pop(0)
        try:
            result = self.grade_in(slot, name, entry)
        finally:
            with self.slot_lock:
                self.slots.append(slot)
                self.slot_lock.notify()
        with self.lock:
            self.results[name] = result
            self.write_class()
        print(self.words("progress", name, self.words("status." + overall(result))), flush=True)
        return result

    def grade_in(self, slot, name, entry):
        base = self.work / ("slot-%d" % slot) / name
        build_dir, run_dir = base / "build", base / "run"
        for dir_ in (base, build_dir, run_dir):
            dir_.mkdir(parents=True)
        uid = self.sandbox.uid_of_slot(slot)
        if uid is not None:
            os.chown(build_dir, uid, uid)
        for dir_ in (self.work / ("slot-%d" % slot), base, run_dir):
            dir_.chmod(0o755)
        result = {"student": name, "language": self.words.language, "behaviours": [], "grader": []}
        try:
            program = self.build(slot, entry, build_dir, run_dir, name, result)
            if program is not None:
                self.probe(slot, program, run_dir, result)
                if result.get("found") in ("processes", "never_ends"):
                    # Every case of the lesson runs the program to its end,
                    # so none can pass: the check is not run, and says why.
                    result["not_run"] = self.words("reason." + result["found"])
                else:
                    self.check(slot, program, base, run_dir, result)
        finally:
            self.sandbox.end_all(slot)
            shutil.rmtree(base, ignore_errors=True)
        self.fill(result)
        summary = self.summary_of(name, result)
        result["summary"] = summary
        write_atomically(self.out / "summaries" / (name + ".txt"), summary)
        result["complete"] = True
        write_atomically(self.out / "results" / (name + ".json"), json.dumps(result, ensure_ascii=False, indent=1))
        return result

    def build(self, slot, entry, build_dir, run_dir, name, result):
        """The submission's program in run_dir, built in the sandbox where it
        is sources; None where there is none."""
        program = run_dir / name
        entry = pathlib.Path(entry)
        if entry.is_dir():
            sources = sorted(p for p in entry.rglob("*") if p.suffix in SOURCES and p.is_file())
            programs = sorted(p for p in entry.rglob("*") if p.is_file() and os.access(p, os.X_OK)
                              and p.suffix not in SOURCES)
        else:
            sources = [entry] if entry.suffix in SOURCES else []
            programs = [entry] if not sources and os.access(entry, os.X_OK) else []
        if not sources and len(programs) == 1:
            shutil.copyfile(programs[0], program)
            program.chmod(0o755)
            return program
        if not sources:
            result["grader"].append(self.words("found.nothing"))
            result["not_run"] = self.words("reason.nothing")
            return None
        copies = []
        for source in sources:
            copy = build_dir / source.relative_to(entry if entry.is_dir() else entry.parent)
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, copy)
            copies.append(str(copy.relative_to(build_dir)))
        compiler = self.args.cc if all(s.suffix == ".c" for s in sources) else self.args.cxx
        made = build_dir / "program"
        command = shlex.split(compiler) + ["-o", "program"] + copies
        if self.sandbox.uid_of_slot(slot) is not None:
            for path in build_dir.rglob("*"):
                os.chown(path, self.sandbox.uid_of_slot(slot), self.sandbox.uid_of_slot(slot))
        launch = [self.sandbox.program] + self.sandbox.options(slot, opened=[build_dir]) + ["--"] + command
        try:
            built = subprocess.run(launch, cwd=build_dir, capture_output=True, timeout=BUILD_SECONDS,
                                   stdin=subprocess.DEVNULL, check=False)
            said, status = built.stdout + built.stderr, built.returncode
        except subprocess.TimeoutExpired as e:
            said, status = (e.stdout or b"") + (e.stderr or b""), None
        if status != 0 or not made.is_file():
            said = said.decode("utf-8", "replace").replace(str(build_dir) + "/", "")
            lines = said.strip().splitlines()[:20]
            result["grader"].append("\n".join([self.words("found.build", compiler)] + ["  " + l for l in lines]))
            result["not_run"] = self.words("reason.build")
            return None
        shutil.copyfile(made, program)
        program.chmod(0o755)
        return program

    def probe(self, slot, program, run_dir, result):
        """Runs the program once, in the sandbox, on a directory of one file,
        and says what it saw: whether it ended, and how many processes it
        made (counted by the kernel's own /proc, not from its output)."""
        probe_dir = run_dir / "probe"
        (probe_dir / "d").mkdir(parents=True)
        (probe_dir / "d" / "ficheiro").write_text("")
        for dir_ in (probe_dir, probe_dir / "d"):
            dir_.chmod(0o755)
        launch = [self.sandbox.program] + self.sandbox.options(slot, keep=[run_dir]) + ["--", str(program), "d"]
        process = subprocess.Popen(launch, cwd=probe_dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        namespace = None
        most = 0
        deadline = time.monotonic() + PROBE_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            if namespace is None and not self.sandbox.root:
                try:
                    link = os.readlink("/proc/%d/ns/user" % process.pid)
                    if link != os.readlink("/proc/self/ns/user"):
                        namespace = link
                except OSError:
                    pass
            most = max(most, len(self.sandbox.processes(slot, namespace)))
            time.sleep(0.02)
        ended = process.poll() is not None
        most = max(most, len(self.sandbox.processes(slot, namespace)))
        limit = int(LIMITS["--nproc"])
        if most >= limit:
            result["grader"].append(self.words("found.processes", limit))
            result["found"] = "processes"
        elif not ended:
            result["grader"].append(self.words("found.never_ends", PROBE_SECONDS))
            result["found"] = "never_ends"
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.sandbox.end_all(slot, namespace)
        process.wait()
        shutil.rmtree(probe_dir, ignore_errors=True)

    def check(self, slot, program, base, run_dir, result):
        """tests/student.sh on the program, its cases started through the
        sandbox (TARVO_LAUNCHER), within the budget."""
        check_tmp = run_dir / "check"
        check_tmp.mkdir()
        check_tmp.chmod(0o755)
        launcher = self.sandbox.make_launcher(base / "launch", slot, keep=[run_dir])
        results_file = base / "check.json"
        env = dict(os.environ, TMPDIR=str(check_tmp), TARVO_LAUNCHER=str(launcher),
                   LC_ALL="pt_PT.UTF-8" if self.words.language == "pt" else "C.UTF-8")
        env.pop("LANG", None)
        env.pop("LC_MESSAGES", None)
        command = ["bash", str(CHECK), "--build", str(self.args.build)] + (["--all"] if self.args.all else [])
        given = "./" + program.name
        for attempt in ("interface", "plain"):
            if attempt == "interface" and not self.results_option:
                continue
            words = command[:]
            if attempt == "interface":
                # One case at a time: the class runs in parallel already, and
                # a submission's cases share its user's limit of processes.
                words += ["--lang", self.words.language, "--budget", str(self.args.budget), "--jobs", "1",
                          "--results", str(results_file)]
            # A check that keeps to its own budget is given a grace beyond it
            # for the case it is in; one without gets the budget alone.
            grace = 30 if attempt == "interface" else 0
            status, out, spent = self.run_check(words + [given], run_dir, env, slot, self.args.budget + grace,
                                                results_file, program.name)
            if attempt == "interface" and status == 2 and not results_file.exists():
                self.results_option = False  # a check of today's, without --results
                continue
            break
        result["check_status"] = status
        found = None
        if results_file.exists():
            try:
                found = json.loads(results_file.read_text(encoding="utf-8"))
            except ValueError:
                found = None
        summary = self.clean(out, base, program, given)
        if found is not None:
            result["behaviours"] = [{
                "id": b.get("id"), "title": b.get("title", ""), "status": b.get("status"),
                "reason": b.get("reason", ""), "findings": b.get("findings", []), "cases": b.get("cases", {})}
                for b in found.get("behaviours", [])]
            if found.get("summary"):
                summary = self.clean(found["summary"], base, program, given)
        elif status in (0, 1, 3):
            result["behaviours"] = self.from_summary(out)
            if not spent and all(b["status"] == "not run" for b in result["behaviours"]):
                status = "?"  # a summary of no behaviour: not the check's
        result["check_summary"] = summary
        if spent:
            result["grader"].append(self.words("found.budget", self.args.budget))
            result["not_run"] = self.words("reason.budget")
        elif status not in (0, 1, 3):
            result["grader"].append(self.words("found.check", status))
            result["not_run"] = self.words("reason.check")
            result["check_failed"] = True

    def pass_on(self, results_file, seen, name):
        """What the check has found so far (its --results file, rewritten
        after every case), as the student's results/NAME.json, marked
        incomplete; the file's time when it was read."""
        try:
            stamp = results_file.stat().st_mtime_ns
            if stamp == seen:
                return seen
            found = json.loads(results_file.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return seen
        partial = {"student": name, "language": self.words.language, "complete": False,
                   "behaviours": found.get("behaviours", [])}
        write_atomically(self.out / "results" / (name + ".json"), json.dumps(partial, ensure_ascii=False, indent=1))
        return stamp

    def run_check(self, words, cwd, env, slot, seconds, results_file, name):
        """Runs the check in a process group of its own; after `seconds` the
        group and the slot's processes are ended.  Returns (status, output,
        whether the time was spent)."""
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(words, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            spent = False
            deadline = time.monotonic() + seconds
            seen = None
            while process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.5)
                seen = self.pass_on(results_file, seen, name)
            if process.poll() is None:
                spent = True
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
                process.wait()
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            self.sandbox.end_all(slot)
            out.seek(0)
            return process.returncode, out.read().decode("utf-8", "replace"), spent

    def clean(self, text, base, program, given):
        """The check's words without a path of this machine."""
        for path, word in ((str(program), given), (str(pathlib.Path(self.args.build).resolve()), "build"),
                           (str(base), "."), (str(self.work), "."), (str(TREE), "tarvo")):
            text = text.replace(path, word)
        return text

    def from_summary(self, out):
        """A check without --results: each behaviour's line of its summary,
        "TITLE: STATUS (...)", at the start of a line, in its texts."""
        found = []
        lines = out.splitlines()
        statuses = {self.check_words["status.passed"]: "passed", self.check_words["status.failed"]: "failed",
                    self.check_words["status.unchecked"]: "not checked"}
        for behaviour in self.behaviours:
            title = self.check_words[behaviour + ".title"]
            entry = {"id": behaviour, "title": title, "status": "not run", "reason": "", "findings": [], "cases": {}}
            for at, line in enumerate(lines):
                if line.startswith(title + ": "):
                    word = line[len(title) + 2:].split(" (")[0]
                    entry["status"] = statuses.get(word, "not run")
                    for after in lines[at + 1:]:
                        if after and not after.startswith(" "):
                            break
                        if after.startswith("    - "):
                            entry["findings"].append(after[6:])
                    break
            found.append(entry)
        return found

    def fill(self, result):
        """Every behaviour has its entry: one the check did not reach is "not
        run", with the reason."""
        titles = {b["id"]: b for b in result["behaviours"]}
        reason = result.get("not_run", "")
        filled = []
        for behaviour in self.behaviours + [b for b in titles if b not in self.behaviours]:
            entry = titles.get(behaviour) or {
                "id": behaviour, "title": self.check_words.get(behaviour + ".title", behaviour),
                "status": "not run", "reason": reason, "findings": [], "cases": {}}
            if entry["status"] not in STATUSES:
                entry["status"] = "not run"
            if entry["status"] == "not run" and not entry.get("reason"):
                entry["reason"] = reason
            filled.append(entry)
        result["behaviours"] = filled

    def summary_of(self, name, result):
        lines = [self.words("head.summary", name), ""]
        if result["grader"]:
            lines += [self.words("head.grader") + ":"] + ["- " + g for g in result["grader"]] + [""]
        if result.get("check_summary"):
            lines.append(result["check_summary"].rstrip("\n"))
        else:
            for b in result["behaviours"]:
                lines.append("%s: %s%s" % (b["title"], self.words("status." + b["status"]),
                                            " (%s)" % b["reason"] if b.get("reason") else ""))
        return "\n".join(lines) + "\n"

    # The class's files, rewritten after each student.

    def write_class(self):
        names = sorted(self.results)
        args = self.args
        if args.csv:
            write_atomically(args.csv, self.csv_of(names))
        if args.html:
            write_atomically(args.html, self.html_of(names))
        if args.junit:
            write_atomically(args.junit, self.junit_of(names))
        if args.tap:
            write_atomically(args.tap, self.tap_of(names))
        for option, maker in (("gradescope", gradescope_of), ("prairielearn", prairielearn_of),
                              ("classroom", classroom_of)):
            pattern = getattr(args, option)
            if pattern:
                for name in names:
                    write_atomically(pattern.replace("{student}", name), maker(self.results[name], self.words))

    def csv_of(self, names):
        text = io.StringIO()
        table = csv.writer(text, lineterminator="\n")
        table.writerow(["student"] + self.behaviours + ["score", "max_score"])
        for name in names:
            result = self.results[name]
            statuses = {b["id"]: b["status"] for b in result["behaviours"]}
            score, most = score_of(result)
            table.writerow([name] + [statuses.get(b, "not run") for b in self.behaviours] + [score, most])
        return text.getvalue()

    def html_of(self, names):
        w = self.words
        out = ["<!DOCTYPE html>", '<html lang="%s">' % ("pt-PT" if w.language == "pt" else "en"), "<head>",
               '<meta charset="utf-8">', "<title>%s</title>" % html.escape(w("page.title")),
               "<style>td, th { border: 1px solid #888; padding: 2px 6px; }"
               " .passed { background: #cfc; } .failed { background: #fcc; }"
               " .not-checked, .not-run { background: #eee; }</style>", "</head>", "<body>",
               "<h1>%s</h1>" % html.escape(w("page.title")), "<table>", "<tr><th>%s</th>" % html.escape(w("page.student"))]
        titles = {}
        for result in self.results.values():
            for b in result["behaviours"]:
                titles.setdefault(b["id"], b["title"])
        for behaviour in self.behaviours:
            out.append('<th id="%s">%s</th>' % (html.escape(behaviour), html.escape(titles.get(behaviour, behaviour))))
        out.append("<th>%s</th></tr>" % html.escape(w("page.score")))
        for name in names:
            result = self.results[name]
            # The summary, from where the page is, wherever the teacher put it.
            summary = self.out / "summaries" / (name + ".txt")
            link = html.escape(urllib.parse.quote(os.path.relpath(summary, os.path.dirname(self.args.html))), quote=True)
            statuses = {b["id"]: b["status"] for b in result["behaviours"]}
            out.append('<tr><th><a href="%s">%s</a></th>' % (link, html.escape(name)))
            for behaviour in self.behaviours:
                status = statuses.get(behaviour, "not run")
                out.append('<td class="%s"><a href="%s">%s</a></td>' % (
                    status.replace(" ", "-"), link, html.escape(w("status." + status))))
            score, most = score_of(result)
            out.append("<td>%s / %s</td></tr>" % (score, most))
        out += ["</table>", "</body>", "</html>", ""]
        return "\n".join(out)

    def junit_of(self, names):
        suites = ET.Element("testsuites")
        for name in names:
            result = self.results[name]
            counts = {s: sum(1 for b in result["behaviours"] if b["status"] == s) for s in STATUSES}
            suite = ET.SubElement(suites, "testsuite", name=name, tests=str(len(result["behaviours"])),
                                  failures=str(counts["failed"]), errors=str(counts["not run"]),
                                  skipped=str(counts["not checked"]))
            for b in result["behaviours"]:
                case = ET.SubElement(suite, "testcase", name="%s: %s" % (name, b["title"]), classname=b["id"])
                message = finding_text(b)
                if b["status"] == "failed":
                    ET.SubElement(case, "failure", message=message).text = message
                elif b["status"] == "not checked":
                    ET.SubElement(case, "skipped", message=b.get("reason", ""))
                elif b["status"] == "not run":
                    ET.SubElement(case, "error", message=b.get("reason", ""))
        ET.indent(suites)
        return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(suites, encoding="unicode") + "\n"

    def tap_of(self, names):
        lines = []
        for name in names:
            for b in self.results[name]["behaviours"]:
                lines.append((name, b))
        out = ["TAP version 14", "1..%d" % len(lines)]
        for number, (name, b) in enumerate(lines, 1):
            description = tap_escape("%s: %s" % (name, b["title"]))
            if b["status"] == "passed":
                out.append("ok %d - %s" % (number, description))
            elif b["status"] == "not checked":
                out.append("ok %d - %s # SKIP %s" % (number, description, tap_escape(b.get("reason", ""))))
            else:
                out.append("not ok %d - %s" % (number, description))
                out.append("  ---")
                out.append("  status: %s" % json.dumps(b["status"]))
                out.append("  message: %s" % json.dumps(finding_text(b) or b.get("reason", ""), ensure_ascii=False))
                out.append("  ...")
        return "\n".join(out) + "\n"


def tap_escape(text):
    return text.replace("\\", "\\\\").replace("#", "\\#").replace("\n", " ")


def finding_text(behaviour):
    return "\n".join(behaviour.get("findings") or ([behaviour["reason"]] if behaviour.get("reason") else []))


def score_of(result):
    """A point a behaviour that passed, out of those that were checked or
    should have been (a behaviour "not checked" here counts for neither)."""
    behaviours = result["behaviours"]
    most = sum(1 for b in behaviours if b["status"] != "not checked")
    return sum(1 for b in behaviours if b["status"] == "passed"), most


def overall(result):
    statuses = {b["status"] for b in result["behaviours"]}
    if "failed" in statuses or "not run" in statuses and result.get("not_run") and not result.get("check_failed"):
        return "failed"
    if statuses & {"not run", "not checked"}:
        return "not checked" if "not run" not in statuses else "not run"
    return "passed"


def gradescope_of(result, words):
    tests = []
    for number, b in enumerate(result["behaviours"], 1):
        passed = b["status"] == "passed"
        most = 0 if b["status"] == "not checked" else 1
        output = finding_text(b) if b["status"] != "passed" else words("format.passed")
        if b["status"] in ("not checked", "not run"):
            output = "%s: %s" % (words("status." + b["status"]), b.get("reason", ""))
        tests.append({"name": b["title"], "number": str(number), "score": 1 if passed else 0, "max_score": most,
                      "status": "passed" if passed else "failed", "output": output, "visibility": "visible"})
    score, _ = score_of(result)
    return json.dumps({"score": score, "output": result["summary"], "tests": tests}, ensure_ascii=False,
                      indent=1) + "\n"


def prairielearn_of(result, words):
    score, most = score_of(result)
    tests = [{"name": b["title"], "points": 1 if b["status"] == "passed" else 0,
              "max_points": 0 if b["status"] == "not checked" else 1,
              "message": words("status." + b["status"]) + (": " + b["reason"] if b.get("reason") else ""),
              "output": finding_text(b)} for b in result["behaviours"]]
    gradable = not result.get("check_failed")
    document = {"gradable": gradable, "score": (score / most) if most and gradable else 0.0,
                "message": result["summary"], "tests": tests}
    return json.dumps(document, ensure_ascii=False, indent=1) + "\n"


def classroom_of(result, words):
    """GitHub Classroom's autograding reporter: the base64 of its JSON."""
    score, most = score_of(result)
    status = {"passed": "pass", "failed": "fail"}.get(overall(result), "error")
    tests = [{"name": b["title"], "status": {"passed": "pass", "failed": "fail"}.get(b["status"], "error"),
              "score": 1 if b["status"] == "passed" else 0, "max_score": 0 if b["status"] == "not checked" else 1,
              "message": finding_text(b) or words("status." + b["status"]), "line_no": 0, "execution_time": "0s",
              "test_code": ""} for b in result["behaviours"]]
    document = {"version": 1, "status": status, "max_score": most, "tests": tests}
    return base64.b64encode(json.dumps(document, ensure_ascii=False).encode("utf-8")).decode("ascii") + "\n"


def suite_launches(build):
    """Whether the suite starts the program under test through
    TARVO_LAUNCHER: through one that starts nothing, a case on the built
    tarvo fails.  A suite that passes it would run every student's program
    unsandboxed, as the grader's own user."""
    suite = build / "tests" / "tarvo_tests"
    env = dict(os.environ, TARVO_LAUNCHER=shutil.which("false") or "/bin/false",
               TARVO_UNDER_TEST=str(build / "tarvo"))
    with tempfile.TemporaryDirectory(prefix="tarvo-grade-") as scratch:
        env["TMPDIR"] = scratch
        try:
            run = subprocess.run([str(suite), "--gtest_filter=Run/ChecksAndListing.ComeOutWhole/Directory"],
                                 env=env, capture_output=True, timeout=120, check=False)
        except (OSError, subprocess.SubprocessError):
            return False
    return run.returncode == 1 and b"[  FAILED  ]" in run.stdout


def main(argv):
    language = language_of_locale()
    for at, word in enumerate(argv):
        if word == "--lang" and at + 1 < len(argv) and argv[at + 1] in ("en", "pt"):
            language = argv[at + 1]
    words = Words(language)
    parser = argparse.ArgumentParser(add_help=False, usage=words("error.usage"))
    parser.add_argument("--build", default=str(TREE / "build"))
    parser.add_argument("--lang", choices=("en", "pt"), default=language)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--budget", type=int, default=180)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--cc", default="cc -O2")
    parser.add_argument("--cxx", default="c++ -O2")
    parser.add_argument("--out", default="grade-results")
    for option in ("csv", "html", "gradescope", "prairielearn", "classroom", "junit", "tap"):
        parser.add_argument("--" + option)
    parser.add_argument("submissions")
    try:
        args = parser.parse_args(argv)
    except SystemExit:
        return 2
    submissions = pathlib.Path(args.submissions)
    args.jobs = min(args.jobs, MAX_JOBS)
    if not submissions.is_dir() or args.jobs < 1 or args.budget < 1:
        print(words("error.submissions", args.submissions), file=sys.stderr)
        return 2
    entries = sorted(p for p in submissions.iterdir() if not p.name.startswith("."))
    names = {}
    for entry in entries:
        name = entry.name if entry.is_dir() else entry.stem
        names.setdefault(name, entry)
    for option in ("gradescope", "prairielearn", "classroom"):
        pattern = getattr(args, option)
        if pattern and len(names) > 1 and "{student}" not in pattern:
            print(words("error.per_student", pattern), file=sys.stderr)
            return 2
    args.build = str(pathlib.Path(args.build).resolve())
    args.out = str(pathlib.Path(args.out).resolve())
    # The files of a report go where the teacher named them, beside the
    # class's own output.
    for option in ("csv", "html", "junit", "tap", "gradescope", "prairielearn", "classroom"):
        if getattr(args, option):
            setattr(args, option, os.path.abspath(getattr(args, option)))
    sandbox_program = pathlib.Path(args.build) / "tests" / "grade" / "tarvo_sandbox"
    # What the check needs, from the tree or from a kit (tests/grade/kit.sh).
    pieces = [CHECK, CASES, STUDENT_TEXTS, HERE / "texts.txt", pathlib.Path(args.build) / "tests" / "tarvo_tests",
              sandbox_program, pathlib.Path(args.build) / "tarvo", pathlib.Path(args.build) / "CMakeCache.txt"]
    for piece in pieces:
        if not piece.is_file():
            print(words("error.piece", piece), file=sys.stderr)
            return 2
    for tool in ("bash", "timeout"):
        if shutil.which(tool) is None:
            print(words("error.tool", tool), file=sys.stderr)
            return 2
    work = pathlib.Path(tempfile.mkdtemp(prefix="tarvo-grade-"))
    try:
        work.chmod(0o755)
        home = os.environ.get("HOME")
        hidden = [submissions.resolve(), TREE, pathlib.Path(args.build), pathlib.Path(args.out), work]
        hidden += [pathlib.Path(getattr(args, o)).parent for o in
                   ("csv", "html", "junit", "tap", "gradescope", "prairielearn", "classroom") if getattr(args, o)]
        if home and pathlib.Path(home).is_dir() and pathlib.Path(home).resolve() != pathlib.Path("/"):
            hidden.append(pathlib.Path(home).resolve())
        # Each directory once, and those that exist; a missing one is made.
        pathlib.Path(args.out).mkdir(parents=True, exist_ok=True)
        for path in hidden:
            path.mkdir(parents=True, exist_ok=True)
        # A directory within another that is hidden is hidden with it.
        hidden = sorted({p.resolve() for p in hidden}, key=lambda p: len(str(p)))
        hidden = [p for p in hidden if not any(p != q and p.is_relative_to(q) for q in hidden)]
        try:
            sandbox = Sandbox(sandbox_program, hidden, args.jobs)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            print(words("error.sandbox", sandbox_program, e), file=sys.stderr)
            return 2
        if not suite_launches(pathlib.Path(args.build)):
            print(words("error.launcher", pathlib.Path(args.build) / "tests" / "tarvo_tests"), file=sys.stderr)
            return 2
        grader = Grader(args, words, sandbox, behaviours_of(args.all), work)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda item: grader.grade(*item), names.items()))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if any(r.get("check_failed") for r in results):
        return 2
    kinds = {overall(r) for r in results}
    if "failed" in kinds:
        return 1
    if kinds - {"passed"}:
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
