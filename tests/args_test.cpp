// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// The command line: what the checks before the split say about it, and what
// reaches the listing program.

#include "runner.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo_test {
namespace {

const std::string count_error = text::count_error;

// The working directory of every run: "w" inside a tree of its own, so that
// ".." lists just "w" and "bin", which holds a program called ls.
class Arguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.dir("w/d");
        tree.file("w/d/alfa");
        tree.file("w/d/beta");
        tree.dir("w/-l");
        tree.file("w/-l/z");
        tree.file("w/f");
        tree.link("w/ln", "d");
        tree.dir("w/acentos");
        tree.file("w/acentos/\xc3\xa7");
        // A directory whose name holds conversions of printf.
        tree.dir("w/%n%s");
        // A FIFO, which no one writes: opening it to read would wait for ever.
        tree.fifo("w/canal");
        // A program called ls that comes first on PATH in one case.
        tree.dir("bin");
        tree.file("bin/ls", "#!/bin/sh\necho impostor\n", 0755);
        // Open to search but not to read, even for its owner.
        tree.dir("w/u", 0100);
    }
    [[nodiscard]] Launch tarvo_with(const std::vector<std::string>& args) const
    {
        Launch launch;
        launch.argv = {tarvo()};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.cwd = tree.path("w");
        return launch;
    }

    Tree tree;
};

// One command line: what the checks print before the split, and what the
// listing program prints.  In the words of a row, "{w}" stands for the
// working directory's absolute path, "{bin}" for the directory that holds
// the impostor ls, "{PATH}" for the tests' own PATH.
struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    std::string checks;
    std::string listing;
    bool ls_complains;  // whether the listing program writes an error
    std::vector<std::pair<std::string, std::string>> env;
    std::string in;  // standard input, below the working directory; /dev/null when empty
    std::vector<std::string> unset;
    // Whether the run's working directory is "w/gone", removed once the
    // run is in it and before tarvo starts, as a shell's directory is when
    // another process removes it: it still opens, and holds nothing.
    bool cwd_removed = false;
};

class ChecksAndListing : public Arguments, public ::testing::WithParamInterface<CommandLine> {
protected:
    [[nodiscard]] std::string expand(std::string words) const
    {
        const std::vector<std::pair<std::string, std::string>> marks = {
            {"{w}", tree.path("w")}, {"{bin}", tree.path("bin")}, {"{PATH}", std::getenv("PATH")}};
        for (const auto& [mark, value] : marks) {
            for (auto at = words.find(mark); at != std::string::npos; at = words.find(mark, at + value.size())) {
                words.replace(at, mark.size(), value);
            }
        }
        return words;
    }
};

TEST_P(ChecksAndListing, ComeOutWhole)
{
    const CommandLine& c = GetParam();
    std::vector<std::string> args;
    args.reserve(c.args.size());
    for (const auto& arg : c.args) {
        args.push_back(expand(arg));
    }
    Launch launch = tarvo_with(args);
    for (const auto& [key, value] : c.env) {
        launch.env.emplace_back(key, expand(value));
    }
    launch.unset = c.unset;
    launch.in = c.in.empty() ? "" : tree.path("w/" + c.in);
    if (c.cwd_removed) {
        tree.dir("w/gone");
        launch.cwd = tree.path("w/gone");
        launch.cwd_removed = true;
    }
    const Result r = run(launch);
    if (r.out.find("impostor\n") != std::string::npos) {
        finding("exec.impostor");
    }
    expect_run(r, expand(c.checks), c.listing);
    // The listing program names itself "ls" in its messages, the name it
    // was given as argument zero.
    if (c.ls_complains) {
        if (r.err.empty()) {
            finding("exec.ls_silent");
        } else if (r.err.rfind("ls: ", 0) != 0) {
            finding("exec.ls_name", {r.err.substr(0, r.err.find(':') + 1)});
        }
        EXPECT_EQ(r.err.rfind("ls: ", 0), 0U) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
}

const std::string odd = "%s%n%d\n\xff";
const std::string long_name(300, 'a');
// Longer than the system's longest path, and than a page.
const std::string longer_than_a_path(5000, 'a');
// A path of more than 255 bytes that opens.
std::string long_path()
{
    std::string path;
    for (int i = 0; i < 150; ++i) {
        path += "./";
    }
    return path + "d";
}
const std::string w_listing = "%n%s\n-l\nacentos\ncanal\nd\nf\nln\nu\n";

INSTANTIATE_TEST_SUITE_P(
    Run, ChecksAndListing,
    ::testing::Values(
        CommandLine{"Directory", {"d"}, opened_line("d"), "alfa\nbeta\n", false, {}, {}, {}},
        CommandLine{"TrailingSlash", {"d/"}, opened_line("d/"), "alfa\nbeta\n", false, {}, {}, {}},
        CommandLine{"SymbolicLink", {"ln"}, opened_line("ln"), "alfa\nbeta\n", false, {}, {}, {}},
        CommandLine{"AbsolutePath", {"{w}"}, opened_line("{w}"), w_listing, false, {}, {}, {}},
        CommandLine{"Dot", {"."}, text::dir_current, w_listing, false, {}, {}, {}},
        // A working directory that has been removed opens all the same, and
        // lists nothing.
        CommandLine{"DotInARemovedDirectory", {"."}, text::dir_current, "", false, {}, {}, {}, true},
        CommandLine{"DotSlash", {"./"}, opened_line("./"), w_listing, false, {}, {}, {}},
        CommandLine{"DotDot", {".."}, opened_line(".."), "bin\nw\n", false, {}, {}, {}},
        // Words that look like options are names to the listing program.
        CommandLine{"LooksLikeAnOption", {"-l"}, opened_line("-l"), "z\n", false, {}, {}, {}},
        CommandLine{"LooksLikeALongOption", {"--help"}, invalid_line("--help"), "", true, {}, {}, {}},
        // tarvo takes no options: none of these is answered, and each is a
        // name to the checks and to the listing program.
        CommandLine{"LooksLikeTheVersionOption", {"--version"}, invalid_line("--version"), "", true, {}, {}, {}},
        CommandLine{"LooksLikeAShortVersionOption", {"-V"}, invalid_line("-V"), "", true, {}, {}, {}},
        CommandLine{"LooksLikeAShortHelpOption", {"-h"}, invalid_line("-h"), "", true, {}, {}, {}},
        // Nor does "--" end options that tarvo does not have: it is the
        // directory argument, and a word after it is one too many.
        CommandLine{"LooksLikeTheEndOfOptions", {"--"}, invalid_line("--"), "", true, {}, {}, {}},
        CommandLine{"LooksLikeTheEndOfOptionsBeforeADirectory", {"--", "d"}, count_error + invalid_line("--"), "",
                    true, {}, {}, {}},
        // Conversions in a name that opens are printed, never followed.
        CommandLine{"ConversionsInAName", {"%n%s"}, opened_line("%n%s"), "", false, {}, {}, {}},
        // Standard input reaches the listing program: a directory given as
        // standard input is listed through it.
        CommandLine{"StandardInput", {"/dev/stdin"}, opened_line("/dev/stdin"), "alfa\nbeta\n", false, {}, "d", {}},
        // A plain file is handed on unchanged, and listed by name.
        CommandLine{"PlainFile", {"f"}, invalid_line("f"), "f\n", false, {}, {}, {}},
        CommandLine{"Missing", {"nada"}, invalid_line("nada"), "", true, {}, {}, {}},
        CommandLine{"Empty", {""}, invalid_line(""), "", true, {}, {}, {}},
        CommandLine{"LongName", {long_name}, invalid_line(long_name), "", true, {}, {}, {}},
        CommandLine{"NameLongerThanAPath", {longer_than_a_path}, invalid_line(longer_than_a_path), "", true, {}, {},
                    {}},
        CommandLine{"LongPathThatOpens", {long_path()}, opened_line(long_path()), "alfa\nbeta\n", false, {}, {}, {}},
        // A FIFO is no directory, and is listed by name at once.
        CommandLine{"Fifo", {"canal"}, invalid_line("canal"), "canal\n", false, {}, {}, {}},
        // Format characters, a line end and a byte that is not UTF-8 come
        // out as they went in.
        CommandLine{"OddBytes", {odd}, invalid_line(odd), "", true, {}, {}, {}},
        // Extra words are reported, then ignored.
        CommandLine{"ExtraWords", {"d", "ln"}, count_error + opened_line("d"), "alfa\nbeta\n", false, {}, {}, {}},
        CommandLine{"ExtraWordsAndMissing", {"nada", "d", "ln"}, count_error + invalid_line("nada"), "", true, {}, {},
                    {}},
        // The environment reaches the listing program as it is: its quoting
        // style and its locale, which shows the name in UTF-8 (the C locale
        // would give "\303\247", no quoting style a bare name), whether
        // LC_ALL or LANG names the locale.
        CommandLine{"LocaleFromLcAll", {"acentos"}, opened_line("acentos"), "\"\xc3\xa7\"\n", false,
                    {{"QUOTING_STYLE", "c"}, {"LC_ALL", "C.UTF-8"}}, {}, {}},
        CommandLine{"LocaleFromLang", {"acentos"}, opened_line("acentos"), "\"\xc3\xa7\"\n", false,
                    {{"QUOTING_STYLE", "c"}, {"LANG", "C.UTF-8"}}, {}, {"LC_ALL", "LC_CTYPE"}},
        // The listing program is run by its path, never looked up in PATH,
        // nor named by a variable of the environment.
        CommandLine{"PathIsNotSearched", {"d"}, opened_line("d"), "alfa\nbeta\n", false, {{"PATH", "{bin}:{PATH}"}},
                    {}, {}},
        CommandLine{"NoVariableNamesTheListingProgram", {"d"}, opened_line("d"), "alfa\nbeta\n", false,
                    {{"TARVO_LS", "{bin}/ls"}, {"LS", "{bin}/ls"}}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Expects the run to have stopped after the count check: its message alone,
// and status 1.
void expect_stopped(const Result& r)
{
    if (r.signal != 0) {
        finding("checks.no_argument_went_on", {signal_name(r.signal)});
    } else if (r.exit_code != 1) {
        finding("checks.no_argument_status", {std::to_string(r.exit_code)});
    }
    // A crash takes what was left in the buffer with it.
    if (r.signal == 0 && r.out != count_error) {
        finding("checks.no_argument_output", {r.out.substr(0, r.out.find('\n')), count_error.substr(0, count_error.size() - 1)});
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, count_error);
    EXPECT_EQ(r.err, "");
}

// Without a directory argument there is nothing to check or list, and
// tarvo reads nothing from standard input: not a directory's name there
// either.
TEST_F(Arguments, MissingArgumentEndsTheRun)
{
    tree.file("nome", "d\n");
    for (const std::string& in : {std::string(), tree.path("nome")}) {
        SCOPED_TRACE(std::string("standard input ") + (in.empty() ? "/dev/null" : "a file that holds \"d\""));
        Launch launch = tarvo_with({});
        launch.in = in;
        expect_stopped(run(launch));
    }
}

// A directory that its user may not read, given by name or as "." from
// inside it, is invalid.  The tests run it without the capabilities that
// pass over a directory's mode, where they hold them.
TEST_F(Arguments, UnreadableDirectoryIsInvalid)
{
    struct Case {
        std::string arg;
        std::string cwd;
    };
    const std::vector<Case> cases = {{"u", tree.path("w")}, {".", tree.path("w/u")}};
    for (const Case& c : cases) {
        SCOPED_TRACE("argument \"" + c.arg + "\" in " + c.cwd);
        Launch launch = tarvo_with({c.arg});
        launch.argv = without_dac_override(tree.path("w/u"), launch.argv);
        if (launch.argv.front() == "setpriv" && !have("setpriv")) {
            TARVO_SKIP("setpriv", "setpriv is needed to drop the capabilities that read the directory anyway");
        }
        launch.cwd = c.cwd;
        const Result r = run(launch);
        expect_run(r, invalid_line(c.arg), "");
        if (r.err.empty()) {
            finding("exec.ls_silent");
        }
        EXPECT_EQ(r.err.rfind("ls: ", 0), 0U) << r.err;
    }
}

// A directory that can be read but not searched (mode 0644, a common slip
// of chmod) opens, and is not invalid: listing its names needs no search.
// It is empty, so that the listing program stats nothing in it.  Run
// without the capabilities that pass over a directory's mode, as above.
TEST_F(Arguments, ReadableDirectoryThatCannotBeSearchedOpens)
{
    tree.dir("w/r", 0644);
    Launch launch = tarvo_with({"r"});
    launch.argv = without_dac_override(tree.path("w/u"), launch.argv);
    if (launch.argv.front() == "setpriv" && !have("setpriv")) {
        TARVO_SKIP("setpriv", "setpriv is needed to drop the capabilities that search the directory anyway");
    }
    const Result r = run(launch);
    expect_run(r, opened_line("r"), "");
    EXPECT_EQ(r.err, "");
}

// The directory check closes its handle before the fork, so that neither
// process holds it for the rest of the run.  strace shows the parent's calls;
// the fork is the first clone that makes a process rather than a thread (an
// emulator such as qemu-user starts threads of its own).
TEST_F(Arguments, DirectoryHandleIsClosedBeforeTheSplit)
{
    if (!strace_problem().empty()) {
        TARVO_SKIP("strace", strace_problem());
    }
    const std::string trace = tree.path("trace");
    Launch launch = tarvo_with({});
    launch.argv = {"strace", "-o", trace, "-e", "trace=openat,close,%process", tarvo(), "d"};
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(trace);
    std::string handle;  // "close(N)" for the directory's descriptor N
    bool closed = false;
    bool split = false;
    for (std::string line; std::getline(in, line) && !split;) {
        if (line.rfind("openat(AT_FDCWD, \"d\", ", 0) == 0 && line.find("O_DIRECTORY") != std::string::npos) {
            handle = "close(" + line.substr(line.rfind("= ") + 2) + ")";
        } else if (!handle.empty() && line.rfind(handle, 0) == 0) {
            closed = true;
        }
        split = (line.rfind("clone", 0) == 0 || line.rfind("fork", 0) == 0 || line.rfind("vfork", 0) == 0)
            && line.find("CLONE_THREAD") == std::string::npos;
    }
    EXPECT_NE(handle, "") << "the directory was never opened";
    EXPECT_TRUE(split) << "the fork was never seen";
    EXPECT_TRUE(closed) << "the directory was still open at the fork";
}

}  // namespace
}  // namespace tarvo_test
