// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// Measures what tarvo costs on top of the listing program it runs: starting
// and reaping "tarvo DIR" against "ls -1 DIR" (the listing program tarvo was
// built to run, /bin/ls by default), interleaved in one run,
// with standard output on /dev/null.  tarvo can never be cheaper than the
// listing alone: it adds one process image of its own and one fork.
//
// The run pins itself, and so every program it starts, to one CPU.  A forked
// child is often started on another CPU while its parent still runs, which
// on a shared machine costs it a cold cache or a slower core: that is the
// scheduler's doing, it hits every program that forks and execs, and it
// would drown the figure this run is for.  Pass --no-pin to see it anyway.
//
// Where the build holds the tests, it also measures what checking one
// student's submission costs (tests/student.sh on a program of
// tests/student/aluno.c): a sound one, and the faulty one whose check waits
// longest.  That figure is what a student or a teacher waits for, so the
// check runs on every CPU the run was given, pinned or not.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A directory of `entries` empty files in TMPDIR (or /tmp), removed at the
// end of the run.
class Fixture {
public:
    explicit Fixture(int entries)
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string templ = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/tarvo-bench-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = templ;
        for (int i = 0; i < entries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/entrada-%05d", i);
            std::FILE* f = std::fopen((root_ + name).c_str(), "w");
            if (f == nullptr) {
                throw std::runtime_error("cannot create an entry");
            }
            std::fclose(f);
        }
    }
    ~Fixture()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    [[nodiscard]] const std::string& path() const { return root_; }

private:
    std::string root_;
};

// The CPUs the run was given, before it pinned itself.
cpu_set_t given_cpus;

// Starts `argv` with standard output on /dev/null, waits for it and returns
// the wall time from start to reap, in seconds.  It must end with one of
// `statuses`.
double run_once(const std::vector<std::string>& words, const std::vector<int>& statuses = {0})
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const auto& w : words) {
        argv.push_back(const_cast<char*>(w.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    int status = 0;
    bool expected = false;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        for (const int s : statuses) {
            expected = expected || WEXITSTATUS(status) == s;
        }
    }
    if (!expected) {
        throw std::runtime_error(words[0] + " did not end as it should");
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(end - start).count();
}

void BM_TarvoAgainstLs(benchmark::State& state)
{
    const Fixture dir(static_cast<int>(state.range(0)));
    const std::vector<std::string> tarvo = {TARVO_PATH, dir.path()};
    const std::vector<std::string> ls = {TARVO_LS, "-1", dir.path()};
    double tarvo_s = 0;
    double ls_s = 0;
    bool tarvo_first = true;
    for (auto _ : state) {
        // Alternate which goes first, so that neither always meets a warm or
        // a cold cache.
        if (tarvo_first) {
            tarvo_s += run_once(tarvo);
            ls_s += run_once(ls);
        } else {
            ls_s += run_once(ls);
            tarvo_s += run_once(tarvo);
        }
        tarvo_first = !tarvo_first;
    }
    state.counters["tarvo_ms"] = benchmark::Counter(tarvo_s * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ls_ms"] = benchmark::Counter(ls_s * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = tarvo_s / ls_s;
}

BENCHMARK(BM_TarvoAgainstLs)->Arg(3)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TARVO_STUDENT_CHECK
// While it lives, this process runs on the CPUs it was given, so that what
// it starts does too; then it goes back to the CPUs it had.
class OnGivenCpus {
public:
    OnGivenCpus()
    {
        if (sched_getaffinity(0, sizeof had_, &had_) != 0 || sched_setaffinity(0, sizeof given_cpus, &given_cpus) != 0) {
            throw std::runtime_error("sched_setaffinity failed");
        }
    }
    ~OnGivenCpus() { sched_setaffinity(0, sizeof had_, &had_); }
    OnGivenCpus(const OnGivenCpus&) = delete;
    OnGivenCpus& operator=(const OnGivenCpus&) = delete;

private:
    cpu_set_t had_{};
};

// One submission checked with the lesson's cases: 0 means the sound
// program, 1 the one whose child writes the names itself (every case that
// waits for the listing program waits in vain).
void BM_StudentCheck(benchmark::State& state)
{
    const bool sound = state.range(0) == 0;
    const std::string program = std::string(TARVO_STUDENT_PROGRAMS) + (sound ? "sound" : "writes-the-names");
    const std::vector<std::string> check = {"/bin/bash", TARVO_STUDENT_CHECK, "--build", TARVO_BUILD_DIR, program};
    state.SetLabel(sound ? "sound" : "writes-the-names");
    const OnGivenCpus unpinned;
    // A sound program passes (0) or has a behaviour this machine cannot
    // check (3); the faulty one fails (1).
    const std::vector<int> statuses = sound ? std::vector<int>{0, 3} : std::vector<int>{1};
    for (auto _ : state) {
        try {
            run_once(check, statuses);
        } catch (const std::exception& e) {
            // The check could not start here (jq missing, say).
            state.SkipWithError(e.what());
            break;
        }
    }
}

BENCHMARK(BM_StudentCheck)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

// Keeps this process and its children on the first CPU it may use.
void pin_to_one_cpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        throw std::runtime_error("sched_getaffinity failed");
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) {
                throw std::runtime_error("sched_setaffinity failed");
            }
            std::printf("pinned to CPU %d\n", cpu);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (sched_getaffinity(0, sizeof given_cpus, &given_cpus) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    bool pin = true;
    bool min_time_given = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pin") == 0) {
            pin = false;
        } else {
            min_time_given = min_time_given || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
            args.push_back(argv[i]);
        }
    }
    // Each figure is measured for at least three seconds, unless the run
    // asks for another time.
    std::string min_time = "--benchmark_min_time=3";
    if (!min_time_given) {
        args.insert(args.begin() + 1, min_time.data());
    }
    if (pin) {
        pin_to_one_cpu();
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
