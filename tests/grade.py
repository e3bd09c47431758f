#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
"""Grades a class: each submission in a folder is built and checked by
tests/student.sh, with the student's program sandboxed.

    python3 tests/grade.py [--build DIR] [--lang en|pt] [--jobs N]
        [--budget SECONDS] [--memory MIB] [--processes N] [--all] [--cc COMMAND] [--cxx COMMAND] [--out DIR]
        [--csv FILE] [--html FILE] [--gradescope FILE] [--prairielearn FILE]
        [--classroom FILE] [--junit FILE] [--tap FILE] [--without box|user|cgroup]...
        SUBMISSIONS

SUBMISSIONS holds one entry per student: a folder of C or C++ sources (or
with one program in it), one source file, or one program.  Each is built
with the compiler command (--cc for C, --cxx for C++) and checked, the class
in parallel (--jobs, the processors it may run on by default), each
student's check within its budget of seconds (of work: tests/student.sh's
--budget), after which the cases left are "not run".  Each submission is
built and checked in a box of its own (Box: bubblewrap, an allow-list of the
file system, a PID namespace, no network, an environment of its own), and
its program runs in it through tests/grade/sandbox.cpp (the suite's
TARVO_LAUNCHER), always as a user of its own, with limits on processes, CPU
time, memory and file size, and in a control group of its own (Groups),
which bounds the memory (--memory MiB) and the processes (--processes) of
all its processes together; tarvo itself runs beside it, in the same box,
as another user of the box's, to tell a slow machine from a program that
never ends.  Where the machine lacks the box, (not root) subordinate user
ids, or a control group it may make, it refuses, unless --without names what it goes without, which every
summary then says.  Every entry is a student, of any name; a link is never
followed.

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
import stat
import string
import hashlib
import unicodedata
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
# The probe's program never ends where it has not ended after PROBE_SECONDS
# and REFERENCE_TIMES the longest that tarvo itself, run beside it again and
# again on the same directory, took at that moment; or where it has used
# PROBE_CPU_SECONDS of processor time, which a sound one never nears.  After
# PROBE_MOST_SECONDS without a verdict, the machine is too busy to tell.
PROBE_SECONDS = 10
PROBE_CPU_SECONDS = 5
REFERENCE_TIMES = 20
PROBE_MOST_SECONDS = 300
# The most submissions graded at once.
MAX_JOBS = 256
LIMITS = {"--nproc": "64", "--cpu": "30", "--memory": str(1 << 30), "--fsize": str(16 << 20)}


def shown(text, lines=False):
    """The text with every control and format character (escape sequences,
    a bidirectional override, a character that XML 1.0 forbids) written as
    an escape, so that it reaches no terminal, page or parser raw; a line
    end and a tab stay where `lines` is true."""
    out = []
    for char in text:
        code = ord(char)
        if lines and char in "\n\t":
            out.append(char)
        elif unicodedata.category(char) in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp") or char in "\ufffe\uffff":
            out.append("\\x%02x" % code if code < 0x100 else "\\u%04x" % code if code < 0x10000 else "\\U%08x" % code)
        else:
            out.append(char)
    return "".join(out)


def name_of(raw):
    """A name of the submissions' folder, of any bytes, as text: bytes that
    are not UTF-8 as \\xNN, control characters shown."""
    return shown(os.fsencode(raw).decode("utf-8", "backslashreplace"))


SAFE_CHARACTERS = frozenset(string.ascii_letters + string.digits + "-_.")


def file_name_of(raw, taken):
    """A file name for a student's files, made of letters, digits, "-", "_"
    and "." alone (any other byte as %XX), never beginning with a dot (the
    grader's own scratch names do), at most 80 bytes; one that had to change
    ends with a hash of the name, and none is another's."""
    data = os.fsencode(raw)
    made = "".join(chr(b) if chr(b) in SAFE_CHARACTERS else "%%%02X" % b for b in data)
    if made.startswith("."):
        made = "%2E" + made[1:]
    digest = hashlib.sha256(data).hexdigest()
    if made != raw or len(made) > 80 or not made:
        made = made[:64] + "-" + digest[:8]
    while made in taken:
        made += "-" + digest[:8]
    taken.add(made)
    return made


# A program whose processes stand this long in all, over its check, without
# using the processor, and without ending, stalls: its check stops.
STALL_SECONDS = 20


def processors():
    """The processors this grader may run on, measured: those of its
    affinity, and no more than its control group's quota of processor time
    (cgroup v2's cpu.max) gives."""
    count = len(os.sched_getaffinity(0))
    try:
        group = pathlib.Path("/proc/self/cgroup").read_text().split("\n")[0].split("::", 1)[1]
        quota, period = (pathlib.Path("/sys/fs/cgroup") / group.lstrip("/") / "cpu.max").read_text().split()
        if quota != "max":
            count = min(count, -(-int(quota) // int(period)))
    except (OSError, IndexError, ValueError):
        pass
    return max(1, count)


def processor_seconds(pids):
    """The processor time, in seconds, that the processes have used, with
    that of the children they have waited for (/proc/PID/stat)."""
    total = 0
    for pid in pids:
        try:
            fields = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
            total += sum(int(f) for f in fields[11:15])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


class StallWatch:
    """Whether a program stalls: over its check, its processes stood
    STALL_SECONDS in all without using the processor or ending, asleep on
    what never comes (as a program that stalls once it finds itself
    checked does) or left behind by a run that ended (a daemon, which each
    of the suite's runs waits for before it ends it).  A sound program's
    processes each end within a run, and sleep only while their child
    works.  Where the program's processes cannot be told from the
    grader's (no box, and no user of the slot's own), it watches nothing."""

    def __init__(self, sandbox, slot):
        self.sandbox = sandbox
        self.slot = slot
        self.uid = sandbox.outside_uid(slot)
        # Where the program's user is the check's (a box without users of
        # its own), its processes are those of the box's PID namespace that
        # are in a mount namespace other than the box's: the sandbox's, in
        # which each run of the program starts.  The box is found by the
        # check's process (`box_pid`), once it has started the box.
        self.over = self.uid is None and (sandbox.box is None or sandbox.box.own_users)
        self.box_pid = None
        self.box = None  # the box's PID namespace, and its mount namespace
        self.seen = None  # the processes, their processor time, and when
        self.still = 0.0
        self.fired = False

    def processes(self):
        if self.uid is not None:
            return self.sandbox.processes(self.slot)
        if self.box is None:
            try:
                first = pathlib.Path("/proc/%d/task/%d/children" % (self.box_pid, self.box_pid)).read_text().split()
                self.box = (os.readlink("/proc/%s/ns/pid" % first[0]), os.readlink("/proc/%s/ns/mnt" % first[0]))
            except (OSError, IndexError, TypeError):
                return []
        found = []
        for entry in os.scandir("/proc"):
            if entry.name.isdigit():
                try:
                    if os.readlink(entry.path + "/ns/pid") == self.box[0] and \
                            os.readlink(entry.path + "/ns/mnt") != self.box[1]:
                        found.append(int(entry.name))
                except OSError:
                    pass
        return found

    def look(self):
        """One look; True once the program stalls."""
        if self.over or self.fired:
            return self.fired
        pids = sorted(self.processes())
        now = time.monotonic()
        seen = (pids, processor_seconds(pids))
        if pids and self.seen is not None and self.seen[:2] == seen:
            self.still += now - self.seen[2]
        self.seen = seen + (now,)
        self.fired = self.still >= STALL_SECONDS
        return self.fired


def copy_plain(source, target):
    """Copies a regular file, never through a link: a link put in its place
    fails the open."""
    fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    with os.fdopen(fd, "rb") as data, open(target, "wb") as out:
        if not stat.S_ISREG(os.fstat(data.fileno()).st_mode):
            raise OSError("not a regular file: %s" % source)
        shutil.copyfileobj(data, out)


class Reference:
    """tarvo itself, run again and again through the sandbox beside a
    student's program, in the submission's box (a box of the same slot, so
    of the same users, allow-list and limits): how long a sound program
    takes on this machine at this moment.  Each run's time holds the box's
    start, as the program's run does."""

    def __init__(self, grader, slot, launch, cwd, base):
        self.grader, self.slot = grader, slot
        self.launch, self.cwd, self.base = launch, cwd, base
        self.times = []
        self.process = None
        self.began = 0.0
        self.start()

    def start(self):
        self.began = time.monotonic()
        words, env = self.grader.boxed(self.slot, self.launch, self.cwd, {"LC_ALL": "C.UTF-8"}, self.base)
        self.process = subprocess.Popen(words, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.grader.running.add(self.process)

    def ended(self):
        self.grader.running.discard(self.process)
        self.process = None

    def poll(self):
        """Records a run that has ended (one that failed, the machine short
        of processes, is no time of a sound program's), and starts the next
        a second after the last began: a sample of the machine, not a load
        on it."""
        if self.process is not None:
            if self.process.poll() is None:
                return
            if self.process.returncode == 0:
                self.times.append(time.monotonic() - self.began)
            self.ended()
        if time.monotonic() - self.began >= 1:
            self.start()

    def longest(self):
        """The longest a run took, the one still running counted so far."""
        running = [time.monotonic() - self.began] if self.process is not None else []
        return max(self.times + running, default=0.0)

    def stop(self):
        if self.process is None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.process.wait()
        self.ended()


# A control group of each submission's own: memory and processes counted
# over all its processes, which the per-process limits do not bound.
MEMORY_MIB = 512
# Above the program's own user's --nproc, so that a fork bomb meets that
# first (the probe names it): the group also holds the check, bubblewrap,
# the sandbox and tarvo's runs beside the program.
PROCESSES = 128
# Decided by trying, in this order; the first that makes a group, limits
# it and moves a process into it is used.
GROUP_KINDS = ("v2-child", "v2-sibling", "v1")
# Enters the groups of the procs files named before "--", then execs the
# rest: a process of the submission starts inside its groups, or not at all.
ENTER = 'while [ "$1" != -- ]; do echo $$ >"$1" || exit 125; shift; done; shift; exec "$@"'


def cgroup_mounts():
    """The machine's cgroup mounts: (v1 controllers or "v2", mount root,
    mount point), from /proc/self/mountinfo."""
    mounts = []
    for line in pathlib.Path("/proc/self/mountinfo").read_text(encoding="utf-8").splitlines():
        fields = line.split()
        at = fields.index("-")
        kind, options = fields[at + 1], fields[at + 3].split(",")
        point = fields[4].replace("\\040", " ")
        if kind == "cgroup2":
            mounts.append(("v2", fields[3], point))
        elif kind == "cgroup":
            mounts.append((set(options), fields[3], point))
    return mounts


def own_cgroups():
    """This process's cgroup in each hierarchy: {"v2": path, "memory": path, ...}."""
    own = {}
    for line in pathlib.Path("/proc/self/cgroup").read_text(encoding="utf-8").splitlines():
        number, controllers, path = line.split(":", 2)
        if number == "0" and controllers == "":
            own["v2"] = path
        for controller in controllers.split(","):
            if controller:
                own[controller] = path
    return own


def folder_of(mounts, own, which):
    """The folder of this process's cgroup in the hierarchy of `which`
    ("v2", "memory" or "pids"), or None."""
    for controllers, root, point in mounts:
        if (which == "v2") == (controllers == "v2") and (which == "v2" or which in controllers):
            path = own.get(which)
            if path is None:
                return None
            inside = os.path.relpath(path, root)
            if inside.startswith(".."):
                return None
            return pathlib.Path(os.path.normpath(os.path.join(point, inside)))
    return None


class Groups:
    """Makes and removes each submission's control group: on cgroup v2 a
    child of the grader's own group where that group delegates memory and
    pids to its children, or a sibling of it where the grader may write its
    parent; on cgroup v1 a child of its own in the memory and pids
    hierarchies.  Each is limited to `memory` bytes (and no swap) and
    `processes` processes at once, and read, before it goes, for what the
    limits refused.  The box does not mount /sys/fs/cgroup, and its users
    own nothing there: a program cannot leave its group."""

    def __init__(self, memory, processes):
        self.memory, self.processes = memory, processes
        self.live = set()
        # Held while a group is made, so that once remove_all has begun no
        # group is made, nor one half made.
        self.lock = threading.RLock()
        self.closed = False
        self.count = 0
        mounts, own = cgroup_mounts(), own_cgroups()
        why = []
        for kind in GROUP_KINDS:
            self.kind = kind
            if kind == "v1":
                self.parents = [folder_of(mounts, own, "memory"), folder_of(mounts, own, "pids")]
            else:
                here = folder_of(mounts, own, "v2")
                self.parents = [here if kind == "v2-child" or here is None else here.parent]
                if here is not None:
                    wanted = "cgroup.subtree_control" if kind == "v2-child" else "cgroup.controllers"
                    try:
                        given = (here / wanted).read_text(encoding="ascii").split()
                    except OSError:
                        given = []
                    if not {"memory", "pids"} <= set(given):
                        why.append("%s: no memory and pids in %s" % (kind, here / wanted))
                        continue
            if None in self.parents:
                why.append("%s: not mounted" % kind)
                continue
            try:
                self.tried()
                return
            except (OSError, RuntimeError, subprocess.SubprocessError) as e:
                why.append("%s: %s" % (kind, e))
        raise RuntimeError("; ".join(why))

    def tried(self):
        """Makes a group, limits it, moves a process into it and sees it
        there, and removes it."""
        group = self.make()
        try:
            seen = subprocess.run(self.enter(group, ["cat", "/proc/self/cgroup"]), capture_output=True, text=True,
                                  timeout=60, check=False)
            if seen.returncode != 0:
                raise RuntimeError(seen.stderr.strip() or "status %d" % seen.returncode)
            names = [line.rsplit("/", 1)[-1] for line in seen.stdout.splitlines()]
            if names.count(group[0].name) < len(group):
                raise RuntimeError("a process moved into %s is not in it" % group[0])
        finally:
            self.remove(group)

    def make(self):
        """A new group (its folder in each hierarchy), limited."""
        with self.lock:
            if self.closed:
                raise OSError("the grader is stopping")
            self.count += 1
            name = "tarvo-grade-%d-%d" % (os.getpid(), self.count)
            group = [parent / name for parent in self.parents]
            self.live.add(tuple(group))
            return self.limited(group)

    def limited(self, group):
        try:
            for folder in group:
                folder.mkdir()
            if self.kind == "v1":
                memory, pids = group
                limits = [(memory / "memory.limit_in_bytes", self.memory),
                          (memory / "memory.memsw.limit_in_bytes", self.memory), (pids / "pids.max", self.processes)]
            else:
                limits = [(group[0] / "memory.max", self.memory), (group[0] / "memory.swap.max", 0),
                          (group[0] / "pids.max", self.processes)]
            for path, value in limits:
                if path.name in ("memory.memsw.limit_in_bytes", "memory.swap.max") and not path.exists():
                    continue  # no swap is counted, and none is given
                path.write_text("%d\n" % value, encoding="ascii")
        except OSError:
            self.remove(group)
            raise
        return group

    @staticmethod
    def enter(group, command):
        """The words that run `command` inside the group from its start."""
        return ["sh", "-c", ENTER, "sh"] + [str(f / "cgroup.procs") for f in group] + ["--"] + list(command)

    def refused(self, group):
        """(Processes the memory limit had the kernel kill, starts that the
        processes limit refused), as the group's counters say."""
        def counter(path, key):
            try:
                for line in path.read_text(encoding="ascii").splitlines():
                    word, _, value = line.partition(" ")
                    if word == key:
                        return int(value)
            except (OSError, ValueError):
                pass
            return 0
        memory_file = group[0] / ("memory.oom_control" if self.kind == "v1" else "memory.events")
        return counter(memory_file, "oom_kill"), counter(group[-1] / "pids.events", "max")

    def remove(self, group, seconds=30):
        """Ends what is left in the group and removes it (a folder that is
        gone is removed)."""
        deadline = time.monotonic() + seconds
        for folder in group:
            while folder.exists():
                if (folder / "cgroup.kill").exists():
                    try:
                        (folder / "cgroup.kill").write_text("1\n", encoding="ascii")
                    except OSError:
                        pass
                try:
                    for pid in (folder / "cgroup.procs").read_text(encoding="ascii").split():
                        try:
                            os.kill(int(pid), signal.SIGKILL)
                        except OSError:
                            pass
                    folder.rmdir()
                except OSError:
                    if time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
        with self.lock:
            self.live.discard(tuple(group))

    def remove_all(self):
        with self.lock:
            self.closed = True
            live = list(self.live)
        for group in live:
            self.remove(list(group), seconds=5)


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
        self.box = None  # the grader's Box, where the machine gives one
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
        uid = 1000000000 + os.getpid() * 2 * MAX_JOBS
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
        """The program's user as the sandbox is told it: in a box, as the
        box's namespace sees it."""
        if self.box is not None:
            return 1 + slot if self.box.own_users else None
        return self.base_uid + slot if self.root else None

    def outside_uid(self, slot):
        """The program's user as the machine sees it, where it is the
        slot's own (None where the slot's processes are those of a user
        namespace, told apart by it)."""
        if self.box is not None:
            return self.box.program_uid(slot) if self.box.own_users else None
        return self.uid_of_slot(slot)

    def options(self, slot, keep=(), opened=(), uid=None):
        """The sandbox's words for a slot's program, or, given `uid`, for a
        run as that user of the slot's box."""
        words = []
        uid = self.uid_of_slot(slot) if uid is None else uid
        if uid is not None:
            words += ["--uid", str(uid)]
        if uid is not None and self.box is not None:
            # A case's own user namespace, made from the box's root.
            words += ["--or-uid", "0"]
        for name, value in LIMITS.items():
            words += [name, value]
        for dir_ in self.hidden:
            words += ["--hide", dir_]
        for dir_ in keep:
            words += ["--keep", str(dir_)]
        for dir_ in opened:
            words += ["--open", str(dir_)]
        return words

    def make_launcher(self, path, slot, keep, options=None):
        """A launcher for the suite: a link to the sandbox, beside its
        options (one word a line): the slot's program's, unless given."""
        path = pathlib.Path(path)
        words = self.options(slot, keep) if options is None else options
        path.with_name(path.name + ".options").write_text("\n".join(words) + "\n")
        path.symlink_to(self.program)
        return path

    def processes(self, slot, namespace=None):
        """The processes of a slot: those of its user, or those in the user
        namespace `namespace` (a /proc/PID/ns/user link)."""
        found = []
        uid = self.outside_uid(slot)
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
        them all and nothing else; in a namespace, each by its PID.  In a
        box that the grader, not root, made, the box's end ends them."""
        uid = self.outside_uid(slot)
        if self.box is not None and not (self.root and self.box.own_users):
            return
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


# The system's own trees that a box shows, read-only, where the machine has
# them (a link, as a merged /usr makes /bin, is made again as a link), and
# what the dynamic loader, the compiler's alternatives and the C library
# read of /etc.
SYSTEM_TREES = ("usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32")
SYSTEM_ETC = ("alternatives", "ld.so.cache", "ld.so.conf", "ld.so.conf.d", "passwd", "group", "nsswitch.conf",
              "localtime")
# The box's PATH, the only variable of its own besides what a step names.
BOX_PATH = "/usr/local/bin:/usr/bin:/bin"


class Box:
    """The box in which one submission's build, first run and check are
    made, with bubblewrap: an allow-list of the file system (the system's
    trees read-only, the grader's build and check read-only, the
    submission's own scratch folder), a fresh /tmp, /var/tmp, /dev/shm and
    /dev, a /proc of a PID namespace of its own (no other process in sight,
    to signal or trace, and every process of it ended with it), no network,
    and an environment of the step's own.  Its user namespace maps two
    users, neither 0 nor the grader's, that own nothing on the machine:
    the box's root, which runs the check, and the program's (1 + the slot),
    as which tarvo_sandbox runs each of the program's runs; a case that makes
    a user namespace of its own before the sandbox makes it from the box's
    root.  tarvo_sandbox stays, within the box, for what bubblewrap cannot
    give: bubblewrap starts its command as a child of its own, and the
    suite checks the program's own PID, parent, signals and descriptors, so
    the sandbox applies the program's limits, user and mounts and then execs
    the program in place."""

    def __init__(self, bwrap, root, slots, base_uid, trusted, own_users=True):
        self.bwrap = bwrap
        self.root = root
        # Without users of its own (--without user), the box's root is the
        # grader's user, and so is the program towards the machine.
        self.own_users = own_users
        self.trusted = [str(t) for t in trusted]
        self.holders = {}
        self.base_uid = base_uid
        self.sub_start = None
        if not root and own_users:
            if shutil.which("newuidmap") is None or shutil.which("newgidmap") is None:
                raise RuntimeError("no newuidmap and newgidmap (uidmap), which map the subordinate user ids")
            self.sub_start = subordinate_start(slots + 1)
            if self.sub_start is None:
                raise RuntimeError("no range of subordinate user ids (/etc/subuid) of %d or more" % (slots + 1))
        words = self.prefix(0) + self.bwrap_words({}, "/", [], []) + ["true"]
        tried = subprocess.run(words, capture_output=True, text=True, timeout=60, check=False)
        if tried.returncode != 0:
            self.close()
            raise RuntimeError(tried.stderr.strip() or "status %d" % tried.returncode)

    def checker_uid(self, slot):
        """The box's root as the machine sees it."""
        if not self.own_users:
            return os.getuid()
        return self.base_uid + 2 * slot if self.root else self.sub_start

    def program_uid(self, slot):
        """The program's user as the machine sees it."""
        if not self.own_users:
            return os.getuid()
        return self.base_uid + 2 * slot + 1 if self.root else self.sub_start + 1 + slot

    def prefix(self, slot):
        """The words that enter the box's user namespace as its root."""
        if not self.own_users:
            return ["unshare", "--user", "--map-root-user", "--"]
        if not self.root:
            return ["unshare", "--user", "--map-auto", "--setuid", "0", "--setgid", "0", "--"]
        holder = self.holders.get(slot)
        if holder is None or holder.poll() is not None:
            # A process that holds a user namespace whose map root writes:
            # the box's root and the program's user, of this slot alone.
            holder = subprocess.Popen(["unshare", "--user", "--", "sleep", "infinity"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            own = os.readlink("/proc/self/ns/user")
            while os.readlink("/proc/%d/ns/user" % holder.pid) == own:
                if holder.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("unshare --user did not start")
                time.sleep(0.01)
            for kind in ("uid", "gid"):
                with open("/proc/%d/%s_map" % (holder.pid, kind), "w", encoding="ascii") as map_:
                    map_.write("0 %d 1\n%d %d 1\n" % (self.checker_uid(slot), 1 + slot, self.program_uid(slot)))
            self.holders[slot] = holder
        return ["nsenter", "--user=/proc/%d/ns/user" % holder.pid, "--setuid", "0", "--setgid", "0", "--"]

    def bwrap_words(self, env, cwd, writable, readable):
        words = [self.bwrap, "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts",
                 "--unshare-cgroup-try", "--die-with-parent", "--new-session", "--clearenv",
                 "--setenv", "PATH", BOX_PATH]
        for name, value in env.items():
            words += ["--setenv", name, value]
        for tree in SYSTEM_TREES:
            path = "/" + tree
            if os.path.islink(path):
                words += ["--symlink", os.readlink(path), path]
            elif os.path.isdir(path):
                words += ["--ro-bind", path, path]
        # (A folder that bubblewrap makes for what it binds is its root's
        # alone: each is made first, open to all.)
        words += ["--dir", "/etc"]
        for name in SYSTEM_ETC:
            if os.path.lexists("/etc/" + name):
                words += ["--ro-bind", "/etc/" + name, "/etc/" + name]
        words += ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/dev/shm", "--tmpfs", "/tmp", "--tmpfs", "/var/tmp"]
        made = {"/", "/etc", "/tmp", "/var", "/var/tmp", "/dev", "/proc"}
        for path, how in [(t, "--ro-bind") for t in self.trusted + [str(r) for r in readable]] + \
                [(str(w), "--bind") for w in writable]:
            for above in reversed(pathlib.PurePath(path).parents):
                if str(above) not in made:
                    words += ["--dir", str(above)]
                    made.add(str(above))
            words += [how, path, path]
        # The box's root keeps its powers within the box: the sandbox needs
        # them to become the program's user, and the suite to make its cases.
        return words + ["--cap-add", "ALL", "--chdir", str(cwd), "--"]

    def words(self, slot, command, cwd, env, writable, readable=()):
        return self.prefix(slot) + self.bwrap_words(env, cwd, writable, readable) + list(command)

    def own(self, slot, paths, program=False):
        """Gives the paths to the box's root (or the program's user), where
        the grader may (as root); elsewhere opens them to both."""
        for path in paths:
            if self.root:
                uid = self.program_uid(slot) if program else self.checker_uid(slot)
                os.chown(path, uid, uid)
            else:
                os.chmod(path, 0o777 if os.path.isdir(path) else 0o666)

    def remove(self, slot, path):
        """Removes a scratch folder that the box's users wrote in: from
        within its user namespace, where the grader is not root."""
        if not self.root and self.own_users and os.path.exists(path):
            subprocess.run(self.prefix(slot) + ["rm", "-rf", "--", str(path)], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120, check=False)
        shutil.rmtree(path, ignore_errors=True)

    def close(self):
        for holder in self.holders.values():
            holder.kill()
            holder.wait()
        self.holders = {}


def subordinate_start(count):
    """The first of this user's subordinate user ids (/etc/subuid, the
    range that unshare --map-auto maps), where the range holds `count`."""
    import pwd  # pylint: disable=import-outside-toplevel
    uid = os.getuid()
    try:
        name = pwd.getpwuid(uid).pw_name
    except KeyError:
        name = None
    try:
        lines = pathlib.Path("/etc/subuid").read_text(encoding="utf-8").splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.strip().split(":")
        if len(fields) == 3 and fields[0] in (name, str(uid)) and fields[1].isdigit() and fields[2].isdigit():
            return int(fields[1]) if int(fields[2]) >= count else None
    return None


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
        self.count = 0
        self.stopping = False  # a signal came: start and write nothing more
        self.files = {}  # each student's file name
        self.notes = {}  # what the grader says of a student before grading
        self.given_up = []  # what the machine lacks and the grader was told to go without
        self.groups = None  # each submission's control group (Groups), where the machine gives one
        self.group_of = {}  # the group of the submission each slot grades
        self.running = set()  # the processes of the boxes that run now
        self.case_seconds = case_deadline(args.build)

    def reference_slot(self, slot):
        """The slot of tarvo's own runs beside a student's, without a box: a
        user of its own, whose processes are not the student's."""
        return self.args.jobs + slot

    def reference_options(self, slot, keep):
        """The sandbox's options for tarvo's own runs beside a slot's
        program: never as the program's user, whose processes the grader
        counts, watches and ends, and whom the program could signal.  In a
        box they run as the box's root (--uid 0 there, with no power left),
        the user the check runs as: like the program's, it is never 0 nor
        the grader's on the machine, and it owns nothing there.  A third
        user of the box's would need a third id per slot from the free
        range and a longer map, and buy nothing: the box's root is already
        one the program cannot reach.  Without a box, a slot of its own."""
        if self.sandbox.box is not None and self.sandbox.box.own_users:
            return self.sandbox.options(slot, keep, uid=0)
        if self.sandbox.box is not None:
            return self.sandbox.options(slot, keep)
        return self.sandbox.options(self.reference_slot(slot), keep)

    def end_reference(self, slot):
        """Ends whatever is left of tarvo's runs beside a slot's program: in
        a box, the box's end has ended them."""
        if self.sandbox.box is None:
            self.sandbox.end_all(self.reference_slot(slot))

    def reference_of(self, base):
        """A copy of tarvo itself where the sandbox shows it (the build is
        hidden)."""
        folder = base / "reference"
        folder.mkdir(mode=0o755)
        folder.chmod(0o755)
        copy = folder / "tarvo"
        shutil.copyfile(pathlib.Path(self.args.build) / "tarvo", copy)
        copy.chmod(0o755)
        return copy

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

    def boxed(self, slot, command, cwd, env, base):
        """The words that run a command of a submission's, and the
        environment they start with: in its box, where there is one, with
        its scratch folder `base` alone writable; else as they are, with
        `env` alone."""
        if self.stopping:
            raise RuntimeError("the grader is stopping")
        box = self.sandbox.box
        group = self.group_of.get(slot)
        if box is None:
            words, env = list(command), dict(env, PATH=BOX_PATH)
        else:
            words, env = box.words(slot, command, cwd, env, [base]), {"PATH": BOX_PATH}
        return (words if group is None else Groups.enter(group, words)), env

    def grade_in(self, slot, name, entry):
        # The scratch folder is named by a number: no name of a student's
        # stands in a path the grader builds.
        with self.lock:
            self.count += 1
            base = self.work / ("slot-%d" % slot) / str(self.count)
        build_dir, run_dir = base / "build", base / "run"
        if self.stopping:
            raise RuntimeError("the grader is stopping")
        # (Never the scratch folder itself again, once a stop removed it.)
        for dir_ in (base.parent, base, build_dir, run_dir):
            dir_.mkdir(exist_ok=dir_ == base.parent)
        uid = self.sandbox.uid_of_slot(slot)
        for dir_ in (self.work / ("slot-%d" % slot), base, run_dir):
            dir_.chmod(0o755 if self.sandbox.box is None or dir_ != base.parent else 0o711)
        if self.sandbox.box is not None:
            self.sandbox.box.own(slot, [base, run_dir])
            self.sandbox.box.own(slot, [build_dir], program=True)
        elif uid is not None:
            os.chown(build_dir, uid, uid)
        result = {"student": name, "file": self.files[name], "language": self.words.language, "behaviours": [],
                  "grader": [self.words("given_up." + g) for g in self.given_up] + self.notes.get(name, [])}
        try:
            program = None
            if self.groups is not None:
                try:
                    self.group_of[slot] = self.groups.make()
                except OSError as e:
                    result["grader"].append(self.words("found.group", e.strerror or e))
                    result["not_run"] = self.words("reason.machine")
                    result["grader_fault"] = True
            if "not_run" not in result:
                program = self.build(slot, entry, build_dir, run_dir, name, result)
            if program is not None:
                reference = self.reference_of(base)
                self.probe(slot, program, run_dir, reference, result)
                if result.get("found") in ("processes", "never_ends"):
                    # Every case of the lesson runs the program to its end,
                    # so none can pass: the check is not run, and says why.
                    result["not_run"] = self.words("reason." + result["found"])
                elif result.get("found") == "machine":
                    result["not_run"] = self.words("reason.machine")
                    result["grader_fault"] = True
                else:
                    self.check(slot, program, base, run_dir, reference, result)
        finally:
            self.sandbox.end_all(slot)
            if self.sandbox.box is not None:
                self.sandbox.box.remove(slot, base)
            self.end_reference(slot)
            shutil.rmtree(base, ignore_errors=True)
            group = self.group_of.pop(slot, None)
            if group is not None:
                killed, refused = self.groups.refused(group)
                self.groups.remove(group)
                if killed:
                    result["grader"].append(self.words("found.memory_group", self.args.memory, killed))
                if refused:
                    result["grader"].append(self.words("found.processes_group", self.args.processes, refused))
        if self.stopping:
            raise RuntimeError("the grader is stopping")
        self.fill(result)
        summary = self.summary_of(name, result)
        result["summary"] = summary
        write_atomically(self.out / "summaries" / (self.files[name] + ".txt"), summary)
        result["complete"] = True
        write_atomically(self.out / "results" / (self.files[name] + ".json"),
                         json.dumps(result, ensure_ascii=False, indent=1))
        return result

    def build(self, slot, entry, build_dir, run_dir, name, result):
        """The submission's program in run_dir, built in the sandbox where it
        is sources; None where there is none."""
        program = run_dir / self.files[name]
        entry = pathlib.Path(entry)
        sources, programs, links = self.contents(entry)
        if links:
            # A link is graded as nothing, and named.
            # (By its name in the submission: its target is the machine's.)
            result["grader"].append(self.words("found.link" if links == [entry] else "found.links",
                                               ", ".join(name_of(l.name if l == entry else str(l))
                                                         for l in links)))
        if links == [entry]:
            result["not_run"] = self.words("reason.link")
            return None
        if not sources and len(programs) == 1:
            copy_plain(programs[0], program)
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
            copy_plain(source, copy)
            copies.append(str(copy.relative_to(build_dir)))
        compiler = self.args.cc if all(s.suffix == ".c" for s in sources) else self.args.cxx
        made = build_dir / "program"
        command = shlex.split(compiler) + ["-o", "program"] + copies
        if self.sandbox.box is not None:
            self.sandbox.box.own(slot, list(build_dir.rglob("*")), program=True)
        elif self.sandbox.uid_of_slot(slot) is not None:
            for path in build_dir.rglob("*"):
                os.chown(path, self.sandbox.uid_of_slot(slot), self.sandbox.uid_of_slot(slot))
        launch = [self.sandbox.program] + self.sandbox.options(slot, opened=[build_dir]) + ["--"] + command
        launch, env = self.boxed(slot, launch, build_dir, {"LC_ALL": "C.UTF-8", "HOME": str(build_dir),
                                                           "TMPDIR": "/tmp"}, build_dir.parent)
        try:
            built = subprocess.run(launch, cwd=build_dir, capture_output=True, timeout=BUILD_SECONDS, env=env,
                                   stdin=subprocess.DEVNULL, start_new_session=True, check=False)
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

    @staticmethod
    def contents(entry):
        """The sources and programs of a submission, and its links, none
        followed: a regular file alone is either."""
        def kind(path):
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                return "link"
            if stat.S_ISREG(mode):
                if path.suffix in SOURCES:
                    return "source"
                return "program" if mode & 0o111 else None
            return None
        found = {"source": [], "program": [], "link": []}
        if stat.S_ISDIR(os.lstat(entry).st_mode):
            for root, dirs, files in os.walk(entry, followlinks=False):
                for each in sorted(dirs + files):
                    path = pathlib.Path(root) / each
                    what = kind(path)
                    if what is not None:
                        found[what].append(path if what != "link" else path.relative_to(entry))
        else:
            what = kind(entry)
            if what is not None:
                found[what].append(entry)
        return sorted(found["source"]), sorted(found["program"]), sorted(found["link"])

    def probe(self, slot, program, run_dir, reference, result):
        """Runs the program once, in the sandbox, on a directory of one file,
        and says what it saw: whether it ended, and how many processes it
        made (counted by the kernel's own /proc, not from its output).
        Whether it ends is told by what it did (its processor time) and by
        tarvo itself, run beside it on the same directory at the same time:
        a busy machine slows both."""
        probe_dir = run_dir / ".probe"
        (probe_dir / "d").mkdir(parents=True)
        (probe_dir / "d" / "ficheiro").write_text("")
        for dir_ in (probe_dir, probe_dir / "d"):
            dir_.chmod(0o755)
        launch = [self.sandbox.program] + self.sandbox.options(slot, keep=[run_dir]) + ["--", str(program), "d"]
        launch, env = self.boxed(slot, launch, probe_dir, {"LC_ALL": "C.UTF-8"}, run_dir.parent)
        process = subprocess.Popen(launch, cwd=probe_dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        self.running.add(process)
        beside = Reference(self, slot, [self.sandbox.program] + self.reference_options(
            slot, [run_dir, reference.parent]) + ["--", str(reference), "d"], probe_dir, run_dir.parent)
        namespace = None
        most = 0
        used = 0.0
        began = time.monotonic()
        limit = int(LIMITS["--nproc"])
        found = None
        while True:
            ended = process.poll() is not None
            if namespace is None and self.sandbox.outside_uid(slot) is None and not ended:
                try:
                    link = os.readlink("/proc/%d/ns/user" % process.pid)
                    if link != os.readlink("/proc/self/ns/user"):
                        namespace = link
                except OSError:
                    pass
            pids = self.sandbox.processes(slot, namespace)
            most = max(most, len(pids))
            used = max(used, processor_seconds(pids))
            beside.poll()
            took = time.monotonic() - began
            if most >= limit:
                found = "processes"
            elif ended:
                break
            elif used >= PROBE_CPU_SECONDS or (beside.times and took >= PROBE_SECONDS
                                               and took >= REFERENCE_TIMES * beside.longest()):
                found = "never_ends"
            elif took >= PROBE_MOST_SECONDS:
                found = "machine"
            if found:
                break
            time.sleep(0.02)
        result["probe"] = {"seconds": round(took, 1), "processor_seconds": round(used, 2),
                           "reference_seconds": round(beside.longest(), 2), "reference_runs": len(beside.times)}
        if found == "processes":
            result["grader"].append(self.words("found.processes", limit))
        elif found == "never_ends":
            result["grader"].append(self.words("found.never_ends", "%.1f" % took, "%.1f" % used,
                                               "%.2f" % beside.longest()))
        elif found == "machine":
            result["grader"].append(self.words("found.machine", "%.0f" % took, "%.1f" % beside.longest()))
        if found:
            result["found"] = found
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        beside.stop()
        self.sandbox.end_all(slot, namespace)
        self.end_reference(slot)
        process.wait()
        self.running.discard(process)
        shutil.rmtree(probe_dir, ignore_errors=True)

    def check(self, slot, program, base, run_dir, reference, result):
        """tests/student.sh on the program, its cases started through the
        sandbox (TARVO_LAUNCHER), within the budget."""
        check_tmp = run_dir / ".check"
        check_tmp.mkdir()
        check_tmp.chmod(0o755)
        if self.sandbox.box is not None:
            self.sandbox.box.own(slot, [check_tmp])
        launcher = self.sandbox.make_launcher(base / "launch", slot, keep=[run_dir])
        # tarvo's runs of a case, which the check makes where a deadline
        # ended one, as the reference's user, not the program's (whose
        # launcher does not show the reference).
        self.sandbox.make_launcher(base / "reference-launch", slot, keep=[run_dir, reference.parent],
                                   options=self.reference_options(slot, [run_dir, reference.parent]))
        results_file = base / "check.json"
        # Nothing of the grader's environment: the check's own words alone.
        env = {"TMPDIR": str(check_tmp), "TARVO_LAUNCHER": str(launcher), "HOME": str(check_tmp),
               "TARVO_REFERENCE_LAUNCHER": str(base / "reference-launch"),
               "LC_ALL": "pt_PT.UTF-8" if self.words.language == "pt" else "C.UTF-8"}
        command = ["bash", str(self.args.check), "--build", str(self.args.checked_build)] + \
            (["--all"] if self.args.all else [])
        given = "./" + program.name
        for attempt in ("interface", "plain"):
            if attempt == "interface" and not self.results_option:
                continue
            words = command[:]
            if attempt == "interface":
                # One case at a time: the class runs in parallel already, and
                # a submission's cases share its user's limit of processes.
                words += ["--lang", self.words.language, "--budget", str(self.args.budget), "--jobs", "1",
                          "--results", str(results_file), "--reference", str(reference)]
            # A check that keeps to its own budget rewrites its results after
            # every run of a case, each within the case's deadline: it is
            # stopped only where it has gone quiet for longer than a case
            # and the reference's run of it take.  One without gets the
            # budget alone.
            if attempt == "interface":
                seconds, quiet = 2 * (self.case_seconds + 10) + 60, True
            else:
                seconds, quiet = self.args.budget, False
            watch = StallWatch(self.sandbox, slot)
            status, out, spent = self.run_check(words + [given], run_dir, env, slot, seconds, quiet,
                                                results_file, result["student"], base, watch)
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
            result["spent"] = found.get("spent", {})
            result["again"] = found.get("again", 0)
            result["cut"] = found.get("cut", 0)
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
        if not watch.over:
            result["still_seconds"] = round(watch.still, 1)
        if watch.fired:
            result["grader"].append(self.words("found.stall", STALL_SECONDS))
            result["not_run"] = self.words("reason.stall")
            for behaviour in result["behaviours"]:
                if behaviour["status"] == "not run":
                    behaviour["reason"] = result["not_run"]
        elif spent and quiet:
            # The check's own limits keep it from going quiet: its not
            # ending is the grader's.
            result["grader"].append(self.words("found.quiet", seconds))
            result["not_run"] = self.words("reason.machine")
            result["grader_fault"] = True
        elif spent or result.get("spent", {}).get("budget_spent"):
            result["grader"].append(self.words("found.budget", self.args.budget))
            result["not_run"] = self.words("reason.budget")
        elif result.get("cut"):
            result["grader"].append(self.words("found.cut", result["cut"]))
            result["grader_fault"] = True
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
        write_atomically(self.out / "results" / (self.files[name] + ".json"),
                         json.dumps(partial, ensure_ascii=False, indent=1))
        return stamp

    def run_check(self, words, cwd, env, slot, seconds, quiet, results_file, name, base, watch=None):
        """Runs the check in a process group of its own; after `seconds` (of
        silence, where `quiet`: the results file unchanged) the group and
        the slot's processes are ended.  Returns (status, output, whether
        the time was spent)."""
        words, env = self.boxed(slot, words, cwd, env, base)
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(words, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            self.running.add(process)
            if watch is not None:
                watch.box_pid = process.pid
            spent = False
            deadline = time.monotonic() + seconds
            seen = None
            while process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.5)
                now = self.pass_on(results_file, seen, name)
                if quiet and now != seen:
                    deadline = time.monotonic() + seconds
                seen = now
                if watch is not None and watch.look():
                    break
            if process.poll() is None:
                spent = watch is None or not watch.fired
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
            self.running.discard(process)
            out.seek(0)
            return process.returncode, out.read().decode("utf-8", "replace"), spent

    def clean(self, text, base, program, given):
        """The check's words without a path of this machine."""
        for path, word in ((str(program), given), (str(pathlib.Path(self.args.build).resolve()), "build"),
                           (str(self.args.checked_build), "build"), (str(base), "."),
                           (str(self.args.check.parent.parent), "tarvo"), (str(self.work), "."), (str(TREE), "tarvo")):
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
        lines = [self.words("head.summary", name), ""]  # the name is shown already
        if result["grader"]:
            lines += [self.words("head.grader") + ":"] + ["- " + g for g in result["grader"]] + [""]
        if result.get("check_summary"):
            lines.append(result["check_summary"].rstrip("\n"))
        else:
            for b in result["behaviours"]:
                lines.append("%s: %s%s" % (b["title"], self.words("status." + b["status"]),
                                            " (%s)" % b["reason"] if b.get("reason") else ""))
        # What the program printed is quoted in it: shown, never raw.
        return shown("\n".join(lines) + "\n", lines=True)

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
                    write_atomically(pattern.replace("{student}", self.files[name]),
                                     maker(self.results[name], self.words))

    def csv_of(self, names):
        text = io.StringIO()
        table = csv.writer(text, lineterminator="\n")
        table.writerow(["student"] + self.behaviours + ["score", "max_score"])
        for name in names:
            result = self.results[name]
            statuses = {b["id"]: b["status"] for b in result["behaviours"]}
            score, most = score_of(result)
            table.writerow([csv_cell(name)] + [statuses.get(b, "not run") for b in self.behaviours] + [score, most])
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
            summary = self.out / "summaries" / (self.files[name] + ".txt")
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
                # What the program printed, with nothing that XML 1.0 forbids.
                message = shown(finding_text(b), lines=True)
                if b["status"] == "failed":
                    ET.SubElement(case, "failure", message=message).text = message
                elif b["status"] == "not checked":
                    ET.SubElement(case, "skipped", message=shown(b.get("reason", "")))
                elif b["status"] == "not run":
                    ET.SubElement(case, "error", message=shown(b.get("reason", "")))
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
    return shown(text.replace("\\", "\\\\").replace("#", "\\#").replace("\n", " "))


def csv_cell(text):
    """A cell that a spreadsheet takes as text: one that begins with =, +,
    -, @, a tab or a carriage return would be a formula, and begins with a
    quote instead."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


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
    mine = result.get("check_failed") or result.get("grader_fault")
    if "failed" in statuses or "not run" in statuses and result.get("not_run") and not mine:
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
    gradable = not result.get("check_failed") and not result.get("grader_fault")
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


def case_deadline(build):
    """The seconds ctest gives one case, as the build was made with."""
    try:
        for line in (pathlib.Path(build) / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
            if line.startswith("TARVO_TEST_TIMEOUT:"):
                return int(line.split("=", 1)[1])
    except (OSError, ValueError):
        pass
    return 120


# What the grader may be told to go without where the machine lacks it.
GIVEN_UP = ("box", "user", "cgroup")


def students_of(submissions, words):
    """The class: each entry of the folder a student, of any name, links
    and dot-names too, none skipped.  Returns the students' names (as text,
    shown) with their entries, their file names, and what the grader says
    of an entry before grading: where two entries would be one student
    (zed/ and zed.c), each is named by its whole entry."""
    entries = sorted(os.scandir(submissions), key=lambda e: os.fsencode(e.name))
    def stem(entry):
        if entry.is_dir(follow_symlinks=False):
            return entry.name
        return os.path.splitext(entry.name)[0] or entry.name
    by_stem = {}
    for entry in entries:
        by_stem.setdefault(stem(entry), []).append(entry)
    def whole(entry):
        return name_of(entry.name) + ("/" if entry.is_dir(follow_symlinks=False) else "")
    names, files, notes, taken = {}, {}, {}, set()
    for entry in entries:
        same = by_stem[stem(entry)]
        raw = stem(entry) if len(same) == 1 else entry.name + ("/" if entry.is_dir(follow_symlinks=False) else "")
        name = name_of(raw)
        while name in names:
            name += "'"
        names[name] = pathlib.Path(entry.path)
        files[name] = file_name_of(raw, taken)
        if len(same) > 1:
            notes[name] = [words("found.same_student", ", ".join(whole(o) for o in same if o is not entry))]
    return names, files, notes


def kit_of(work, build, pieces):
    """Copies of the pieces that the check needs (of the tree's, or of the
    build's), laid out in work/kit as the tree and its build lay them out,
    readable by all: what each box shows of the grader's."""
    kit = work / "kit"
    for piece in pieces:
        piece = pathlib.Path(piece)
        if piece.is_relative_to(build):
            copy = kit / "build" / piece.relative_to(build)
        else:
            copy = kit / piece.relative_to(TREE)
        copy.parent.mkdir(mode=0o755, parents=True, exist_ok=True)
        shutil.copyfile(piece, copy)
        copy.chmod(0o755 if os.access(piece, os.X_OK) else 0o644)
    for folder in [kit] + [p for p in kit.rglob("*") if p.is_dir()]:
        folder.chmod(0o755)
    return kit


def stop_on_signals(grader, work):
    """SIGINT and SIGTERM end every box (and so every process of every
    submission, in the boxes' PID namespaces), remove the scratch folder,
    and end the grader with 128 + the signal; the results written so far
    stay, each written whole."""
    def stop(signum, _frame):
        # The grading threads start nothing more, and write nothing more;
        # what one was doing as the signal came is ended, again, until the
        # scratch folder is gone.
        grader.stopping = True
        for _ in range(50):
            for process in list(grader.running):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
            for slot in range(grader.args.jobs):
                grader.sandbox.end_all(slot)
            if grader.sandbox.box is not None:
                # Each submission's folder, which the box's users wrote in
                # (the slots' folders above them are the grader's).
                for slot in range(grader.args.jobs):
                    try:
                        bases = list((work / ("slot-%d" % slot)).iterdir())
                    except OSError:
                        bases = []
                    for base in bases:
                        grader.sandbox.box.remove(slot, base)
            shutil.rmtree(work, ignore_errors=True)
            if not work.exists():
                break
            time.sleep(0.1)
        if grader.groups is not None:
            grader.groups.remove_all()
        if grader.sandbox.box is not None:
            grader.sandbox.box.close()
        os._exit(128 + signum)  # pylint: disable=protected-access
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, stop)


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
    parser.add_argument("--jobs", type=int, default=processors())
    parser.add_argument("--budget", type=int, default=180)
    parser.add_argument("--memory", type=int, default=MEMORY_MIB)
    parser.add_argument("--processes", type=int, default=PROCESSES)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--cc", default="cc -O2")
    parser.add_argument("--cxx", default="c++ -O2")
    parser.add_argument("--out", default="grade-results")
    parser.add_argument("--without", action="append", choices=GIVEN_UP, default=[])
    for option in ("csv", "html", "gradescope", "prairielearn", "classroom", "junit", "tap"):
        parser.add_argument("--" + option)
    parser.add_argument("submissions")
    try:
        args = parser.parse_args(argv)
    except SystemExit:
        return 2
    submissions = pathlib.Path(args.submissions)
    args.jobs = min(args.jobs, MAX_JOBS)
    if not submissions.is_dir() or args.jobs < 1 or args.budget < 1 or args.memory < 1 or args.processes < 1:
        print(words("error.submissions", args.submissions), file=sys.stderr)
        return 2
    names, files, notes = students_of(submissions, words)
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
    sandbox = None
    groups = None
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
            # Two users a slot: in a box, the box's root (which runs the
            # check, and tarvo's own runs beside the program) and the
            # program's (Box.checker_uid, Box.program_uid); without one, the
            # program's and tarvo's (Grader.reference_slot).
            sandbox = Sandbox(sandbox_program, hidden, 2 * args.jobs)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            print(words("error.sandbox", sandbox_program, e), file=sys.stderr)
            return 2
        if not suite_launches(pathlib.Path(args.build)):
            print(words("error.launcher", pathlib.Path(args.build) / "tests" / "tarvo_tests"), file=sys.stderr)
            return 2
        given_up = []
        # What a box shows of the grader's own: copies in the work folder,
        # which the box's users may read, so that none of them need pass
        # through the folders of the tree or of the build (a tree in /root,
        # mode 700, is root's alone).
        kit = kit_of(work, pathlib.Path(args.build), pieces)
        bwrap = shutil.which("bwrap") or "bwrap"
        try:
            sandbox.box = Box(bwrap, sandbox.root, args.jobs, sandbox.base_uid, [kit])
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            # Which piece the machine lacks, found by trying: where a box
            # whose users are the grader's alone (not root) can be made, the
            # users of its own (a range of subordinate users, newuidmap);
            # else the box itself.
            piece, why = "box", e
            if not sandbox.root:
                try:
                    sandbox.box = Box(bwrap, False, args.jobs, None, [kit], own_users=False)
                    piece = "user"
                except (RuntimeError, OSError, subprocess.SubprocessError) as again:
                    why = again
            if piece not in args.without:
                if sandbox.box is not None:
                    sandbox.box.close()
                    sandbox.box = None
                print(words("error.given_up", words("piece." + piece), why, piece), file=sys.stderr)
                return 2
            given_up.append(piece)
        try:
            groups = Groups(args.memory << 20, args.processes)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            groups = None
            if "cgroup" not in args.without:
                print(words("error.given_up", words("piece.cgroup"), e, "cgroup"), file=sys.stderr)
                return 2
            given_up.append("cgroup")
        if sandbox.box is not None:
            # Each box sees its own scratch folder alone; its users pass
            # through the folders above it, which list nothing.
            work.chmod(0o711)
            sandbox.program = str(kit / "build" / "tests" / "grade" / "tarvo_sandbox")
            args.check, args.checked_build = kit / "tests" / CHECK.name, kit / "build"
        else:
            args.check, args.checked_build = CHECK, pathlib.Path(args.build)
        grader = Grader(args, words, sandbox, behaviours_of(args.all), work)
        grader.files, grader.notes, grader.given_up = files, notes, given_up
        grader.groups = groups
        stop_on_signals(grader, work)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda item: grader.grade(*item), names.items()))
    finally:
        if groups is not None:
            groups.remove_all()
        if sandbox is not None and sandbox.box is not None:
            sandbox.box.close()
        shutil.rmtree(work, ignore_errors=True)
    # A check that could not run is that student's "not run" (3): a
    # student's program cannot make the grader's own status.
    kinds = {overall(r) for r in results}
    if "failed" in kinds:
        return 1
    if kinds - {"passed"}:
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
