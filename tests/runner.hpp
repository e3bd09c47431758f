// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// Runs a program as a child process with a chosen standard output and
// collects what it wrote, how it ended and which process it was.
#ifndef TARVO_TESTS_RUNNER_HPP
#define TARVO_TESTS_RUNNER_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tarvo_test {

// Where the program's standard output goes.
enum class Stdout : std::uint8_t {
    Pipe,      // a pipe read by the runner
    File,      // a regular file, read back after the run
    Terminal,  // the slave side of a pseudo-terminal, with output processing off
    Full,      // /dev/full: every write fails with ENOSPC
    Closed,    // descriptor 1 closed
    Refusing,  // a pipe set non-blocking and full, never read: every write fails with EAGAIN
    Unread,    // a pipe whose reading end is closed before the program starts: every write
               // raises SIGPIPE, or fails with EPIPE where SIGPIPE is ignored
};

const char* name(Stdout out);

struct Launch {
    // argv[0] is looked up in PATH when it holds no slash.
    std::vector<std::string> argv;
    Stdout out = Stdout::Pipe;
    // Stdout::File: what the file holds before the run.  The program's
    // descriptor stands at its start, opened for reading and writing without
    // O_APPEND, as the shell's `1<>FILE` opens it.
    std::string file_text;
    // Working directory of the program; empty keeps the runner's.
    std::string cwd;
    // The working directory is removed once the program's process stands in
    // it, before the program starts: it then works in a directory that
    // opens but holds no entry, not even "." and "..".
    bool cwd_removed = false;
    // Variables set on top of the runner's environment.  LC_ALL=C is always
    // set, so that the listing program sorts and words its messages the same
    // way on every machine.
    std::vector<std::pair<std::string, std::string>> env;
    // Variables taken out of the environment, after LC_ALL and `env` are set:
    // "LC_ALL" here lets the locale of `env` through.
    std::vector<std::string> unset;
    // Signals the program starts with ignored, and with blocked, as a
    // launcher may leave them (nohup, a background job of a shell without
    // job control, a launcher that ignores SIGCHLD).  Every other signal
    // starts at its default action, and unblocked.
    std::vector<int> ignored;
    std::vector<int> blocked;
    // A descriptor number the program starts with open (on /dev/null, for
    // reading), beside 0, 1 and 2; -1 for none.  No other descriptor is
    // handed on, whatever the runner itself holds.
    int extra_fd = -1;
    // Start the program with a child of its own that has already ended and
    // not been reaped, as a shell's finished background job leaves one.
    bool stray_child = false;
    // Standard input: this path, opened for reading; /dev/null when empty.
    std::string in;
    // Start the program with descriptor 0 closed instead (`in` is not used).
    bool in_closed = false;
    // Standard input on the slave side of a pseudo-terminal of the run's own,
    // which the runner holds open and never writes, instead of `in`.
    bool in_terminal = false;
    // Start the program as the leader of a process group of its own, as a
    // shell with job control starts a command, so that the group holds the
    // program and what it starts, and nothing of the runner's.
    bool own_group = false;
    // The capacity of the pipe on standard output (Stdout::Pipe), and of the
    // one on standard error, in bytes; 0 keeps the system's default.
    int pipe_size = 0;
    int err_pipe_size = 0;
    // Leave standard error unread until the action has been taken (or
    // standard output has reached its end), so that a process that writes
    // more there than the pipe holds waits in that write for the action.
    bool err_unread_until_act = false;
    // Something done to the running program at a known moment: once `ready`
    // holds for the standard output read so far.  Reading stops while `act`
    // runs, so that a program writing to a pipe that is full waits.  `act` is
    // given the program's process identifier and the output so far.  With
    // `hang_up` the runner then closes its end of the pipe, as a reader that
    // goes away does.  A `ready` that holds for the empty output acts before
    // anything was read.
    // The action may wait (await) and throw: the run is then ended as at its
    // deadline.  It starts no run of its own: the runner reaps every child it
    // has once a run is over.
    std::function<bool(const std::string&)> ready;
    std::function<void(pid_t, const std::string&)> act;
    bool hang_up = false;
    // Looked at after each read, before the action's moment is checked and
    // until the action is taken, with the program's process identifier and
    // the output so far: for what the runner must do at once while it goes
    // on reading.  It may signal the program's processes; it never waits.
    std::function<void(pid_t, const std::string&)> watch;
    // Where set, every getppid call of the program and of what it starts
    // waits, before the kernel answers it, while this runs: it is given the
    // program's identifier and the caller's.  The call then goes on and
    // gives the parent that the caller has once this has returned.  The
    // program starts under a seccomp filter that hands its getppid calls to
    // the runner (no_new_privs set); reading stops while this runs.  It may
    // wait (await) and throw, as `act` may.
    std::function<void(pid_t, pid_t)> at_getppid;
};

// The most bytes of each stream of a run that the runner keeps: 25 times
// the most that tarvo writes in any case (a listing of 40 kB), and little
// beside what a machine holds.  The rest of a stream is read and counted,
// not kept, so that the program runs on as it would; run() then throws
// std::runtime_error that says which stream was cut, and how many bytes
// the program wrote to it.
constexpr std::size_t kept_bytes = std::size_t{1} << 20;

struct Result {
    std::string out;  // standard output bytes (empty for Full and Closed), kept_bytes at most
    std::string err;  // standard error bytes, kept_bytes at most
    // The bytes written to each, kept or not.
    std::uint64_t out_written = 0;
    std::uint64_t err_written = 0;
    int exit_code = -1;  // -1 when a signal ended the program
    int signal = 0;
    pid_t pid = -1;  // the process the runner started
    std::vector<std::string> env;  // the environment it started with, one "NAME=value" each
};

// How long one run may take, start to end, before the runner gives up on
// it; and how long one await may wait.  Both are many times what a sound
// run takes even on a loaded machine or under an emulator: they end only
// what would never end.
constexpr int run_deadline_seconds = 30;
constexpr int await_deadline_seconds = 10;

// Runs the launch to its end and collects what it did.  At the deadline, or
// when the launch's action throws, the runner kills what the run started
// (the program, its process group where it has one of its own, and every
// process descended from it), reaps it, and throws std::runtime_error that
// says what was waited for, with the output so far.
Result run(const Launch& launch);

// Whether the kernel here lets the runner hold a launch's getppid calls
// (Launch::at_getppid: Linux 5.5 and later, and a seccomp that a program may
// stack a filter on); if not, `why` says why.  Decided once, by trying.
bool can_hold_getppid(std::string& why);

// Sleeps for about a millisecond: the step of every wait that polls.
void pause_briefly();

// Whether a pseudo-terminal can be opened here; if not, `why` says why.
bool can_open_terminal(std::string& why);

// Path of the tarvo binary under test: the one built beside the tests, or
// the one TARVO_UNDER_TEST names (an installed or packaged tarvo).
std::string tarvo();

// Counts `copy`, a copy of the program under test, as that program: a
// launcher (TARVO_LAUNCHER) starts it as it starts the program.
void count_as_tarvo(const std::string& copy);

// Where scratch files go: TMPDIR when it is set, /tmp otherwise.
std::string scratch_dir();

}  // namespace tarvo_test

#endif  // TARVO_TESTS_RUNNER_HPP
