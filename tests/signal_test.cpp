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

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvo_test {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A directory whose listing is many times what the pipe holds, and a run of
// tarvo on it as the leader of its own process group, as a shell with job
// control starts it.  The moment comes once both identity lines and the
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
    [[nodiscard]] Launch tarvo_on_grande() const
    {
        Launch launch;
        launch.argv = {tarvo(), "grande"};
        launch.cwd = tree.root();
        launch.own_group = true;
        launch.pipe_size = 4096;
        launch.ready = [](const std::string& out) {
            return contains(out, announcement) && contains(out, "Codigo do Pai  :  PID=");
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

    Tree tree;
    std::string listing;
    const std::string checks = "Introduziu o diretorio: grande\n";
};

// Whether a process has ended: gone, or not yet reaped.
bool ended(pid_t pid)
{
    const char now = state(pid);
    return now == '\0' || now == 'Z' || now == 'X';
}

// Waits until the child that tarvo made runs the listing program.
void await_listing_program(pid_t child)
{
    const std::string ls = std::filesystem::canonical(listing_program).string();
    await([&] {
        const std::string program = program_of(child);
        return program.empty() || program == ls;
    });
    ASSERT_EQ(program_of(child), ls) << "the child never became the listing program";
}

// The listing program is signalled, and tarvo's parent, blocked in its wait
// for it, reports that it ended only once it has ended: killed, the listing
// cut short; stopped and then continued, the whole listing first.  After
// each signal the test waits until the parent has woken to it and gone back
// to sleep, so that a parent that took a stop or a continue for the end
// would have written its termination line by then.
struct ToTheListing {
    const char* name;
    std::vector<int> signals;  // sent in turn to the listing program
    bool cut_short;            // whether the listing program dies of them
};

class ListingProgramSignalled : public Signals, public ::testing::WithParamInterface<ToTheListing> {};

TEST_P(ListingProgramSignalled, TerminationLineComesWhenItEnds)
{
    Launch launch = tarvo_on_grande();
    launch.act = [&](pid_t tarvo_pid, const std::string& out) {
        const pid_t child = child_in(out);
        await_listing_program(child);
        await([&] { return state(tarvo_pid) == 'S' || ended(tarvo_pid); });
        for (const int sig : GetParam().signals) {
            const long before = sleeps(tarvo_pid);
            ASSERT_EQ(kill(child, sig), 0) << "the listing program has gone";
            if (ended(child)) {
                break;
            }
            if (sig == SIGSTOP) {
                await([&] { return state(child) == 'T' || ended(child); });
            } else if (sig == SIGCONT) {
                await([&] { return state(child) != 'T'; });
            }
            await([&] { return sleeps(tarvo_pid) > before || state(tarvo_pid) != 'S'; }, 2000);
        }
    };
    const Result r = run(launch);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(o.parent_lines, 1);
    expect_listing(o, terminou_line(o.child), GetParam().cut_short);
}

INSTANTIATE_TEST_SUITE_P(Run, ListingProgramSignalled,
                         ::testing::Values(ToTheListing{"Killed", {SIGKILL}, true},
                                           ToTheListing{"Terminated", {SIGTERM}, true},
                                           ToTheListing{"StoppedAndContinued", {SIGSTOP, SIGCONT}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal to tarvo's process group, as Ctrl-C sends SIGINT, or to tarvo
// alone.  tarvo ends by it, with no termination line, and its child is in
// tarvo's own group: the group's signal ends the listing program too, while
// the listing program that tarvo alone was signalled away from lists to the
// end by itself.
struct ToTarvo {
    const char* name;
    int signal;
    bool group;     // to the process group, or to tarvo alone
    bool cut_short; // whether the listing program dies of it too
};

class TarvoSignalled : public Signals, public ::testing::WithParamInterface<ToTarvo> {};

TEST_P(TarvoSignalled, EndsByTheSignal)
{
    Launch launch = tarvo_on_grande();
    launch.act = [&](pid_t tarvo_pid, const std::string& out) {
        const pid_t child = child_in(out);
        await_listing_program(child);
        EXPECT_EQ(getpgid(child), tarvo_pid) << "the child is not in tarvo's process group";
        ASSERT_EQ(kill(GetParam().group ? -tarvo_pid : tarvo_pid, GetParam().signal), 0);
    };
    const Result r = run(launch);
    EXPECT_EQ(r.signal, GetParam().signal) << "exit status " << r.exit_code;
    EXPECT_EQ(r.err, "");
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(o.parent_lines, 1);
    expect_listing(o, "", GetParam().cut_short);
}

INSTANTIATE_TEST_SUITE_P(Run, TarvoSignalled,
                         ::testing::Values(ToTarvo{"InterruptToTheGroup", SIGINT, true, true},
                                           ToTarvo{"TerminateTarvoAlone", SIGTERM, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader of the pipe goes away, before tarvo has written anything or
// while the listing program lists: the next write ends the writer by
// SIGPIPE, silently, as it ends any command in a pipeline.
struct ReaderGone {
    const char* name;
    bool at_start;
};

class PipeReaderGone : public Signals, public ::testing::WithParamInterface<ReaderGone> {};

TEST_P(PipeReaderGone, EndsBySigpipeInSilence)
{
    Launch launch = tarvo_on_grande();
    if (GetParam().at_start) {
        launch.ready = [](const std::string&) { return true; };
    }
    launch.hang_up = true;
    const Result r = run(launch);
    EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.exit_code;
    EXPECT_EQ(r.err, "");
    if (GetParam().at_start) {
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Run, PipeReaderGone,
                         ::testing::Values(ReaderGone{"BeforeAnyWrite", true}, ReaderGone{"DuringTheListing", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
