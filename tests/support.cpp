// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT

#include "support.hpp"

#include "runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarvo_test {

const char* const listing_program = TARVO_LS;

bool required(const std::string& need)
{
    const char* promised = std::getenv("TARVO_REQUIRE");
    if (promised == nullptr) {
        return false;
    }
    const std::string list = std::string(",") + promised + ",";
    return list == ",all," || list.find("," + need + ",") != std::string::npos;
}

Tree::Tree()
{
    std::string templ = scratch_dir() + "/tarvo-test-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed in " + scratch_dir());
    }
    root_ = templ;
    fs::permissions(root_, static_cast<fs::perms>(0755));
}

Tree::~Tree()
{
    std::error_code ignored;
    for (const auto& rel : locked_) {
        fs::permissions(path(rel), static_cast<fs::perms>(0755), ignored);
    }
    fs::remove_all(root_, ignored);
}

void Tree::dir(const std::string& rel, unsigned mode)
{
    fs::create_directories(path(rel));
    fs::permissions(path(rel), static_cast<fs::perms>(mode));
    if ((mode & 0500) != 0500) {
        locked_.push_back(rel);
    }
}

void Tree::file(const std::string& rel, const std::string& text, unsigned mode) const
{
    FILE* f = std::fopen(path(rel).c_str(), "w");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path(rel));
    }
    const bool written = std::fputs(text.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !written) {
        throw std::runtime_error("cannot write " + path(rel));
    }
    fs::permissions(path(rel), static_cast<fs::perms>(mode));
}

void Tree::link(const std::string& rel, const std::string& target) const
{
    fs::create_symlink(target, path(rel));
}

std::string tarvo_copy(Tree& tree)
{
    std::string copy = tree.path("tarvo");
    fs::copy_file(tarvo(), copy);
    fs::permissions(copy, static_cast<fs::perms>(0755));
    return copy;
}

bool have(const std::string& program)
{
    Launch launch;
    launch.argv = {"sh", "-c", "command -v " + program};
    return run(launch).exit_code == 0;
}

std::string missing(const std::vector<std::string>& programs)
{
    for (const auto& program : programs) {
        if (!have(program)) {
            return program;
        }
    }
    return "";
}

const std::pair<std::string, std::string> no_leak_check{"ASAN_OPTIONS", "detect_leaks=0"};

std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    std::vector<std::string> words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> in_namespaces(const std::vector<std::string>& kinds, std::string& why)
{
    const std::vector<std::vector<std::string>> ways = {{"unshare", "--user", "--map-root-user"}, {"unshare"}};
    for (std::vector<std::string> words : ways) {
        words.insert(words.end(), kinds.begin(), kinds.end());
        words.emplace_back("--");
        Launch probe;
        probe.argv = words;
        probe.argv.emplace_back("true");
        const Result r = run(probe);
        if (r.exit_code == 0) {
            return words;
        }
        why += (why.empty() ? "" : "; ") + r.err.substr(0, r.err.find('\n'));
    }
    return {};
}

std::vector<std::string> without_dac_override(const std::string& locked, std::vector<std::string> argv)
{
    DIR* dir = opendir(locked.c_str());
    if (dir == nullptr) {
        return argv;
    }
    closedir(dir);
    const std::string caps = "-dac_override,-dac_read_search";
    std::vector<std::string> words = {"setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps, "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

char state(pid_t pid)
{
    // The state follows the command name, which stands in parentheses and
    // may hold blanks of its own.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(") ");
    return close == std::string::npos ? '\0' : stat[close + 2];
}

std::string program_of(pid_t pid)
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? "" : exe.string();
}

long sleeps(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

void pause_briefly()
{
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

namespace {

std::string format(const char* fmt, int a, int b = 0)
{
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b);
    return line;
}

}  // namespace

std::string pai_line(pid_t pid, pid_t ppid)
{
    return format("Codigo do Pai  :  PID=%5d  PPID=%5d\n", pid, ppid);
}

std::string filho_line(pid_t child, pid_t parent)
{
    return format("Codigo do Filho:  PID=%5d  PPID=%5d\n", child, parent);
}

std::string terminou_line(pid_t child)
{
    return format("Codigo do Pai  :  Processo filho PID=%5d terminou!\n", child);
}

const char* const announcement = "\nExecutando o comando \"ls -1 argv[1]\"\n";
const char* const exec_failed = "Se esta mensagem aparecer ocorreu um erro no processoA!";

namespace {

std::string reported(const char* text, int error)
{
    return std::string(text) + ": " + std::strerror(error) + "\n";
}

}  // namespace

std::string write_failed(int error)
{
    return reported("Erro na escrita da saida padrao", error);
}

std::string fork_failed(int error)
{
    return reported("Erro na funcao fork()", error);
}

std::string wait_failed(int error)
{
    return reported("Erro na funcao waitpid()", error);
}

namespace {

// The number that follows the first `label` in `text`, or -1.
pid_t number_after(const std::string& text, const std::string& label, std::size_t from = 0)
{
    const auto at = text.find(label, from);
    if (at == std::string::npos) {
        return -1;
    }
    const char* start = text.c_str() + at + label.size();
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    return end == start ? -1 : static_cast<pid_t>(value);
}

}  // namespace

pid_t child_in(const std::string& out)
{
    return number_after(out, "Codigo do Filho:  PID=");
}

Output split_parent_line(const std::string& out)
{
    Output o;
    o.rest = out;
    const std::string head = "Codigo do Pai  :  PID=";
    o.pid = number_after(out, head);
    o.ppid = number_after(out, "  PPID=", out.find(head));
    if (o.pid != -1 && o.ppid != -1) {
        const std::string line = pai_line(o.pid, o.ppid);
        for (auto at = o.rest.find(line); at != std::string::npos; at = o.rest.find(line)) {
            o.rest.erase(at, line.size());
            ++o.parent_lines;
        }
    }
    const std::string child_head = "Codigo do Filho:  PID=";
    o.child = number_after(o.rest, child_head);
    o.child_ppid = number_after(o.rest, "  PPID=", o.rest.find(child_head));
    return o;
}

std::string child_side(const std::string& checks, pid_t child, pid_t pid, const std::string& listing)
{
    return checks + filho_line(child, pid) + announcement + listing + terminou_line(child);
}

void expect_run(const Result& r, const std::string& checks, const std::string& listing)
{
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(o.parent_lines, 1) << r.out;
    EXPECT_EQ(o.pid, r.pid);
    EXPECT_EQ(o.ppid, getpid());
    EXPECT_GT(o.child, 0);
    EXPECT_NE(o.child, o.pid);
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, listing));
}

}  // namespace tarvo_test
