// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// The run itself: the split, the two identity lines, the listing, the wait,
// and the ways each of them can fail.

#include "runner.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo_test {
namespace {

namespace fs = std::filesystem;

// A directory "d" holding two entries, which is what most runs list.
class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.dir("d");
        tree.file("d/alfa");
        tree.file("d/beta");
    }
    [[nodiscard]] Launch tarvo_on(const std::string& dir, Stdout out = Stdout::Pipe) const
    {
        Launch launch;
        launch.argv = {tarvo(), dir};
        launch.out = out;
        launch.cwd = tree.root();
        return launch;
    }

    Tree tree;
    const std::string checks = opened_line("d");
    const std::string listing = "alfa\nbeta\n";
};

// Complete and single output whatever standard output is: nothing buffered
// before the fork is written twice, and nothing buffered in the child is
// dropped by the exec.
class OutputKinds : public Listing, public ::testing::WithParamInterface<Stdout> {};

// Skips the case where it needs a terminal and none can be opened here.
#define TARVO_SKIP_WITHOUT_TERMINAL(out)                                                              \
    do {                                                                                             \
        std::string tarvo_no_terminal;                                                               \
        if ((out) == Stdout::Terminal && !can_open_terminal(tarvo_no_terminal)) {                    \
            TARVO_SKIP("terminal", "no pseudo-terminal can be opened here: " << tarvo_no_terminal); \
        }                                                                                            \
    } while (false)

TEST_P(OutputKinds, WholeRunInOrder)
{
    TARVO_SKIP_WITHOUT_TERMINAL(GetParam());
    const Result r = run(tarvo_on("d", GetParam()));
    expect_run(r, checks, listing);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Run, OutputKinds, ::testing::Values(Stdout::Pipe, Stdout::File, Stdout::Terminal),
                         [](const auto& info) { return std::string(name(info.param)); });

// Bytes of one string as strace prints it with -xx: "\x41\x0a...".
std::string decode_hex(const std::string& quoted)
{
    std::string bytes;
    for (std::size_t i = 0; i + 3 < quoted.size() && quoted.compare(i, 2, "\\x") == 0; i += 4) {
        bytes.push_back(static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16)));
    }
    return bytes;
}

// What strace's -ff files show of each process it followed, in order, up to
// the exec of the listing program: the write calls to descriptor 1 that
// tarvo's code made, and the words "fork" and "wait" where the process
// made a process or waited.  The writes between two such events are kept
// apart, one entry each.
const std::string forked = "fork";
const std::string waited = "wait";

struct Writes {
    std::vector<std::string> calls;   // each write call's bytes, "fork" and "wait" between them
    bool reached_exec = false;        // whether the process went on to exec the listing program
    bool execed = false;              // whether it became another program, the listing program or not
    bool opened_directory = false;    // whether it opened a directory before that
    std::vector<pid_t> children;      // the processes it made
    bool begun = false;               // whether the trace has shown a line of it yet
    bool launching = false;           // whether it is still on its way to the program under test
};

// Takes one line of a process's trace into what it shows; false once the
// process has become another program, where its trace stops counting.
bool take_line(Writes& seen, const std::string& line)
{
    // The process that the trace starts with execs the program under test,
    // or first a launcher (TARVO_LAUNCHER) that execs it in turn: what comes
    // before the program's own exec is not the program's.
    if (!seen.begun) {
        seen.begun = true;
        seen.launching = line.rfind("execve(", 0) == 0;
    }
    if (seen.launching) {
        const auto quote = line.find('"');
        const bool program_started = line.rfind("execve(", 0) == 0 && line.find(") = 0") != std::string::npos
            && quote != std::string::npos && decode_hex(line.substr(quote + 1)) == tarvo();
        seen.launching = !program_started;
        return true;
    }
    if (line.rfind("wait4(", 0) == 0 || line.rfind("waitid(", 0) == 0) {
        seen.calls.push_back(waited);
        return true;
    }
    if ((line.rfind("clone", 0) == 0 || line.rfind("fork(", 0) == 0 || line.rfind("vfork(", 0) == 0)
        && line.find("CLONE_THREAD") == std::string::npos) {
        seen.calls.push_back(forked);
        const auto result = line.rfind("= ");
        if (result != std::string::npos && std::isdigit(static_cast<unsigned char>(line[result + 2])) != 0) {
            seen.children.push_back(std::stoi(line.substr(result + 2)));
        }
        return true;
    }
    if (line.rfind("openat(", 0) == 0 && line.find("O_DIRECTORY") != std::string::npos
        && line.find(") = -1") == std::string::npos) {
        seen.opened_directory = true;
    }
    const auto open_quote = line.find('"');
    if (open_quote == std::string::npos) {
        return true;
    }
    const std::string text = decode_hex(line.substr(open_quote + 1));
    // The process becomes another program: the listing program by its path,
    // or another (one found in PATH, a shell); the program under test's own
    // exec, with which its trace begins, is passed over.
    if (line.rfind("execve(", 0) == 0 && line.find(") = 0") != std::string::npos && text != tarvo()) {
        seen.reached_exec = text == listing_program;
        seen.execed = true;
        return false;
    }
    if (line.rfind("execve(", 0) == 0 && text == listing_program) {
        seen.reached_exec = true;
        return false;
    }
    // A write that a signal cut short before it wrote anything is made
    // again by the kernel, and strace shows it twice: the first time it says
    // "= ? ERESTARTSYS" (or another ERESTART), and that one wrote nothing.
    if (line.rfind("write(1, ", 0) == 0 && line.find("= ? ERESTART") == std::string::npos) {
        seen.calls.push_back(text);
    }
    return true;
}

std::map<pid_t, Writes> writes_before_ls(const std::string& prefix)
{
    std::map<pid_t, Writes> writes;
    const std::string base = fs::path(prefix).filename();
    for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path())) {
        const std::string file = entry.path().filename();
        if (file.rfind(base + ".", 0) != 0) {
            continue;
        }
        const pid_t pid = std::stoi(file.substr(base.size() + 1));
        auto& seen = writes[pid];
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line) && take_line(seen, line);) {
        }
    }
    return writes;
}

// The write calls of one process joined between its events: what it wrote
// before its fork, between the fork and its wait, and so on.
std::vector<std::string> joined(const std::vector<std::string>& calls)
{
    std::vector<std::string> parts(1);
    for (const auto& call : calls) {
        // Waits with nothing written between them are one: a wait
        // again and again until the child has ended.
        if (call == waited && parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2] == waited) {
            continue;
        }
        if (call == forked || call == waited) {
            parts.push_back(call);
            parts.emplace_back();
        } else {
            parts.back() += call;
        }
    }
    return parts;
}

// Whether each write call ends at a line end: no line is split between two
// writes, so that nothing of a line is left in the buffer.
bool whole_lines(const std::vector<std::string>& calls)
{
    return std::all_of(calls.begin(), calls.end(), [](const std::string& call) {
        return call == forked || call == waited || (!call.empty() && call.back() == '\n');
    });
}

// Records what the trace shows of a fault at a flush point: the parent is
// the process that no other traced process made, its child the first it
// made.  The child that writes the checks' lines got them from the buffer
// that the fork copied, unless it opened the directory itself (the checks
// run after the fork); a child that becomes another program without a
// write left its lines in the buffer; a parent whose identity line comes
// after its wait kept it in the buffer while it waited.
void find_flush_faults(const std::map<pid_t, Writes>& writes, const std::string& checks)
{
    pid_t parent = -1;
    for (const auto& [pid, seen] : writes) {
        const bool made = std::any_of(writes.begin(), writes.end(), [&, pid = pid](const auto& other) {
            return std::find(other.second.children.begin(), other.second.children.end(), pid)
                != other.second.children.end();
        });
        if (!made && !seen.children.empty()) {
            parent = pid;
        }
    }
    if (parent == -1 || writes.count(writes.at(parent).children.front()) == 0) {
        return;
    }
    const Writes& child = writes.at(writes.at(parent).children.front());
    std::string child_wrote;
    for (const std::string& call : child.calls) {
        child_wrote += call == forked || call == waited ? "" : call;
    }
    if (!checks.empty() && child_wrote.find(checks) != std::string::npos) {
        finding(child.opened_directory ? "checks.after_fork" : "flushes.no_flush_before_fork");
    } else if (child.execed && child_wrote.empty()) {
        finding("flushes.no_flush_before_exec");
    }
    const std::vector<std::string> parts = joined(writes.at(parent).calls);
    if (std::find(parts.begin(), parts.end(), waited) == parts.end()) {
        finding("wait.never");
    }
    if (std::any_of(parts.begin(), parts.end(),
                    [](const std::string& part) { return part.find(text::child_head) != std::string::npos; })) {
        finding("identity.parent_writes_child_line");
    }
    const auto at_wait = std::find(parts.begin(), parts.end(), waited);
    if (std::any_of(at_wait, parts.end(),
                    [](const std::string& part) { return part.find(text::parent_head) != std::string::npos; })) {
        finding("flushes.parent_after_wait");
    }
}

// The flush points, seen as the write calls each process makes.  The parent
// writes the checks before the fork, its identity line after the fork and
// before it waits (not once the child has ended), and the termination line
// after the wait.  The child writes its identity line and the announcement
// before the exec, nothing of them left behind for the exec to drop.  Each
// write holds whole lines.  How many writes the C library makes of the
// lines between two events is its own affair: on a terminal, where the
// stream is line buffered, one C library writes a printf's two lines in one
// call and another in two.  But on a terminal each line shows as soon as it
// ends: the child's identity line, which a printf of its own ends, is
// written alone, before the announcement is made.
class WriteCalls : public Listing, public ::testing::WithParamInterface<Stdout> {};

TEST_P(WriteCalls, FlushedWhereTheyMustBe)
{
    TARVO_SKIP_WITHOUT_TERMINAL(GetParam());
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const std::string prefix = tree.path("trace");
    Launch launch = tarvo_on("d", GetParam());
    launch.argv = {"strace", "-ff", "-qq", "-xx", "-s", "4096", "-e", "trace=write,openat,%process",
                   "-e",     "signal=none", "-o", prefix, tarvo(), "d"};
    launch.env.push_back(no_leak_check);
    const FindingIfUnfinished never_ended("run.never_ended");
    const Result r = run(launch);
    const Output o = split_parent_line(r.out);
    find_flush_faults(writes_before_ls(prefix), checks);
    ASSERT_EQ(o.rest, child_side(checks, o.child, o.pid, listing)) << r.err;

    const auto writes = writes_before_ls(prefix);
    ASSERT_EQ(writes.count(o.pid), 1U);
    ASSERT_EQ(writes.count(o.child), 1U);
    const Writes& parent = writes.at(o.pid);
    const Writes& child = writes.at(o.child);
    EXPECT_EQ(joined(parent.calls), (std::vector<std::string>{checks, forked, pai_line(o.pid, o.ppid), waited,
                                                              terminou_line(o.child)}));
    EXPECT_TRUE(whole_lines(parent.calls));
    // What the child became, and by which path, is the exec's cases' to
    // check (ChildItselfBecomesTheListingProgram, PathIsNotSearched): a
    // child that became another program wrote its lines and nothing else
    // before; one that did not (a shell or a process of its own lists)
    // wrote them first.
    const std::string childs = filho_line(o.child, o.pid) + announcement;
    if (child.execed) {
        EXPECT_EQ(joined(child.calls), std::vector<std::string>{childs});
    } else {
        std::string wrote;
        for (const std::string& call : child.calls) {
            wrote += call == forked || call == waited ? "" : call;
        }
        EXPECT_EQ(wrote.substr(0, childs.size()), childs);
    }
    EXPECT_TRUE(whole_lines(child.calls));
    if (GetParam() == Stdout::Terminal) {
        ASSERT_FALSE(child.calls.empty());
        EXPECT_EQ(child.calls.front(), filho_line(o.child, o.pid))
            << "on a terminal the child's identity line did not leave in a write of its own, as soon as it ended";
    }
}

INSTANTIATE_TEST_SUITE_P(Run, WriteCalls, ::testing::Values(Stdout::Pipe, Stdout::Terminal),
                         [](const auto& info) { return std::string(name(info.param)); });

// A launcher that leaves tarvo a finished child of its own, as a shell does
// when it execs a command after a background job has ended.  A wait for any
// child would return that one at once.
TEST_F(Listing, WaitsForTheChildItMade)
{
    Launch launch = tarvo_on("d");
    launch.stray_child = true;
    const Result r = run(launch);
    expect_run(r, checks, listing);
    EXPECT_EQ(r.err, "");
}

// Standard output on a file opened for reading and writing at its start, as
// `tarvo d 1<>FILE` opens it, over what the file held: tarvo writes where
// the descriptor stands, over the old bytes, and never sets O_APPEND on the
// open file, which it shares with its caller.
TEST_F(Listing, WritesWhereTheDescriptorStands)
{
    Launch launch = tarvo_on("d", Stdout::File);
    launch.file_text = "texto antigo\n";
    const Result r = run(launch);
    expect_run(r, checks, listing);
    EXPECT_EQ(r.err, "");
}

// A run of tarvo as strace -f sees it, whole: each process, who made it and
// how, what it became, the waits of the program under test and what each
// returned, in the order they came.  tarvo is started by a shell that first
// leaves it a child of its own (a command that ends at once, as a shell's
// finished background job does), so that a wait for any child may return
// that one.
struct Process {
    pid_t parent = -1;
    bool vforked = false;
    std::vector<std::string> programs;  // each program it became, in turn
    std::vector<pid_t> children;        // the processes it made, in turn
};
struct Wait {
    pid_t returned = -1;  // the child it returned, or -1 (none, or a failure)
    bool no_hang = false;  // WNOHANG: it did not block
    std::size_t at = 0;    // its place among the events: when it returned
};
struct Trace {
    std::map<pid_t, Process> processes;
    pid_t tarvo = -1;   // the process that became the program under test
    pid_t child = -1;   // the first process that it made, once it was that program
    std::vector<Wait> waits;          // the program's own waits, in turn
    std::size_t termination_at = 0;   // when it wrote the termination line; 0: never
};

// The number after `label` in `line`, or -1.
long long number_in(const std::string& line, const std::string& label)
{
    const auto at = line.find(label);
    if (at == std::string::npos || at + label.size() >= line.size()
        || (std::isdigit(static_cast<unsigned char>(line[at + label.size()])) == 0)) {
        return -1;
    }
    return std::stoll(line.substr(at + label.size()));
}

// Takes one whole call of process `pid` (its `event`-th line) into the
// trace.
void take_call(Trace& t, pid_t pid, const std::string& call, std::size_t event)
{
    // What the call returned, after the last " = " (strace pads before it,
    // and writes every string's bytes in hexadecimal).
    const auto result = call.rfind(" = ");
    const long long returned = result == std::string::npos ? -1 : number_in(call.substr(result), " = ");
    Process& process = t.processes[pid];
    const bool makes = call.rfind("clone", 0) == 0 || call.rfind("fork(", 0) == 0 || call.rfind("vfork(", 0) == 0;
    if (makes && call.find("CLONE_THREAD") == std::string::npos && returned > 0) {
        process.children.push_back(static_cast<pid_t>(returned));
        Process& made = t.processes[static_cast<pid_t>(returned)];
        made.parent = pid;
        made.vforked = call.rfind("vfork(", 0) == 0 || call.find("CLONE_VFORK") != std::string::npos;
        if (pid == t.tarvo && t.child == -1) {
            t.child = static_cast<pid_t>(returned);
        }
    } else if (call.rfind("execve(\"", 0) == 0 && returned == 0) {
        process.programs.push_back(decode_hex(call.substr(8)));
        if (t.tarvo == -1 && process.programs.back() == tarvo()) {
            t.tarvo = pid;
        }
    } else if (pid == t.tarvo && (call.rfind("wait4(", 0) == 0 || call.rfind("waitid(", 0) == 0)) {
        Wait w;
        w.no_hang = call.find("WNOHANG") != std::string::npos;
        w.at = event;
        // wait4 returns the child's PID; waitid returns 0 and names it in
        // the siginfo it fills in.
        long long got = -1;
        if (call.rfind("wait4(", 0) == 0) {
            got = returned;
        } else if (returned == 0) {
            got = number_in(call, "si_pid=");
        }
        w.returned = got > 0 ? static_cast<pid_t>(got) : -1;
        t.waits.push_back(w);
    } else if (pid == t.tarvo && call.rfind("write(1, \"", 0) == 0 && t.termination_at == 0
               && decode_hex(call.substr(10)).find(text::ended_head) != std::string::npos) {
        t.termination_at = event;
    }
}

Trace traced_run(const std::string& file, Launch launch, const std::string& dir, Result& r)
{
    Trace t;
    launch.argv = {"strace", "-f", "-q", "-xx", "-s", "4096", "-e", "trace=execve,write,%process", "-e",
                   "signal=none", "-o", file, "sh", "-c", R"sh(true & exec "$0" "$@")sh", tarvo(), dir};
    launch.env.push_back(no_leak_check);
    r = run(launch);
    std::ifstream in(file);
    std::map<pid_t, std::string> unfinished;
    std::size_t event = 0;
    for (std::string line; std::getline(in, line);) {
        ++event;
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(line.substr(0, space));
        // strace pads the process's number to a width of its own.
        std::string call = line.substr(line.find_first_not_of(' ', space));
        // A call that another process's cut in two: its start, then the
        // rest of it once it returned.
        const std::string cut = " <unfinished ...>";
        if (call.size() > cut.size() && call.compare(call.size() - cut.size(), cut.size(), cut) == 0) {
            unfinished[pid] = call.substr(0, call.size() - cut.size());
            continue;
        }
        if (call.rfind("<... ", 0) == 0) {
            const auto resumed = call.find("resumed>");
            call = unfinished[pid] + (resumed == std::string::npos ? "" : call.substr(resumed + 8));
            unfinished.erase(pid);
        }
        take_call(t, pid, call, event);
    }
    return t;
}

// Whether a program is a shell, by its name.
bool shell(const std::string& program)
{
    const std::string name = fs::path(program).filename();
    return name == "sh" || name == "bash" || name == "dash";
}

// The exec, seen in the process tree: the child that tarvo made becomes the
// listing program itself, by its path, and nothing else runs it.  Not a
// shell that runs it (system()), not a process that the child made (a second
// fork), not the child writing the names itself (opendir), and a child made
// by fork, not by vfork, whose child may do nothing but exec or _exit.
TEST_F(Listing, ChildItselfBecomesTheListingProgram)
{
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const FindingIfUnfinished never_ended("run.never_ended");
    Result r;
    const Trace t = traced_run(tree.path("trace"), tarvo_on("d"), "d", r);
    ASSERT_NE(t.tarvo, -1) << "the program under test was never started: " << r.err;
    ASSERT_NE(t.child, -1) << "tarvo made no child";
    const Process& child = t.processes.at(t.child);
    // Who became the listing program (or a program of its name), and the
    // shells on the way from tarvo's child to it.
    pid_t listing = -1;
    bool by_shell = false;
    for (const auto& [pid, process] : t.processes) {
        const bool lists = std::any_of(process.programs.begin(), process.programs.end(), [](const std::string& p) {
            return p == listing_program || fs::path(p).filename() == "ls";
        });
        if (!lists || pid == t.tarvo) {
            continue;
        }
        listing = pid;
        for (pid_t up = process.parent; up > 0 && up != t.tarvo && t.processes.count(up) == 1;
             up = t.processes.at(up).parent) {
            const auto& programs = t.processes.at(up).programs;
            by_shell = by_shell || std::any_of(programs.begin(), programs.end(), shell);
        }
        by_shell = by_shell || std::any_of(process.programs.begin(), process.programs.end(), shell);
    }
    const bool itself = !child.programs.empty() && child.programs.front() == listing_program && child.children.empty();
    if (child.vforked) {
        finding("exec.vfork");
    }
    if (itself) {
        // As it must be.
    } else if (listing == -1 && r.out.find("alfa\nbeta\n") != std::string::npos) {
        finding("exec.names_written");
    } else if (listing == -1) {
        finding("exec.never_listing");
    } else if (by_shell) {
        finding("exec.by_shell");
    } else if (listing != t.child) {
        finding("exec.grandchild");
    } else {
        finding("exec.other_program", {child.programs.front(), listing_program});
    }
    EXPECT_TRUE(itself) << "tarvo's child " << t.child << " did not itself become " << listing_program
                        << "; the listing program ran as " << listing;
    EXPECT_FALSE(child.vforked) << "the child was made by vfork";
}

// The wait, seen in the calls: the parent blocks in a wait until the child
// it made has ended (waitpid(pid, ...), waitid(P_PID, pid, ...), or wait()
// again and again until it returns that child), then waits no more and
// writes the termination line.  Not a sleep in place of the wait, not a
// spin on WNOHANG, not a wait that returns the other child and stops, not a
// wait for every child it has.
TEST_F(Listing, ParentBlocksUntilItsOwnChildEnded)
{
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const FindingIfUnfinished never_ended("run.never_ended");
    Result r;
    const Trace t = traced_run(tree.path("trace"), tarvo_on("d"), "d", r);
    ASSERT_NE(t.tarvo, -1) << "the program under test was never started: " << r.err;
    ASSERT_NE(t.child, -1) << "tarvo made no child";
    const auto own = std::find_if(t.waits.begin(), t.waits.end(), [&](const Wait& w) { return w.returned == t.child; });
    const auto other = std::find_if(t.waits.begin(), t.waits.end(),
                                    [&](const Wait& w) { return w.returned > 0 && w.returned != t.child; });
    const auto spins = std::count_if(t.waits.begin(), t.waits.end(), [](const Wait& w) { return w.no_hang; });
    if (own == t.waits.end() && other != t.waits.end()) {
        finding("wait.other_child", {std::to_string(other->returned), std::to_string(t.child)});
    } else if (own == t.waits.end()) {
        finding("wait.never");
    } else if (own->no_hang) {
        finding("wait.spins", {std::to_string(spins)});
    } else if (own + 1 != t.waits.end()) {
        finding("wait.every_child");
    } else if (t.termination_at != 0 && t.termination_at < own->at) {
        finding("wait.line_before_wait");
    }
    ASSERT_NE(own, t.waits.end()) << "no wait of tarvo's returned its child " << t.child;
    EXPECT_FALSE(own->no_hang) << "the wait that returned the child did not block (WNOHANG)";
    EXPECT_EQ(own + 1, t.waits.end()) << "tarvo waited again after its child had ended";
    EXPECT_GT(t.termination_at, own->at) << "the termination line was not written after the wait";
}

// Records what a run that must report a failure (`report`, on standard
// error, then exit(1)) did otherwise: KEY.silent, KEY.report, KEY.status.
void find_report(const Result& r, const std::string& report, const std::string& key)
{
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    if (r.err.empty()) {
        finding(key + "_silent", {first_line(report)});
    } else if (r.err != report) {
        finding(key + "_report", {first_line(r.err).substr(0, 100), first_line(report)});
    }
    if (r.signal != 0) {
        finding("run.signal", {signal_name(r.signal)});
    } else if (r.exit_code != 1) {
        finding("errors.status", {std::to_string(r.exit_code)});
    }
}

// With SIGCHLD ignored the system reaps the child by itself, and the wait can
// only fail: that is reported instead of a termination line with -1.
TEST_F(Listing, FailedWaitIsReported)
{
    Launch launch = tarvo_on("d");
    launch.ignored = {SIGCHLD};
    const Result r = run(launch);
    const Output o = split_parent_line(r.out);
    // With SIGCHLD ignored no wait can return the child: a termination
    // line that names it shows that the parent wrote it without one.
    const auto ended_at = r.out.find(text::ended_head);
    if (ended_at != std::string::npos
        && std::strtol(r.out.c_str() + ended_at + std::strlen(text::ended_head), nullptr, 10) == o.child && o.child > 0) {
        finding("wait.never");
    } else {
        find_report(r, wait_failed(ECHILD), "errors.wait");
    }
    if (o.rest != checks + filho_line(o.child, o.pid) + announcement + listing) {
        Expected e;
        e.checks = checks;
        e.listing = listing;
        e.parent_line = pai_line(r.pid, getpid());
        e.child_line = filho_line(o.child, o.pid);
        e.child = o.child;
        e.parent = r.pid;
        e.exit_code = 1;
        find_differences(r, e);
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(o.parent_lines, 1);
    EXPECT_EQ(o.rest, checks + filho_line(o.child, o.pid) + announcement + listing);
    EXPECT_EQ(r.err, wait_failed(ECHILD));
}

// Standard output that cannot be written at all: the run goes through, and
// the failure is reported instead of an exit status of 0.  The directory is
// empty so that the listing program has nothing to write and nothing to
// report of its own.  The child reports the loss of its lines before it
// becomes the listing program, and the parent the loss of its own at the
// end, after the child has ended; a failed wait does not hide it.  Without
// a directory argument the count message is all there is to write, and its
// loss is reported too; with extra words its loss is the parent's first,
// reported with the rest at the end, once.  A write refused for now (a full pipe set
// non-blocking) is a failed write like any other.  The reasons are the C
// library's own default words whatever the locale says: tarvo sets up no
// locale of its own, so that its reports read as its manual page shows them.
struct WriteFailure {
    const char* name;
    Stdout out;
    int error;
    std::vector<std::string> args;
    int reports;  // how many processes report the failed write: the child, then the parent
    bool ignore_sigchld = false;
    const char* locale_variable = nullptr;  // names a translated locale (translated_locale())
};

class BrokenStdout : public Listing, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BrokenStdout, FailureIsReported)
{
    tree.dir("vazio");
    Launch launch = tarvo_on("vazio", GetParam().out);
    launch.argv.resize(1);
    launch.argv.insert(launch.argv.end(), GetParam().args.begin(), GetParam().args.end());
    if (GetParam().ignore_sigchld) {
        launch.ignored = {SIGCHLD};
    }
    if (GetParam().locale_variable != nullptr) {
        const TranslatedLocale& locale = translated_locale();
        if (locale.name.empty()) {
            TARVO_SKIP("locale", "no locale here words the C library's messages in another language: locale -a"
                                     << " lists none, and localedef could not make pt_PT.ISO-8859-1");
        }
        launch.env.emplace_back(GetParam().locale_variable, locale.name);
        if (!locale.locpath.empty()) {
            launch.env.emplace_back("LOCPATH", locale.locpath);
        }
        launch.unset = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
        launch.unset.erase(std::remove(launch.unset.begin(), launch.unset.end(), GetParam().locale_variable),
                           launch.unset.end());
    }
    const Result r = run(launch);
    const std::string report = write_failed(GetParam().error);
    std::string err = GetParam().reports == 2 ? report : "";
    if (GetParam().ignore_sigchld) {
        err += wait_failed(ECHILD);
    }
    err += report;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
}

INSTANTIATE_TEST_SUITE_P(
    Run, BrokenStdout,
    ::testing::Values(WriteFailure{"Full", Stdout::Full, ENOSPC, {"vazio"}, 2},
                      WriteFailure{"Closed", Stdout::Closed, EBADF, {"vazio"}, 2},
                      WriteFailure{"FullAndTheWaitFails", Stdout::Full, ENOSPC, {"vazio"}, 2, true},
                      WriteFailure{"FullWithoutArgument", Stdout::Full, ENOSPC, {}, 1},
                      WriteFailure{"FullWithExtraWords", Stdout::Full, ENOSPC, {"vazio", "mais"}, 2},
                      WriteFailure{"Refused", Stdout::Refusing, EAGAIN, {"vazio"}, 2},
                      WriteFailure{"FullInATranslatedLocaleFromLcAll", Stdout::Full, ENOSPC, {"vazio"}, 2, false,
                                   "LC_ALL"},
                      WriteFailure{"FullInATranslatedLocaleFromLang", Stdout::Full, ENOSPC, {"vazio"}, 2, false,
                                   "LANG"}),
    [](const auto& info) { return std::string(info.param.name); });

// One write that fails while the others go through: strace makes the N-th
// write call of tarvo's parent fail with EIO and leaves the child alone or,
// following the child too, fails its first write as well (on a pipe the
// child's identity line and announcement, which it writes at once; on a
// terminal its identity line at least).  Each lost line is lost alone, every
// other line comes out once, and each loss is reported with its own reason:
// the child's before the listing, the parent's at the end.  A failure of
// the parent's before the fork is not the child's to report, nor its
// reason the child's: on /dev/full the child reports its own.  On a
// terminal each line is written as it ends, so that a flush finds nothing
// left to write, and the reason still comes from the write that failed.
// A wait that fails after the parent's identity line was lost does not take
// the place of that line's reason: the wait's is reported, then the write's.
struct LostLine {
    const char* name;
    Stdout out;
    int write;        // which of the parent's three write calls fails
    bool and_child;   // whether the child's first write fails too
    std::vector<int> reports;  // the reasons reported, in order: the child's, then the parent's
    bool wait_fails = false;   // SIGCHLD ignored, so that the wait fails with ECHILD
};

class OneWriteFails : public Listing, public ::testing::WithParamInterface<LostLine> {};

TEST_P(OneWriteFails, LossIsReported)
{
    TARVO_SKIP_WITHOUT_TERMINAL(GetParam().out);
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const LostLine& lost = GetParam();
    tree.dir("vazio");
    // The listing program writes nothing where all writes fail.
    Launch launch = tarvo_on(lost.out == Stdout::Full ? "vazio" : "d", lost.out);
    // Only tarvo's own calls: a 32-bit tarvo on a 64-bit kernel runs a
    // listing program whose calls strace counts apart.
    const std::string write = "write@" + tarvo_personality();
    launch.argv = {"strace", "-o", "/dev/null", "-e", "trace=" + write,
                   "-e", "inject=" + write + ":error=EIO:when=" + std::to_string(lost.write), tarvo(),
                   launch.argv.back()};
    if (lost.and_child) {
        launch.argv.insert(launch.argv.begin() + 1, "-f");
    }
    if (lost.wait_fails) {
        launch.ignored = {SIGCHLD};
    }
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    std::string err = lost.wait_fails ? wait_failed(ECHILD) : "";
    for (const int error : lost.reports) {
        err += write_failed(error);
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, err);
    if (lost.out == Stdout::Full) {
        EXPECT_EQ(r.out, "");
        return;
    }
    // The parent's three writes are the checks, its identity line (which
    // split_parent_line takes out) and the termination line.  Its
    // identifier comes from the child's line where that line is whole, and
    // from the termination line's where it is not.
    const Output o = split_parent_line(r.out);
    const pid_t parent = lost.and_child ? o.pid : o.child_ppid;
    const pid_t child = lost.and_child ? std::stoi(r.out.substr(r.out.rfind(text::pid_label) + std::strlen(text::pid_label))) : o.child;
    EXPECT_EQ(o.parent_lines, lost.write == 2 ? 0 : 1) << r.out;
    if (lost.write != 2 && !lost.and_child) {
        EXPECT_EQ(o.pid, o.child_ppid);
    }
    const std::string childs = filho_line(child, parent) + announcement;
    std::string rest = child_side(lost.write == 1 ? "" : checks, child, parent, listing);
    if (lost.write == 3 || lost.wait_fails) {
        rest.erase(rest.size() - terminou_line(child).size());
    }
    if (!lost.and_child) {
        EXPECT_EQ(o.rest, rest);
        return;
    }
    // The child's first write took one or more of its lines, whole, from
    // the start: what follows of them stands before the listing.
    rest.erase(0, childs.size());
    ASSERT_GE(o.rest.size(), rest.size()) << o.rest;
    const std::string kept = o.rest.substr(0, o.rest.size() - rest.size());
    EXPECT_EQ(o.rest.substr(kept.size()), rest);
    ASSERT_LT(kept.size(), childs.size()) << "none of the child's lines was lost";
    EXPECT_EQ(childs.compare(childs.size() - kept.size(), kept.size(), kept), 0) << o.rest;
    EXPECT_TRUE(kept.empty() || childs[childs.size() - kept.size() - 1] == '\n') << "a line was split: " << o.rest;
}

INSTANTIATE_TEST_SUITE_P(
    Run, OneWriteFails,
    ::testing::Values(LostLine{"Checks", Stdout::Pipe, 1, false, {EIO}},
                      LostLine{"IdentityLine", Stdout::Pipe, 2, false, {EIO}},
                      LostLine{"IdentityLineThenTheWaitFails", Stdout::Pipe, 2, false, {EIO}, true},
                      LostLine{"TerminationLine", Stdout::Pipe, 3, false, {EIO}},
                      LostLine{"ChecksAndTheChildsLines", Stdout::Pipe, 1, true, {EIO, EIO}},
                      LostLine{"ChecksOnATerminal", Stdout::Terminal, 1, false, {EIO}},
                      LostLine{"ChecksAndTheChildsFirstLineOnATerminal", Stdout::Terminal, 1, true, {EIO, EIO}},
                      LostLine{"ChecksThenEveryWriteOnFull", Stdout::Full, 1, false, {ENOSPC, EIO}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the run shows that tarvo never started: an emulator that runs it
// could not start in the conditions made for the case, and said why.
bool emulator_could_not_start(const Result& r)
{
    return r.out.empty() && r.err.find(text::fork_error) == std::string::npos && !emulator().empty();
}

// A real failed fork gives the checks' lines alone and the report.
void expect_failed_fork(const Result& r, const std::string& checks, int error)
{
    find_report(r, fork_failed(error), "errors.fork");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, checks);
    EXPECT_EQ(r.err, fork_failed(error));
}

// Whether a system call's number is one of a sleep for a time (sleep,
// usleep, nanosleep), which tarvo never makes.
bool a_sleep(long long number)
{
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep) {
        return true;
    }
#endif
#ifdef SYS_clock_nanosleep_time64
    if (number == SYS_clock_nanosleep_time64) {
        return true;
    }
#endif
    return number == SYS_clock_nanosleep;
}

// The type that the C library gives a resource, such as RLIMIT_STACK.
using Resource = decltype(RLIMIT_STACK);

// Sets the soft limit `resource` of `pid` to `soft`, or to its hard limit
// where that is lower, as the user that it runs as may: from a process of
// that user's, since the tests' own user may change no other user's limits
// (nor may a root without CAP_SYS_RESOURCE, as in some containers, where a
// launcher runs tarvo as a user of its own).  Tells whether it did.
bool set_soft_limit(pid_t pid, Resource resource, rlim_t soft)
{
    // "Uid:" and "Gid:" give the real one first.
    const std::string uid = status_field(pid, "Uid");
    const std::string gid = status_field(pid, "Gid");
    if (uid.empty() || gid.empty()) {
        return false;
    }
    const auto user = static_cast<uid_t>(std::stoul(uid));
    const auto group = static_cast<gid_t>(std::stoul(gid));
    const pid_t helper = fork();
    if (helper == 0) {
        rlimit had{};
        bool set = (getgid() == group || setresgid(group, group, group) == 0)
            && (getuid() == user || setresuid(user, user, user) == 0) && prlimit(pid, resource, nullptr, &had) == 0;
        had.rlim_cur = std::min(soft, had.rlim_max);
        set = set && prlimit(pid, resource, &had, nullptr) == 0;
        _exit(set ? 0 : 1);
    }
    int status = 0;
    return helper > 0 && waitpid(helper, &status, 0) == helper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process limit of one, which binds every user but root: tried as the
// user the tests run as, then as "nobody".  A way that lets the child be
// made, or whose launcher fails (no "nobody" to become, or a scratch
// directory that "nobody" may not enter), is passed over.  tarvo forks
// once: where it is found childless and asleep for a time once its checks
// are out (a sound tarvo whose fork failed has then ended), the limit
// clears (its soft limit raised to the hard one), and a tarvo that tried
// again after a pause would make its child.
TEST_F(Listing, FailedForkUnderAProcessLimit)
{
    const std::string absent = missing({"prlimit", "setpriv"});
    if (!absent.empty()) {
        TARVO_SKIP("process-limit", absent << " is needed to run tarvo under a process limit");
    }
    Tree bin;
    // The soft limit alone, so that it may be raised again as far as the hard one.
    const std::vector<std::string> limited = {"prlimit", "--nproc=1:", "--", tarvo_copy(bin), "d"};
    // Decided before the runs: an action may start no run of its own.
    const bool native = emulator().empty();
    std::string why;
    for (const auto& words : {limited, as_nobody(limited)}) {
        Launch launch = tarvo_on("d");
        launch.argv = words;
        launch.env.push_back(no_leak_check);
        launch.ready = [&](const std::string& out) { return native && out.find(checks) != std::string::npos; };
        bool cleared = false;
        launch.act = [&](pid_t tarvo_pid, const std::string&) {
            await("tarvo to end, or to wait, once its checks were out",
                  [&] { return ended(tarvo_pid) || state(tarvo_pid) == 'S'; });
            // Childless, then asleep for a time (the number of the call
            // that /proc shows it in), in that order: a program that made
            // its child, and then sleeps between waits that do not block,
            // has its child until that wait returns it.  A fork itself may
            // sleep on a loaded machine: it is no sleep for a time.
            const bool childless = children_of(tarvo_pid).empty();
            std::ifstream call("/proc/" + std::to_string(tarvo_pid) + "/syscall");
            long long number = -1;
            cleared = childless && call >> number && a_sleep(number)
                && set_soft_limit(tarvo_pid, RLIMIT_NPROC, RLIM_INFINITY);
        };
        const Result r = run(launch);
        if (cleared && r.out.find(text::child_label) != std::string::npos) {
            finding("errors.fork_again");
            ADD_FAILURE() << "tarvo did not end when its fork failed: it waited, and made its child once the"
                          << " process limit had cleared:\n" << r.out;
            return;
        }
        if (r.out.find(text::child_label) != std::string::npos) {
            why += "'" + words.front() + " ...' made the child anyway; ";
        } else if (r.err.rfind("setpriv:", 0) == 0 || r.err.rfind("prlimit:", 0) == 0) {
            why += r.err.substr(0, r.err.find('\n')) + "; ";
        } else if (emulator_could_not_start(r)) {
            TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, which cannot start under a process"
                                                     << " limit of one: " << r.err);
        } else {
            expect_failed_fork(r, checks, EAGAIN);
            return;
        }
    }
    TARVO_SKIP("process-limit", "no way of running tarvo under a process limit that binds worked here: " << why);
}

// A pid namespace whose first process has ended takes no new process: the
// shell's first child becomes the namespace's init and ends, and tarvo,
// started by the same shell, then forks into that namespace.  A failed fork
// does not hide a failed write: on /dev/full both are reported.
TEST_F(Listing, FailedForkInAnEndedPidNamespace)
{
    std::string why;
    std::vector<std::string> words = in_namespaces({"--pid"}, why);
    if (words.empty()) {
        TARVO_SKIP("namespaces", "no pid namespace can be made here: " << why);
    }
    words.insert(words.end(), {"sh", "-c", R"sh("$0" -c true && exec "$1" "$2")sh", "sh", tarvo(), "d"});
    for (const Stdout out : {Stdout::Pipe, Stdout::Full}) {
        SCOPED_TRACE(name(out));
        Launch launch = tarvo_on("d", out);
        launch.argv = words;
        launch.env.push_back(no_leak_check);
        const Result r = run(launch);
        if (emulator_could_not_start(r)) {
            TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, which cannot start in a pid namespace"
                                                     << " that takes no new process: " << r.err);
        }
        if (out == Stdout::Pipe) {
            expect_failed_fork(r, checks, ENOMEM);
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, fork_failed(ENOMEM) + write_failed(ENOSPC));
        }
    }
}

// The listing program made unavailable for real, in a mount namespace of
// the run's own, with nothing else changed, so that a tarvo installed
// beside it stays where it is: taken out of its directory by an overlay
// that holds a whiteout in its place (missing), covered by a plain file
// that no one may execute, or by an executable text with no "#!" line, which
// the system refuses to start (ENOEXEC) and which only a shell would run.  strace, started inside the namespace, follows the
// run to show the child's exit status.  A program called ls that comes
// first in PATH is never run in its place.  The child's message that the exec failed is written
// and checked like its other lines: after its first write failed (strace
// fails it) that message is still written and nothing more reported; on
// /dev/full its loss is reported too, with its own reason, and the child
// ends with 1.  On a terminal the message has no line end either.
struct Hiding {
    const char* name;
    // Shell commands that hide the listing program, whose path is $2; $1 is
    // a scratch directory.
    const char* mount;
    Stdout out;
    bool first_writes_fail;  // whether the parent's and the child's first writes fail with EIO
    std::vector<int> reports;  // the reasons reported, in order: the child's, then the parent's
    int child_exit;
};

const char* const overlay = R"sh(ls=$(readlink -f "$2") && mount -t tmpfs tmpfs "$1" &&
    mkdir "$1/upper" "$1/work" && mknod "$1/upper/${ls##*/}" c 0 0 &&
    mount -t overlay overlay -o "lowerdir=${ls%/*},upperdir=$1/upper,workdir=$1/work" "${ls%/*}")sh";
const char* const cover = R"sh(mount --bind "$1/naoexec" "$2")sh";
const char* const uninterpreted = R"sh(mount -t tmpfs tmpfs "$1" && printf 'echo impostor\n' > "$1/semlinha" &&
    chmod 755 "$1/semlinha" && mount --bind "$1/semlinha" "$2")sh";

class ListingProgramUnavailable : public Listing, public ::testing::WithParamInterface<Hiding> {};

TEST_P(ListingProgramUnavailable, ChildReportsAndEnds)
{
    const Hiding& hiding = GetParam();
    TARVO_SKIP_WITHOUT_TERMINAL(hiding.out);
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const std::string absent = missing({"mount", "readlink", "mknod"});
    if (!absent.empty()) {
        TARVO_SKIP("namespaces", absent << " is needed to hide the listing program");
    }
    std::string why;
    std::vector<std::string> words = in_namespaces({"--mount"}, why);
    if (words.empty()) {
        TARVO_SKIP("namespaces", "no mount namespace can be made here: " << why);
    }
    tree.dir("camada");
    tree.file("camada/naoexec");
    tree.dir("bin");
    tree.file("bin/ls", "#!/bin/sh\necho impostor\n", 0755);
    const std::string prefix = tree.path("trace");
    // strace starts inside the namespace, once the listing program is
    // hidden, so that it follows tarvo alone.
    const std::string write = "write@" + tarvo_personality();
    words.insert(words.end(), {"sh", "-c", std::string(hiding.mount) + R"sh( && shift 2 && exec "$@")sh", "sh",
                               tree.path("camada"), listing_program, "strace", "-f", "-ff", "-q", "-e",
                               "trace=execve," + write, "-e", "signal=none", "-o", prefix});
    if (hiding.first_writes_fail) {
        words.insert(words.end(), {"-e", "inject=" + write + ":error=EIO:when=1"});
    }
    words.insert(words.end(), {tarvo(), "d"});
    Launch launch = tarvo_on("d", hiding.out);
    launch.argv = words;
    launch.env.push_back(no_leak_check);
    launch.env.emplace_back("PATH", tree.path("bin") + ":" + std::getenv("PATH"));
    const Result r = run(launch);
    std::string err;
    for (const int error : hiding.reports) {
        err += write_failed(error);
    }
    EXPECT_EQ(r.err, err);
    ASSERT_EQ(r.exit_code, hiding.reports.empty() ? 0 : 1) << r.err;

    // The message has no line end, so the termination line follows on the
    // same line.  The child's identifier comes from the termination line.
    pid_t child = -1;
    if (hiding.out == Stdout::Full) {
        EXPECT_EQ(r.out, "");
        for (const auto& entry : fs::directory_iterator(tree.root())) {
            const std::string file = entry.path().filename();
            std::ifstream trace(entry.path());
            std::string first;
            std::getline(trace, first);
            // The child's file begins with its first write, the parent's and
            // the others' with an exec.
            if (file.rfind("trace.", 0) == 0 && first.rfind("write(1, \"" + std::string(text::child_head), 0) == 0) {
                child = std::stoi(file.substr(6));
            }
        }
    } else {
        const Output o = split_parent_line(r.out);
        EXPECT_EQ(o.parent_lines, 1);
        child = std::stoi(r.out.substr(r.out.rfind(text::pid_label) + std::strlen(text::pid_label)));
        EXPECT_EQ(o.rest, hiding.first_writes_fail ? exec_failed + terminou_line(child)
                                                   : child_side(checks, child, o.pid, exec_failed));
    }
    std::ifstream trace(prefix + "." + std::to_string(child));
    ASSERT_TRUE(trace.is_open()) << "no trace of the child " << child;
    std::string line;
    std::string last;
    while (std::getline(trace, line)) {
        last = line;
    }
    EXPECT_EQ(last, "+++ exited with " + std::to_string(hiding.child_exit) + " +++");
}

INSTANTIATE_TEST_SUITE_P(
    Run, ListingProgramUnavailable,
    ::testing::Values(Hiding{"Missing", overlay, Stdout::Pipe, false, {}, 0},
                      Hiding{"NotExecutable", cover, Stdout::Pipe, false, {}, 0},
                      Hiding{"NotExecutableOnATerminal", cover, Stdout::Terminal, false, {}, 0},
                      Hiding{"TextWithoutInterpreterLine", uninterpreted, Stdout::Pipe, false, {}, 0},
                      Hiding{"NotExecutableAfterTheFirstWritesFailed", cover, Stdout::Pipe, true, {EIO, EIO}, 0},
                      Hiding{"NotExecutableOnFull", cover, Stdout::Full, false, {ENOSPC, ENOSPC, ENOSPC}, 1},
                      Hiding{"NotExecutableOnFullAfterTheFirstWritesFailed", cover, Stdout::Full, true,
                             {EIO, ENOSPC, EIO}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The lesson's failed exec: with the listing program missing (hidden as
// above, in a mount namespace of the run's own), the child writes the
// message of the failed exec and ends there, without going on into the
// parent's code; the parent alone writes its identity line and the
// termination line, for that child.  How the child ends (its exit status)
// is tarvo's own choice, which the cases above check.
TEST_F(Listing, FailedExecEndsTheChild)
{
    const std::string absent = missing({"mount", "readlink", "mknod"});
    if (!absent.empty()) {
        TARVO_SKIP("namespaces", absent << " is needed to hide the listing program");
    }
    std::string why;
    std::vector<std::string> words = in_namespaces({"--mount"}, why);
    if (words.empty()) {
        TARVO_SKIP("namespaces", "no mount namespace can be made here: " << why);
    }
    tree.dir("camada");
    words.insert(words.end(), {"sh", "-c", std::string(overlay) + R"sh( && shift 2 && exec "$@")sh", "sh",
                               tree.path("camada"), listing_program, tarvo(), "d"});
    Launch launch = tarvo_on("d");
    launch.argv = words;
    launch.env.push_back(no_leak_check);
    const FindingIfUnfinished never_ended("run.never_ended");
    const Result r = run(launch);
    const auto count = [&](const std::string& part) {
        int n = 0;
        for (auto at = r.out.find(part); at != std::string::npos; at = r.out.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    if (count(text::parent_head) > 1 || count(text::ended_head) > 1
        || r.err.find(text::wait_error) != std::string::npos) {
        finding("exec.fell_through");
    } else if (r.out.find(exec_failed) == std::string::npos) {
        finding("exec.failed_message", {exec_failed});
    }
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(count(text::parent_head), 1) << r.out;
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, exec_failed));
    EXPECT_EQ(r.err, "");
}

// An exec that the system refuses as too large (E2BIG) is a failed exec like
// any other: the child's message, and the environment is never changed to
// let it through.  The kernel takes the room for the arguments and the
// environment from the stack limit, and grants 128 KiB under any limit: the
// child's soft stack limit is lowered while its getppid call is held, before
// its exec, so that an environment with which tarvo started does not fit the
// listing program's.
TEST_F(Listing, ExecRefusedAsTooLargeIsAFailedExec)
{
    std::string why;
    if (!can_hold_getppid(why)) {
        TARVO_SKIP("seccomp", "a getppid call cannot be held here: " << why);
    }
    // Two variables of 96 KiB: more than the 128 KiB together, each less
    // than the 128 KiB that one string may have.  tarvo itself starts with a
    // quarter of the tests' stack limit for them.
    const std::size_t big = std::size_t{96} * 1024;
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    ASSERT_TRUE(stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur / 4 > 4 * big)
        << "the tests' stack limit, " << stack.rlim_cur << " bytes, leaves tarvo no room for the environment";
    Launch launch = tarvo_on("d");
    launch.env = {{"TARVO_TEST_GRANDE_1", std::string(big, 'x')}, {"TARVO_TEST_GRANDE_2", std::string(big, 'y')}};
    pid_t held = -1;
    bool lowered = false;
    launch.at_getppid = [&](pid_t tarvo_pid, pid_t caller) {
        if (caller == tarvo_pid || held != -1) {
            return;
        }
        held = caller;
        lowered = set_soft_limit(caller, RLIMIT_STACK, rlim_t{256} * 1024);
    };
    const Result r = run(launch);
    if (held == -1) {
        finding("identity.ppid_saved");
    }
    ASSERT_NE(held, -1) << "tarvo's child never asked for its parent before its exec";
    ASSERT_TRUE(lowered) << "the stack limit of tarvo's child could not be lowered";
    const Output o = split_parent_line(r.out);
    if (o.rest != child_side(checks, o.child, o.pid, exec_failed) && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, which starts the listing program itself: "
                                                 << r.out);
    }
    if (r.out.find(exec_failed) == std::string::npos) {
        finding("exec.failed_message", {exec_failed});
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(o.parent_lines, 1) << r.out;
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, exec_failed));
    EXPECT_EQ(r.err, "");
}

// The child asks for its parent when it writes its identity line, not
// before: where the parent has ended by then, the line names the process
// that adopted the child (the tests' process, a subreaper), as an orphan's
// does in a lesson.  The child's getppid call is held until tarvo's parent,
// killed meanwhile, has ended; the parent's own is let through, so that its
// identity line may come before it is killed, or not.
TEST_F(Listing, OrphanedChildNamesTheProcessThatAdoptedIt)
{
    std::string why;
    if (!can_hold_getppid(why)) {
        TARVO_SKIP("seccomp", "a getppid call cannot be held here: " << why);
    }
    Launch launch = tarvo_on("d");
    pid_t held = -1;
    launch.at_getppid = [&](pid_t tarvo_pid, pid_t caller) {
        if (caller == tarvo_pid || held != -1) {
            return;
        }
        held = caller;
        ASSERT_EQ(kill(tarvo_pid, SIGKILL), 0);
        await("tarvo's parent to end while its child waits in getppid", [&] { return ended(tarvo_pid); });
    };
    const Result r = run(launch);
    if (r.signal != SIGKILL && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, whose own calls stand between the"
                                                 << " child's getppid and the kernel: " << r.out);
    }
    if (held == -1) {
        finding("identity.ppid_saved");
    } else {
        Expected e;
        e.checks = checks;
        e.listing = listing;
        e.child_line = filho_line(held, getpid());
        e.child = held;
        e.signal = SIGKILL;
        find_differences(r, e);
    }
    EXPECT_EQ(r.signal, SIGKILL) << "exit status " << r.exit_code << ": the child never asked for its parent";
    EXPECT_EQ(r.err, "");
    // The parent's identity line stands where its getppid call came first.
    const Output o = split_parent_line(r.out);
    EXPECT_LE(o.parent_lines, 1);
    if (o.parent_lines == 1) {
        EXPECT_EQ(o.pid, r.pid);
    }
    EXPECT_EQ(o.rest, checks + filho_line(held, getpid()) + announcement + listing);
}

// The parent asks for its parent when it writes its identity line, after the
// fork, not at its start: where the launcher that started tarvo has ended
// in between, the line names the process that adopted tarvo (the tests'
// process, a subreaper), as an orphan's does in a lesson.  A script fills
// the pipe on standard output to the brim, then starts tarvo, which waits in
// the write of its checks before the fork while the case kills the script
// and waits until tarvo has been adopted.
TEST_F(Listing, OrphanedParentNamesTheProcessThatAdoptedIt)
{
    // F_SETPIPE_SZ gives a pipe one page at least.
    const auto filler = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::string& under = emulator();
    Launch launch = tarvo_on("d");
    launch.argv = {"sh", "-c", "printf '%" + std::to_string(filler) + R"sh(s' ''; "$0" "$@"; exit $?)sh", tarvo(),
                   "d"};
    launch.pipe_size = static_cast<int>(filler);
    launch.ready = [](const std::string&) { return true; };
    pid_t tarvo_pid = -1;
    bool not_adopted = false;
    launch.act = [&](pid_t script, const std::string&) {
        await("the script to start tarvo, and tarvo to wait in a write to the full pipe", [&] {
            for (const pid_t child : children_of(script)) {
                const bool is_tarvo = runs(child, tarvo()) || (!under.empty() && program_of(child) == under);
                if (is_tarvo && state(child) == 'S') {
                    tarvo_pid = child;
                }
            }
            return tarvo_pid > 0 || ended(script);
        });
        ASSERT_GT(tarvo_pid, 0) << "the script ended before tarvo waited";
        ASSERT_EQ(children_of(tarvo_pid), std::vector<pid_t>{}) << "tarvo forked before it wrote its checks";
        ASSERT_EQ(kill(script, SIGKILL), 0);
        const auto adopted = [&] { return parent_of(tarvo_pid) == getpid() || ended(tarvo_pid); };
        if (!under.empty() && !await_briefly(adopted, 10000)) {
            // The emulator's own process, not tarvo's, is what the kernel
            // hands on; the case then says so below.
            not_adopted = true;
            return;
        }
        await("tarvo to be adopted by the tests' process once the script has ended", adopted);
    };
    const Result r = run(launch);
    if (not_adopted) {
        TARVO_SKIP("native", "tarvo runs under " << under << " here, and the process seen waiting in its write was"
                                                  << " not adopted by the tests' process when the script ended");
    }
    EXPECT_EQ(r.signal, SIGKILL) << "the script was not killed: exit status " << r.exit_code;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.compare(0, filler, std::string(filler, ' ')), 0) << r.out;
    const Output o = split_parent_line(r.out.substr(filler));
    EXPECT_EQ(o.parent_lines, 1) << r.out.substr(filler);
    EXPECT_EQ(o.pid, tarvo_pid);
    EXPECT_EQ(o.ppid, getpid()) << "the parent's identity line names " << o.ppid << ", not the tests' process "
                                << getpid() << " that adopted tarvo once the script " << r.pid << " had ended";
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, listing));
}

// The machine's own pid_max, which no test may change.
long machine_pid_max()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = -1;
    in >> value;
    return value;
}

// In a fresh pid namespace the identifiers are known: each new process takes
// the number after the one last given, which the case sets through
// ns_last_pid.  tarvo runs either as the namespace's first process (1, its
// parent outside the namespace: 0), or started by a shell that is itself the
// next after the number set, so that tarvo, its parent and its child all
// have numbers of that size.  An identifier stands right-aligned in five
// characters, and a longer one prints whole.
struct Identifier {
    const char* name;
    long last;           // written to ns_last_pid
    const char* start;   // the shell commands that start tarvo: "$0" "$@"
    const char* parent;  // the fields of the parent's identity line
    const char* child;   // the child's PID field, and the fields of its line
    const char* child_fields;
};

class PidNamespace : public Listing, public ::testing::WithParamInterface<Identifier> {};

TEST_P(PidNamespace, IdentifiersFillTheirField)
{
    std::string why;
    std::vector<std::string> words = in_namespaces({"--pid", "--fork", "--mount-proc"}, why);
    if (words.empty()) {
        TARVO_SKIP("namespaces", "no pid namespace can be made here: " << why);
    }
    const Identifier& id = GetParam();
    const long needed = id.last + 4;  // identifiers are allocated below pid_max
    const long before = machine_pid_max();
    // A pid_max too low is raised inside the namespace, where the kernel
    // gives each pid namespace one of its own (Linux 6.14 and later): tried
    // only from a user namespace of the case's own, where an older kernel
    // refuses the write, never by a privileged process, whose write would
    // there raise the machine's.
    const bool own_user_namespace = std::find(words.begin(), words.end(), "--user") != words.end();
    if (before < needed && !own_user_namespace) {
        TARVO_SKIP("namespaces", "the machine's pid_max is " << before << ", below the " << needed
                                     << " this case needs, and only a privileged pid namespace can be made here,"
                                     << " where raising pid_max may raise the machine's");
    }
    const std::string max = std::to_string(needed);
    const int cannot_raise = 77;
    std::string setup = "[ \"$(cat /proc/sys/kernel/pid_max)\" -ge " + max + " ] || echo " + max
        + " > /proc/sys/kernel/pid_max || exit " + std::to_string(cannot_raise) + "; ";
    setup += "echo " + std::to_string(id.last) + " > /proc/sys/kernel/ns_last_pid && " + id.start;

    Launch launch = tarvo_on("d");
    words.insert(words.end(), {"sh", "-c", setup, tarvo(), "d"});
    launch.argv = words;
    const Result r = run(launch);
    EXPECT_EQ(machine_pid_max(), before);
    if (r.exit_code == cannot_raise) {
        TARVO_SKIP("namespaces", "the machine's pid_max is " << before << ", below the " << needed
                                     << " this case needs, and a pid namespace here has none of its own: " << r.err);
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string parent_line = text::parent_label + std::string(id.parent) + "\n";
    Expected e;
    e.checks = checks;
    e.listing = listing;
    e.parent_line = parent_line;
    e.child_line = text::child_label + std::string(id.child_fields) + "\n";
    e.ended_line = text::ended_head + std::string(id.child) + text::ended_tail;
    e.child = std::stoi(id.child);
    find_differences(r, e);
    EXPECT_NE(r.out.find(parent_line), std::string::npos) << r.out;
    const Output o = split_parent_line(r.out);
    if (o.child != std::stoi(id.child) && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, whose own thread takes an identifier"
                                                 << " in the namespace: tarvo's child got " << o.child << ", not "
                                                 << id.child);
    }
    EXPECT_EQ(o.parent_lines, 1);
    EXPECT_EQ(o.rest, checks + text::child_label + id.child_fields + "\n" + announcement
                          + listing + text::ended_head + id.child + text::ended_tail);
}

// The second and third rows' shell runs tarvo and then a command of its own,
// so that it forks tarvo rather than becoming it.
INSTANTIATE_TEST_SUITE_P(
    Run, PidNamespace,
    ::testing::Values(Identifier{"ThreeDigitsArePadded", 122, R"sh(exec "$0" "$@")sh",
                                 "PID=    1  PPID=    0", "  123", "PID=  123  PPID=    1"},
                      Identifier{"SixDigitsPrintWhole", 123454, R"sh(sh -c '"$0" "$@"; exit $?' "$0" "$@"; exit $?)sh",
                                 "PID=123456  PPID=123455", "123457", "PID=123457  PPID=123456"},
                      // pid_max may reach 4194304 (2^22) on a 64-bit system.
                      Identifier{"SevenDigitsPrintWhole", 1234564, R"sh(sh -c '"$0" "$@"; exit $?' "$0" "$@"; exit $?)sh",
                                 "PID=1234566  PPID=1234565", "1234567", "PID=1234567  PPID=1234566"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
