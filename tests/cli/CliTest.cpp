// korvanta-cli as a user runs it: help and version, round trips through every
// colour depth and the BMP suite's good pictures, and each refusal with its
// message and exit code. Every run has no controlling terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "CliRunner.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "ReferenceRecord.h"
#include "TempDir.h"
#include "engine/Operation.h"
#include "platform/Bitmap.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

using TRun = TCliRun;

class CliTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs korvanta-cli in the test's folder, with KORVANTA_PASSPHRASE set to
    // passphrase unless it is null.
    TRun Run(const std::vector<std::string>& args, const char* passphrase = "rahasia", const std::string& input = "")
    {
        TCliCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Input = input;
        if (passphrase != nullptr) call.Env["KORVANTA_PASSPHRASE"] = passphrase;
        return RunCli(call);
    }

    // Runs korvanta-cli with a terminal of its own and no passphrase in the
    // environment: waits for each prompt on the terminal and types the next
    // answer. Terminal holds all the terminal showed.
    TRun RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                       std::string& terminal)
    {
        TTempDir capture;
        std::vector<std::string> argStrings{CliPath()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings{"PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
        std::vector<char*> argv, envp;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = (capture / "stdout").string();
        const std::string err = (capture / "stderr").string();

        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::close(master);
            if (::chdir(dir_.Path().c_str()) != 0) ::_exit(126);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            // slave stays open until the program ends, so the terminal never
            // looks closed to the test while the program starts.
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(slave);
        // Answers are typed only once their prompt is shown, which happens after
        // the program has switched echo off (switching flushes pending input).
        std::size_t answered = 0, prompts = 0;
        char buffer[256];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) {
                ADD_FAILURE() << "korvanta-cli did not finish; terminal: " << terminal;
                ::kill(pid, SIGKILL);
                break;
            }
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // the program ended and closed the terminal
            terminal.append(buffer, static_cast<std::size_t>(got));
            std::size_t seen = 0;
            for (std::size_t at = 0; (at = terminal.find(": ", at)) != std::string::npos; at += 2) ++seen;
            while (prompts < seen) {
                ++prompts;
                if (answered < answers.size()) {
                    const std::string line = answers[answered++] + "\n";
                    if (::write(master, line.data(), line.size()) < 0) ADD_FAILURE() << "cannot type";
                }
            }
        }
        ::close(master);
        int status = 0;
        ::waitpid(pid, &status, 0);
        TRun run;
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Out = ReadText(out);
        run.Err = ReadText(err);
        return run;
    }

    std::vector<std::string> Listing() const { return ListFolder(dir_.Path()); }

    std::string SaveCover(const std::string& name, const TBitmap& bitmap)
    {
        bitmap.SaveToFile(Path(name).string());
        return name;
    }

    TTempDir dir_;
};

std::string Lines(const TRun& run) { return "stdout: " + run.Out + "\nstderr: " + run.Err; }

TEST_F(CliTest, HelpAndVersion)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"hide", "--help"}, {"reveal", "--help"}, {"info", "--help"}}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_NE(run.Out.find("plain bit order"), std::string::npos) << Lines(run);
        EXPECT_NE(run.Out.find("encrypted before it is hidden"), std::string::npos);
        EXPECT_NE(run.Out.find("KORVANTA_PASSPHRASE"), std::string::npos);
    }
    const TRun version = Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, std::string("korvanta-cli ") + KORVANTA_PROJECT_VERSION "\n");
}

TEST_F(CliTest, WrongUsageExitsWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"conceal", "a.bmp"},
        {"hide", "a.bmp", "b.txt"},                        // no -o
        {"hide", "a.bmp", "b.txt", "-o", "c.bmp", "--passphrase", "x"},  // never an argument
        {"reveal", "a.bmp", "-o", "x", "-d", "."},
        {"info"},
        {"info", "a.bmp", "--colour"},
    };
    for (const auto& args : cases) {
        const TRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 2) << Lines(run);
        EXPECT_TRUE(run.Out.empty());
        EXPECT_NE(run.Err.find("korvanta-cli: "), std::string::npos) << Lines(run);
    }
}

// Hide and reveal through files, for every colour depth the cover may have.
TEST_F(CliTest, RoundTripForEveryColourDepth)
{
    const std::pair<TPixelFormat, int> cases[] = {{TPixelFormat::pf24bit, 24}, {TPixelFormat::pf8bit, 8},
                                                  {TPixelFormat::pf4bit, 8},   {TPixelFormat::pf1bit, 24},
                                                  {TPixelFormat::pf16bit, 24}, {TPixelFormat::pf32bit, 32}};
    for (const auto& [format, writtenBits] : cases) {
        const std::string depth = std::to_string(BitsPerPixel(format));
        SCOPED_TRACE(depth + " bits");
        const std::string cover = SaveCover("cover" + depth + ".bmp", NoiseCover(41, 29, format, 5));
        const std::vector<std::uint8_t> bytes = NoiseBytes(400, static_cast<std::uint32_t>(writtenBits));
        const std::string secret(bytes.begin(), bytes.end());
        WriteText(Path("LaporanKeuangan2024.pdf"), secret);

        const std::string out = "hidden" + depth + ".bmp";
        TRun run = Run({"hide", cover, "LaporanKeuangan2024.pdf", "-o", out});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_NE(run.Out.find("LaporanK.pdf"), std::string::npos) << Lines(run);
        TBitmap written;
        written.LoadFromFile(Path(out).string());
        EXPECT_EQ(BitsPerPixel(written.PixelFormat()), writtenBits);

        run = Run({"reveal", out, "-o", "back.pdf", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadText(Path("back.pdf")), secret);
        EXPECT_NE(run.Out.find("LaporanK.pdf (400 bytes)"), std::string::npos) << Lines(run);

        fs::remove(Path("LaporanK.pdf"));
        run = Run({"reveal", out});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadText(Path("LaporanK.pdf")), secret);
    }
}

TEST_F(CliTest, RoundTripForTheBmpSuite)
{
    const fs::path suite = fs::path(KORVANTA_SHARED_DIR) / "bmpsuite" / "g";
    if (!fs::is_directory(suite)) GTEST_SKIP() << suite << " is absent";
    WriteText(Path("pesan.txt"), "Rapat dipindah ke hari Kamis pukul 10.00.");
    int tried = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (entry.path().extension() != ".bmp") continue;
        TBitmap picture;
        try {
            picture.LoadFromFile(entry.path().string());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a good picture of the suite is refused: " << e.what();
            continue;
        }
        if (!FitsForHiding(41, picture)) continue;  // too small for the message
        SCOPED_TRACE(entry.path().filename().string());
        ++tried;
        TRun run = Run({"hide", entry.path().string(), "pesan.txt", "-o", "suite.bmp", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        run = Run({"reveal", "suite.bmp", "-o", "suite.txt", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadText(Path("suite.txt")), ReadText(Path("pesan.txt")));
    }
    EXPECT_GT(tried, 10);
}

TEST_F(CliTest, PassphraseSources)
{
    const std::string cover = SaveCover("c.bmp", NoiseCover(30, 30, TPixelFormat::pf24bit, 1));
    WriteText(Path("s.txt"), "isi rahasia");
    WriteText(Path("pass.txt"), "  Kata Sandi\r\nsecond line ignored\n");
    TRun run = Run({"hide", cover, "s.txt", "-o", "h.bmp", "--passphrase-file", "pass.txt"}, nullptr);
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);

    // The same passphrase, exactly as typed, from standard input and from the environment.
    run = Run({"reveal", "h.bmp", "-o", "a.txt", "--passphrase-file", "-"}, nullptr, "  Kata Sandi\n");
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("a.txt")), "isi rahasia");
    run = Run({"reveal", "h.bmp", "-o", "b.txt"}, "  Kata Sandi");
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("b.txt")), "isi rahasia");
    // The file wins over the environment.
    run = Run({"reveal", "h.bmp", "-o", "c.txt", "--passphrase-file", "pass.txt"}, "wrong");
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
}

TEST_F(CliTest, InfoShowsThePropertiesFigures)
{
    SaveCover("p24.bmp", TBitmap(10, 10, TPixelFormat::pf24bit));
    SaveCover("p8.bmp", TBitmap(10, 5, TPixelFormat::pf8bit));
    SaveCover("p4.bmp", TBitmap(5, 3, TPixelFormat::pf4bit));
    struct Case {
        std::string File, Json;
    };
    const Case cases[] = {
        {"p24.bmp", R"({"file": "p24.bmp", "width": 10, "height": 10, "bits_per_pixel": 24, "memory_bytes": 300, "capacity_bytes": 37, "largest_file_bytes": 20})"},
        {"p8.bmp", R"({"file": "p8.bmp", "width": 10, "height": 5, "bits_per_pixel": 8, "memory_bytes": 50, "capacity_bytes": 18, "largest_file_bytes": 1})"},
        {"p4.bmp", R"({"file": "p4.bmp", "width": 5, "height": 3, "bits_per_pixel": 4, "memory_bytes": 7, "capacity_bytes": 5, "largest_file_bytes": null})"},
    };
    for (const Case& c : cases) {
        TRun run = Run({"info", c.File, "--json"});
        EXPECT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Out, c.Json + "\n");
    }
    const TRun text = Run({"info", "p24.bmp"});
    EXPECT_EQ(text.ExitCode, 0);
    for (const char* line : {"Width:          10\n", "Bits per pixel: 24\n", "Memory:         300 bytes\n",
                             "Capacity:       37 bytes\n", "Largest file:   20 bytes\n"})
        EXPECT_NE(text.Out.find(line), std::string::npos) << text.Out;
}

// On a terminal the passphrase is asked without echo, twice when hiding; the
// two entries are compared loosely, and the key comes from the first as typed.
TEST_F(CliTest, PassphraseFromTheTerminal)
{
    SaveCover("c.bmp", NoiseCover(30, 30, TPixelFormat::pf24bit, 1));
    WriteText(Path("s.txt"), "dari terminal");

    std::string terminal;
    TRun run = RunOnTerminal({"hide", "c.bmp", "s.txt", "-o", "h.bmp"}, {"  Rahasia", "RAHASIA "}, terminal);
    ASSERT_EQ(run.ExitCode, 0) << Lines(run) << "\nterminal: " << terminal;
    EXPECT_NE(terminal.find("Passphrase: "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("Konfirmasi: "), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("ahasia"), std::string::npos) << "echoed: " << terminal;
    EXPECT_EQ(terminal.find("AHASIA"), std::string::npos) << "echoed: " << terminal;

    terminal.clear();
    run = RunOnTerminal({"reveal", "h.bmp", "-o", "a.txt"}, {"  Rahasia"}, terminal);
    ASSERT_EQ(run.ExitCode, 0) << Lines(run) << "\nterminal: " << terminal;
    EXPECT_EQ(ReadText(Path("a.txt")), "dari terminal");
    EXPECT_EQ(terminal.find("Konfirmasi"), std::string::npos) << "reveal asks once";
    // The key is the first entry exactly as typed, blanks included.
    run = Run({"reveal", "h.bmp", "-o", "b.txt"}, "  Rahasia");
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);

    terminal.clear();
    const std::vector<std::string> before = Listing();
    run = RunOnTerminal({"hide", "c.bmp", "s.txt", "-o", "x.bmp"}, {"rahasia", "rahasya"}, terminal);
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_NE(run.Err.find("do not agree"), std::string::npos) << Lines(run);
    EXPECT_EQ(Listing(), before);
}

// Each refusal: its message on stderr, exit code 1, nothing new on disk.
TEST_F(CliTest, RefusalsNameTheCauseAndWriteNothing)
{
    SaveCover("c.bmp", NoiseCover(20, 20, TPixelFormat::pf24bit, 3));  // C = 150
    SaveCover("tiny.bmp", NoiseCover(5, 5, TPixelFormat::pf24bit, 3));
    WriteText(Path("fits.txt"), std::string(133, 'x'));
    WriteText(Path("big.txt"), std::string(134, 'x'));
    WriteText(Path("notbmp.bmp"), "this is no picture");
    WriteText(Path("exists.bmp"), "keep me");
    fs::create_directory(Path("folder"));
    // Larger than any picture (sparse, so it costs no disk): refused before it is read.
    WriteText(Path("huge.bmp"), "BM");
    fs::resize_file(Path("huge.bmp"), std::uintmax_t{2} << 30);

    ASSERT_EQ(Run({"hide", "c.bmp", "fits.txt", "-o", "hidden.bmp"}).ExitCode, 0);
    // A negative size in the header, as a picture from elsewhere might hold.
    TBitmap negative = NoiseCover(20, 20, TPixelFormat::pf24bit, 4);
    LayRecordPerPixel(negative, "rahasia", "x.txt", -5, {});
    SaveCover("negative.bmp", negative);
    // A name with control characters, under the right passphrase.
    TBitmap control = NoiseCover(20, 20, TPixelFormat::pf24bit, 4);
    const std::vector<std::uint8_t> three = {1, 2, 3};
    LayRecordPerPixel(control, "rahasia", "a\x01.txt", 3, three);
    SaveCover("control.bmp", control);
    const std::vector<std::string> before = Listing();

    struct Case {
        std::vector<std::string> Args;
        const char* Passphrase;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {{"hide", "missing.bmp", "fits.txt", "-o", "o.bmp"}, "p", "missing.bmp"},
        {{"hide", "notbmp.bmp", "fits.txt", "-o", "o.bmp"}, "p", "notbmp.bmp"},
        {{"hide", "c.bmp", "missing.txt", "-o", "o.bmp"}, "p", "missing.txt"},
        {{"hide", "c.bmp", "folder", "-o", "o.bmp"}, "p", "not a regular file"},
        {{"hide", "c.bmp", "big.txt", "-o", "o.bmp"}, "p",
         "Penyembunyian gagal, data terlalu besar untuk wadah citra: \"big.txt\" has 134 bytes, \"c.bmp\" takes at most 133 bytes"},
        {{"hide", "tiny.bmp", "fits.txt", "-o", "o.bmp"}, "p", "takes no file at all"},
        {{"hide", "c.bmp", "fits.txt", "-o", "exists.bmp"}, "p", "\"exists.bmp\" already exists; use --force"},
        {{"hide", "c.bmp", "fits.txt", "-o", "notbmp.bmp/o.bmp"}, "p", "notbmp.bmp/o.bmp"},
        {{"hide", "c.bmp", "fits.txt", "-o", "o.bmp"}, nullptr, "no terminal"},
        {{"hide", "c.bmp", "fits.txt", "-o", "o.bmp", "--passphrase-file", "nofile"}, nullptr, "nofile"},
        {{"reveal", "hidden.bmp", "-o", "o.txt"}, "salah", "No hidden file found in \"hidden.bmp\" with this passphrase"},
        {{"reveal", "negative.bmp", "-o", "o.txt", "--force"}, "rahasia", "Tidak ada data tersembunyi"},
        {{"reveal", "control.bmp", "-o", "o.txt"}, "rahasia", "No hidden file found"},
        {{"reveal", "hidden.bmp", "-o", "exists.bmp"}, "rahasia", "\"exists.bmp\" already exists; use --force"},
        {{"reveal", "hidden.bmp", "-d", "notbmp.bmp"}, "rahasia", "notbmp.bmp/fits.txt"},
        {{"reveal", "hidden.bmp", "-d", "nodir"}, "rahasia", "nodir/fits.txt"},
        {{"info", "notbmp.bmp"}, "p", "notbmp.bmp"},
        {{"info", "missing.bmp"}, "p", "missing.bmp"},
        {{"hide", "huge.bmp", "fits.txt", "-o", "o.bmp"}, "p", "\"huge.bmp\": the file has 2147483648 bytes"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.Args) joined += a + " ";
        SCOPED_TRACE(joined);
        const TRun run = Run(c.Args, c.Passphrase);
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_TRUE(run.Out.empty()) << Lines(run);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << Lines(run);
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << "one line: " << run.Err;
        EXPECT_EQ(run.Err.rfind("korvanta-cli: ", 0), 0u) << run.Err;
        EXPECT_EQ(Listing(), before) << "something was written";
    }
    EXPECT_EQ(ReadText(Path("exists.bmp")), "keep me");
}

// --force replaces existing files and writes the raw bytes even when the
// header looks like a wrong passphrase.
TEST_F(CliTest, ForceReplacesAndWritesRawBytes)
{
    SaveCover("c.bmp", NoiseCover(40, 40, TPixelFormat::pf24bit, 3));
    WriteText(Path("s.txt"), "abc");
    WriteText(Path("h.bmp"), "old");
    ASSERT_EQ(Run({"hide", "c.bmp", "s.txt", "-o", "h.bmp", "--force"}).ExitCode, 0);
    TBitmap written;
    written.LoadFromFile(Path("h.bmp").string());
    EXPECT_EQ(written.Width(), 40);

    WriteText(Path("raw.bin"), "old");
    const TRun run = Run({"reveal", "h.bmp", "-o", "raw.bin", "--force"}, "salah");
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_NE(ReadText(Path("raw.bin")), "old");
    EXPECT_FALSE(ReadText(Path("raw.bin")).empty());
}

}  // namespace
