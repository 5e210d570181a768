#include "CliRunner.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

TCliChild::TCliChild(const TCliCall& call) : capture_(std::make_unique<TTempDir>()), timeoutSeconds_(call.TimeoutSeconds)
{
    const std::string in = (*capture_ / "stdin").string();
    const std::string out = (*capture_ / "stdout").string();
    const std::string err = (*capture_ / "stderr").string();
    WriteText(in, call.Input);

    std::vector<std::string> args{CliPath()};
    args.insert(args.end(), call.Args.begin(), call.Args.end());
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    // Sanitizer settings of the test run reach the child too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : call.Env) env.push_back(name + "=" + value);
    // Built before the fork: the child only calls what is safe after one.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = call.Cwd.empty() ? std::string(".") : call.Cwd.string();

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (call.WithoutUnnamedFiles && !RefuseUnnamedFiles()) ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "cannot start " << args[0];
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
    int status = 0;
    for (int waited = 0;; ++waited) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (waited >= timeoutSeconds_ * 100) {
            ADD_FAILURE() << "korvanta-cli still ran after " << timeoutSeconds_ << " s; killed";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    pid_ = -1;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace korvanta::test
