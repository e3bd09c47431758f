// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// Fixtures and the expected shape of tarvo's output, shared by the tests.
#ifndef TARVO_TESTS_SUPPORT_HPP
#define TARVO_TESTS_SUPPORT_HPP

#include "runner.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo_test {

// The listing program that tarvo was built to run.
extern const char* const listing_program;

// Whether the place the suite runs in promises what a case needs, so that
// the case must run there rather than skip: TARVO_REQUIRE holds the needs
// promised, separated by commas, or "all".  The needs are "strace" (a
// strace that can trace), "namespaces" (user or privileged mount and pid
// namespaces, and the mount and unshare programs), "process-limit" (a limit
// on processes that binds the tests' user or "nobody"), "terminal" (a
// pseudo-terminal), "setpriv" (the program that drops capabilities) and
// "native" (tarvo runs as itself, not through an emulator such as
// qemu-user, whose own threads and signal handlers stand between tarvo and
// what the kernel shows of it), "locale" (a locale in which the C library's
// messages are translated: generated, or made by localedef from the
// machine's locale sources; translated_locale()) and "seccomp" (a kernel that
// lets the runner hold tarvo's getppid calls: Launch::at_getppid).
bool required(const std::string& need);

}  // namespace tarvo_test

// Skips the case, with the reason, where the place it runs in lacks what the
// case needs; fails it instead where TARVO_REQUIRE promises that need.
#define TARVO_SKIP(need, reason)                                                                          \
    do {                                                                                                 \
        std::ostringstream tarvo_reason;                                                                 \
        tarvo_reason << reason; /* NOLINT(bugprone-macro-parentheses): a chain of << operands */        \
        if (::tarvo_test::required(need)) {                                                              \
            FAIL() << "TARVO_REQUIRE promises \"" << (need) << "\" here, but " << tarvo_reason.str();    \
        }                                                                                                \
        ::testing::Test::RecordProperty("skipped_need", need);                                           \
        ::testing::Test::RecordProperty("skipped_because", tarvo_reason.str());                          \
        GTEST_SKIP() << tarvo_reason.str();                                                              \
    } while (false)

namespace tarvo_test {

// A directory tree made for one test in the scratch directory and removed
// after it.  The root is open to every user, so that a test may run a
// program as another.
class Tree {
public:
    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    void dir(const std::string& rel, unsigned mode = 0755);
    void file(const std::string& rel, const std::string& text = "", unsigned mode = 0644) const;
    void link(const std::string& rel, const std::string& target) const;
    void fifo(const std::string& rel) const;

private:
    std::string root_;
    std::vector<std::string> locked_;  // directories whose mode shuts out their owner
};

// A copy of tarvo inside `tree` that any user may run, wherever the build
// tree itself lives.
std::string tarvo_copy(Tree& tree);

// Whether `program` is found in PATH.
bool have(const std::string& program);

// The first of `programs` that is not found in PATH, or "" when all are.
std::string missing(const std::vector<std::string>& programs);

// The program that runs tarvo here where that is not tarvo itself (an
// emulator such as qemu-user, through binfmt_misc), or "": decided once, by
// looking at a running tarvo.
const std::string& emulator();

// Why strace cannot be used here, in strace's own words ("strace is not
// installed" where it is missing), or "" where it traces: decided once, by
// tracing a program.
const std::string& strace_problem();

// The personality, as strace names it ("32" or "64"), in which the kernel
// runs tarvo here: decided once, by tracing tarvo.  A 32-bit tarvo on a
// 64-bit kernel runs the listing program in the other one, and strace
// counts each personality's calls apart.
const std::string& tarvo_personality();

// The leak checker of sanitizer builds stops the process with ptrace and a
// helper task at exit; neither is to be had under strace or a process limit.
extern const std::pair<std::string, std::string> no_leak_check;

// A locale in which the C library words its messages in another language
// than its default one: one that `locale -a` lists, else Portuguese
// (pt_PT.ISO-8859-1) made by localedef from the machine's locale sources in a
// scratch directory that LOCPATH then names.  Decided once, by asking the C
// library for a reason in each; `name` is "" where there is none.
struct TranslatedLocale {
    std::string name;
    std::string locpath;  // "" for a locale of the machine's own
};
const TranslatedLocale& translated_locale();

// The words that run a command as the unprivileged user "nobody".
std::vector<std::string> as_nobody(std::vector<std::string> argv);

// The words that start a command in new namespaces of the kinds given (the
// flags of unshare(1), such as "--mount"), with the least privilege that
// makes them here: a user namespace of the command's own where the kernel
// allows one, else the privilege the tests run with.  Decided by trying
// each in turn; empty when neither works, with unshare's answers in `why`.
std::vector<std::string> in_namespaces(const std::vector<std::string>& kinds, std::string& why);

// The words that run a command without the capabilities that pass over a
// directory's mode, where the tests hold them (root, or root of a user
// namespace); `argv` itself where they do not.  Decided by trying whether
// `locked`, a directory its owner may not read, opens.
std::vector<std::string> without_dac_override(const std::string& locked, std::vector<std::string> argv);

// What /proc tells of a running process: its state letter ('S' asleep, 'T'
// stopped, 'Z' ended but not yet reaped; 0 once it is gone), the program it
// runs ("" once it is gone or has ended), and how often it has gone to sleep
// of its own accord.
char state(pid_t pid);
std::string program_of(pid_t pid);
long sleeps(pid_t pid);
// How many bytes a process has written, by /proc/PID/io; -1 where it does
// not say.
long long written(pid_t pid);
// Whether a process has ended: gone, or not yet reaped.
bool ended(pid_t pid);
// The parent of a process, by /proc/PID/status; -1 once it is gone.
pid_t parent_of(pid_t pid);
// The processes whose parent is `pid` now, by /proc.
std::vector<pid_t> children_of(pid_t pid);

// Whether `pid` runs the program at `path`: the same file, by device and
// inode, however either is named.
bool runs(pid_t pid, const std::string& path);

// A field of /proc/PID/status, such as "SigIgn" ("" once the process is gone).
std::string status_field(pid_t pid, const std::string& key);
// The signals of a SigIgn, SigBlk or SigCgt field of /proc/PID/status, in the
// same form: 16 hexadecimal digits, bit N-1 for signal N.
std::string signal_mask(const std::vector<int>& signals);
// The open descriptors of a process, in increasing order.
std::vector<int> descriptors(pid_t pid);
// The environment a process was started with, one "NAME=value" each.
std::vector<std::string> environment(pid_t pid);
// The command line of a process, one word each.
std::vector<std::string> command_line(pid_t pid);
// The first argument of the system call that `pid` is blocked in, or -1
// where it is in none or /proc does not say (a process may read this of its
// own children).
long long blocked_call_argument(pid_t pid);
// Whether `parent` is blocked in a wait that the end of `child` ends: a
// wait for that child (waitpid, waitid(P_PID, ...)) or for any child or one
// of its group (wait, waitid(P_ALL, ...)); 1 where it is, 0 where it is in
// no such call, -1 where /proc does not say.  Under an emulator (emulator())
// /proc shows the emulator's calls, in the machine's numbering.
int waits_for(pid_t parent, pid_t child);

// Waits until `done` holds, checking every millisecond.  Gives up after
// await_deadline_seconds by throwing std::runtime_error that names `what`
// was waited for: within a run's action the runner then ends the run, and
// the case fails with that message.
template <typename Done>
void await(const std::string& what, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(await_deadline_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("gave up after " + std::to_string(await_deadline_seconds)
                                     + " s waiting for " + what);
        }
        pause_briefly();
    }
}

// Waits until `done` holds or `milliseconds` have gone by, and tells which:
// for something that a sound program does at once and a faulty one may
// never do, where the case checks afterwards what came of it.
template <typename Done>
bool await_briefly(Done done, long milliseconds)
{
    for (; !done(); --milliseconds) {
        if (milliseconds <= 0) {
            return false;
        }
        pause_briefly();
    }
    return true;
}

// The identifier in the child's identity line of `out`, or -1.
pid_t child_in(const std::string& out);

// tarvo's lines, as they must come out, built from its texts (texts.hpp, which
// the build makes of texts.txt).
std::string opened_line(const std::string& dir);
std::string invalid_line(const std::string& dir);
std::string pai_line(pid_t pid, pid_t ppid);
std::string filho_line(pid_t child, pid_t parent);
std::string terminou_line(pid_t child);
constexpr const char* announcement = text::announcement;
constexpr const char* exec_failed = text::exec_failed;

// tarvo's reports on standard error, each as perror words it: the text, the
// system's description of `error`, and a line end.
std::string write_failed(int error);
std::string fork_failed(int error);
std::string wait_failed(int error);

// tarvo's standard output with the parent's identity line taken out, and the
// identifiers that the two identity lines give.  The parent's line may stand
// anywhere after the checks, since parent and child write side by side.
struct Output {
    std::string rest;
    int parent_lines = 0;  // how often the parent's identity line stood
    pid_t pid = -1;        // from the parent's identity line
    pid_t ppid = -1;
    pid_t child = -1;  // from the child's identity line
    pid_t child_ppid = -1;
};
Output split_parent_line(const std::string& out);

// What Output::rest must be: the checks' lines, the child's identity line,
// the announcement, then `listing` (everything the child wrote after the
// announcement), then the termination line for that child.
std::string child_side(const std::string& checks, pid_t child, pid_t pid, const std::string& listing);

// Findings, for tests/student.sh: what the program under test did where a
// case expected otherwise, said as the key of a text of the check's
// (tests/student/texts.sh, "finding." KEY) and the values that the text's
// %s stand for.  Each is a property of GoogleTest's record of the case,
// "finding_N": the key, then each value as "x" and its bytes in
// hexadecimal, separated by spaces, so that every byte of a value reaches the check as it was.  The
// part of a key before its first dot names the behaviour of
// tests/student/cases.txt whose fault it shows ("run", "line": none).
void finding(const std::string& key, const std::vector<std::string>& values = {});
// How many findings the case has recorded so far.
int findings();
// The name a signal goes by ("SIGSEGV"), or its number.
std::string signal_name(int sig);

// Records a finding where the case ends by an exception while this is alive
// (a run or an await that gave up at its deadline, an action that threw),
// unless the case recorded one since this was made: what did not happen, in
// the student's words, in place of the suite's own.
class FindingIfUnfinished {
public:
    explicit FindingIfUnfinished(std::string key, std::vector<std::string> values = {});
    ~FindingIfUnfinished();
    FindingIfUnfinished(const FindingIfUnfinished&) = delete;
    FindingIfUnfinished& operator=(const FindingIfUnfinished&) = delete;

private:
    std::string key_;
    std::vector<std::string> values_;
    int exceptions_;
    int findings_;
};

// Records, as findings, how the run `r` differs from what expect_run
// expects of it: its end, each line that came out too often, is missing or
// should not be there, the identity lines' form, the process that the
// termination line names, the listing.
void find_differences(const Result& r, const std::string& checks, const std::string& listing);
// The same, for a run whose lines are known otherwise.
struct Expected {
    std::string checks;
    std::string listing;
    bool whole_listing = true;  // false: the listing may be cut short
    std::string parent_line;    // "" where the parent's line is not looked at
    std::string child_line;
    std::string ended_line;     // "" where no termination line may come
    pid_t child = -1;
    pid_t parent = -1;
    int exit_code = 0;
    int signal = 0;
};
void find_differences(const Result& r, const Expected& e);

// Expects `r` to be a whole run of tarvo started directly by the runner:
// exit status 0, the parent's identity line once with the runner's
// identifiers, and the rest as child_side() gives it.
void expect_run(const Result& r, const std::string& checks, const std::string& listing);

}  // namespace tarvo_test

#endif  // TARVO_TESTS_SUPPORT_HPP
