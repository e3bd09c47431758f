// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT

#include "runner.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <cstddef>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <ctime>
#include <tuple>
#include <unistd.h>

namespace tarvo_test {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Everything below runs in the forked child, before the exec: it reports a
// failed step on standard error and ends with 127, the shell's code for a
// command that could not be run.
[[noreturn]] void child_fail(const char* what)
{
    const int e = errno;
    dprintf(STDERR_FILENO, "runner: %s: %s\n", what, std::strerror(e));
    _exit(127);
}

void move_fd(int from, int to)
{
    if (from != to && dup2(from, to) == -1) {
        child_fail("dup2");
    }
}

// Forks a child that ends at once and waits until it has ended, leaving it
// unreaped: the exec that follows hands the zombie to the new image.
void leave_stray_child()
{
    const pid_t stray = fork();
    if (stray == -1) {
        child_fail("fork of the stray child");
    }
    if (stray == 0) {
        _exit(0);
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(stray), &info, WEXITED | WNOWAIT) == -1) {
        child_fail("waitid");
    }
}

// Every signal back to its default action and none blocked, as a shell
// starts a command, whatever the runner itself was started with; then the
// launch's own choice of ignored and blocked signals.
void set_signals(const Launch& launch)
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP && signal(sig, SIG_DFL) == SIG_ERR) {
            // The C library keeps a few real-time signals for itself and
            // refuses them here, but a launcher may have left them ignored
            // all the same (GNU make does): the system call resets them.  A
            // kernel sigaction of zeroes is the default action, no flags and
            // nothing masked, whatever its layout.
            const std::array<unsigned char, 64> default_action{};
            syscall(SYS_rt_sigaction, sig, default_action.data(), nullptr, (NSIG - 1) / 8);
        }
    }
    for (const int sig : launch.ignored) {
        if (signal(sig, SIG_IGN) == SIG_ERR) {
            child_fail("signal");
        }
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : launch.blocked) {
        sigaddset(&mask, sig);
    }
    if (sigprocmask(SIG_SETMASK, &mask, nullptr) == -1) {
        child_fail("sigprocmask");
    }
}

// Hands on descriptors 0, 1 and 2 and the launch's extra one alone: every
// other descriptor is marked to close at the exec, whatever the runner was
// started with.
void only_chosen_descriptors(const Launch& launch)
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == -1) {
        // Before Linux 5.11: the descriptors that the limit allows.
        const long most = std::min(sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < most; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags != -1) {
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    }
    if (launch.extra_fd >= 0) {
        const int fd = open("/dev/null", O_RDONLY);
        if (fd == -1) {
            child_fail("open /dev/null");
        }
        if (fd != launch.extra_fd) {
            move_fd(fd, launch.extra_fd);
            close(fd);
        }
    }
}

// The environment a launch starts with: the runner's own, LC_ALL=C, then
// the launch's variables set and taken out.
std::vector<std::string> environment_of(const Launch& launch)
{
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** var = environ; *var != nullptr; ++var) {
        const std::string text = *var;
        const auto equals = text.find('=');
        vars.emplace_back(text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1));
    }
    const auto set = [&](const std::string& key, const std::string& value) {
        const auto at = std::find_if(vars.begin(), vars.end(), [&](const auto& var) { return var.first == key; });
        if (at == vars.end()) {
            vars.emplace_back(key, value);
        } else {
            at->second = value;
        }
    };
    set("LC_ALL", "C");
    for (const auto& [key, value] : launch.env) {
        set(key, value);
    }
    for (const auto& key : launch.unset) {
        vars.erase(std::remove_if(vars.begin(), vars.end(), [&](const auto& var) { return var.first == key; }),
                   vars.end());
    }
    std::vector<std::string> env;
    env.reserve(vars.size());
    for (const auto& [key, value] : vars) {
        env.push_back(std::string(key).append("=").append(value));
    }
    return env;
}

// A message of one byte that carries one descriptor (SCM_RIGHTS), laid out
// for sendmsg and recvmsg alike.
struct FdMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};

    FdMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
    FdMessage(FdMessage&&) = delete;
    FdMessage& operator=(FdMessage&&) = delete;
    ~FdMessage() = default;
};

// Sends descriptor `fd` over the socket `sock`.
bool send_fd(int sock, int fd)
{
    FdMessage m;
    cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(sock, &m.message, 0) == 1;
}

// The descriptor sent over `sock`, or -1 where none came.
int receive_fd(int sock)
{
    FdMessage m;
    if (recvmsg(sock, &m.message, MSG_CMSG_CLOEXEC) != 1) {
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// Hands every getppid call of this process and of what it starts to a
// listener, which it sends to the runner over `sock`.  The filter looks at
// the call's number alone: a call of another ABI that has that number is
// held as well, and let go on all the same.
void hold_getppid(int sock)
{
    std::array<sock_filter, 4> filter = {{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1) {
        child_fail("PR_SET_NO_NEW_PRIVS");
    }
    const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener == -1) {
        child_fail("seccomp");
    }
    if (!send_fd(sock, static_cast<int>(listener))) {
        child_fail("sendmsg");
    }
    close(static_cast<int>(listener));
}

[[noreturn]] void exec_child(const Launch& launch, const std::vector<std::string>& words, int in_fd, int out_fd,
                             int err_fd, int listener_sock, const std::vector<std::string>& env)
{
    set_signals(launch);
    // A program that dies of a signal leaves no core file in the tests'
    // working directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (launch.own_group && setpgid(0, 0) == -1) {
        child_fail("setpgid");
    }
    if (in_fd != -1) {
        move_fd(in_fd, STDIN_FILENO);
    } else if (!launch.in_closed) {
        const std::string in = launch.in.empty() ? "/dev/null" : launch.in;
        const int in_fd = open(in.c_str(), O_RDONLY);
        if (in_fd == -1) {
            child_fail(("open " + in).c_str());
        }
        move_fd(in_fd, STDIN_FILENO);
    }
    move_fd(err_fd, STDERR_FILENO);
    if (launch.out == Stdout::Closed) {
        close(STDOUT_FILENO);
    } else {
        move_fd(out_fd, STDOUT_FILENO);
    }
    if (launch.in_closed) {
        close(STDIN_FILENO);
    }
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) == -1) {
        child_fail("chdir");
    }
    if (launch.cwd_removed && rmdir(launch.cwd.c_str()) == -1) {
        child_fail("rmdir");
    }
    if (launch.stray_child) {
        leave_stray_child();
    }
    only_chosen_descriptors(launch);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const auto& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const auto& var : env) {
        envp.push_back(const_cast<char*>(var.c_str()));
    }
    envp.push_back(nullptr);
    if (launch.at_getppid) {
        hold_getppid(listener_sock);
    }
    execvpe(argv[0], argv.data(), envp.data());
    child_fail(argv[0]);
}

// The copies of the program under test that the cases made (tarvo_copy):
// each starts as the program does, through the launcher where one is set.
std::set<std::string>& copies()
{
    static std::set<std::string> made;
    return made;
}

// The launcher that TARVO_LAUNCHER names, or empty where it is unset.
std::string launcher()
{
    const char* named = std::getenv("TARVO_LAUNCHER");
    return named != nullptr ? named : "";
}

// A word in single quotes, for a shell.
std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (const char c : word) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A script that starts the program under test through the launcher with the
// arguments it is given, made once in the scratch directory and removed
// when the tests end: where a case starts the program through another
// (strace, a shell, unshare), its path stands in the program's place.  It
// is bash's, which keeps the signals that it starts with ignored (dash
// sets SIGCHLD back to its default).
class LaunchScript {
public:
    LaunchScript()
    {
        std::string dir = scratch_dir() + "/tarvo-launch-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) {
            fail("mkdtemp " + dir);
        }
        dir_ = dir;
        path_ = dir + "/launch";
        // Every user passes through, as the program may run as another.
        chmod(dir_.c_str(), 0755);
        const std::string text = "#!/bin/bash\nexec " + quoted(launcher()) + " " + quoted(tarvo()) + " \"$@\"\n";
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd == -1 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) == -1) {
            fail("write " + path_);
        }
    }
    ~LaunchScript()
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    LaunchScript(const LaunchScript&) = delete;
    LaunchScript& operator=(const LaunchScript&) = delete;
    LaunchScript(LaunchScript&&) = delete;
    LaunchScript& operator=(LaunchScript&&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// The words that start a launch: with TARVO_LAUNCHER set, the program under
// test starts as `LAUNCHER PROGRAM ARGS...`, which ends by exec'ing PROGRAM,
// so that its process, parent and descriptors are those it would have had;
// where it is started through another program, that one starts the
// launcher's script in its place.
std::vector<std::string> launched(const std::vector<std::string>& argv)
{
    std::vector<std::string> words = argv;
    if (launcher().empty() || words.empty()) {
        return words;
    }
    const std::string program = tarvo();
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == program || copies().count(words[i]) != 0) {
            static const LaunchScript script;
            words[i] = script.path();
        }
    }
    if (words[0] == program || copies().count(words[0]) != 0) {
        words.insert(words.begin(), launcher());
    }
    return words;
}

// Opens a pseudo-terminal with output processing off, so that line ends
// arrive as written instead of as CR LF.  Returns {master, slave}.
std::pair<int, int> open_terminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master == -1 || grantpt(master) == -1 || unlockpt(master) == -1) {
        fail("posix_openpt");
    }
    const char* slave_name = ptsname(master);
    if (slave_name == nullptr) {
        fail("ptsname");
    }
    const int slave = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave == -1) {
        fail("open pty slave");
    }
    termios mode{};
    if (tcgetattr(slave, &mode) == -1) {
        fail("tcgetattr");
    }
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(slave, TCSANOW, &mode) == -1) {
        fail("tcsetattr");
    }
    return {master, slave};
}

// Takes the launch's action once its moment has come, and closes the
// reader's end of the pipe where the launch hangs up.  Tells whether the
// action has been taken.
bool take_action(const Launch& launch, pid_t pid, const std::string& out, pollfd& reader)
{
    if (!launch.ready(out)) {
        return false;
    }
    if (launch.act) {
        launch.act(pid, out);
    }
    if (launch.hang_up && reader.fd >= 0) {
        close(reader.fd);
        reader.fd = -1;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// Thrown when a deadline passes: the runner then ends the run.
struct Deadline : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int milliseconds_until(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// The descriptors the runner reads, closed when the reading ends, at their
// end or not.
class Readers {
public:
    // The third is a seccomp listener, polled beside them but not counted
    // among the descriptors to read to their end.
    Readers(int out_fd, int err_fd, int listener) : fds_{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {listener, POLLIN, 0}}} {}
    ~Readers()
    {
        for (const pollfd& reader : fds_) {
            if (reader.fd >= 0) {
                close(reader.fd);
            }
        }
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    Readers(Readers&&) = delete;
    Readers& operator=(Readers&&) = delete;

    pollfd& operator[](int i) { return fds_.at(static_cast<std::size_t>(i)); }
    pollfd* all() { return fds_.data(); }
    [[nodiscard]] int open_count() const
    {
        return static_cast<int>(std::count_if(fds_.begin(), fds_.begin() + 2, [](const pollfd& r) { return r.fd >= 0; }));
    }

private:
    std::array<pollfd, 3> fds_;
};

// Keeps what was read up to kept_bytes of the stream, and counts it all.
void keep(std::string& sink, std::uint64_t& written, const char* buf, std::size_t n)
{
    written += n;
    if (sink.size() < kept_bytes) {
        sink.append(buf, std::min(n, kept_bytes - sink.size()));
    }
}

// Reads what one descriptor has, closing it at its end.  A pseudo-terminal's
// master reports its end as EIO once no process holds the slave open.
void read_some(pollfd& reader, std::string& sink, std::uint64_t& written)
{
    if (reader.fd < 0 || reader.revents == 0) {
        return;
    }
    char buf[4096];
    const ssize_t n = read(reader.fd, buf, sizeof buf);
    if (n > 0) {
        keep(sink, written, buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EIO) {
        close(reader.fd);
        reader.fd = -1;
    } else if (errno != EINTR) {
        fail("read");
    }
}

// Takes one held getppid call from the listener, lets the launch see it, then
// lets it go on.  A caller that has ended meanwhile is passed over.
void answer_getppid(const Launch& launch, pid_t pid, pollfd& listener)
{
    if (listener.fd < 0 || listener.revents == 0) {
        return;
    }
    if ((listener.revents & POLLIN) == 0) {
        close(listener.fd);  // every process under the filter has ended
        listener.fd = -1;
        return;
    }
    seccomp_notif call{};
    if (ioctl(listener.fd, SECCOMP_IOCTL_NOTIF_RECV, &call) == -1) {
        if (errno == ENOENT || errno == EINTR) {
            return;
        }
        fail("SECCOMP_IOCTL_NOTIF_RECV");
    }
    launch.at_getppid(pid, static_cast<pid_t>(call.pid));
    seccomp_notif_resp answer{};
    answer.id = call.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (ioctl(listener.fd, SECCOMP_IOCTL_NOTIF_SEND, &answer) == -1 && errno != ENOENT) {
        fail("SECCOMP_IOCTL_NOTIF_SEND");
    }
}

// Reads both descriptors until each is at its end, or until the deadline.
// The launch's action, if any, is taken as soon as its moment has come, and
// each held getppid call is answered as it comes.
void drain(const Launch& launch, pid_t pid, int out_fd, int err_fd, int listener, Clock::time_point deadline,
           Result& result)
{
    const std::string& out = result.out;
    Readers readers(out_fd, err_fd, listener);
    bool acted = !launch.ready;
    while (readers.open_count() > 0) {
        // Checked on every turn, not only when poll times out: a program
        // that writes without pause keeps poll ready past the deadline.
        if (Clock::now() >= deadline) {
            throw Deadline("the program's standard output and error to reach their end");
        }
        if (!acted && launch.watch) {
            launch.watch(pid, out);
        }
        if (!acted) {
            acted = take_action(launch, pid, out, readers[0]);
            if (readers.open_count() == 0) {
                break;
            }
        }
        const bool read_err = acted || !launch.err_unread_until_act || readers[0].fd < 0;
        readers[1].events = read_err ? POLLIN : 0;
        const int ready = poll(readers.all(), 3, milliseconds_until(deadline));
        if (ready == 0) {
            throw Deadline("the program's standard output and error to reach their end");
        }
        if (ready == -1) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        read_some(readers[0], result.out, result.out_written);
        if (read_err) {
            read_some(readers[1], result.err, result.err_written);
        }
        answer_getppid(launch, pid, readers[2]);
    }
}

// Waits for `pid` to end, until the deadline, and returns its status.
int wait_until(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            return status;
        }
        if (got == -1 && errno != EINTR) {
            fail("waitpid");
        }
        if (Clock::now() >= deadline) {
            throw Deadline("the program to end (its standard output and error had reached their end)");
        }
        pause_briefly();
    }
}

// The processes descended from `pid`, as /proc shows their parents now.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> parents;  // {process, parent}
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return {};
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || id <= 0) {
            continue;
        }
        FILE* stat = std::fopen((std::string("/proc/") + entry->d_name + "/stat").c_str(), "r");
        if (stat == nullptr) {
            continue;
        }
        char line[1024];
        const bool got = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // The parent follows the state, after the command name in parentheses.
        const char* close = got ? std::strrchr(line, ')') : nullptr;
        // ") S 1234 ...": the state letter, then the parent.
        if (close != nullptr && std::strlen(close) > 4) {
            char* after = nullptr;
            const long parent = std::strtol(close + 4, &after, 10);
            if (after != close + 4) {
                parents.emplace_back(static_cast<pid_t>(id), static_cast<pid_t>(parent));
            }
        }
    }
    closedir(proc);
    std::vector<pid_t> found;
    std::vector<pid_t> next = {pid};
    while (!next.empty()) {
        const pid_t of = next.back();
        next.pop_back();
        for (const auto& [process, parent] : parents) {
            if (parent == of) {
                found.push_back(process);
                next.push_back(process);
            }
        }
    }
    return found;
}

// Reaps the children this process has beyond the runs it waited for: what a
// run left behind when the process that made it ended, which comes to this
// process as a subreaper.  What has not ended by the deadline is killed.
void reap_orphans(Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(-1, &status, WNOHANG);
        if (got > 0) {
            continue;
        }
        if (got == -1 && errno != EINTR) {
            return;  // ECHILD: none is left
        }
        if (Clock::now() >= deadline) {
            for (const pid_t orphan : descendants(getpid())) {
                kill(orphan, SIGKILL);
            }
            while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
            }
            return;
        }
        pause_briefly();
    }
}

// Ends a run that will not end by itself: kills the program, its process
// group where it leads one, and every process descended from it, then reaps
// them all.  SIGKILL ends even a stopped or traced process.
void end_run(pid_t pid, bool own_group, int file_fd)
{
    for (int round = 0; round < 3; ++round) {
        const std::vector<pid_t> below = descendants(pid);
        if (own_group) {
            kill(-pid, SIGKILL);
        }
        for (const pid_t other : below) {
            kill(other, SIGKILL);
        }
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    reap_orphans(Clock::now() + std::chrono::seconds(1));
    if (file_fd != -1) {
        close(file_fd);
    }
}

// Which run a message is about.
std::string run_of(const Launch& launch)
{
    std::string words;
    for (const auto& word : launch.argv) {
        words += (words.empty() ? "" : " ") + word;
    }
    return "the run of: " + words;
}

// What a failed run had done so far, for the message that ends it.
std::string describe(const Launch& launch, const Result& result)
{
    return run_of(launch) + "\nits standard output so far:\n" + result.out
        + "\nits standard error so far:\n" + result.err;
}

void read_file(int fd, Result& result)
{
    if (lseek(fd, 0, SEEK_SET) == -1) {
        fail("lseek");
    }
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        keep(result.out, result.out_written, buf, static_cast<std::size_t>(n));
    }
    if (n == -1) {
        fail("read");
    }
}

// Ends the case of a run that wrote more to a stream than the runner keeps:
// what was kept is a part, and no comparison of it holds.  Thrown once the
// run is over, so that the program ran as it would.
void report_cut(const Launch& launch, const Result& result)
{
    std::string cut;
    const auto note = [&cut](const char* stream, const std::string& kept, std::uint64_t written) {
        if (written > kept.size()) {
            cut += std::string("the program's ") + stream + " was cut: it wrote " + std::to_string(written)
                + " bytes, of which the runner keeps the first " + std::to_string(kept.size()) + "\n";
        }
    };
    note("standard output", result.out, result.out_written);
    note("standard error", result.err, result.err_written);
    if (!cut.empty()) {
        throw std::runtime_error(cut + run_of(launch));
    }
}

// A pipe of `size` bytes (0: the system's default), closed at exec:
// {reading end, writing end}.
std::pair<int, int> sized_pipe(int size)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) == -1) {
        fail("pipe2");
    }
    if (size > 0 && fcntl(p[0], F_SETPIPE_SZ, size) == -1) {
        fail("F_SETPIPE_SZ");
    }
    return {p[0], p[1]};
}

// A pipe set non-blocking and filled to the brim, so that every write to it
// is refused for now: {reading end, writing end}.
std::pair<int, int> refusing_pipe()
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) == -1) {
        fail("pipe2");
    }
    // The status flag belongs to the open pipe, which the program shares.
    if (fcntl(p[1], F_SETFL, O_NONBLOCK) == -1) {
        fail("F_SETFL");
    }
    const std::array<char, 4096> block{};
    while (write(p[1], block.data(), block.size()) > 0) {
    }
    while (write(p[1], block.data(), 1) > 0) {
    }
    if (errno != EAGAIN) {
        fail("filling the pipe");
    }
    return {p[0], p[1]};
}

// The listener that the child sends over `sockets` just before its exec, or
// -1 where it ended first; both sockets are closed.
int listener_from(std::array<int, 2>& sockets)
{
    close(sockets[1]);
    pollfd sent{sockets[0], POLLIN, 0};
    const int listener = poll(&sent, 1, await_deadline_seconds * 1000) == 1 ? receive_fd(sockets[0]) : -1;
    close(sockets[0]);
    return listener;
}

// A descriptor closed when the scope ends, -1 for none.
class Closer {
public:
    explicit Closer(int fd) : fd_(fd) {}
    ~Closer()
    {
        if (fd_ != -1) {
            close(fd_);
        }
    }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    Closer(Closer&&) = delete;
    Closer& operator=(Closer&&) = delete;

private:
    int fd_;
};

}  // namespace

const char* name(Stdout out)
{
    switch (out) {
    case Stdout::Pipe:
        return "Pipe";
    case Stdout::File:
        return "File";
    case Stdout::Terminal:
        return "Terminal";
    case Stdout::Full:
        return "Full";
    case Stdout::Closed:
        return "Closed";
    case Stdout::Refusing:
        return "Refusing";
    case Stdout::Unread:
        return "Unread";
    }
    return "?";
}

Result run(const Launch& launch)
{
    if (launch.argv.empty()) {
        throw std::invalid_argument("run: empty argv");
    }
    // What a run leaves behind once the process that made it has ended comes
    // to this process, to be reaped or killed, and not to the machine's init
    // (Linux 3.4 and later).
    static const bool subreaper [[maybe_unused]] = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    const auto err_pipe = sized_pipe(launch.err_pipe_size);
    // read_fd: what the runner reads while the program runs (-1: none);
    // write_fd: what the child gets as descriptor 1 (-1: none);
    // file_fd: a regular file read back after the run (-1: none).
    // held_fd: the reading end of a pipe that no one reads (-1: none).
    int read_fd = -1;
    int write_fd = -1;
    int file_fd = -1;
    int held_fd = -1;
    switch (launch.out) {
    case Stdout::Pipe:
        std::tie(read_fd, write_fd) = sized_pipe(launch.pipe_size);
        break;
    case Stdout::File: {
        std::string path = scratch_dir() + "/tarvo-test-out-XXXXXX";
        file_fd = mkostemp(path.data(), O_CLOEXEC);
        if (file_fd == -1) {
            fail("mkostemp");
        }
        unlink(path.c_str());
        if (!launch.file_text.empty()
            && (write(file_fd, launch.file_text.data(), launch.file_text.size())
                    != static_cast<ssize_t>(launch.file_text.size())
                || lseek(file_fd, 0, SEEK_SET) == -1)) {
            fail("writing the file's text");
        }
        write_fd = file_fd;
        break;
    }
    case Stdout::Terminal:
        std::tie(read_fd, write_fd) = open_terminal();
        break;
    case Stdout::Full:
        write_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (write_fd == -1) {
            fail("open /dev/full");
        }
        break;
    case Stdout::Closed:
        break;
    case Stdout::Refusing:
        std::tie(held_fd, write_fd) = refusing_pipe();
        break;
    case Stdout::Unread: {
        // Closed here, before the fork: a reader that went away once the
        // program had started could be late for its first writes.
        int unread = -1;
        std::tie(unread, write_fd) = sized_pipe(launch.pipe_size);
        close(unread);
        break;
    }
    }
    const Closer held(held_fd);
    // The terminal on standard input: its master side stays open until the
    // run has ended, so that the slave side stays a terminal.
    int in_fd = -1;
    int in_master = -1;
    if (launch.in_terminal) {
        std::tie(in_master, in_fd) = open_terminal();
    }
    const Closer in_master_held(in_master);
    const Closer in_held(in_fd);
    // The listener of held getppid calls comes from the child over this.
    std::array<int, 2> sockets = {-1, -1};
    if (launch.at_getppid && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) == -1) {
        fail("socketpair");
    }

    const std::vector<std::string> words = launched(launch.argv);
    Result result;
    result.env = environment_of(launch);
    result.pid = fork();
    if (result.pid == -1) {
        fail("fork");
    }
    if (result.pid == 0) {
        exec_child(launch, words, in_fd, write_fd, err_pipe.second, sockets[1], result.env);
    }
    close(err_pipe.second);
    const int listener = launch.at_getppid ? listener_from(sockets) : -1;
    if (write_fd != -1 && write_fd != file_fd) {
        close(write_fd);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(run_deadline_seconds);
    int status = 0;
    try {
        drain(launch, result.pid, read_fd, err_pipe.first, listener, deadline, result);
        status = wait_until(result.pid, deadline);
    } catch (const Deadline& e) {
        end_run(result.pid, launch.own_group, file_fd);
        throw std::runtime_error("gave up after " + std::to_string(run_deadline_seconds) + " s waiting for "
                                 + e.what() + "\n" + describe(launch, result));
    } catch (const std::exception& e) {
        end_run(result.pid, launch.own_group, file_fd);
        throw std::runtime_error(std::string("the run was ended: ") + e.what() + "\n" + describe(launch, result));
    }
    reap_orphans(Clock::now() + std::chrono::seconds(await_deadline_seconds));
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (file_fd != -1) {
        read_file(file_fd, result);
        close(file_fd);
    }
    report_cut(launch, result);
    return result;
}

bool can_hold_getppid(std::string& why)
{
    static const std::string problem = [] {
        Launch probe;
        probe.argv = {"true"};
        probe.at_getppid = [](pid_t, pid_t) {};
        const Result r = run(probe);
        return r.exit_code == 0 && r.err.empty() ? std::string() : r.err.substr(0, r.err.find('\n'));
    }();
    why = problem;
    return problem.empty();
}

void pause_briefly()
{
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

bool can_open_terminal(std::string& why)
{
    try {
        const auto [master, slave] = open_terminal();
        close(master);
        close(slave);
        return true;
    } catch (const std::runtime_error& e) {
        why = e.what();
        return false;
    }
}

std::string tarvo()
{
    const char* other = std::getenv("TARVO_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : TARVO_PATH;
}

void count_as_tarvo(const std::string& copy)
{
    copies().insert(copy);
}

std::string scratch_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace tarvo_test
