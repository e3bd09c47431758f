// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// The run itself: the split, the two identity lines, the listing, the wait,
// and the ways each of them can fail.

#include "runner.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/utsname.h>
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
    const std::string checks = "Introduziu o diretorio: d\n";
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
// the exec of the listing program: what tarvo's code wrote to descriptor 1,
// one entry per write call, and the word "wait" where the process waited.
const std::string waited = "wait";

std::map<pid_t, std::vector<std::string>> writes_before_ls(const std::string& prefix)
{
    std::map<pid_t, std::vector<std::string>> writes;
    const std::string base = fs::path(prefix).filename();
    for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path())) {
        const std::string file = entry.path().filename();
        if (file.rfind(base + ".", 0) != 0) {
            continue;
        }
        const pid_t pid = std::stoi(file.substr(base.size() + 1));
        auto& list = writes[pid];
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("wait4(", 0) == 0) {
                list.push_back(waited);
                continue;
            }
            const auto open_quote = line.find('"');
            if (open_quote == std::string::npos) {
                continue;
            }
            const std::string text = decode_hex(line.substr(open_quote + 1));
            if (line.rfind("execve(", 0) == 0 && text == listing_program) {
                break;
            }
            if (line.rfind("write(1, ", 0) == 0) {
                list.push_back(text);
            }
        }
    }
    return writes;
}

// The flush points, seen as the write calls each process makes.  The parent
// writes the checks before the fork, its identity line before it waits (not
// once the child has ended) and the termination line at the end: three
// writes wherever its output goes.
// The child writes all it has before the exec; on a terminal, where the
// stream is line buffered, each line goes out as soon as it ends.
class WriteCalls : public Listing, public ::testing::WithParamInterface<Stdout> {};

TEST_P(WriteCalls, FlushedWhereTheyMustBe)
{
    TARVO_SKIP_WITHOUT_TERMINAL(GetParam());
    if (!have("strace")) {
        TARVO_SKIP("strace", "strace is needed to see the write calls");
    }
    const std::string prefix = tree.path("trace");
    Launch launch = tarvo_on("d", GetParam());
    launch.argv = {"strace", "-ff", "-qq", "-xx", "-s", "4096", "-e", "trace=write,execve,wait4",
                   "-e",     "signal=none", "-o", prefix, tarvo(), "d"};
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    if (r.exit_code != 0 && r.out.empty()) {
        TARVO_SKIP("strace", "strace cannot trace here: " << r.err);
    }
    const Output o = split_parent_line(r.out);
    ASSERT_EQ(o.rest, child_side(checks, o.child, o.pid, listing));

    const auto writes = writes_before_ls(prefix);
    ASSERT_EQ(writes.count(o.pid), 1U);
    ASSERT_EQ(writes.count(o.child), 1U);
    EXPECT_EQ(writes.at(o.pid),
              (std::vector<std::string>{checks, pai_line(o.pid, o.ppid), waited, terminou_line(o.child)}));
    const std::string child = filho_line(o.child, o.pid) + announcement;
    std::vector<std::string> child_writes;
    if (GetParam() == Stdout::Terminal) {
        for (std::size_t at = 0; at < child.size();) {
            const std::size_t end = child.find('\n', at) + 1;
            child_writes.push_back(child.substr(at, end - at));
            at = end;
        }
    } else {
        child_writes.push_back(child);
    }
    EXPECT_EQ(writes.at(o.child), child_writes);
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

// With SIGCHLD ignored the system reaps the child by itself, and the wait can
// only fail: that is reported instead of a termination line with -1.
TEST_F(Listing, FailedWaitIsReported)
{
    Launch launch = tarvo_on("d");
    launch.ignore_sigchld = true;
    const Result r = run(launch);
    const Output o = split_parent_line(r.out);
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
// loss is reported too.
struct WriteFailure {
    const char* name;
    Stdout out;
    int error;
    std::vector<std::string> args;
    int reports;  // how many processes report the failed write: the child, then the parent
    bool ignore_sigchld = false;
};

class BrokenStdout : public Listing, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BrokenStdout, FailureIsReported)
{
    tree.dir("vazio");
    Launch launch = tarvo_on("vazio", GetParam().out);
    launch.argv.resize(1);
    launch.argv.insert(launch.argv.end(), GetParam().args.begin(), GetParam().args.end());
    launch.ignore_sigchld = GetParam().ignore_sigchld;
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
                      WriteFailure{"FullWithoutArgument", Stdout::Full, ENOSPC, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One write that fails while the others go through: strace makes the N-th
// write call of tarvo's parent fail with EIO and leaves the child alone or,
// following the child too, fails its first write as well (the child's
// identity line and announcement, which it writes at once).  Each lost line
// is lost alone, every other line comes out once, and each loss is
// reported: the child's before the listing, the parent's at the end.  A
// failure of the parent's before the fork is not the child's to report.
struct LostLine {
    const char* name;
    int write;        // which of the parent's three write calls fails
    bool and_child;   // whether the child's first write fails too
};

class OneWriteFails : public Listing, public ::testing::WithParamInterface<LostLine> {};

TEST_P(OneWriteFails, LossIsReported)
{
    if (!have("strace")) {
        TARVO_SKIP("strace", "strace is needed to make one write fail");
    }
    const LostLine& lost = GetParam();
    Launch launch = tarvo_on("d");
    launch.argv = {"strace", "-o", "/dev/null", "-e", "trace=write",
                   "-e", "inject=write:error=EIO:when=" + std::to_string(lost.write), tarvo(), "d"};
    if (lost.and_child) {
        launch.argv.insert(launch.argv.begin() + 1, "-f");
    }
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    if (r.exit_code != 1 && r.out.empty()) {
        TARVO_SKIP("strace", "strace cannot trace here: " << r.err);
    }
    const std::string report = write_failed(EIO);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, lost.and_child ? report + report : report);
    // The parent's three writes are the checks, its identity line (which
    // split_parent_line takes out) and the termination line.  Its
    // identifier comes from the child's line where that line is whole, and
    // from the termination line's where it is not.
    const Output o = split_parent_line(r.out);
    const pid_t parent = lost.and_child ? o.pid : o.child_ppid;
    const pid_t child = lost.and_child ? std::stoi(r.out.substr(r.out.rfind("PID=") + 4)) : o.child;
    std::string rest = lost.and_child ? checks + listing + terminou_line(child) : child_side(checks, child, parent, listing);
    if (lost.write == 1) {
        rest.erase(0, checks.size());
    } else if (lost.write == 3) {
        rest.erase(rest.size() - terminou_line(child).size());
    }
    EXPECT_EQ(o.parent_lines, lost.write == 2 ? 0 : 1) << r.out;
    EXPECT_EQ(o.rest, rest);
    if (lost.write != 2 && !lost.and_child) {
        EXPECT_EQ(o.pid, o.child_ppid);
    }
}

INSTANTIATE_TEST_SUITE_P(Run, OneWriteFails,
                         ::testing::Values(LostLine{"Checks", 1, false}, LostLine{"IdentityLine", 2, false},
                                           LostLine{"TerminationLine", 3, false},
                                           LostLine{"ChecksAndTheChildsLines", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real failed fork gives the checks' lines alone and the report.
void expect_failed_fork(const Result& r, const std::string& checks, int error)
{
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, checks);
    EXPECT_EQ(r.err, fork_failed(error));
}

// A process limit of one, which binds every user but root: tried as the
// user the tests run as, then as "nobody".  A way that lets the child be
// made, or whose launcher fails (no "nobody" to become, or a scratch
// directory that "nobody" may not enter), is passed over.
TEST_F(Listing, FailedForkUnderAProcessLimit)
{
    const std::string absent = missing({"prlimit", "setpriv"});
    if (!absent.empty()) {
        TARVO_SKIP("process-limit", absent << " is needed to run tarvo under a process limit");
    }
    Tree bin;
    const std::vector<std::string> limited = {"prlimit", "--nproc=1", "--", tarvo_copy(bin), "d"};
    std::string why;
    for (const auto& words : {limited, as_nobody(limited)}) {
        Launch launch = tarvo_on("d");
        launch.argv = words;
        launch.env.push_back(no_leak_check);
        const Result r = run(launch);
        if (r.out.find("Codigo do Filho:") != std::string::npos) {
            why += "'" + words.front() + " ...' made the child anyway; ";
        } else if (r.err.rfind("setpriv:", 0) == 0 || r.err.rfind("prlimit:", 0) == 0) {
            why += r.err.substr(0, r.err.find('\n')) + "; ";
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
// that holds a whiteout in its place (missing), or covered by a plain file
// that no one may execute.  strace follows the run from outside, to show the
// child's exit status.
struct Hiding {
    const char* name;
    // Shell commands that hide the listing program, whose path is $2; $1 is
    // a scratch directory.
    const char* mount;
};

class ListingProgramUnavailable : public Listing, public ::testing::WithParamInterface<Hiding> {};

TEST_P(ListingProgramUnavailable, ChildReportsAndEndsWithZero)
{
    const std::string absent = missing({"strace", "mount", "readlink", "mknod"});
    if (absent == "strace") {
        TARVO_SKIP("strace", "strace is needed to see the child's exit status");
    } else if (!absent.empty()) {
        TARVO_SKIP("namespaces", absent << " is needed to hide the listing program");
    }
    std::string why;
    std::vector<std::string> words = in_namespaces({"--mount"}, why);
    if (words.empty()) {
        TARVO_SKIP("namespaces", "no mount namespace can be made here: " << why);
    }
    tree.dir("camada");
    tree.file("camada/naoexec");
    const std::string prefix = tree.path("trace");
    words.insert(words.end(), {"sh", "-c", std::string(GetParam().mount) + R"sh( && shift 2 && exec "$0" "$@")sh",
                               tarvo(), tree.path("camada"), listing_program, "d"});
    Launch launch = tarvo_on("d");
    launch.argv = {"strace", "-f", "-ff", "-q", "-e", "trace=execve", "-e", "signal=none", "-o", prefix};
    launch.argv.insert(launch.argv.end(), words.begin(), words.end());
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The message has no line end, so the termination line follows on the
    // same line.
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(o.parent_lines, 1);
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, exec_failed));

    std::ifstream trace(prefix + "." + std::to_string(o.child));
    std::string line;
    std::string last;
    while (std::getline(trace, line)) {
        last = line;
    }
    EXPECT_EQ(last, "+++ exited with 0 +++");
}

INSTANTIATE_TEST_SUITE_P(
    Run, ListingProgramUnavailable,
    ::testing::Values(Hiding{"Missing", R"sh(ls=$(readlink -f "$2") && mount -t tmpfs tmpfs "$1" &&
                          mkdir "$1/upper" "$1/work" && mknod "$1/upper/${ls##*/}" c 0 0 &&
                          mount -t overlay overlay -o "lowerdir=${ls%/*},upperdir=$1/upper,workdir=$1/work" "${ls%/*}")sh"},
                      Hiding{"NotExecutable", R"sh(mount --bind "$1/naoexec" "$2")sh"}),
    [](const auto& info) { return std::string(info.param.name); });

// The machine's own pid_max, which no test may change.
long machine_pid_max()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = -1;
    in >> value;
    return value;
}

// Since Linux 6.14 each pid namespace has a pid_max of its own, which a
// process inside it may raise without touching the machine's.
bool pid_max_is_per_namespace()
{
    utsname u{};
    if (uname(&u) != 0) {
        return false;
    }
    char* end = nullptr;
    const long major = std::strtol(u.release, &end, 10);
    const long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return major > 6 || (major == 6 && minor >= 14);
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
    std::string setup;
    if (pid_max_is_per_namespace()) {
        const std::string max = std::to_string(needed);
        setup = "[ \"$(cat /proc/sys/kernel/pid_max)\" -ge " + max + " ] || echo " + max
            + " > /proc/sys/kernel/pid_max; ";
    } else if (before < needed) {
        TARVO_SKIP("namespaces", "the machine's pid_max is " << before << ", below the " << needed
                                     << " this case needs, and before Linux 6.14 a pid namespace has no pid_max"
                                     << " of its own");
    }
    setup += "echo " + std::to_string(id.last) + " > /proc/sys/kernel/ns_last_pid && " + id.start;

    Launch launch = tarvo_on("d");
    words.insert(words.end(), {"sh", "-c", setup, tarvo(), "d"});
    launch.argv = words;
    const Result r = run(launch);
    EXPECT_EQ(machine_pid_max(), before);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string parent_line = std::string("Codigo do Pai  :  ") + id.parent + "\n";
    EXPECT_NE(r.out.find(parent_line), std::string::npos) << r.out;
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(o.parent_lines, 1);
    EXPECT_EQ(o.rest, checks
                          + "Codigo do Filho:  " + id.child_fields + "\n"
                          + announcement + listing
                          + "Codigo do Pai  :  Processo filho PID=" + id.child + " terminou!\n");
}

// The second row's shell runs tarvo and then a command of its own, so that
// it forks tarvo rather than becoming it.
INSTANTIATE_TEST_SUITE_P(
    Run, PidNamespace,
    ::testing::Values(Identifier{"ThreeDigitsArePadded", 122, R"sh(exec "$0" "$@")sh",
                                 "PID=    1  PPID=    0", "  123", "PID=  123  PPID=    1"},
                      Identifier{"SixDigitsPrintWhole", 123454, R"sh(sh -c '"$0" "$@"; exit $?' "$0" "$@"; exit $?)sh",
                                 "PID=123456  PPID=123455", "123457", "PID=123457  PPID=123456"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
