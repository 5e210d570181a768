// run_timer: runs one command and reports what it cost, for bench/cli_bench.sh.
//   run_timer COMMAND [ARG...]
// Forks, executes COMMAND with its standard output sent to /dev/null, waits
// for it and prints one line to standard output:
//   <wall milliseconds> <user milliseconds> <system milliseconds> <peak resident KiB>
// The wall time runs from just before the fork to just after the wait, on the
// monotonic clock; the rest comes from the child's own resource usage. Exits
// 1 (printing nothing) when the command fails or cannot be run.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double Milliseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_timer COMMAND [ARG...]\n");
        return 2;
    }
    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("run_timer: fork");
        return 1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        std::perror("run_timer: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("run_timer: wait4");
        return 1;
    }
    const double wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "run_timer: %s failed (status %d)\n", argv[1], status);
        return 1;
    }
    std::printf("%.3f %.3f %.3f %ld\n", wall, Milliseconds(usage.ru_utime), Milliseconds(usage.ru_stime),
                usage.ru_maxrss);
    return 0;
}
