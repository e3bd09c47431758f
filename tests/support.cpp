// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT

#include "support.hpp"

#include "runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <map>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace tarvo_test {

// Supplies the tests of tarvo with temporary directory trees, questions about what the machine can
// do, views of a process through /proc, the exact lines a right run prints, and a comparison that
// names what a wrong run did. Questions about the machine are put to it by starting a real program
// through run(), and the costlier answers stay in function-local statics for the rest of the
// process. The comparison splits the output into lines, sets them beside the expected ones and
// passes each difference to finding(). Findings live as properties of the running GoogleTest case,
// and findings() counts them there, so they need no other store.
const char* const listing_program = TARVO_LS;

bool required(const std::string& need)
{
    const char* promised = std::getenv("TARVO_REQUIRE");
    if (promised == nullptr) {
        return false;
    }
    // Commas around both the list and the need make whole entries match: in ",strace,setpriv," the
    // need "race" is not found, as ",race," does not occur. "all" counts when it is the entire
    // list, not one entry among others.
    const std::string list = std::string(",") + promised + ",";
    return list == ",all," || list.find("," + need + ",") != std::string::npos;
}

namespace {

// A file's mode bits, by the POSIX call: a mode such as 0755 cast to
// std::filesystem::perms is a value that names none of its enumerators,
// which clang-tidy 19's enum range check reports.
void set_mode(const std::string& path, unsigned mode)
{
    if (chmod(path.c_str(), static_cast<mode_t>(mode)) == -1) {
        throw std::runtime_error("cannot set the mode of " + path + ": " + std::strerror(errno));
    }
}

}  // namespace

Tree::Tree()
{
    std::string templ = scratch_dir() + "/tarvo-test-XXXXXX";
    // mkdtemp writes the final name over the X's in this very buffer, so root_ can be taken from
    // templ after the call and not before.
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed in " + scratch_dir());
    }
    root_ = templ;
    // mkdtemp creates the directory with mode 0700; 0755 lets a program that runs as another user,
    // as with as_nobody(), enter the tree.
    set_mode(root_, 0755);
}

Tree::~Tree()
{
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    // Directories without read or search permission are opened up again first, or an ordinary user
    // could not list and empty them.
    for (const auto& rel : locked_) {
        chmod(path(rel).c_str(), 0755);
    }
    fs::remove_all(root_, ignored);
}

void Tree::dir(const std::string& rel, unsigned mode)
{
    fs::create_directories(path(rel));
    // The mode is set by chmod, which the umask does not touch. Parents that create_directories
    // made on the way keep their default mode.
    set_mode(path(rel), mode);
    // 0500 is read and search permission for the owner. Mode 0300 leaves 0100 of it, so the
    // directory is noted for the destructor; 0755 leaves 0500 and is not.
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
    // fputs may leave the text in the buffer, so a full disk can show as late as fclose. The
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // The text ends at its first NUL byte.
    const bool written = std::fputs(text.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !written) {
        throw std::runtime_error("cannot write " + path(rel));
    }
    // The mode comes last, so that a file without write permission, such as 0444, can still be
    // filled.
    set_mode(path(rel), mode);
}

void Tree::link(const std::string& rel, const std::string& target) const
{
    // The target is stored as given: it need not exist, and a relative one is resolved from the
    // directory that holds the link.
    fs::create_symlink(target, path(rel));
}

void Tree::fifo(const std::string& rel) const
{
    if (mkfifo(path(rel).c_str(), 0644) == -1) {
        throw std::runtime_error("cannot make the FIFO " + path(rel) + ": " + std::strerror(errno));
    }
}

// The copy has a fixed name at the root of the tree, and copy_file refuses to overwrite, so a
// second call for the same tree throws. The copy goes when the tree does.
std::string tarvo_copy(Tree& tree)
{
    std::string copy = tree.path("tarvo");
    fs::copy_file(tarvo(), copy);
    set_mode(copy, 0755);
    count_as_tarvo(copy);
    return copy;
}

bool have(const std::string& program)
{
    Launch launch;
    // "command -v" is built into the shell, hence the sh. The name goes into the command unquoted,
    // so it must be a plain word.
    launch.argv = {"sh", "-c", "command -v " + program};
    return run(launch).exit_code == 0;
}

// Returns the first program that is not there, or an empty string when none is missing, which is
// also the answer for an empty list.
std::string missing(const std::vector<std::string>& programs)
{
    for (const auto& program : programs) {
        if (!have(program)) {
            return program;
        }
    }
    return "";
}

// The leak checker of AddressSanitizer relies on ptrace and fails in a process that strace already
// traces. Programs built without the sanitizer ignore the variable.
const std::pair<std::string, std::string> no_leak_check{"ASAN_OPTIONS", "detect_leaks=0"};

// Names the program that really runs when tarvo is started, if it is another one, as with a
// user-mode emulator. An empty string means that tarvo's own file runs. The probe is made once, at
// the first call.
const std::string& emulator()
{
    static const std::string found = [] {
        // A listing larger than a small pipe keeps tarvo waiting while the
        // runner reads nothing.
        Tree tree;
        tree.dir("d");
        // The names take 10 * 10 + 90 * 11 + 500 * 12 = 7090 bytes with their newlines, more than
        // the 4096 asked for the pipe below.
        for (int i = 0; i < 600; ++i) {
            tree.file("d/entrada-" + std::to_string(i));
        }
        Launch probe;
        probe.argv = {tarvo(), "d"};
        probe.cwd = tree.root();
        probe.pipe_size = 4096;
        // Output from tarvo shows that its own code has been reached, so the exec is over and
        // /proc/PID/exe names the final program.
        probe.ready = [](const std::string& out) { return !out.empty(); };
        std::string program;
        probe.act = [&](pid_t pid, const std::string&) {
            // runs() compares the files themselves, not their paths, so tarvo reached through a
            // symbolic link is not taken for an emulator.
            if (!runs(pid, tarvo())) {
                program = program_of(pid);
            }
        };
        run(probe);
        return program;
    }();
    return found;
}

// Says why strace cannot be used, or gives an empty string when it can. Being installed is not
// enough, since a container or a kernel setting may forbid tracing, so a trace of "true" is tried
// as well.
const std::string& strace_problem()
{
    static const std::string problem = [] {
        if (!have("strace")) {
            return std::string("strace is not installed");
        }
        Launch probe;
        probe.argv = {"strace", "-o", "/dev/null", "-e", "trace=write", "true"};
        probe.env.push_back(no_leak_check);
        const Result r = run(probe);
        // Error output counts as a problem even with exit status 0, because strace can warn and
        // still pass on the status of the program it ran.
        if (r.exit_code == 0 && r.err.empty()) {
            return std::string();
        }
        // Without a newline find() gives npos, and substr then takes the whole text.
        const std::string said = r.err.substr(0, r.err.find('\n'));
        return "strace cannot trace here: " + (said.empty() ? "exit status " + std::to_string(r.exit_code) : said);
    }();
    return problem;
}

const std::string& tarvo_personality()
{
    static const std::string personality = [] {
        Tree tree;
        const std::string trace = tree.path("trace");
        Launch probe;
        // The "@32" limits the trace to calls made through the 32-bit interface, so a write shows
        // up in the file when tarvo is a 32-bit program. Anything else, even a trace that failed,
        // ends as "64"; the answer means something where strace_problem() is empty.
        probe.argv = {"strace", "-o", trace, "-e", "trace=write@32", tarvo()};
        probe.env.push_back(no_leak_check);
        run(probe);
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            // rfind with position 0 can match at the start alone, which makes it a test for a
            // prefix that does not search the rest of the line.
            if (line.rfind("write(", 0) == 0) {
                return "32";
            }
        }
        return "64";
    }();
    return personality;
}

namespace {

// Whether the C library words a reason otherwise in `name` than in its
// default locale, with LOCPATH set to `locpath` for the look-up ("" keeps it
// unset).  Asked in a child process that ends at once: a locale loaded keeps
// memory of the C library's to the end of the process, which the leak
// checker of a sanitizer build would count against the tests.
bool translates(const std::string& name, const std::string& locpath)
{
    std::array<int, 2> answer{};
    if (pipe(answer.data()) == -1) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(answer[0]);
        if (!locpath.empty()) {
            // Set in the child, so the environment of the tests stays as it was.
            setenv("LOCPATH", locpath.c_str(), 1);
        }
        const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
        // newlocale gives null for a locale that is not there, which counts as "no". The
        // std::string makes the comparison one of text and not of pointers.
        const char yes = locale != nullptr && std::string(strerror_l(ENOSPC, locale)) != std::strerror(ENOSPC)
            ? 'y'
            : 'n';
        const bool told = write(answer[1], &yes, 1) == 1;
        // _exit leaves out the exit handlers and the flush of stdio buffers copied from the
        // parent, which would print the tests' pending output a second time.
        _exit(told ? 0 : 1);
    }
    // The parent's own writing end must be closed before the read; otherwise a child that died
    // without an answer would leave the read waiting for ever. As it is, the read meets the end of
    // the pipe and the result is false.
    close(answer[1]);
    char got = 'n';
    const bool read_one = pid > 0 && read(answer[0], &got, 1) == 1;
    close(answer[0]);
    // After a failed fork pid is -1: nothing was read and there is nothing to wait for.
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return read_one && got == 'y';
}

}  // namespace

const TranslatedLocale& translated_locale()
{
    // The generated locale stays until the tests end.
    static const Tree generated;
    // Tries the installed locales first and builds one only when none of them translates. An empty
    // TranslatedLocale means that neither way worked. The tree above must be constructed before
    // this, as the lambda writes into it.
    static const TranslatedLocale found = [] {
        Launch list;
        list.argv = {"locale", "-a"};
        std::istringstream names(run(list).out);
        for (std::string name; std::getline(names, name);) {
            if (translates(name, "")) {
                return TranslatedLocale{name, ""};
            }
        }
        // In Latin-1, which localedef makes several times faster than UTF-8.
        const std::string name = "pt_PT.ISO-8859-1";
        Launch make;
        // A slash in the output name makes localedef write to that directory and not into the
        // system's locale archive.
        make.argv = {"localedef", "-i", "pt_PT", "-f", "ISO-8859-1", generated.path(name)};
        // A successful localedef does not settle it: it builds no message catalogue, so the new
        // locale translates only if the C library finds one elsewhere.
        if (have("localedef") && run(make).exit_code == 0 && translates(name, generated.root())) {
            return TranslatedLocale{name, generated.root()};
        }
        return TranslatedLocale{};
    }();
    return found;
}

std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    // Clearing the supplementary groups matters, since they could still grant access after the
    // change of user. The "--" keeps options in argv from being read by setpriv. Changing the ids
    // takes privileges.
    std::vector<std::string> words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

// Returns the words to put before a command, or an empty vector when no way works. With kinds
// {"--pid"} the first try is "unshare --user --map-root-user --pid --". The reasons for failed
// tries are added to what `why` already holds, and they stay there even if the second try
// succeeds.
std::vector<std::string> in_namespaces(const std::vector<std::string>& kinds, std::string& why)
{
    // The user namespace comes first because it can work without root; plain unshare needs the
    // privilege already.
    const std::vector<std::vector<std::string>> ways = {{"unshare", "--user", "--map-root-user"}, {"unshare"}};
    for (std::vector<std::string> words : ways) {
        words.insert(words.end(), kinds.begin(), kinds.end());
        words.emplace_back("--");
        Launch probe;
        probe.argv = words;
        // "true" is added to the probe alone, so the words returned still end in "--", ready for
        // the caller's command.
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
    // Opening the directory is the test: if this process is refused, no wrapper is used and argv
    // goes back unchanged. If it succeeds, as for root, the capabilities that pass over file
    // permissions are taken away from the command.
    if (dir == nullptr) {
        return argv;
    }
    closedir(dir);
    const std::string caps = "-dac_override,-dac_read_search";
    // Both sets are needed: at an exec root regains the capabilities found in its inheritable or
    // its bounding set, so one left as it was would bring them back.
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
    // The last ") " ends the name, as numbers and the state follow it: "12 (a) b) S 1" gives 'S'.
    // A process that is gone gives '\0'.
    const auto close = stat.rfind(") ");
    return close == std::string::npos ? '\0' : stat[close + 2];
}

std::string program_of(pid_t pid)
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // The link cannot be read for a process that has ended or that belongs to someone else; both
    // give an empty string.
    return error ? "" : exe.string();
}

std::string status_field(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // Key and colon must stand at the start of the line, so "Pid" does not match "PPid:" or
    // "TracerPid:". From "PPid:", a tab and "1234" comes "1234".
    const std::string head = key + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) == 0) {
            const auto value = line.find_first_not_of(" \t", head.size());
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// Counts how often the process gave up the processor of its own accord, as it does when it blocks.
// A rise between two readings shows that it slept in between; -1 means there was no reading.
long sleeps(pid_t pid)
{
    const std::string count = status_field(pid, "voluntary_ctxt_switches");
    return count.empty() ? -1 : std::stol(count);
}

long long written(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);) {
        // wchar counts the bytes handed to write calls on any descriptor, pipes included. The 7
        // below is the length of "wchar: ".
        if (line.rfind("wchar: ", 0) == 0) {
            return std::stoll(line.substr(7));
        }
    }
    return -1;
}

bool ended(pid_t pid)
{
    const char now = state(pid);
    // A zombie keeps its /proc entry until its parent has waited for it, so 'Z' counts as ended
    // along with an entry that is gone.
    return now == '\0' || now == 'Z' || now == 'X';
}

pid_t parent_of(pid_t pid)
{
    const std::string parent = status_field(pid, "PPid");
    return parent.empty() ? -1 : static_cast<pid_t>(std::stol(parent));
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" are no processes, and std::stol would throw on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto process = static_cast<pid_t>(std::stol(name));
        // A process may vanish between the listing and this look; parent_of() then gives -1, which
        // matches no real pid.
        if (parent_of(process) == pid) {
            found.push_back(process);
        }
    }
    return found;
}

// Device and inode together identify a file, so this holds through symbolic and hard links, while
// a copy of the program counts as another one.
bool runs(pid_t pid, const std::string& path)
{
    struct stat running {};
    struct stat program {};
    return stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) == 0
        && stat(path.c_str(), &program) == 0 && running.st_dev == program.st_dev && running.st_ino == program.st_ino;
}

// Writes a set of signals as /proc/PID/status shows its masks: 16 hex digits with signal n at bit
// n - 1. SIGINT (2) and SIGPIPE (13) give 0x2 + 0x1000, that is "0000000000001002". Signals must
// lie between 1 and 64.
std::string signal_mask(const std::vector<int>& signals)
{
    unsigned long long bits = 0;
    for (const int sig : signals) {
        bits |= 1ULL << static_cast<unsigned>(sig - 1);
    }
    char mask[17];
    std::snprintf(mask, sizeof mask, "%016llx", bits);
    return mask;
}

std::vector<int> descriptors(pid_t pid)
{
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    // /proc promises no order, and sorted numbers can be compared directly. The list is empty when
    // the directory cannot be opened.
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<std::string> environment(pid_t pid)
{
    // The file holds the environment the process received at its exec, with a NUL after each
    // entry; a later setenv does not add to it.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> vars;
    for (std::string var; std::getline(in, var, '\0');) {
        vars.push_back(var);
    }
    return vars;
}

std::vector<std::string> command_line(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    // Splitting at NUL keeps blanks and newlines within a word, and an empty argument stays as an
    // empty string.
    for (std::string word; std::getline(in, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

long long blocked_call_argument(pid_t pid)
{
    // "NUMBER ARG1 ARG2 ...", or "running", or "-1 SP PC" outside a call.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long long number = -1;
    std::string first;
    // "running" fails to read as a number, so it gives -1 just as a missing file does.
    if (!(in >> number >> first) || number < 0) {
        return -1;
    }
    return std::stoll(first, nullptr, 16);
}

// Gives 1 when the parent is blocked in a wait that this child's end can satisfy, and 0 when it is
// blocked elsewhere. -1 means that no call number could be read, which covers an unreadable file
// as well as "running".
int waits_for(pid_t parent, pid_t child)
{
    // "NUMBER ARG1 ARG2 ...", or "running", or "-1 SP PC" outside a call.
    std::ifstream in("/proc/" + std::to_string(parent) + "/syscall");
    long long number = -1;
    std::string first;
    std::string second;
    if (!(in >> number)) {
        return -1;
    }
    if (number < 0 || !(in >> first >> second)) {
        return 0;
    }
    // The arguments are machine words: -1 is all ones.
    const auto as_id = [](const std::string& word) {
        // Read as unsigned, since all ones would overflow a signed type; the cast keeps the low 32
        // bits. Both 0xffffffffffffffff and the 32-bit 0xffffffff become -1.
        return static_cast<long long>(static_cast<pid_t>(std::stoull(word, nullptr, 16)));
    };
    bool waiting = false;
#ifdef SYS_wait4
    // -1 waits for any child and 0 for any child of the caller's process group, so both count
    // beside the child's own pid.
    waiting = waiting || (number == SYS_wait4 && (as_id(first) == child || as_id(first) == -1 || as_id(first) == 0));
#endif
#ifdef SYS_waitpid
    waiting = waiting || (number == SYS_waitpid && (as_id(first) == child || as_id(first) == -1 || as_id(first) == 0));
#endif
    // waitid takes the kind of id first and the id second, so the child is compared with the
    // second argument, and for P_PID alone. A wait for a group counts without a look at which
    // group.
    waiting = waiting
        || (number == SYS_waitid
            && (as_id(first) == P_ALL || as_id(first) == P_PGID || (as_id(first) == P_PID && as_id(second) == child)));
    return waiting ? 1 : 0;
}


namespace {

// printf ignores arguments beyond those its format uses, so a format with one number can leave b
// at 0.
std::string format(const char* fmt, int a, int b = 0)
{
    char line[128];
    // NOLINTNEXTLINE(clang-diagnostic-format-nonliteral): the formats are tarvo's, from texts.hpp
    std::snprintf(line, sizeof line, fmt, a, b);
    return line;
}

}  // namespace

std::string opened_line(const std::string& dir)
{
    return text::dir_opened + dir + "\n";
}

std::string invalid_line(const std::string& dir)
{
    return text::dir_invalid + dir + "\n";
}

std::string pai_line(pid_t pid, pid_t ppid)
{
    return format(text::parent_format, pid, ppid);
}

std::string filho_line(pid_t child, pid_t parent)
{
    return format(text::child_format, child, parent);
}

std::string terminou_line(pid_t child)
{
    return format(text::ended_format, child);
}

namespace {

std::string reported(const char* text, int error)
{
    // The form that perror gives a message: text, colon, reason, newline. The reason is worded in
    // the locale of the tests.
    return std::string(text) + ": " + std::strerror(error) + "\n";
}

}  // namespace

std::string write_failed(int error)
{
    return reported(text::write_error, error);
}

std::string fork_failed(int error)
{
    return reported(text::fork_error, error);
}

std::string wait_failed(int error)
{
    return reported(text::wait_error, error);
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
    // strtol skips the blanks with which a width such as %5d pads a number, so "PID=   42" gives
    // 42. Without digits it leaves end at start, and the result is -1.
    const long value = std::strtol(start, &end, 10);
    return end == start ? -1 : static_cast<pid_t>(value);
}

}  // namespace

pid_t child_in(const std::string& out)
{
    return number_after(out, text::child_head);
}

// Takes the parent's line out of the output wherever it stands, because parent and child write at
// the same time and its place is not fixed. What is left has one right order and can be compared
// as a whole.
Output split_parent_line(const std::string& out)
{
    Output o;
    o.rest = out;
    const std::string head = text::parent_head;
    o.pid = number_after(out, head);
    // The search begins at the parent's line, so that the child's PPID is not taken when the child
    // wrote first. Without that line find() gives npos, and number_after() then returns -1.
    o.ppid = number_after(out, text::ppid_label, out.find(head));
    if (o.pid != -1 && o.ppid != -1) {
        const std::string line = pai_line(o.pid, o.ppid);
        // Each turn searches again after the erase, so repeated copies are all removed and
        // counted, and a line printed twice shows as parent_lines 2.
        for (auto at = o.rest.find(line); at != std::string::npos; at = o.rest.find(line)) {
            o.rest.erase(at, line.size());
            ++o.parent_lines;
        }
    }
    const std::string child_head = text::child_head;
    // Read from what is left, after the parent's lines are gone.
    o.child = number_after(o.rest, child_head);
    o.child_ppid = number_after(o.rest, text::ppid_label, o.rest.find(child_head));
    return o;
}

std::string child_side(const std::string& checks, pid_t child, pid_t pid, const std::string& listing)
{
    return checks + filho_line(child, pid) + announcement + listing + terminou_line(child);
}

// Records a finding as "finding_N", with N the number recorded so far: a property with a key used
// before would replace the old one. Values are written in hex, so blanks, newlines and odd bytes
// cannot break up the words: "line.twice" with "a b" and "2" becomes "line.twice x612062 x32".
void finding(const std::string& key, const std::vector<std::string>& values)
{
    std::string value = key;
    for (const std::string& each : values) {
        value += " x";  // so that an empty value stands as a word too
        for (const char byte : each) {
            static const char* const digits = "0123456789abcdef";
            // A byte above 127 may be negative as a char, and the index into digits would then
            // fall outside it.
            const auto code = static_cast<unsigned char>(byte);
            value += digits[code >> 4U];
            value += digits[code & 15U];
        }
    }
    ::testing::Test::RecordProperty("finding_" + std::to_string(findings()), value);
}

int findings()
{
    // There is no current test outside a test case, and then nothing has been recorded.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        return 0;
    }
    int count = 0;
    const ::testing::TestResult& result = *info->result();
    for (int i = 0; i < result.test_property_count(); ++i) {
        // Tests may record properties of their own; the prefix keeps those out of the count.
        count += std::string(result.GetTestProperty(i).key()).rfind("finding_", 0) == 0 ? 1 : 0;
    }
    return count;
}

FindingIfUnfinished::FindingIfUnfinished(std::string key, std::vector<std::string> values)
    : key_(std::move(key)), values_(std::move(values)), exceptions_(std::uncaught_exceptions()),
      findings_(findings())
{
}

FindingIfUnfinished::~FindingIfUnfinished()
{
    // More exceptions in flight than at construction means that this scope is being left by one.
    // Comparing counts stays right even for an object made while another exception unwinds. A
    // finding recorded in the meantime says more, so this one is then left out.
    if (std::uncaught_exceptions() > exceptions_ && findings() == findings_) {
        finding(key_, values_);
    }
}

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Empty lines are dropped, so blank lines make no difference in the findings; expect_run()
        // still compares them exactly. A last line without a newline is kept.
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool begins(const std::string& line, const char* head)
{
    return line.rfind(head, 0) == 0;
}

// A line as a finding shows it: cut short where it is long.
std::string shown(const std::string& line)
{
    const std::size_t most = 100;
    return line.size() <= most ? line : line.substr(0, most) + "...";
}

}  // namespace

// The name a signal goes by, for the signals that end a faulty program.
std::string signal_name(int sig)
{
    const std::vector<std::pair<int, const char*>> names = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGBUS, "SIGBUS"},
        {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"}, {SIGPIPE, "SIGPIPE"}, {SIGTERM, "SIGTERM"}};
    for (const auto& [number, name] : names) {
        if (number == sig) {
            return name;
        }
    }
    // Signals outside the table go by their number. That includes 0, which find_differences()
    // reports when a signal was expected and none came.
    return std::to_string(sig);
}

// Fills in what a complete run prints when this test process started it. The child's pid can only
// be learnt from the output; if it is not there, child is -1 and the comparison reports the line
// as missing.
void find_differences(const Result& r, const std::string& checks, const std::string& listing)
{
    const pid_t child = child_in(r.out);
    Expected e;
    e.checks = checks;
    e.listing = listing;
    e.parent_line = pai_line(r.pid, getpid());
    e.child_line = filho_line(child, r.pid);
    e.ended_line = terminou_line(child);
    e.child = child;
    e.parent = r.pid;
    find_differences(r, e);
}

namespace {

// What a run's output holds, line by line, beside what it must hold: the
// pieces of find_differences().
class Differences {
public:
    // Keeps references to r and e, so both must outlive the object. The announcement and
    // e.child_line must hold at least one non-empty line, since front() is taken of them. An empty
    // parent_line or ended_line means that the line must not be waited for.
    Differences(const Result& r, const Expected& e)
        : r_(r), e_(e), seen_(lines_of(r.out)), check_lines_(lines_of(e.checks)), listed_(lines_of(e.listing)),
          announced_(lines_of(announcement).front()), child_expected_(lines_of(e.child_line).front()),
          parent_expected_(e.parent_line.empty() ? "" : lines_of(e.parent_line).front()),
          ended_expected_(e.ended_line.empty() ? "" : lines_of(e.ended_line).front())
    {
        // Every line that must come out, outside the listing, in order.
        order_ = check_lines_;
        order_.push_back(child_expected_);
        order_.push_back(announced_);
        if (!parent_expected_.empty()) {
            order_.push_back(parent_expected_);
        }
        for (const std::string& line : order_) {
            // Counts, not a plain set: two checks with the same text are expected twice.
            ++expected_[line];
        }
        if (!ended_expected_.empty()) {
            // The termination line is counted here but left out of order_, because
            // termination_line() reports its absence and lines() would do so again.
            ++expected_[ended_expected_];
        }
        for (const std::string& line : seen_) {
            ++count_[line];
        }
        // Found by their fixed beginning, so a line with a wrong pid is still recognised and can
        // be reported as wrong rather than missing.
        child_line_ = first_with(text::child_head);
        parent_line_ = first_with(text::parent_head);
        ended_line_ = first_with(text::ended_head);
    }

    // A run that ends after the checks: no child, no other line.
    bool stopped_after_checks()
    {
        // True when the output is the check lines and nothing more. The caller then stops, since
        // every later line would otherwise be reported as missing one by one.
        if (seen_.empty() || seen_ != check_lines_) {
            return false;
        }
        finding("checks.stopped", {shown(seen_.back())});
        return true;
    }

    void end() const
    {
        // The signal is looked at first, because an exit status means nothing for a program that a
        // signal ended.
        if (r_.signal != e_.signal) {
            finding("run.signal", {signal_name(r_.signal)});
        } else if (r_.signal == 0 && r_.exit_code != e_.exit_code) {
            finding("run.exit_status", {std::to_string(r_.exit_code)});
        }
    }

    void identity_lines()
    {
        // With both of the child's lines gone the likely cause is a buffer lost at the exec, so
        // one finding stands for the two.
        if (child_line_.empty() && count_[announced_] == 0) {
            finding("flushes.child_lost");
        } else if (count_[announced_] == 0) {
            finding("exec.announcement_missing", {announced_});
        } else if (child_line_.empty()) {
            finding("line.missing", {child_expected_});
        } else if (child_line_ != child_expected_) {
            finding("identity.child_line", {shown(child_line_), child_expected_});
        }
        if (!parent_expected_.empty() && parent_line_.empty()) {
            finding("line.missing", {parent_expected_});
        } else if (!parent_expected_.empty() && parent_line_ != parent_expected_) {
            finding("identity.parent_line", {shown(parent_line_), parent_expected_});
        }
    }

    void termination_line() const
    {
        if (ended_expected_.empty()) {
            if (!ended_line_.empty()) {
                finding("line.extra", {shown(ended_line_)});
            }
            return;
        }
        if (ended_line_.empty()) {
            finding("ended.missing");
            return;
        }
        // Without a known child there is no pid to hold the line against.
        if (e_.child <= 0 || ended_line_ == ended_expected_) {
            return;
        }
        // With parent 100 and child 101, a line naming 100 gives ended.own_pid and one naming 102
        // gives wait.other_process. The right pid in other words, or no number, gives ended.line.
        const pid_t named = number_after(ended_line_, text::ended_head);
        if (named > 0 && named == e_.parent) {
            finding("ended.own_pid", {std::to_string(named), std::to_string(e_.child)});
        } else if (named > 0 && named != e_.child) {
            finding("wait.other_process", {std::to_string(named), std::to_string(e_.child)});
        } else {
            finding("ended.line", {shown(ended_line_), ended_expected_});
        }
    }

    // The listing: what stands between the announcement and the
    // termination line, or the end, but the lines that belong elsewhere.
    void listing()
    {
        for (const std::string& line : seen_) {
            if (in_listing_ && begins(line, text::ended_head)) {
                break;
            }
            // Lines expected elsewhere are passed over, as the parent's line may fall in the
            // middle of the listing.
            if (in_listing_ && expected_[line] == 0) {
                seen_listing_.push_back(line);
            }
            // Updated at the end of the turn, so the announcement itself is not taken into the
            // listing. The flag stays set afterwards, and told() reads it.
            in_listing_ = in_listing_ || line == announced_;
        }
        // Where the whole listing is not required, a beginning of it is enough: {"a", "b"} passes
        // for {"a", "b", "c"}. The size is checked first, or std::equal could read past the end of
        // listed_.
        const bool short_listing = !e_.whole_listing && seen_listing_.size() <= listed_.size()
            && std::equal(seen_listing_.begin(), seen_listing_.end(), listed_.begin());
        if (in_listing_ && seen_listing_ != listed_ && !short_listing) {
            finding("exec.listing",
                    {std::to_string(seen_listing_.size()), seen_listing_.empty() ? "" : shown(seen_listing_.front()),
                     std::to_string(listed_.size()), listed_.empty() ? "" : shown(listed_.front())});
        }
    }

    // Lines, one by one: what came out too often, what should not be there,
    // what is missing.  The identity lines, the termination line and the
    // listing are told of above.
    void lines()
    {
        // Marks the texts already judged, so that a line printed five times gives one finding with
        // its count.
        std::map<std::string, bool> said;
        for (const std::string& line : seen_) {
            if (said[line]) {
                continue;
            }
            said[line] = true;
            if (expected_[line] > 0 && count_[line] > expected_[line]) {
                // A check line that comes out twice was still in the buffer at the fork, and both
                // processes then wrote their copy.
                finding(is_check(line) ? "flushes.twice_before_fork" : "line.twice",
                        {shown(line), std::to_string(count_[line])});
            } else if (expected_[line] == 0 && !told(line)) {
                extra(line);
            }
        }
        for (const std::string& line : order_) {
            if (count_[line] == 0 && !begins(line, text::child_head) && !begins(line, text::parent_head)
                && line != announced_) {
                finding("line.missing", {shown(line)});
                // -1 is neither 0 nor a real count, so a text that stands twice in order_ is
                // reported as missing once.
                count_[line] = -1;  // once
            }
        }
    }

    // The termination line before the listing's end: the parent did not
    // wait for the child to end.
    void termination_before_listing() const
    {
        // The order can be judged only with a termination line, a listing that is not empty and
        // the demand that it be whole.
        if (ended_line_.empty() || listed_.empty() || !e_.whole_listing) {
            return;
        }
        const auto ended_at = std::find(seen_.begin(), seen_.end(), ended_line_);
        const auto last_listed = std::find(seen_.begin(), seen_.end(), listed_.back());
        // A last entry that never came out is a matter for listing(), so it gives no finding here.
        if (last_listed != seen_.end() && ended_at < last_listed) {
            finding("wait.ended_before_listing");
        }
    }

    // The right lines in another order.
    void order() const
    {
        std::vector<std::string> in_order;
        for (const std::string& line : seen_) {
            // The parent's line may stand anywhere after the fork, so it takes no part in the
            // order.
            if (parent_expected_.empty() || line != parent_expected_) {
                in_order.push_back(line);
            }
        }
        std::vector<std::string> wanted = check_lines_;
        wanted.push_back(child_expected_);
        wanted.push_back(announced_);
        wanted.insert(wanted.end(), listed_.begin(), listed_.end());
        if (!ended_expected_.empty()) {
            wanted.push_back(ended_expected_);
        }
        if (e_.whole_listing && in_order != wanted) {
            finding("line.order");
        }
    }

private:
    [[nodiscard]] std::string first_with(const char* head) const
    {
        const auto at = std::find_if(seen_.begin(), seen_.end(), [&](const std::string& line) { return begins(line, head); });
        return at == seen_.end() ? std::string() : *at;
    }
    [[nodiscard]] bool is_check(const std::string& line) const
    {
        return std::find(check_lines_.begin(), check_lines_.end(), line) != check_lines_.end();
    }
    [[nodiscard]] bool told(const std::string& line) const
    {
        // Depends on listing() having run, as seen_listing_ and in_listing_ are filled there.
        return begins(line, text::child_head) || begins(line, text::parent_head) || begins(line, text::ended_head)
            || std::find(listed_.begin(), listed_.end(), line) != listed_.end()
            || (in_listing_ && std::find(seen_listing_.begin(), seen_listing_.end(), line) != seen_listing_.end());
    }
    // A line that should not be there, or the end of a line of the checks
    // longer than the buffer: the rest that the fork copied.
    void extra(const std::string& line) const
    {
        const auto part_of = std::find_if(check_lines_.begin(), check_lines_.end(), [&](const std::string& check) {
            // The line must be a true ending of a check line: "ef" belongs to "abcdef". The size
            // test comes first and keeps the subtraction from wrapping round.
            return check.size() > line.size() && check.compare(check.size() - line.size(), line.size(), line) == 0;
        });
        if (part_of != check_lines_.end()) {
            finding("flushes.part_before_fork", {shown(*part_of)});
        } else {
            finding("line.extra", {shown(line)});
        }
    }

    const Result& r_;
    const Expected& e_;
    const std::vector<std::string> seen_;
    const std::vector<std::string> check_lines_;
    const std::vector<std::string> listed_;
    const std::string announced_;
    const std::string child_expected_;
    const std::string parent_expected_;
    const std::string ended_expected_;
    std::vector<std::string> order_;
    std::map<std::string, int> expected_;
    std::map<std::string, int> count_;
    std::string child_line_;
    std::string parent_line_;
    std::string ended_line_;
    std::vector<std::string> seen_listing_;
    bool in_listing_ = false;
};

}  // namespace

void find_differences(const Result& r, const Expected& e)
{
    // Taken before the first comparison, so findings from earlier in the same test do not count
    // below.
    const int before = findings();
    Differences d(r, e);
    d.end();
    if (d.stopped_after_checks()) {
        return;
    }
    d.identity_lines();
    d.termination_line();
    // listing() must come before lines(), which relies on the lines it collected to leave them out
    // of its own findings.
    d.listing();
    d.lines();
    d.termination_before_listing();
    // A missing or extra line upsets the order as well, so the order is looked at only when
    // nothing else was found.
    if (findings() == before) {
        d.order();
    }
}

void expect_run(const Result& r, const std::string& checks, const std::string& listing)
{
    // Findings are recorded first, so that the cause is named even when the exact comparisons
    // below fail.
    find_differences(r, checks, listing);
    const Output o = split_parent_line(r.out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(o.parent_lines, 1) << r.out;
    EXPECT_EQ(o.pid, r.pid);
    EXPECT_EQ(o.ppid, getpid());
    EXPECT_GT(o.child, 0);
    EXPECT_NE(o.child, o.pid);
    // Compares byte by byte, blank lines included, after the parent's line has been taken out.
    EXPECT_EQ(o.rest, child_side(checks, o.child, o.pid, listing));
}

}  // namespace tarvo_test
