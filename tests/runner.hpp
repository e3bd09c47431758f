// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// Runs a program as a child process with a chosen standard output and
// collects what it wrote, how it ended and which process it was.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tarvo_test {

// Where the program's standard output goes.
enum class Stdout {
    Pipe,      // a pipe read by the runner
    File,      // a regular file, read back after the run
    Terminal,  // the slave side of a pseudo-terminal, with output processing off
    Full,      // /dev/full: every write fails with ENOSPC
    Closed,    // descriptor 1 closed
};

const char* name(Stdout out);

struct Launch {
    // argv[0] is looked up in PATH when it holds no slash.
    std::vector<std::string> argv;
    Stdout out = Stdout::Pipe;
    // Working directory of the program; empty keeps the runner's.
    std::string cwd;
    // Variables set on top of the runner's environment.  LC_ALL=C is always
    // set, so that the listing program sorts and words its messages the same
    // way on every machine.
    std::vector<std::pair<std::string, std::string>> env;
    // Start the program with SIGCHLD ignored, as a careless launcher might.
    bool ignore_sigchld = false;
    // Start the program with a child of its own that has already ended and
    // not been reaped, as a shell's finished background job leaves one.
    bool stray_child = false;
    // Standard input: this path, opened for reading; /dev/null when empty.
    std::string in;
    // Start the program as the leader of a process group of its own, as a
    // shell with job control starts a command, so that the group holds the
    // program and what it starts, and nothing of the runner's.
    bool own_group = false;
    // The capacity of the pipe on standard output (Stdout::Pipe), in bytes;
    // 0 keeps the system's default.
    int pipe_size = 0;
    // Something done to the running program at a known moment: once `ready`
    // holds for the standard output read so far.  Reading stops while `act`
    // runs, so that a program writing to a pipe that is full waits.  `act` is
    // given the program's process identifier and the output so far.  With
    // `hang_up` the runner then closes its end of the pipe, as a reader that
    // goes away does.  A `ready` that holds for the empty output acts before
    // anything was read.
    std::function<bool(const std::string&)> ready;
    std::function<void(pid_t, const std::string&)> act;
    bool hang_up = false;
};

struct Result {
    std::string out;  // standard output bytes (empty for Full and Closed)
    std::string err;  // standard error bytes
    int exit_code = -1;  // -1 when a signal ended the program
    int signal = 0;
    pid_t pid = -1;  // the process the runner started
};

Result run(const Launch& launch);

// Whether a pseudo-terminal can be opened here; if not, `why` says why.
bool can_open_terminal(std::string& why);

// Path of the tarvo binary under test: the one built beside the tests, or
// the one TARVO_UNDER_TEST names (an installed or packaged tarvo).
std::string tarvo();

// Where scratch files go: TMPDIR when it is set, /tmp otherwise.
std::string scratch_dir();

}  // namespace tarvo_test
