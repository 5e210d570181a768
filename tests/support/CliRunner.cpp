#include "CliRunner.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include "FileBytes.h"

namespace korvanta::test {

// Every openat with O_TMPFILE fails with EOPNOTSUPP in this process and what
// it executes; everything else passes.
bool RefuseUnnamedFiles()
{
#if defined(__x86_64__)
    // O_TMPFILE is this bit together with O_DIRECTORY; the bit alone tells it
    // from an ordinary opening of a folder.
    constexpr std::uint32_t kUnnamedBit = 020000000;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),  // the flags' low word
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

std::string CliPath() { return KORVANTA_CLI_PATH; }

bool CanRefuseUnnamedFiles()
{
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

namespace {

// How a test starts a child: what every way of running one shares.
struct TChildSetup {
    std::vector<std::string> Args;  // Args[0]: the program
    std::map<std::string, std::string> Env;  // besides PATH and the sanitizers' settings
    std::filesystem::path Cwd;               // empty: the test's current folder
    std::string In = "/dev/null";            // empty: the terminal
    std::string Out;                         // created; empty: the terminal
    std::string Err;                         // created; empty: the terminal
    int Terminal = -1;  // a pseudo-terminal's other end: the child's controlling terminal
    bool WithoutUnnamedFiles = false;
};

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the child in a session of its own (its process group is its pid).
pid_t StartChild(const TChildSetup& setup)
{
    std::vector<std::string> args = setup.Args;
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    // Sanitizer settings of the test run reach the child too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : setup.Env) env.push_back(name + "=" + value);
    // Built before the fork: the child only calls what is safe after one.
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    const std::string cwd = setup.Cwd.empty() ? std::string(".") : setup.Cwd.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (setup.Terminal >= 0) ::ioctl(setup.Terminal, TIOCSCTTY, 0);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int inFd = setup.In.empty() ? setup.Terminal : ::open(setup.In.c_str(), O_RDONLY);
        const int outFd =
            setup.Out.empty() ? setup.Terminal : ::open(setup.Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd =
            setup.Err.empty() ? setup.Terminal : ::open(setup.Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (setup.WithoutUnnamedFiles && !RefuseUnnamedFiles()) ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "cannot start " << args[0];
    return pid;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's exit code; one still running after timeoutSeconds is killed
// with what it started.
int WaitChild(pid_t pid, int timeoutSeconds, const std::string& what)
{
    int status = 0;
    for (int waited = 0;; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (waited >= timeoutSeconds * 100) {
            ADD_FAILURE() << what << " still ran after " << timeoutSeconds << " s; killed";
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    return ExitCode(status);
}

std::size_t CountPrompts(const std::string& text)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; (at = text.find(": ", at)) != std::string::npos; at += 2) ++seen;
    return seen;
}

}  // namespace

TCliChild::TCliChild(const TCliCall& call) : capture_(std::make_unique<TTempDir>()), timeoutSeconds_(call.TimeoutSeconds)
{
    TChildSetup setup;
    setup.Args = {CliPath()};
    setup.Args.insert(setup.Args.end(), call.Args.begin(), call.Args.end());
    setup.Env = call.Env;
    setup.Cwd = call.Cwd;
    setup.In = (*capture_ / "stdin").string();
    setup.Out = (*capture_ / "stdout").string();
    setup.Err = (*capture_ / "stderr").string();
    setup.WithoutUnnamedFiles = call.WithoutUnnamedFiles;
    WriteText(setup.In, call.Input);
    pid_ = StartChild(setup);
}

TCliChild::~TCliChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

TCliRun TCliChild::Wait()
{
    TCliRun run;
    if (pid_ <= 0) return run;
    run.ExitCode = WaitChild(pid_, timeoutSeconds_, "korvanta-cli");
    pid_ = -1;
    run.Out = ReadText(*capture_ / "stdout");
    run.Err = ReadText(*capture_ / "stderr");
    return run;
}

TCliRun RunCli(const TCliCall& call) { return TCliChild(call).Wait(); }

TCliRun RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::filesystem::path& cwd, int timeoutSeconds)
{
    TCliCall call;
    call.Args = args;
    call.Env = env;
    call.Cwd = cwd;
    call.TimeoutSeconds = timeoutSeconds;
    return RunCli(call);
}

TTerminalRun RunOnTerminal(const TTerminalCall& call)
{
    TTerminalRun run;
    TTempDir capture;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    // The program gets the terminal's one end only.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    TChildSetup setup;
    setup.Args = {CliPath()};
    setup.Args.insert(setup.Args.end(), call.Args.begin(), call.Args.end());
    setup.Env = call.Env;
    setup.Cwd = call.Cwd;
    setup.Terminal = slave;
    if (call.InputIsTerminal) setup.In.clear();
    if (!call.OutputIsTerminal) setup.Out = (capture / "stdout").string();
    if (!call.ErrorIsTerminal) setup.Err = (capture / "stderr").string();
    const pid_t pid = StartChild(setup);

    // The test keeps the terminal open too, so that its modes can be read
    // once the program has ended.
    std::size_t answered = 0, prompts = 0;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[256];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) run.Terminal.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t seen = CountPrompts(run.Terminal);
        while (prompts < seen) {
            ++prompts;
            std::string typed;
            if (call.InterruptAtPrompt == static_cast<int>(prompts)) {
                termios modes{};
                ::tcgetattr(slave, &modes);
                typed = std::string(1, static_cast<char>(modes.c_cc[VINTR]));
            } else if (answered < call.Answers.size()) {
                typed = call.Answers[answered++] + "\n";
            }
            if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0) ADD_FAILURE() << "cannot type";
        }
        if (ended || pid <= 0) break;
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
    termios after{};
    run.EchoAfterwards = ::tcgetattr(slave, &after) == 0 && (after.c_lflag & ECHO) != 0;
    ::close(slave);
    ::close(master);
    run.ExitCode = ExitCode(status);
    if (!call.OutputIsTerminal) run.Out = ReadText(capture / "stdout");
    if (!call.ErrorIsTerminal) run.Err = ReadText(capture / "stderr");
    return run;
}

TCliRun RunShell(const std::string& script, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& cwd)
{
    TTempDir capture;
    TChildSetup setup;
    setup.Args = {"/bin/sh", "-c", script};
    setup.Env = env;
    setup.Env["KORVANTA_CLI"] = CliPath();
    setup.Cwd = cwd;
    setup.Out = (capture / "stdout").string();
    setup.Err = (capture / "stderr").string();
    TCliRun run;
    const pid_t pid = StartChild(setup);
    if (pid <= 0) return run;
    run.ExitCode = WaitChild(pid, 120, "the pipeline " + script);
    run.Out = ReadText(capture / "stdout");
    run.Err = ReadText(capture / "stderr");
    return run;
}

std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace korvanta::test
