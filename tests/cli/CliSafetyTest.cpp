// korvanta-cli's file safety, run as a user runs it: a hide ended by a signal
// leaves nothing in the output folder; a picture truncated by another process
// during a reveal ends with one clear line, never a signal; an output that is
// not a regular file is never replaced, with or without --force; revealed
// files are for their owner's eyes only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"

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
// there as "<folder>/#<inode> (deleted)").
bool HoldsAFileIn(pid_t pid, const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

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
        std::vector<std::string> args{"hide", At("cover.bmp"), At("secret.txt"), "-o", output,
                                      "--passphrase-file", At("pass.txt")};
        if (force) args.push_back("--force");
        return RunCli(args);
    }

    TTempDir dir_;
};

// The hide is stopped while its output is open and not yet complete: it has
// read the picture and opened OUT, and waits for its passphrase on a pipe
// that never gives it. Whatever ends it, the output folder stays empty: the
// unnamed file goes with the process, and the named fallback's file (where
// unnamed files are not to be had) is removed by the signal handler. SIGKILL
// cannot be handled, so the fallback is not asked to survive it.
TEST_F(CliSafety, AHideEndedBySignalLeavesNothingBehind)
{
    ASSERT_EQ(::mkfifo(At("pass.fifo").c_str(), 0600), 0);
    struct Row {
        int signal;
        bool named;
    };
    std::vector<Row> rows;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) rows.push_back({signal, false});
    if (CanRefuseUnnamedFiles())
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) rows.push_back({signal, true});

    const fs::path out = dir_ / "out";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.signal)) + (row.named ? ", named temporary file" : ""));
        TCliCall call;
        call.Args = {"hide", At("cover.bmp"), At("secret.txt"), "-o", (out / "hidden.bmp").string(),
                     "--passphrase-file", At("pass.fifo")};
        call.WithoutUnnamedFiles = row.named;
        TCliChild child(call);
        const bool opened = WaitUntil([&] {
            return row.named ? !ListFolder(out).empty() : HoldsAFileIn(child.Pid(), out);
        });
        EXPECT_TRUE(opened) << "the output was never opened";
        ::kill(child.Pid(), row.signal);
        const TCliRun run = child.Wait();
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

}  // namespace
}  // namespace korvanta
