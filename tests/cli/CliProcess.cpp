/*
 * Starts a program in a child process, waits for it with a time limit, and hands back its exit
 * code and what it wrote. One runner gives the child a pseudo-terminal and types answers as
 * prompts show up; the other runs a shell script with no terminal. Both prepare the argument and
 * environment arrays before fork, so that the child has little left to do but system calls before
 * execve. Output that does not go to the terminal lands in files in a temporary folder and is read
 * once the child has ended, so a long output cannot fill a pipe and block it.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "FileBytes.h"
#include "TempDir.h"

namespace korvanta::test {

namespace {

// The child inherits nothing else from the test's own environment: a variable such as LANG reaches
// it only through extra, which keeps runs alike on every machine.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A prompt is known only by its colon and space: "Old: New: " counts as 2, and so would a message
// holding the same pair.
std::size_t CountPrompts(const std::string& text)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; (at = text.find(": ", at)) != std::string::npos; at += 2) ++seen;
    return seen;
}

}  // namespace

TTerminalRun RunOnTerminal(const TTerminalCall& call)
{
    TTerminalRun run;
    TTempDir capture;
    std::vector<std::string> args{CliPath()};
    args.insert(args.end(), call.Args.begin(), call.Args.end());
    std::vector<std::string> env = Environment(call.Env);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const std::string out = (capture / "stdout").string();
    const std::string err = (capture / "stderr").string();
    const std::string cwd = call.Cwd.empty() ? std::string(".") : call.Cwd.string();

    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const pid_t pid = ::fork();
    // A new session has no controlling terminal, which lets the child take the slave side as its
    // own; the interrupt character then reaches it as a signal. Exit code 126 means the setup
    // failed, 127 that execve did.
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::close(master);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int outFd = call.OutputIsTerminal ? slave : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = call.ErrorIsTerminal ? slave : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int inFd = call.InputIsTerminal ? slave : ::open("/dev/null", O_RDONLY);
        if (outFd < 0 || errFd < 0 || inFd < 0) ::_exit(126);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The test keeps the terminal open too, so that its modes can be read
    // once the program has ended.
    std::size_t answered = 0, prompts = 0;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[256];
    for (;;) {
        // The wait ends after 50 ms even when nothing is shown, so that the child's end and the
        // deadline are still checked.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) run.Terminal.append(buffer, static_cast<std::size_t>(got));
        }
        // Counted over the whole text so far, so a prompt split between two reads is found once
        // its second part arrives.
        const std::size_t seen = CountPrompts(run.Terminal);
        while (prompts < seen) {
            ++prompts;
            std::string typed;
            // Prompts count from 1, so 0 interrupts none. An interrupted prompt uses up no answer.
            if (call.InterruptAtPrompt == static_cast<int>(prompts)) {
                termios modes{};
                ::tcgetattr(slave, &modes);
                typed = std::string(1, static_cast<char>(modes.c_cc[VINTR]));
            } else if (answered < call.Answers.size()) {
                typed = call.Answers[answered++] + "\n";
            }
            if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0) ADD_FAILURE() << "cannot type";
        }
        // Left only after one more pass following the child's end.
        if (ended) break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            // What the program showed last is still to be read.
            for (pollfd q{master, POLLIN, 0}; ::poll(&q, 1, 0) > 0;) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got <= 0) break;
                run.Terminal.append(buffer, static_cast<std::size_t>(got));
            }
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "korvanta-cli did not finish; terminal: " << run.Terminal;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
    }
    // Must be read before the slave side is closed below.
    termios after{};
    run.EchoAfterwards = ::tcgetattr(slave, &after) == 0 && (after.c_lflag & ECHO) != 0;
    ::close(slave);
    ::close(master);
    // A child ended by a signal gives 128 plus its number, as in a shell: SIGINT (2) gives 130.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!call.OutputIsTerminal) run.Out = ReadText(out);
    if (!call.ErrorIsTerminal) run.Err = ReadText(err);
    return run;
}

// The script reaches the program as "$KORVANTA_CLI", which replaces an entry of that name in
// extra.
TCliRun RunShell(const std::string& script, const std::map<std::string, std::string>& extra,
                 const std::filesystem::path& cwd)
{
    std::map<std::string, std::string> withCli = extra;
    withCli["KORVANTA_CLI"] = CliPath();
    TTempDir capture;
    std::vector<std::string> args{"/bin/sh", "-c", script};
    std::vector<std::string> env = Environment(withCli);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const std::string out = (capture / "stdout").string();
    const std::string err = (capture / "stderr").string();
    const std::string folder = cwd.string();
    const pid_t pid = ::fork();
    // The new session also makes the shell leader of a process group numbered pid, so the kill of
    // -pid below takes the whole pipeline with it.
    if (pid == 0) {
        ::setsid();
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int inFd = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) != pid; ++waited) {
        // 12000 rounds of 10 ms each make the 120 s.
        if (waited == 120 * 100) {
            ADD_FAILURE() << "the pipeline still ran after 120 s; killed: " << script;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    TCliRun run;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadText(out);
    run.Err = ReadText(err);
    return run;
}

}  // namespace korvanta::test
