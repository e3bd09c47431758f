// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT

#include "runner.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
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
// starts a command, whatever the runner itself was started with.
void default_signals()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void exec_child(const Launch& launch, int out_fd, int err_fd)
{
    default_signals();
    if (launch.own_group && setpgid(0, 0) == -1) {
        child_fail("setpgid");
    }
    const std::string in = launch.in.empty() ? "/dev/null" : launch.in;
    const int in_fd = open(in.c_str(), O_RDONLY);
    if (in_fd == -1) {
        child_fail(("open " + in).c_str());
    }
    move_fd(in_fd, STDIN_FILENO);
    move_fd(err_fd, STDERR_FILENO);
    if (launch.out == Stdout::Closed) {
        close(STDOUT_FILENO);
    } else {
        move_fd(out_fd, STDOUT_FILENO);
    }
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) == -1) {
        child_fail("chdir");
    }
    setenv("LC_ALL", "C", 1);
    for (const auto& [key, value] : launch.env) {
        setenv(key.c_str(), value.c_str(), 1);
    }
    if (launch.ignore_sigchld) {
        signal(SIGCHLD, SIG_IGN);
    }
    if (launch.stray_child) {
        leave_stray_child();
    }
    std::vector<char*> argv;
    argv.reserve(launch.argv.size() + 1);
    for (const auto& word : launch.argv) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    child_fail(argv[0]);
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
bool take_action(const Launch& launch, pid_t pid, const std::string& out, pollfd& reader, int& open_count)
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
        --open_count;
    }
    return true;
}

// Reads both descriptors until each is at its end.  A pseudo-terminal's
// master reports its end as EIO once no process holds the slave open.  The
// launch's action, if any, is taken as soon as its moment has come.
void drain(const Launch& launch, pid_t pid, int out_fd, std::string& out, int err_fd, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    bool acted = !launch.ready;
    while (open_count > 0) {
        if (!acted) {
            acted = take_action(launch, pid, out, fds[0], open_count);
            if (open_count == 0) {
                break;
            }
        }
        if (poll(fds, 2, -1) == -1) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno == EIO) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else if (errno != EINTR) {
                fail("read");
            }
        }
    }
}

std::string read_file(int fd)
{
    std::string text;
    if (lseek(fd, 0, SEEK_SET) == -1) {
        fail("lseek");
    }
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    if (n == -1) {
        fail("read");
    }
    return text;
}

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
    }
    return "?";
}

Result run(const Launch& launch)
{
    if (launch.argv.empty()) {
        throw std::invalid_argument("run: empty argv");
    }
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) == -1) {
        fail("pipe2");
    }
    // read_fd: what the runner reads while the program runs (-1: none);
    // write_fd: what the child gets as descriptor 1 (-1: none);
    // file_fd: a regular file read back after the run (-1: none).
    int read_fd = -1;
    int write_fd = -1;
    int file_fd = -1;
    switch (launch.out) {
    case Stdout::Pipe: {
        int p[2];
        if (pipe2(p, O_CLOEXEC) == -1) {
            fail("pipe2");
        }
        read_fd = p[0];
        write_fd = p[1];
        if (launch.pipe_size > 0 && fcntl(read_fd, F_SETPIPE_SZ, launch.pipe_size) == -1) {
            fail("F_SETPIPE_SZ");
        }
        break;
    }
    case Stdout::File: {
        std::string path = scratch_dir() + "/tarvo-test-out-XXXXXX";
        file_fd = mkostemp(path.data(), O_CLOEXEC);
        if (file_fd == -1) {
            fail("mkostemp");
        }
        unlink(path.c_str());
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
    }

    Result result;
    result.pid = fork();
    if (result.pid == -1) {
        fail("fork");
    }
    if (result.pid == 0) {
        exec_child(launch, write_fd, err_pipe[1]);
    }
    close(err_pipe[1]);
    if (write_fd != -1 && write_fd != file_fd) {
        close(write_fd);
    }
    drain(launch, result.pid, read_fd, result.out, err_pipe[0], result.err);

    int status = 0;
    while (waitpid(result.pid, &status, 0) == -1) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (file_fd != -1) {
        result.out = read_file(file_fd);
        close(file_fd);
    }
    return result;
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

std::string scratch_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace tarvo_test
