// The run itself: the split, the two identity lines, the listing, the wait,
// and the ways each of them can fail.

#include "runner.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

TEST_P(OutputKinds, WholeRunInOrder)
{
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

// For each process strace followed: what tarvo's code wrote to descriptor 1,
// one entry per write call, up to the exec of the listing program.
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
            const auto open_quote = line.find('"');
            if (open_quote == std::string::npos) {
                continue;
            }
            const std::string text = decode_hex(line.substr(open_quote + 1));
            if (line.rfind("execve(", 0) == 0 && text == "/bin/ls") {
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
// writes the checks before the fork, its identity line before the wait and
// the termination line at the end: three writes wherever its output goes.
// The child writes all it has before the exec; on a terminal, where the
// stream is line buffered, each line goes out as soon as it ends.
class WriteCalls : public Listing, public ::testing::WithParamInterface<Stdout> {};

TEST_P(WriteCalls, FlushedWhereTheyMustBe)
{
    if (!have("strace")) {
        GTEST_SKIP() << "strace is needed to see the write calls";
    }
    const std::string prefix = tree.path("trace");
    Launch launch = tarvo_on("d", GetParam());
    launch.argv = {"strace", "-ff", "-qq", "-xx", "-s", "4096", "-e", "trace=write,execve",
                   "-e",     "signal=none", "-o", prefix, tarvo(), "d"};
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    if (r.exit_code != 0 && r.out.empty()) {
        GTEST_SKIP() << "strace cannot trace here: " << r.err;
    }
    const Output o = split_parent_line(r.out);
    ASSERT_EQ(o.rest, child_side(checks, o.child, o.pid, listing));

    const auto writes = writes_before_ls(prefix);
    ASSERT_EQ(writes.count(o.pid), 1U);
    ASSERT_EQ(writes.count(o.child), 1U);
    EXPECT_EQ(writes.at(o.pid),
              (std::vector<std::string>{checks, pai_line(o.pid, o.ppid), terminou_line(o.child)}));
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
    EXPECT_EQ(r.err, std::string("Erro na funcao waitpid(): ") + std::strerror(ECHILD) + "\n");
}

// Standard output that cannot be written: the run goes through, and the
// failure is reported instead of an exit status of 0.  The directory is
// empty so that the listing program has nothing to write and nothing to
// report of its own.
struct WriteFailure {
    Stdout out;
    int error;
};

class BrokenStdout : public Listing, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BrokenStdout, FailureIsReported)
{
    tree.dir("vazio");
    const Result r = run(tarvo_on("vazio", GetParam().out));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Erro na escrita da saida padrao: ") + std::strerror(GetParam().error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Run, BrokenStdout,
                         ::testing::Values(WriteFailure{Stdout::Full, ENOSPC}, WriteFailure{Stdout::Closed, EBADF}),
                         [](const auto& info) { return std::string(name(info.param.out)); });

// A real failed fork: an unprivileged user whose process limit is already
// reached.  As root the run drops to "nobody"; any other user is limited
// as it is.
TEST_F(Listing, FailedForkIsReported)
{
    Tree bin;
    std::vector<std::string> words = {"prlimit", "--nproc=1", "--", tarvo(), "d"};
    if (is_root()) {
        words[3] = tarvo_copy(bin);
        words = as_nobody(words);
    }
    Launch launch = tarvo_on("d");
    launch.argv = words;
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, checks);
    EXPECT_EQ(r.err, std::string("Erro na funcao fork(): ") + std::strerror(EAGAIN) + "\n");
}

// The listing program made unavailable for real, in a private mount
// namespace: missing altogether, or present but not executable.  strace
// follows the run from outside, to show the child's exit status.
struct Hiding {
    const char* name;
    const char* mount;  // shell command that hides /bin/ls
};

class ListingProgramUnavailable : public Listing, public ::testing::WithParamInterface<Hiding> {};

TEST_P(ListingProgramUnavailable, ChildReportsAndEndsWithZero)
{
    if (!is_root()) {
        GTEST_SKIP() << "hiding /bin/ls needs a mount namespace, which needs root";
    }
    if (!have("strace")) {
        GTEST_SKIP() << "strace is needed to see the child's exit status";
    }
    const std::string prefix = tree.path("trace");
    Launch launch = tarvo_on("d");
    launch.argv = {"strace", "-f",     "-ff", "-q", "-e", "trace=execve",          "-e", "signal=none", "-o",
                   prefix,   "unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                   std::string(GetParam().mount) + R"sh( && exec "$0" "$@")sh", tarvo(), "d"};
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
    ::testing::Values(Hiding{"Missing", R"sh(mount -t tmpfs tmpfs "$(dirname "$(readlink -f /bin/ls)")")sh"},
                      Hiding{"NotExecutable", "mount --bind /dev/null /bin/ls"}),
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

// In a fresh pid namespace the identifiers are known: tarvo is 1, its parent
// lies outside the namespace (0), and its child takes the number after the
// one written to ns_last_pid.  An identifier stands right-aligned in five
// characters, and a longer one prints whole.
struct Identifier {
    const char* name;
    pid_t child;        // the identifier the child is given
    const char* field;  // how it must print
};

class PidNamespace : public Listing, public ::testing::WithParamInterface<Identifier> {};

TEST_P(PidNamespace, IdentifiersFillTheirField)
{
    if (!is_root()) {
        GTEST_SKIP() << "a pid namespace needs root";
    }
    const Identifier& id = GetParam();
    const long needed = id.child + 1L;  // identifiers are allocated below pid_max
    const long before = machine_pid_max();
    std::string setup;
    if (pid_max_is_per_namespace()) {
        const std::string max = std::to_string(needed);
        setup = "[ \"$(cat /proc/sys/kernel/pid_max)\" -ge " + max + " ] || echo " + max
            + " > /proc/sys/kernel/pid_max; ";
    } else if (before < needed) {
        GTEST_SKIP() << "the machine's pid_max is " << before << ", below the " << needed
                     << " this case needs, and before Linux 6.14 a pid namespace has no pid_max of its own";
    }
    setup += "echo " + std::to_string(id.child - 1) + R"sh( > /proc/sys/kernel/ns_last_pid && exec "$0" "$@")sh";

    Launch launch = tarvo_on("d");
    launch.argv = {"unshare", "--pid", "--fork", "--mount-proc", "--", "sh", "-c", setup, tarvo(), "d"};
    const Result r = run(launch);
    EXPECT_EQ(machine_pid_max(), before);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Output o = split_parent_line(r.out);
    EXPECT_NE(r.out.find("Codigo do Pai  :  PID=    1  PPID=    0\n"), std::string::npos) << r.out;
    EXPECT_EQ(o.parent_lines, 1);
    EXPECT_EQ(o.rest, checks
                          + "Codigo do Filho:  PID=" + id.field + "  PPID=    1\n"
                          + announcement + listing
                          + "Codigo do Pai  :  Processo filho PID=" + id.field + " terminou!\n");
}

INSTANTIATE_TEST_SUITE_P(Run, PidNamespace,
                         ::testing::Values(Identifier{"ThreeDigitsArePadded", 123, "  123"},
                                           Identifier{"SixDigitsPrintWhole", 123456, "123456"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
