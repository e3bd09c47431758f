// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// Signals that reach a run from outside, each sent at a known moment: the
// listing program has started, and with its output on a small pipe that the
// test has stopped reading it waits, most of the listing still to write.
// tarvo installs no handler and leaves dispositions and the mask as it got
// them, so each signal does to it what it does to any command.

#include "runner.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvo_test {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A directory whose listing is many times what the pipe holds, and a run of
// tarvo on it as the leader of its own process group, as a shell with job
// control starts it; or started by a script that leads the group, as a
// command of a script is, tarvo then in the script's group and not its
// leader.  The script outlives the signals it traps, and ends with tarvo's
// status as a shell gives it (128 and the signal's number for a signal that
// ended tarvo).  The moment comes once both identity lines and the
// announcement have been read.
class Signals : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.dir("grande");
        for (int i = 0; i < 3000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "entrada-%04d", i);
            tree.file(std::string("grande/") + name);
            listing += std::string(name) + "\n";
        }
    }
    [[nodiscard]] Launch tarvo_on_grande(bool from_a_script = false) const
    {
        Launch launch;
        launch.argv = {tarvo(), "grande"};
        if (from_a_script) {
            // Not the script's last command, so that the shell forks tarvo
            // rather than becoming it.
            launch.argv.insert(launch.argv.begin(), {"sh", "-c", R"sh(trap : INT QUIT; "$0" "$@"; exit $?)sh"});
        }
        launch.cwd = tree.root();
        launch.own_group = true;
        launch.pipe_size = 4096;
        // The parent writes its identity line side by side with the child,
        // and a parent that the scheduler runs late could find the listing
        // done before the moment comes.  So once the child's lines are out
        // and the parent's are not, the child (tarvo's own child, and no
        // other process) is held stopped until the parent's line has been
        // read, then let go.  tarvo is the process the runner started, or
        // that process's child where a script started it.  A parent that is
        // already blocked in its wait and has written nothing since the
        // checks keeps its line in its buffer until the wait is over: its
        // child is not held, for its line would never come, and
        // parent_line_late() tells so.
        auto held = std::make_shared<pid_t>(0);
        late_ = std::make_shared<bool>(false);
        const bool native = emulator().empty();
        launch.watch = [held, late = late_, native, from_a_script](pid_t started, const std::string& out) {
            const bool parent_out = contains(out, text::parent_head);
            if (*held == 0 && !parent_out && contains(out, announcement)) {
                const pid_t child = child_in(out);
                const pid_t tarvo_pid = child > 0 ? parent_of(child) : -1;
                const pid_t launcher = from_a_script && tarvo_pid > 0 ? parent_of(tarvo_pid) : tarvo_pid;
                // What the parent wrote before the fork: what came before
                // the child's lines.  A parent between its fork and its wait
                // gets there at once: a moment's look, not a wait.
                const auto before_the_fork = static_cast<long long>(out.find(text::child_head));
                const auto waiting = [&] { return waits_for(tarvo_pid, child) == 1; };
                const auto wrote = [&] { return written(tarvo_pid) != before_the_fork; };
                if (child <= 0 || launcher != started) {
                    // Not yet tarvo's own child: the next look decides.
                } else if (native && await_briefly([&] { return wrote() || waiting(); }, 200) && !wrote()) {
                    *held = -1;
                    *late = true;
                } else if (kill(child, SIGSTOP) == 0) {
                    *held = child;
                }
            } else if (*held > 0 && parent_out) {
                kill(*held, SIGCONT);
                *held = -1;
            }
        };
        launch.ready = [held, late = late_](const std::string& out) {
            return *held <= 0 && contains(out, announcement) && (contains(out, text::parent_head) || *late);
        };
        return launch;
    }

    // Expects the rest of the output, with the parent's identity line taken
    // out, to be the checks and the child's lines, then the listing, whole or
    // cut short, then `tail`.
    void expect_listing(const Output& o, const std::string& tail, bool cut_short) const
    {
        const std::string head = checks + filho_line(o.child, o.pid) + announcement;
        const std::string& rest = o.rest;
        const bool shaped = rest.size() >= head.size() + tail.size() && rest.compare(0, head.size(), head) == 0
            && rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0;
        ASSERT_TRUE(shaped) << rest.substr(0, 300) << " ... " << rest.substr(rest.size() > 300 ? rest.size() - 300 : 0);
        const std::string part = rest.substr(head.size(), rest.size() - head.size() - tail.size());
        if (cut_short) {
            EXPECT_LT(part.size(), listing.size());
            EXPECT_EQ(listing.compare(0, part.size(), part), 0) << "not the start of the listing";
        } else {
            EXPECT_EQ(part, listing);
        }
    }

    // Runs the launch; where the run gives up before its moment came, and
    // the child's lines had come out but the parent's identity line had
    // not, records that the parent kept it in its buffer while it waited
    // (the child is held until it comes).
    static Result run_to_the_moment(Launch launch)
    {
        auto so_far = std::make_shared<std::string>();
        launch.watch = [so_far, watch = launch.watch](pid_t tarvo_pid, const std::string& out) {
            *so_far = out;
            watch(tarvo_pid, out);
        };
        try {
            return run(launch);
        } catch (const std::exception&) {
            if (contains(*so_far, announcement) && !contains(*so_far, text::parent_head)) {
                finding("flushes.parent_line_late");
            }
            throw;
        }
    }

    // Whether the parent was found keeping its identity line in its buffer
    // while it waited (tarvo_on_grande).
    [[nodiscard]] bool parent_line_late() const { return late_ && *late_; }

    Tree tree;
    std::string listing;
    const std::string checks = opened_line("grande");

private:
    mutable std::shared_ptr<bool> late_;  // set by tarvo_on_grande
};

// Waits until the child that tarvo made runs the listing program.
void await_listing_program(pid_t child)
{
    const FindingIfUnfinished never("exec.never_listing");
    // A child that has made a process of its own (a shell that system()
    // runs, a second fork) is not going to become it either.
    const std::string children = "/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children";
    const auto made = [&] {
        std::ifstream in(children);
        pid_t grandchild = -1;
        return static_cast<bool>(in >> grandchild);
    };
    await("tarvo's child " + std::to_string(child) + " to become the listing program " + listing_program,
          [&] { return runs(child, listing_program) || ended(child) || made(); });
    if (!runs(child, listing_program)) {
        finding("exec.never_listing");
    }
    ASSERT_TRUE(runs(child, listing_program)) << "the child ended before it became the listing program";
}

// The listing program is signalled, and tarvo's parent, blocked in its wait
// for it, reports that it ended only once it has ended: killed, the listing
// cut short; stopped and then continued, the whole listing first.  After
// each signal that leaves the child alive the test waits until the parent
// has woken to it and gone back to sleep, and expects it to sleep in its
// wait for that child still: a parent that took a stop or a continue for
// the end has gone on to write its termination line, and sleeps in that
// write (the pipe is full) or has ended.
struct ToTheListing {
    const char* name;
    std::vector<int> signals;  // sent in turn to the listing program
    bool cut_short;            // whether the listing program dies of them
};

class ListingProgramSignalled : public Signals, public ::testing::WithParamInterface<ToTheListing> {};

TEST_P(ListingProgramSignalled, TerminationLineComesWhenItEnds)
{
    Launch launch = tarvo_on_grande();
    const FindingIfUnfinished never_ended("run.never_ended");
    // Decided before the run: the action may start no run of its own.
    const bool native = emulator().empty();
    launch.act = [&](pid_t tarvo_pid, const std::string& out) {
        if (parent_line_late()) {
            finding("flushes.parent_line_late");
            FAIL() << "tarvo waits for its child, and its identity line has not come out";
        }
        const pid_t child = child_in(out);
        if (child <= 0) {
            finding("flushes.child_lost");
        }
        ASSERT_GT(child, 0) << "the output holds no identity line of the child, whose PID the signals need: " << out;
        await_listing_program(child);
        const FindingIfUnfinished not_waiting("wait.not_waiting");
        await("tarvo to wait for its child", [&] { return state(tarvo_pid) == 'S' || ended(tarvo_pid); });
        for (const int sig : GetParam().signals) {
            const long before = sleeps(tarvo_pid);
            ASSERT_EQ(kill(child, sig), 0) << "the listing program has gone";
            if (sig == SIGSTOP) {
                await("the listing program to stop", [&] { return state(child) == 'T' || ended(child); });
            } else if (sig == SIGCONT) {
                await("the listing program to go on", [&] { return state(child) != 'T'; });
            } else {
                break;
            }
            await_briefly([&] { return sleeps(tarvo_pid) > before && state(tarvo_pid) == 'S'; }, 2000);
            if (ended(tarvo_pid)) {
                kill(child, SIGCONT);  // so that the run ends
                finding("wait.took_stop");
                ADD_FAILURE() << "tarvo ended while its child was alive, after signal " << sig;
                return;
            }
            // What the parent waits for, by the call it is blocked in: a
            // wait that this child's end ends.
            const int waiting = native ? waits_for(tarvo_pid, child) : -1;
            if (waiting == 0) {
                finding("wait.not_waiting");
            }
            EXPECT_NE(waiting, 0) << "after signal " << sig << " tarvo is blocked in another call than a wait that"
                                  << " the end of its child " << child << " ends";
        }
    };
    const Result r = run_to_the_moment(launch);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const Output o = split_parent_line(r.out);
    Expected e;
    e.checks = checks;
    e.listing = listing;
    e.whole_listing = !GetParam().cut_short;
    e.child_line = filho_line(o.child, o.pid);
    e.ended_line = terminou_line(o.child);
    e.child = o.child;
    e.parent = o.pid;
    find_differences(r, e);
    EXPECT_EQ(o.parent_lines, 1);
    expect_listing(o, terminou_line(o.child), GetParam().cut_short);
}

INSTANTIATE_TEST_SUITE_P(Run, ListingProgramSignalled,
                         ::testing::Values(ToTheListing{"Killed", {SIGKILL}, true},
                                           ToTheListing{"Terminated", {SIGTERM}, true},
                                           // What Ctrl-C and Ctrl-\ send, to it alone.
                                           ToTheListing{"Interrupted", {SIGINT}, true},
                                           ToTheListing{"Quit", {SIGQUIT}, true},
                                           ToTheListing{"StoppedAndContinued", {SIGSTOP, SIGCONT}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal to tarvo's process group, as Ctrl-C sends SIGINT, or to tarvo
// alone.  tarvo ends by it, with no termination line, and its child is in
// the group tarvo was started in: the group's signal ends the listing
// program too, while the listing program that tarvo alone was signalled away
// from lists to the end by itself.  Started by a script, tarvo stays in the
// script's group, which the terminal's Ctrl-C reaches as a whole.
struct ToTarvo {
    const char* name;
    int signal;
    bool group;     // to the process group, or to tarvo alone
    bool cut_short; // whether the listing program dies of it too
    bool from_a_script = false;  // started by a script that leads the group
    bool in_terminal = false;    // standard input a terminal, as where a person types Ctrl-C
};

class TarvoSignalled : public Signals, public ::testing::WithParamInterface<ToTarvo> {};

TEST_P(TarvoSignalled, EndsByTheSignal)
{
    const ToTarvo& to = GetParam();
    std::string no_terminal;
    if (to.in_terminal && !can_open_terminal(no_terminal)) {
        TARVO_SKIP("terminal", "no pseudo-terminal can be opened here: " << no_terminal);
    }
    Launch launch = tarvo_on_grande(to.from_a_script);
    launch.in_terminal = to.in_terminal;
    launch.act = [&](pid_t started, const std::string& out) {
        const pid_t child = child_in(out);
        await_listing_program(child);
        // The process the runner started leads the group: tarvo, or the
        // script that started it.
        const pid_t tarvo_pid = to.from_a_script ? parent_of(child) : started;
        EXPECT_EQ(getpgid(tarvo_pid), started) << "tarvo is not in the process group that it was started in";
        EXPECT_EQ(getpgid(child), started) << "the child is not in the process group that tarvo was started in";
        ASSERT_EQ(kill(to.group ? -started : tarvo_pid, to.signal), 0);
    };
    const Result r = run(launch);
    if (to.from_a_script) {
        EXPECT_EQ(r.exit_code, 128 + to.signal) << "the script says that tarvo did not end by signal " << to.signal;
    } else {
        EXPECT_EQ(r.signal, to.signal) << "exit status " << r.exit_code;
    }
    if (!r.err.empty() && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, which reports the signal itself: " << r.err);
    }
    EXPECT_EQ(r.err, "");
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(o.parent_lines, 1);
    expect_listing(o, "", GetParam().cut_short);
}

INSTANTIATE_TEST_SUITE_P(Run, TarvoSignalled,
                         ::testing::Values(ToTarvo{"InterruptToTheGroup", SIGINT, true, true},
                                           ToTarvo{"QuitToTheGroup", SIGQUIT, true, true},
                                           ToTarvo{"TerminateTarvoAlone", SIGTERM, false, false},
                                           ToTarvo{"HangUpTarvoAlone", SIGHUP, false, false},
                                           ToTarvo{"InterruptToTheGroupOfAScript", SIGINT, true, true, true},
                                           ToTarvo{"InterruptToTheGroupFromATerminal", SIGINT, true, true, false, true},
                                           ToTarvo{"QuitToTheGroupFromATerminal", SIGQUIT, true, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What tarvo got from its launcher reaches the listing program as it was,
// and tarvo itself changes none of it: the signals ignored and blocked
// (nohup and a shell's background jobs start a command with SIGINT and
// SIGQUIT ignored, a pipeline's writer may ignore SIGPIPE to see its write
// errors, a shell without job control leaves the terminal's stop signals
// ignored, and a launcher may ignore SIGCHLD, under which tarvo's wait
// fails), the descriptors open (the three standard ones and those handed
// on, each the same file that tarvo has under that number, a terminal on
// standard input too, nothing of tarvo's own, and a standard input that was
// closed stays closed) and the environment, locale and all: every variable
// of a long one, and those that the dynamic loader reads.
// Read from /proc while the listing program waits on the full pipe.
struct Inheritance {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
    int extra_fd;  // -1: none
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    bool in_closed = false;  // standard input closed
    bool in_terminal = false;  // standard input a terminal
    bool wait_fails = false;   // SIGCHLD ignored: the wait fails, as tarvo reports
};

// Many more variables than a small table of them would hold.
std::vector<std::pair<std::string, std::string>> many_variables()
{
    const int count = 300;
    std::vector<std::pair<std::string, std::string>> vars;
    vars.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        vars.emplace_back("TARVO_TEST_VAR_" + std::to_string(i), "valor " + std::to_string(i));
    }
    // One that the listing program reads, among the last.
    vars.emplace_back("QUOTING_STYLE", "literal");
    return vars;
}

class Inherited : public Signals, public ::testing::WithParamInterface<Inheritance> {};

// What /proc shows of one process.
struct Seen {
    std::string ignored;
    std::string blocked;
    std::vector<int> fds;
    std::string fd_targets;  // what each descriptor is, for the message of a case that fails
    std::vector<std::string> env;
    std::map<int, std::pair<dev_t, ino_t>> files;  // the file each descriptor is, by device and inode
};

Seen seen(pid_t pid)
{
    Seen s{status_field(pid, "SigIgn"), status_field(pid, "SigBlk"), descriptors(pid), "", environment(pid), {}};
    for (const int fd : s.fds) {
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        std::error_code error;
        s.fd_targets += std::to_string(fd) + " -> " + std::filesystem::read_symlink(link, error).string() + "\n";
        struct stat file {};
        if (stat(link.c_str(), &file) == 0) {
            s.files[fd] = {file.st_dev, file.st_ino};
        }
    }
    return s;
}

TEST_P(Inherited, ReachesTheListingProgramAsItWas)
{
    const Inheritance& row = GetParam();
    std::string no_terminal;
    if (row.in_terminal && !can_open_terminal(no_terminal)) {
        TARVO_SKIP("terminal", "no pseudo-terminal can be opened here: " << no_terminal);
    }
    Launch launch = tarvo_on_grande();
    launch.in_terminal = row.in_terminal;
    launch.ignored = row.ignored;
    launch.blocked = row.blocked;
    launch.extra_fd = row.extra_fd;
    launch.env = row.env;
    launch.unset = row.unset;
    launch.in_closed = row.in_closed;
    Seen parent;
    Seen listing;
    launch.act = [&](pid_t tarvo_pid, const std::string& out) {
        const pid_t child = child_in(out);
        await_listing_program(child);
        // The listing program reads the whole directory before it writes;
        // once it has written, it has closed it again.
        await("the listing program to write and wait on the full pipe",
              [&] { return (written(child) > 0 && state(child) == 'S') || ended(child); });
        await("tarvo to wait for its child", [&] { return state(tarvo_pid) == 'S' || ended(tarvo_pid); });
        parent = seen(tarvo_pid);
        listing = seen(child);
    };
    const Result r = run(launch);
    EXPECT_EQ(r.exit_code, row.wait_fails ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, row.wait_fails ? wait_failed(ECHILD) : "");
    std::vector<int> fds = {0, 1, 2};
    if (row.in_closed) {
        fds.erase(fds.begin());
    }
    if (row.extra_fd >= 0) {
        fds.push_back(row.extra_fd);
    }
    if (listing.fds != fds && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, to which the kernel may hand each "
                                                 << "program by a descriptor that stays open (binfmt_misc): the "
                                                 << "listing program started with\n" << listing.fd_targets);
    }
    EXPECT_EQ(listing.fds, fds) << listing.fd_targets;
    for (const int fd : fds) {
        EXPECT_TRUE(listing.files.count(fd) == 1 && listing.files[fd] == parent.files[fd])
            << "the listing program's descriptor " << fd << " is not the file that tarvo has under that number:\n"
            << "the listing program's:\n" << listing.fd_targets << "tarvo's:\n" << parent.fd_targets;
    }
    // The variables, not their order: an emulator that runs tarvo may hand
    // them on in another.
    std::vector<std::string> given = r.env;
    std::sort(given.begin(), given.end());
    std::sort(listing.env.begin(), listing.env.end());
    EXPECT_EQ(listing.env, given);
    for (const auto& [key, value] : row.env) {
        EXPECT_NE(std::find(listing.env.begin(), listing.env.end(), std::string(key).append("=").append(value)),
                  listing.env.end())
            << key << " did not reach the listing program";
    }
    const Seen expected{signal_mask(row.ignored), signal_mask(row.blocked), {}, {}, {}, {}};
    if ((listing.ignored != expected.ignored || listing.blocked != expected.blocked) && !emulator().empty()) {
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, whose own signal handlers replace "
                                                 << "the dispositions tarvo got: the listing program started with "
                                                 << "SigIgn " << listing.ignored << ", SigBlk " << listing.blocked);
    }
    EXPECT_EQ(listing.ignored, expected.ignored) << "SigIgn of the listing program";
    EXPECT_EQ(listing.blocked, expected.blocked) << "SigBlk of the listing program";
    // tarvo's own, unless what /proc shows of it is an emulator's (looked
    // for only where they differ, since that takes a run of its own).
    if ((parent.ignored != expected.ignored || parent.blocked != expected.blocked) && emulator().empty()) {
        EXPECT_EQ(parent.ignored, expected.ignored) << "SigIgn of tarvo while it waits";
        EXPECT_EQ(parent.blocked, expected.blocked) << "SigBlk of tarvo while it waits";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, Inherited,
    ::testing::Values(Inheritance{"NothingSpecial", {}, {}, -1, {}, {}},
                      Inheritance{"InterruptAndQuitIgnored", {SIGINT, SIGQUIT}, {}, -1, {}, {}},
                      Inheritance{"BrokenPipeIgnored", {SIGPIPE}, {}, -1, {}, {}},
                      Inheritance{"TerminalStopsIgnored", {SIGTSTP, SIGTTIN, SIGTTOU}, {}, -1, {}, {}},
                      Inheritance{"ChildEndIgnored", {SIGCHLD}, {}, -1, {}, {}, false, false, true},
                      Inheritance{"InterruptBlocked", {}, {SIGINT}, -1, {}, {}},
                      Inheritance{"ChildEndBlocked", {}, {SIGCHLD}, -1, {}, {}},
                      Inheritance{"ExtraDescriptor", {}, {}, 7, {}, {}},
                      Inheritance{"LocaleFromLang", {}, {}, -1, {{"LANG", "C.UTF-8"}}, {"LC_ALL"}},
                      Inheritance{"StandardInputClosed", {}, {}, -1, {}, {}, true},
                      Inheritance{"StandardInputATerminal", {}, {}, -1, {}, {}, false, true},
                      Inheritance{"ManyVariables", {}, {}, -1, many_variables(), {}},
                      // Values that change nothing: no library preloaded, and
                      // a directory that holds none searched first.
                      Inheritance{"LoaderVariables", {}, {}, -1, {{"LD_PRELOAD", ""}, {"LD_LIBRARY_PATH", "/"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The listing program's command line, as ps, pstree and strace show it and
// as tarvo's manual page gives it: "ls -1 -- DIRECTORY", "--" before every
// name, whatever it looks like, and the listing one a line spelled "-1".
// Read from /proc while the listing program waits on the full pipe: a name
// longer than a path, which nothing can open, is handed on whole all the
// same, and the listing program waits in the write of its message that
// names it, on a pipe for standard error that is shorter than the name.
struct ListingArgument {
    const char* name;
    std::string arg;
};

class ListingCommandLine : public Signals, public ::testing::WithParamInterface<ListingArgument> {};

TEST_P(ListingCommandLine, IsLsOneDashDashTheDirectory)
{
    tree.link("-grande", "grande");
    Launch launch = tarvo_on_grande();
    launch.argv = {tarvo(), GetParam().arg};
    launch.err_pipe_size = launch.pipe_size;
    // The listing program's message is not read before the case has read
    // its command line: where it was, it could be done and gone by then.
    launch.err_unread_until_act = true;
    std::vector<std::string> words;
    launch.act = [&](pid_t, const std::string& out) {
        if (parent_line_late()) {
            finding("flushes.parent_line_late");
            FAIL() << "tarvo waits for its child, and its identity line has not come out";
        }
        const pid_t child = child_in(out);
        await_listing_program(child);
        if (!runs(child, listing_program)) {
            return;
        }
        // Its arguments are in place once it has started to write: to
        // list, or to say that it cannot, where a message written in one
        // call that waits counts nothing written yet.
        await("the listing program to write and wait on a full pipe", [&] {
            return (state(child) == 'S' && (written(child) > 0 || blocked_call_argument(child) == STDERR_FILENO))
                || ended(child);
        });
        words = command_line(child);
    };
    const FindingIfUnfinished never_ended("run.never_ended");
    const Result r = run_to_the_moment(launch);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> expected = {"ls", "-1", "--", GetParam().arg};
    if (words != expected && !words.empty()) {
        std::string seen_words;
        for (const std::string& word : words) {
            seen_words += (seen_words.empty() ? "" : " ") + word;
        }
        if (std::find(words.begin(), words.end(), "--") == words.end()) {
            finding("dashdash.no_double_dash", {seen_words});
        } else {
            finding("exec.words", {seen_words, "ls -1 -- " + GetParam().arg});
        }
    }
    EXPECT_EQ(words, expected) << (words.size() == 4 ? "its directory argument has " + std::to_string(words[3].size())
                                                       + " bytes, not " + std::to_string(expected[3].size())
                                                 : std::string());
}

INSTANTIATE_TEST_SUITE_P(Run, ListingCommandLine,
                         ::testing::Values(ListingArgument{"Name", "grande"},
                                           ListingArgument{"NameLikeAnOption", "-grande"},
                                           ListingArgument{"RelativePath", "./grande"},
                                           ListingArgument{"NameLongerThanAPath", std::string(5000, 'a')}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader of the pipe goes away, before tarvo has written anything (it
// is gone before tarvo starts) or while the listing program lists: the next
// write ends the writer by SIGPIPE, silently, as it ends any command in a
// pipeline.
struct ReaderGone {
    const char* name;
    bool at_start;
};

class PipeReaderGone : public Signals, public ::testing::WithParamInterface<ReaderGone> {
protected:
    // A reader gone at the start never was: its end of the pipe is closed
    // before tarvo starts, since one closed once tarvo runs could be closed
    // after the child's first writes.  One gone during the listing goes at
    // the moment of tarvo_on_grande, once the child's lines have been read.
    [[nodiscard]] Launch reader_gone(bool at_start) const
    {
        Launch launch = tarvo_on_grande();
        if (at_start) {
            launch.out = Stdout::Unread;
            launch.watch = nullptr;
            launch.ready = nullptr;
        } else {
            launch.hang_up = true;
        }
        return launch;
    }
};

TEST_P(PipeReaderGone, EndsBySigpipeInSilence)
{
    Launch launch = reader_gone(GetParam().at_start);
    const Result r = run(launch);
    EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.exit_code;
    EXPECT_EQ(r.err, "");
}

// Where the launcher left SIGPIPE ignored (`trap '' PIPE`), the write to the
// pipe whose reader has gone fails with EPIPE instead, and that is a failed
// write like any other: the child reports the loss of its lines before the
// listing (where the reader went away before them) and the listing goes on,
// the listing program reports its own failed write in its own words ("ls:
// ..."), and the parent reports the loss of its termination line last and
// ends with 1.
TEST_P(PipeReaderGone, FailedWriteIsReportedWhereSigpipeIsIgnored)
{
    Launch launch = reader_gone(GetParam().at_start);
    launch.ignored = {SIGPIPE};
    const Result r = run(launch);
    EXPECT_EQ(r.signal, 0) << "tarvo was ended by signal " << r.signal;
    EXPECT_EQ(r.exit_code, 1) << "the lost termination line was not reported in the exit status; standard error:\n"
                              << r.err;
    const std::string report = write_failed(EPIPE);
    const std::string first = GetParam().at_start ? report : "";
    const bool reported = r.err.size() >= first.size() + report.size() && r.err.compare(0, first.size(), first) == 0
        && r.err.compare(r.err.size() - report.size(), report.size(), report) == 0;
    ASSERT_TRUE(reported) << "standard error does not " << (first.empty() ? "" : "begin with the child's report and ")
                          << "end with the parent's, \"" << report << "\":\n" << r.err;
    const std::string between = r.err.substr(first.size(), r.err.size() - first.size() - report.size());
    if (between.rfind("ls: ", 0) != 0 && !emulator().empty()) {
        // The emulator's own handler stands for the SIGPIPE that tarvo got
        // ignored, and an exec puts a handled signal back to its default: the
        // listing program is ended by SIGPIPE in silence there.
        TARVO_SKIP("native", "tarvo runs under " << emulator() << " here, whose own signal handlers replace "
                                                 << "the ignored SIGPIPE that tarvo got: the listing program "
                                                 << "did not report its failed write:\n" << r.err);
    }
    EXPECT_EQ(between.rfind("ls: ", 0), 0U) << "the listing program's own report does not stand between "
                                            << (first.empty() ? "the start" : "the child's report")
                                            << " and the parent's: the listing did not go on:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Run, PipeReaderGone,
                         ::testing::Values(ReaderGone{"BeforeAnyWrite", true}, ReaderGone{"DuringTheListing", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
