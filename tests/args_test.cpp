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

const std::string count_error = "ERRO: número de argumentos invalido.\n";

std::string opened(const std::string& dir)
{
    return "Introduziu o diretorio: " + dir + "\n";
}

std::string invalid(const std::string& dir)
{
    return "Diretorio Inválido ou inexistente: " + dir + "\n";
}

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

TEST_F(Arguments, ChecksAndListing)
{
    struct Case {
        std::vector<std::string> args;
        std::string checks;   // what the checks print before the split
        std::string listing;  // what the listing program prints
        bool ls_complains;    // whether the listing program writes an error
        std::vector<std::pair<std::string, std::string>> env = {};
        std::string in = {};  // standard input, below the working directory; /dev/null when empty
    };
    const std::string here = tree.path("w");
    const std::string odd = "%s%n%d\n\xff";
    const std::string long_name(300, 'a');
    const std::vector<Case> cases = {
        {{"d"}, opened("d"), "alfa\nbeta\n", false},
        {{"d/"}, opened("d/"), "alfa\nbeta\n", false},
        {{"ln"}, opened("ln"), "alfa\nbeta\n", false},
        {{here}, opened(here), "%n%s\n-l\nacentos\nd\nf\nln\nu\n", false},
        {{"."}, "Introduziu o diretorio em que está atualmente a trabalhar\n", "%n%s\n-l\nacentos\nd\nf\nln\nu\n", false},
        {{"./"}, opened("./"), "%n%s\n-l\nacentos\nd\nf\nln\nu\n", false},
        {{".."}, opened(".."), "bin\nw\n", false},
        // Words that look like options are names to the listing program.
        {{"-l"}, opened("-l"), "z\n", false},
        {{"--help"}, invalid("--help"), "", true},
        // Conversions in a name that opens are printed, never followed.
        {{"%n%s"}, opened("%n%s"), "", false},
        // Standard input reaches the listing program: a directory given as
        // standard input is listed through it.
        {{"/dev/stdin"}, opened("/dev/stdin"), "alfa\nbeta\n", false, {}, "d"},
        // A plain file is handed on unchanged, and listed by name.
        {{"f"}, invalid("f"), "f\n", false},
        {{"nada"}, invalid("nada"), "", true},
        {{""}, invalid(""), "", true},
        {{long_name}, invalid(long_name), "", true},
        // Format characters, a line end and a byte that is not UTF-8 come
        // out as they went in.
        {{odd}, invalid(odd), "", true},
        // Extra words are reported, then ignored.
        {{"d", "ln"}, count_error + opened("d"), "alfa\nbeta\n", false},
        {{"nada", "d", "ln"}, count_error + invalid("nada"), "", true},
        // The environment reaches the listing program as it is: its quoting
        // style and its locale, which shows the name in UTF-8 (the C locale
        // would give "\303\247", no quoting style a bare name).
        {{"acentos"}, opened("acentos"), "\"\xc3\xa7\"\n", false, {{"QUOTING_STYLE", "c"}, {"LC_ALL", "C.UTF-8"}}},
        // The listing program is run by its path, never looked up in PATH.
        {{"d"}, opened("d"), "alfa\nbeta\n", false, {{"PATH", tree.path("bin") + ":" + std::getenv("PATH")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argument \"" + c.args.front() + "\" of " + std::to_string(c.args.size()));
        Launch launch = tarvo_with(c.args);
        launch.env = c.env;
        launch.in = c.in.empty() ? "" : tree.path("w/" + c.in);
        const Result r = run(launch);
        expect_run(r, c.checks, c.listing);
        // The listing program names itself "ls" in its messages, the name
        // it was given as argument zero.
        if (c.ls_complains) {
            EXPECT_EQ(r.err.rfind("ls: ", 0), 0U) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// Without a directory argument there is nothing to check or list.
TEST_F(Arguments, MissingArgumentEndsTheRun)
{
    const Result r = run(tarvo_with({}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, count_error);
    EXPECT_EQ(r.err, "");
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
            GTEST_SKIP() << "setpriv is needed to drop the capabilities that read the directory anyway";
        }
        launch.cwd = c.cwd;
        const Result r = run(launch);
        expect_run(r, invalid(c.arg), "");
        EXPECT_EQ(r.err.rfind("ls: ", 0), 0U) << r.err;
    }
}

// The directory check closes its handle before the fork, so that neither
// process holds it for the rest of the run.  strace shows the parent's calls.
TEST_F(Arguments, DirectoryHandleIsClosedBeforeTheSplit)
{
    if (!have("strace")) {
        TARVO_SKIP("strace", "strace is needed to see the descriptor calls");
    }
    const std::string trace = tree.path("trace");
    Launch launch = tarvo_with({});
    launch.argv = {"strace", "-o", trace, "-e", "trace=openat,close,clone,clone3", tarvo(), "d"};
    launch.env.push_back(no_leak_check);
    const Result r = run(launch);
    if (r.exit_code != 0 && r.out.empty()) {
        TARVO_SKIP("strace", "strace cannot trace here: " << r.err);
    }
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
        split = line.rfind("clone", 0) == 0;
    }
    EXPECT_NE(handle, "") << "the directory was never opened";
    EXPECT_TRUE(split) << "the fork was never seen";
    EXPECT_TRUE(closed) << "the directory was still open at the fork";
}

// The three accented texts, byte for byte in UTF-8.
TEST_F(Arguments, AccentedTextsAreUtf8)
{
    EXPECT_EQ(run(tarvo_with({})).out, "ERRO: n\xc3\xbamero de argumentos invalido.\n");
    EXPECT_EQ(run(tarvo_with({"."})).out.rfind("Introduziu o diretorio em que est\xc3\xa1 atualmente a trabalhar\n", 0),
              0U);
    EXPECT_EQ(run(tarvo_with({"nada"})).out.rfind("Diretorio Inv\xc3\xa1lido ou inexistente: nada\n", 0), 0U);
}

}  // namespace
}  // namespace tarvo_test
