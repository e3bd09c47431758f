// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// The launcher through which the class grader (tests/grade.py) has the suite
// start a student's program (TARVO_LAUNCHER): it applies limits, enters a
// mount and a network namespace of its own, gives the program a private
// /tmp, hides the directories it is told to (the other submissions, the
// tree, the grader's output) and keeps visible, read-only, those it needs
// (its own build, the case's files), changes to another user where it can
// (as root) or else to a user namespace of its own, drops every
// capability, and then execs the program: the PID, the parent, the
// descriptors, the signals and the environment stay the program's own.
//
//   tarvo_sandbox [--uid N] [--nproc N] [--cpu S] [--memory BYTES]
//                 [--fsize BYTES] [--hide DIR]... [--keep DIR]... [--open DIR]...
//                 -- PROGRAM ARGS...
//
// --hide lays an empty directory over DIR; --keep shows DIR again, at its
// place, read-only (after the hides, so that it may lie in one); --open
// likewise, but writable (the build of a submission).
//
// Where it is started by a name beside which a file NAME.options stands
// (a symbolic link made for one slot of the grader), that file gives the
// options, one word a line, and the words it is given are PROGRAM ARGS...:
// TARVO_LAUNCHER then names the link, and nothing (no shell) stands between
// the suite and the program to change its signals or environment.
//
// A step that cannot be taken ends it with status 126 and a line on
// standard error that names the step.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <climits>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void stop(const std::string& what)
{
    const int e = errno;
    std::fprintf(stderr, "tarvo_sandbox: %s: %s\n", what.c_str(), std::strerror(e));
    std::exit(126);
}

// Sets a limit, soft and hard, to the value given or to the one the sandbox
// was started with where that is lower: a limit only ever narrows, so that
// one its caller set (a case's process limit of one) still binds.
void limit(int resource, const char* value)
{
    rlim_t n = std::strtoull(value, nullptr, 10);
    rlimit had{};
    if (getrlimit(resource, &had) == 0 && had.rlim_cur != RLIM_INFINITY && had.rlim_cur < n) {
        n = had.rlim_cur;
    }
    const rlimit both{n, n};
    if (setrlimit(resource, &both) == -1) {
        stop(std::string("setrlimit ") + value);
    }
}

// Writes a file of /proc with writev, not write: a case that counts the
// program's write calls (strace's inject=write) counts none of the
// launcher's.
void write_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    std::string bytes = text;
    const iovec whole{bytes.data(), bytes.size()};
    if (fd == -1 || writev(fd, &whole, 1) != static_cast<ssize_t>(text.size()) || close(fd) == -1) {
        stop("write " + path);
    }
}

// Makes every directory of `path` that is missing (in a tmpfs laid over it).
void make_path(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
    mkdir(path.c_str(), 0755);
}

void empty_tmpfs(const std::string& dir, const char* mode)
{
    const std::string options = std::string("mode=") + mode + ",size=16m,nr_inodes=4096";
    if (mount("tarvo-sandbox", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == -1) {
        stop("mount a tmpfs on " + dir);
    }
}

// Whether this process is in the machine's own user namespace, which maps
// every user to itself.
bool in_initial_user_namespace()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1;
    unsigned long outside = 1;
    unsigned long count = 0;
    map >> inside >> outside >> count;
    return inside == 0 && outside == 0 && count == 4294967295UL;
}

// What the options ask for.
struct Sandbox {
    long uid = -1;
    std::vector<std::string> hidden;
    std::vector<std::string> kept;
    std::vector<std::string> opened;
    std::vector<std::pair<int, std::string>> limits;
};

// Reads the options (from NAME.options, or from the words before "--"), and
// returns where PROGRAM stands in argv.
int read_options(int argc, char** argv, Sandbox& box)
{
    std::vector<std::string> words;
    const std::string self = argv[0];
    std::ifstream options(self + ".options");
    const bool from_file = options.is_open();
    for (std::string line; std::getline(options, line);) {
        words.push_back(line);
    }
    options.close();
    int at = 1;
    if (!from_file) {
        while (at < argc && std::strcmp(argv[at], "--") != 0) {
            words.emplace_back(argv[at++]);
        }
        ++at;
    }
    errno = EINVAL;
    if (at >= argc) {
        stop("usage: tarvo_sandbox [OPTION VALUE]... -- PROGRAM ARGS...");
    }
    if (words.size() % 2 != 0) {
        stop("an option without its value");
    }
    const std::vector<std::pair<std::string, int>> limits = {
        {"--nproc", RLIMIT_NPROC}, {"--cpu", RLIMIT_CPU}, {"--memory", RLIMIT_AS}, {"--fsize", RLIMIT_FSIZE}};
    for (std::size_t w = 0; w < words.size(); w += 2) {
        const std::string& option = words[w];
        const char* value = words[w + 1].c_str();
        const auto resource = std::find_if(limits.begin(), limits.end(), [&](const auto& l) { return l.first == option; });
        if (resource != limits.end()) {
            box.limits.emplace_back(resource->second, value);
        } else if (option == "--uid") {
            box.uid = std::strtol(value, nullptr, 10);
        } else if (option == "--hide") {
            box.hidden.emplace_back(value);
        } else if (option == "--keep") {
            box.kept.emplace_back(value);
        } else if (option == "--open") {
            box.opened.emplace_back(value);
        } else {
            errno = EINVAL;
            stop("unknown option " + option);
        }
    }
    box.limits.emplace_back(RLIMIT_CORE, "0");
    return at;
}

// Namespaces: as root, a mount, a network and an IPC namespace; otherwise
// (or where that is refused) a user namespace of its own as well, in which
// the user is root without any power outside.  Tells whether it made a user
// namespace.
bool enter_namespaces()
{
    const uid_t outer_uid = getuid();
    const gid_t outer_gid = getgid();
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) == 0) {
        return false;
    }
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) == -1) {
        stop("unshare");
    }
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(outer_uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(outer_gid) + " 1");
    return true;
}

// A private /tmp, the hidden directories under empty tmpfs, and the kept
// ones back in their places, read-only.
void lay_mounts(const Sandbox& box)
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1) {
        stop("make the mounts private");
    }
    // The working directory is found again by its path once the mounts are
    // laid, so that it is the kept one, read-only, and its ".." leads to
    // what stays hidden.
    std::array<char, PATH_MAX> cwd{};
    const bool has_cwd = getcwd(cwd.data(), cwd.size()) != nullptr;
    // What stays visible is held open before anything is laid over it.
    struct Hold {
        std::string dir;
        int fd;
        bool writable;
    };
    std::vector<Hold> holds;
    for (const auto* dirs : {&box.kept, &box.opened}) {
        for (const auto& dir : *dirs) {
            const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd == -1) {
                stop("open " + dir);
            }
            holds.push_back({dir, fd, dirs == &box.opened});
        }
    }
    // A hidden directory that is no longer there (in one hidden before it)
    // is out of sight already.
    for (const auto& dir : box.hidden) {
        struct stat seen {};
        if (stat(dir.c_str(), &seen) == 0) {
            empty_tmpfs(dir, "0755");
        }
    }
    empty_tmpfs("/tmp", "1777");
    for (const auto& hold : holds) {
        make_path(hold.dir);
        const std::string from = "/proc/self/fd/" + std::to_string(hold.fd);
        const unsigned long read_only = hold.writable ? 0UL : static_cast<unsigned long>(MS_RDONLY);
        if (mount(from.c_str(), hold.dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == -1
            || mount(nullptr, hold.dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_NOSUID | MS_NODEV | read_only,
                     nullptr)
                == -1) {
            stop("keep " + hold.dir);
        }
        close(hold.fd);
    }
    if (has_cwd && chdir(cwd.data()) == -1 && chdir("/") == -1) {
        stop("chdir");
    }
}

// No capability survives the exec, in this namespace or another; as root,
// the program becomes the other user.
void drop_powers(const Sandbox& box, bool own_user_namespace)
{
    for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == -1 && errno != EINVAL) {
            stop("drop the capabilities");
        }
    }
    if (box.uid >= 0 && !own_user_namespace) {
        const auto other = static_cast<uid_t>(box.uid);
        // In a user namespace that maps no such user (one that a case made
        // to start the program in), the program stays that namespace's
        // root, without its capabilities.
        if ((setgroups(0, nullptr) == -1 || setresgid(other, other, other) == -1
             || setresuid(other, other, other) == -1)
            && in_initial_user_namespace()) {
            stop("change to user " + std::to_string(box.uid));
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> none{};
    if (syscall(SYS_capset, &header, none.data()) == -1) {
        stop("capset");
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1) {
        stop("PR_SET_NO_NEW_PRIVS");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Sandbox box;
    const int at = read_options(argc, argv, box);
    const bool own_user_namespace = enter_namespaces();
    // The limits come once the user namespace is made: the kernel counts a
    // namespace's processes against the limit of processes that its maker
    // had, with all of that user's outside it, and the program's limit must
    // count only its own.
    for (const auto& [resource, value] : box.limits) {
        limit(resource, value.c_str());
    }
    lay_mounts(box);
    drop_powers(box, own_user_namespace);
    execvp(argv[at], argv + at);
    stop(std::string("exec ") + argv[at]);
}
