// korvanta-cli's file safety, run as a user runs it: a hide or a reveal ended
// by a signal leaves nothing in the output folder; a picture truncated by
// another process during a reveal ends with one clear line, never a signal;
// an output that is not a regular file is never replaced, with or without
// --force; revealed files are for their owner's eyes only; once the key is
// derived, neither the passphrase nor anything made from it stays in the
// process or its environment, and the process never leaves a core file.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "keys/PRNG.h"

namespace korvanta {
namespace {

using namespace korvanta::test;
namespace fs = std::filesystem;

constexpr char kPassphrase[] = "aman sekali";

// Polls until done() holds; false after ten seconds.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Whether process pid holds a file open in folder (an unnamed file shows
// there as "<folder>/#<inode> (deleted)"); nothing when its open files cannot
// be seen (a process that is not dumpable shows them to root alone).
std::optional<bool> HoldsAFileIn(pid_t pid, const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator files("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return std::nullopt;
    for (const auto& entry : files) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

// Opens the FIFO for writing once a reader has it open: korvanta-cli has
// then got as far as asking for its passphrase. -1 after ten seconds.
int WaitForTheReader(const fs::path& fifo)
{
    int fd = -1;
    WaitUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
    return fd;
}

// korvanta-cli started with its standard output into outputFd and, when
// allowCores, a core-file limit as high as the system allows.
pid_t StartCli(const std::vector<std::string>& args, const std::string& passphrase, const fs::path& cwd,
               int outputFd, bool allowCores)
{
    std::vector<std::string> argStrings{CliPath()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings{"PATH=/usr/bin:/bin", "KORVANTA_PASSPHRASE=" + passphrase};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string folder = cwd.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(outputFd, 1);
        if (allowCores) {
            rlimit limit{};
            ::getrlimit(RLIMIT_CORE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_CORE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Whether any of needles occurs in the readable memory of process pid;
// nothing when that memory cannot be read. Regions larger than 256 MiB (a
// sanitizer's shadow) are left out, and so is an occurrence right after
// ignoredPrefix (when not empty).
std::optional<bool> MemoryHolds(pid_t pid, const std::vector<std::string>& needles, std::string& where,
                                const std::string& ignoredPrefix = "")
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return std::nullopt;
    std::ifstream maps(proc + "/maps");
    std::size_t longest = 0;
    for (const std::string& n : needles) longest = std::max(longest, n.size());
    bool found = false;
    std::string line;
    while (!found && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r') continue;
        const std::size_t dash = range.find('-');
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (end - start > (std::uint64_t{256} << 20) || line.find("[vvar]") != std::string::npos) continue;
        std::string region(static_cast<std::size_t>(end - start), '\0');
        const ssize_t got = ::pread(memory, region.data(), region.size(), static_cast<off_t>(start));
        if (got <= 0) continue;
        region.resize(static_cast<std::size_t>(got));
        for (const std::string& n : needles)
            for (std::size_t at = region.find(n); at != std::string::npos; at = region.find(n, at + 1)) {
                if (!ignoredPrefix.empty() && at >= ignoredPrefix.size() &&
                    region.compare(at - ignoredPrefix.size(), ignoredPrefix.size(), ignoredPrefix) == 0)
                    continue;
                found = true;
                where = line;
            }
    }
    ::close(memory);
    return found;
}

std::string Md5Digest(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

namespace {

class CliSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(dir_ / "cover.bmp", MakeCover(300, 200));
        WriteText(dir_ / "secret.txt", "Rapat dipindah ke hari Kamis pukul 10.00.");
        WriteText(dir_ / "pass.txt", kPassphrase);
        fs::create_directory(dir_ / "out");
    }

    std::string At(const std::string& name) const { return (dir_ / name).string(); }

    TCliRun Hide(const std::string& output, bool force = false)
    {
        std::vector<std::string> args{"hide", "--plain", At("cover.bmp"), At("secret.txt"), "-o", output,
                                      "--passphrase-file", At("pass.txt")};
        if (force) args.push_back("--force");
        return RunCli(args);
    }

    TTempDir dir_;
};

// The command is stopped while its output is open and not yet complete: a
// hide has read the picture and opened OUT, a reveal has read the picture's
// headers and opened OUT, and both wait for their passphrase on a pipe that
// never gives it. Whatever ends it, the output folder stays empty: the
// unnamed file goes with the process, and the named fallback's file (where
// unnamed files are not to be had) is removed by the signal handler. SIGKILL
// cannot be handled, so the fallback is not asked to survive it.
TEST_F(CliSafety, ACommandEndedBySignalLeavesNothingBehind)
{
    ASSERT_EQ(Hide(At("stego.bmp")).ExitCode, 0);
    ASSERT_EQ(::mkfifo(At("pass.fifo").c_str(), 0600), 0);
    struct Row {
        int signal;
        bool named;
        bool reveal;
    };
    std::vector<Row> rows;
    for (const bool reveal : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) rows.push_back({signal, false, reveal});
        if (CanRefuseUnnamedFiles())
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) rows.push_back({signal, true, reveal});
    }

    const fs::path out = dir_ / "out";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.reveal ? "reveal, " : "hide, ") + strsignal(row.signal) +
                     (row.named ? ", named temporary file" : ""));
        TCliCall call;
        if (row.reveal)
            call.Args = {"reveal", At("stego.bmp"), "-o", (out / "revealed.txt").string()};
        else
            call.Args = {"hide", At("cover.bmp"), At("secret.txt"), "-o", (out / "hidden.bmp").string()};
        call.Args.insert(call.Args.end(), {"--passphrase-file", At("pass.fifo")});
        call.WithoutUnnamedFiles = row.named;
        TCliChild child(call);
        const int pipe = WaitForTheReader(At("pass.fifo"));
        EXPECT_GE(pipe, 0) << "the passphrase was never asked for";
        if (row.named) {
            EXPECT_FALSE(ListFolder(out).empty()) << "the output was not open";
        } else if (const std::optional<bool> holds = HoldsAFileIn(child.Pid(), out)) {
            EXPECT_TRUE(*holds) << "the output was not open";
        }
        ::kill(child.Pid(), row.signal);
        const TCliRun run = child.Wait();
        if (pipe >= 0) ::close(pipe);
        EXPECT_EQ(run.ExitCode, 128 + row.signal) << run.Err;
        EXPECT_TRUE(ListFolder(out).empty());
    }
}

// The picture is cut short after its headers were read, while the reveal
// waits for its passphrase; it then reads the rows that are gone.
TEST_F(CliSafety, APictureTruncatedDuringARevealEndsWithOneClearLine)
{
    ASSERT_EQ(Hide(At("stego.bmp")).ExitCode, 0);
    ASSERT_EQ(::mkfifo(At("pass.fifo").c_str(), 0600), 0);
    TCliCall call;
    call.Args = {"reveal", At("stego.bmp"), "-o", At("out/revealed.txt"), "--passphrase-file", At("pass.fifo")};
    TCliChild child(call);
    // The pipe opens for writing once the reveal opens it for reading, which
    // it does after reading the picture's headers.
    int pipe = -1;
    EXPECT_TRUE(WaitUntil([&] { return (pipe = ::open(At("pass.fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    fs::resize_file(dir_ / "stego.bmp", 54 + 3000);
    const std::string line = std::string(kPassphrase) + "\n";
    EXPECT_EQ(::write(pipe, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(pipe);

    const TCliRun run = child.Wait();
    EXPECT_EQ(run.ExitCode, 1) << "ended by signal " << run.ExitCode - 128 << "; " << run.Err;
    EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
    EXPECT_NE(run.Err.find("stego.bmp"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("ended after 3054 of"), std::string::npos) << run.Err;
    EXPECT_TRUE(ListFolder(dir_ / "out").empty());
}

// A write that fails partway (here the file-size limit, its signal ignored,
// as a full disk would) ends the command with one line naming OUT, and OUT
// is not there: for a hide of a picture large enough that its bands are
// written on a thread of their own, and for a reveal's content.
TEST_F(CliSafety, AWriteThatFailsPartwayLeavesNothingBehind)
{
    WriteBytes(dir_ / "large.bmp", MakeCover(2400, 2400));  // 17 MB: written beside
    WriteBytes(dir_ / "payload.bin", TBytes(80000, 0x5A));
    const std::string hide = "hide --plain large.bmp payload.bin --passphrase-file pass.txt";
    ASSERT_EQ(RunShell("\"$KORVANTA_CLI\" " + hide + " -o stego.bmp", {}, dir_.Path()).ExitCode, 0);
    struct Row {
        const char* command;
        const char* limit;  // ulimit -f: 512- or 1024-byte blocks, well short of OUT either way
    };
    for (const Row row : {Row{"hide --plain large.bmp payload.bin --passphrase-file pass.txt -o out/x", "300"},
                          Row{"reveal stego.bmp --passphrase-file pass.txt -o out/x", "40"}}) {
        SCOPED_TRACE(row.command);
        const TCliRun run = RunShell(std::string("trap '' XFSZ; ulimit -f ") + row.limit + "; \"$KORVANTA_CLI\" " +
                                         row.command,
                                     {}, dir_.Path());
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
        EXPECT_NE(run.Err.find("\"out/x\""), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(std::strerror(EFBIG)), std::string::npos) << run.Err;
        EXPECT_TRUE(ListFolder(dir_ / "out").empty());
    }
}

// Each kind of file that is not a regular file, as OUT of a hide and of a
// reveal, with and without --force: refused in one line, and left as it was.
TEST_F(CliSafety, OutputsThatAreNotRegularFilesAreNeverReplaced)
{
    ASSERT_EQ(Hide(At("stego.bmp")).ExitCode, 0);
    const fs::path out = dir_ / "out";
    WriteText(out / "real.txt", "kept");
    ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
    fs::create_directory(out / "folder");
    WriteText(out / "folder" / "inside.txt", "kept");
    fs::create_symlink(out / "real.txt", out / "link");
    fs::create_symlink("/proc/self/fd/1", out / "stdout-link");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (out / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> names{"pipe", "folder", "link", "stdout-link", "socket"};
    // A device node of our own (the null device's numbers), where we may make one.
    if (::mknod((out / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        names.push_back("null");
    else
        std::cout << "device-node case not run: " << std::strerror(errno) << "\n";
    const std::vector<std::string> before = ListFolder(out);

    for (const std::string& name : names) {
        const std::string target = (out / name).string();
        for (const bool force : {false, true}) {
            for (const bool reveal : {false, true}) {
                SCOPED_TRACE(name + (reveal ? ", reveal" : ", hide") + (force ? " --force" : ""));
                struct stat was {};
                ASSERT_EQ(::lstat(target.c_str(), &was), 0);
                std::vector<std::string> args =
                    reveal ? std::vector<std::string>{"reveal", At("stego.bmp"), "-o", target}
                           : std::vector<std::string>{"hide", At("cover.bmp"), At("secret.txt"), "-o", target};
                args.insert(args.end(), {"--passphrase-file", At("pass.txt")});
                if (force) args.push_back("--force");
                const TCliRun run = RunCli(args);
                EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
                EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
                EXPECT_NE(run.Err.find("not a regular file"), std::string::npos) << run.Err;
                EXPECT_NE(run.Err.find(target), std::string::npos) << run.Err;
                struct stat is {};
                ASSERT_EQ(::lstat(target.c_str(), &is), 0);
                EXPECT_EQ(is.st_ino, was.st_ino);
                EXPECT_EQ(is.st_mode, was.st_mode);
                EXPECT_EQ(is.st_rdev, was.st_rdev);
            }
        }
    }
    EXPECT_EQ(ListFolder(out), before);
    EXPECT_EQ(ReadText(out / "real.txt"), "kept");
    EXPECT_EQ(ReadText(out / "folder" / "inside.txt"), "kept");
    ::close(sock);
}

// Revealed content is created with mode 0600, as a new file, under its
// stored name, and over an existing file with --force, whatever the umask.
TEST_F(CliSafety, RevealedFilesAreTheOwnersAlone)
{
    ASSERT_EQ(Hide(At("stego.bmp")).ExitCode, 0);
    WriteText(dir_ / "out" / "old.txt", "old");
    ::chmod(At("out/old.txt").c_str(), 0644);
    const mode_t saved = ::umask(0);
    const std::vector<std::vector<std::string>> reveals = {
        {"-o", At("out/new.txt")},
        {"-d", At("out")},
        {"-o", At("out/old.txt"), "--force"},
    };
    for (const auto& where : reveals) {
        std::vector<std::string> args{"reveal", At("stego.bmp"), "--passphrase-file", At("pass.txt")};
        args.insert(args.end(), where.begin(), where.end());
        const TCliRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
    }
    ::umask(saved);
    for (const char* name : {"new.txt", "secret.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat(At(std::string("out/") + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadText(dir_ / "out" / name), ReadText(dir_ / "secret.txt"));
    }
}

// Once the key is derived the passphrase has done its work: the reveal,
// held while it writes the content to a pipe nobody reads, keeps neither the
// passphrase, nor its MD5 digest, nor the DES key anywhere in its memory, and
// the passphrase is gone from its environment. (The passphrase was short
// enough for a std::string to keep it inside itself, where a move leaves it.)
TEST_F(CliSafety, NothingOfThePassphraseStaysOnceTheKeyIsDerived)
{
    const std::string passphrase = "Quokka-7391-Zx";
    WriteBytes(dir_ / "big.bmp", MakeCover(200, 200));  // C = 15000
    WriteText(dir_ / "content.bin", std::string(12000, 'k'));
    TCliCall hide;
    hide.Args = {"hide", At("big.bmp"), At("content.bin"), "-o", At("stego.bmp")};
    hide.Env["KORVANTA_PASSPHRASE"] = passphrase;
    ASSERT_EQ(RunCli(hide).ExitCode, 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
    const pid_t pid = StartCli({"reveal", At("stego.bmp"), "-o", "-"}, passphrase, dir_.Path(), fds[1], false);
    ::close(fds[1]);
    // The pipe fills and the reveal waits in its write, past the header.
    int pending = 0;
    EXPECT_TRUE(WaitUntil([&] { return ::ioctl(fds[0], FIONREAD, &pending) == 0 && pending >= 4096; }));

    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    TDesKey key{};
    PassphraseToKey(passphrase, key);
    std::string where;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime keeps a copy of the environment it started
    // with, out of the program's reach.
    const std::string sanitizersCopy = "KORVANTA_PASSPHRASE=";
#else
    const std::string sanitizersCopy;
#endif
    const std::optional<bool> held = MemoryHolds(
        pid, {passphrase, Md5Digest(passphrase), std::string(key.begin(), key.end())}, where, sanitizersCopy);
    if (environment.empty() || !held) {
        std::cout << "the memory of a process that is not dumpable is root's to read: not checked\n";
    } else {
        EXPECT_EQ(environment.find(passphrase), std::string::npos) << "the passphrase is still in the environment";
        EXPECT_NE(environment.find("PATH="), std::string::npos) << "the environment was not read";
        EXPECT_FALSE(*held) << "found in " << where;
    }

    std::string revealed;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) revealed.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(revealed, std::string(12000, 'k'));
}

// A korvanta-cli that crashes, or is told to dump its core, while it holds a
// passphrase leaves no core file: it is not dumpable and its core limit is 0,
// even when it was started with a limit that allows cores.
TEST_F(CliSafety, NeverLeavesACoreFile)
{
    // Whether this system writes core files at all: a small program that
    // allows them and quits with a core.
    TTempDir control;
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        if (::chdir(control.Path().c_str()) != 0) ::_exit(126);
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_CORE, &limit);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::usleep(100000);
    ::kill(sleeper, SIGQUIT);
    int status = 0;
    ::waitpid(sleeper, &status, 0);
    if (!WCOREDUMP(status)) GTEST_SKIP() << "this system writes no core files, so there is nothing to keep out";

    ASSERT_EQ(Hide(At("stego.bmp")).ExitCode, 0);
    ASSERT_EQ(::mkfifo(At("pass.fifo").c_str(), 0600), 0);
    TTempDir cwd;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = StartCli({"reveal", At("stego.bmp"), "-o", At("out/r.txt"), "--passphrase-file", At("pass.fifo")},
                               "", cwd.Path(), devNull, true);
    ::close(devNull);
    const int pipe = WaitForTheReader(At("pass.fifo"));
    EXPECT_GE(pipe, 0);
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    bool seen = false;
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max core file size", 0) != 0) continue;
        std::istringstream values(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        values >> soft >> hard;
        EXPECT_EQ(soft, "0") << line;
        EXPECT_EQ(hard, "0") << line;
        seen = true;
    }
    EXPECT_TRUE(seen) << "no core limit in /proc/PID/limits";
    ::kill(pid, SIGQUIT);
    ::waitpid(pid, &status, 0);
    if (pipe >= 0) ::close(pipe);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
    EXPECT_FALSE(WCOREDUMP(status)) << "korvanta-cli dumped its core";
    EXPECT_TRUE(ListFolder(cwd.Path()).empty());
}

}  // namespace
}  // namespace korvanta
