// korvanta-cli as a user runs it: help and version, round trips through every
// colour depth and the BMP suite's good pictures, and each refusal with its
// message and exit code. Every run has no controlling terminal (the terminal's
// prompt is tried in CliTrustTest).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "BmpWriter.h"
#include "CliFolderTest.h"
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

// Runs the command-line program on small pictures and text files in the fixture's folder and
// judges it by exit code, the two output streams and the files left behind. A typical test saves a
// cover, hides a secret in it, then reveals the result under the same passphrase and compares the
// bytes, so a hide must succeed before the reveal that reads its picture. The folder is the state
// the steps of a test share: one run's output is the next run's input. Success exits with 0, a
// refusal of the files or passphrase with 1, and a wrong command line with 2.
class CliTest : public TCliFolderTest {
protected:
    // Writes the picture into the fixture's folder but returns the bare name. The program is given
    // that relative name and repeats it in its output, so expected texts can quote it without the
    // folder's path.
    std::string SaveCover(const std::string& name, const TBitmap& bitmap)
    {
        bitmap.SaveToFile(Path(name).string());
        return name;
    }
};

TEST_F(CliTest, HelpAndVersion)
{
    // Every way of asking for help must give the shared notes as well, so the same four checks run
    // whether the request is an option, an option after a command, or the help command.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"hide", "--help"}, {"reveal", "--help"}, {"info", "--help"}, {"help"}, {"help", "reveal"}}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_NE(run.Out.find("plain bit order"), std::string::npos) << Lines(run);
        EXPECT_NE(run.Out.find("hide seals the file by default"), std::string::npos);
        EXPECT_NE(run.Out.find("KORVANTA_PASSPHRASE"), std::string::npos);
        EXPECT_EQ(run.Out.find("TEXT"), std::string::npos) << "a value named TEXT: " << run.Out;
    }
    // Each command's help names its options and what "-" stands for.
    const std::pair<const char*, std::vector<const char*>> helps[] = {
        {"hide", {"-o,--output OUT", "--force", "--plain", "--name NAME", "--empty-passphrase", "--passphrase-file FILE",
                  "- reads it from standard input", "- writes the picture to standard output"}},
        {"reveal", {"-o,--output OUT", "-d,--directory DIR", "--force", "--raw", "--passphrase-file FILE",
                    "- writes it to standard output", "never replaces a file there"}},
        {"info", {"- reads one from standard input", "--json"}},
    };
    // The usage line is checked together with the command's name, so general help printed in place
    // of the command's own help would fail here.
    for (const auto& [command, parts] : helps) {
        const TRun run = Run({"help", command});
        EXPECT_NE(run.Out.find(std::string("Usage: korvanta-cli ") + command), std::string::npos) << run.Out;
        for (const char* part : parts) EXPECT_NE(run.Out.find(part), std::string::npos) << command << ": " << part;
    }
    // The output is compared whole. The version macro must be a string literal, because it is
    // joined to the line feed after it before the addition takes place.
    for (const char* flag : {"--version", "-V"}) {
        const TRun version = Run({flag});
        EXPECT_EQ(version.ExitCode, 0);
        EXPECT_EQ(version.Out, std::string("korvanta-cli ") + KORVANTA_PROJECT_VERSION "\n");
    }
}

// None of the files named here is created. A missing file alone gives exit code 1 (see the
// refusals below), so the 2 expected here also shows that the command line is judged before files
// are opened.
TEST_F(CliTest, WrongUsageExitsWithTwo)
{
    // Each case pairs the arguments with a part of the expected message. The first case passes no
    // argument at all.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command given; the commands are hide, reveal and info"},
        {{"conceal", "a.bmp"}, "unknown command 'conceal'; the commands are hide, reveal and info"},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"hide", "a.bmp", "b.txt"}, "--output is required"},
        {{"hide", "a.bmp", "b.txt", "-o", "c.bmp", "--passphrase", "x"}, "--passphrase"},  // never an argument
        {{"reveal", "a.bmp", "-o", "x", "-d", "."}, "excludes"},
        {{"info"}, "PICTURE is required"},
        {{"info", "a.bmp", "--colour"}, "--colour"},
    };
    for (const auto& [args, message] : cases) {
        const TRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 2) << Lines(run);
        EXPECT_TRUE(run.Out.empty());
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ(run.Err.rfind("korvanta-cli: ", 0), 0u) << Lines(run);
        EXPECT_NE(run.Err.find(message), std::string::npos) << Lines(run);
        EXPECT_NE(run.Err.find("Run 'korvanta-cli --help' for usage."), std::string::npos) << Lines(run);
    }
}

// After the command, the name of another command is a file's name like any
// other: here the secret, the picture written and the file revealed.
TEST_F(CliTest, NamesOfCommandsAfterTheCommandAreFiles)
{
    const std::string cover = SaveCover("cover.bmp", NoiseCover(41, 29, TPixelFormat::pf24bit, 3));
    WriteText(Path("reveal"), "named like a command");
    // Each run needs the file the one before it wrote: the secret "reveal" goes into the picture
    // "info", which is then shown and finally revealed as "hide". Hence the ASSERTs, which stop at
    // the first failure.
    TRun run = Run({"hide", "--plain", cover, "reveal", "-o", "info"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    run = Run({"info", "info"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_NE(run.Out.find("Width:          41"), std::string::npos) << Lines(run);
    run = Run({"reveal", "info", "-o", "hide"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("hide")), "named like a command");
}

// A record of many megabytes is revealed whole, to a file and to standard
// output: the content is then written on another thread while the picture
// is read.
TEST_F(CliTest, ARecordOfMegabytesIsRevealedWhole)
{
    // 4900 x 4700: 69 MB of rows, room for 8.6 MB; 8 MiB and more are
    // written beside.
    WriteBytes(Path("large.bmp"), MakeCover(4900, 4700));
    // 8388608 + 200000 = 8588608 bytes. The picture takes 4900 * 4700 * 3 / 8 = 8636250 bytes less
    // 17, so the secret passes 8 MiB and still fits; a smaller picture or a larger secret soon
    // breaks one or the other.
    const TBytes secret = NoiseBytes((std::size_t{8} << 20) + 200000, 31);
    WriteBytes(Path("secret.bin"), secret);
    TRun run = Run({"hide", "--plain", "large.bmp", "secret.bin", "-o", "hidden.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    run = Run({"reveal", "hidden.bmp", "-o", "back.bin"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_TRUE(ReadBytes(Path("back.bin")) == secret);
    run = Run({"reveal", "hidden.bmp", "-o", "-"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    // Equality of the whole stream also shows that no status line was mixed into the data.
    // EXPECT_TRUE keeps gtest from printing two strings of over 8 MB on a mismatch.
    EXPECT_TRUE(run.Out == std::string(secret.begin(), secret.end()));
}

// Hide and reveal through files, for every colour depth the cover may have.
TEST_F(CliTest, RoundTripForEveryColourDepth)
{
    // Each pair is the cover's format and the bits per pixel of the picture written. Covers of 8,
    // 24 and 32 bits keep their depth; 4 bits become 8, while 1 and 16 bits become 24.
    const std::pair<TPixelFormat, int> cases[] = {{TPixelFormat::pf24bit, 24}, {TPixelFormat::pf8bit, 8},
                                                  {TPixelFormat::pf4bit, 8},   {TPixelFormat::pf1bit, 24},
                                                  {TPixelFormat::pf16bit, 24}, {TPixelFormat::pf32bit, 32}};
    for (const auto& [format, writtenBits] : cases) {
        const std::string depth = std::to_string(BitsPerPixel(format));
        SCOPED_TRACE(depth + " bits");
        const std::string cover = SaveCover("cover" + depth + ".bmp", NoiseCover(41, 29, format, 5));
        // The cover has 41 * 29 = 1189 pixels, which at 3 bits each give 445 bytes, less 17 leaves
        // 428: 400 bytes fit at every depth. The seed is the written depth, so covers that end up
        // at 24 bits share one secret.
        const std::vector<std::uint8_t> bytes = NoiseBytes(400, static_cast<std::uint32_t>(writtenBits));
        const std::string secret(bytes.begin(), bytes.end());
        WriteText(Path("LaporanKeuangan2024.pdf"), secret);

        const std::string out = "hidden" + depth + ".bmp";
        TRun run = Run({"hide", "--plain", cover, "LaporanKeuangan2024.pdf", "-o", out});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        // The plain format keeps a shortened name: the first eight characters, "LaporanK", and the
        // extension.
        EXPECT_NE(run.Out.find("LaporanK.pdf"), std::string::npos) << Lines(run);
        TBitmap written;
        written.LoadFromFile(Path(out).string());
        EXPECT_EQ(BitsPerPixel(written.PixelFormat()), writtenBits);

        // back.pdf is left over from the previous depth, so without --force the second pass would
        // be refused.
        run = Run({"reveal", out, "-o", "back.pdf", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadText(Path("back.pdf")), secret);
        EXPECT_NE(run.Out.find("LaporanK.pdf (400 bytes)"), std::string::npos) << Lines(run);

        // A file revealed under its stored name never replaces one, so the previous depth's copy
        // has to go first. On the first pass there is none, and fs::remove then merely returns
        // false.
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
        // A picture that cannot be loaded counts as a failure but does not end the test, so one
        // run reports every such picture.
        try {
            picture.LoadFromFile(entry.path().string());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a good picture of the suite is refused: " << e.what();
            continue;
        }
        // 41 is the length in bytes of the message written to pesan.txt above; change the two
        // together, or pictures that are too small reach the hide and fail there.
        if (!FitsForHiding(41, picture)) continue;  // too small for the message
        SCOPED_TRACE(entry.path().filename().string());
        ++tried;
        // The output names are the same for every picture, hence --force here and in the reveal.
        TRun run = Run({"hide", "--plain", entry.path().string(), "pesan.txt", "-o", "suite.bmp", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        run = Run({"reveal", "suite.bmp", "-o", "suite.txt", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadText(Path("suite.txt")), ReadText(Path("pesan.txt")));
    }
    // Without this bound the test would pass even if every picture were skipped, for instance
    // because the folder held no .bmp files.
    EXPECT_GT(tried, 10);
}

TEST_F(CliTest, PassphraseSources)
{
    const std::string cover = SaveCover("c.bmp", NoiseCover(30, 30, TPixelFormat::pf24bit, 1));
    WriteText(Path("s.txt"), "isi rahasia");
    // Only the first line counts, and its CR LF is dropped, but the two leading blanks belong to
    // the passphrase: the reveals below must supply them too.
    WriteText(Path("pass.txt"), "  Kata Sandi\r\nsecond line ignored\n");
    // The null passphrase leaves the environment without one, so the file is the only source this
    // run has.
    TRun run = Run({"hide", "--plain", cover, "s.txt", "-o", "h.bmp", "--passphrase-file", "pass.txt"}, nullptr);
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
    // The pixels stay as the constructor leaves them; the figures checked here follow from size
    // and depth.
    SaveCover("p24.bmp", TBitmap(10, 10, TPixelFormat::pf24bit));
    SaveCover("p8.bmp", TBitmap(10, 5, TPixelFormat::pf8bit));
    SaveCover("p4.bmp", TBitmap(5, 3, TPixelFormat::pf4bit));
    SaveCover("p1.bmp", TBitmap(100, 40, TPixelFormat::pf1bit));
    struct Case {
        std::string File, Json;
    };
    // Capacity is width * height * 3 / 8 rounded down, whatever the depth: 10 * 10 gives 37, 10 *
    // 5 gives 18, 5 * 3 gives 5. Less 17, that leaves 20 and 1 for a plain file, and none in the
    // last case, shown as null. Memory is rounded down as well: 15 pixels of 4 bits are 60 bits, 7
    // bytes.
    const Case cases[] = {
        {"p24.bmp", R"({"file": "p24.bmp", "format": "BMP", "width": 10, "height": 10, "bits_per_pixel": 24, "memory_bytes": 300, "capacity_bytes": 37, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": 20})"},
        {"p8.bmp", R"({"file": "p8.bmp", "format": "BMP", "width": 10, "height": 5, "bits_per_pixel": 8, "memory_bytes": 50, "capacity_bytes": 18, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": 1})"},
        {"p4.bmp", R"({"file": "p4.bmp", "format": "BMP", "width": 5, "height": 3, "bits_per_pixel": 4, "memory_bytes": 7, "capacity_bytes": 5, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": null})"},
        // C = 1500: plain C - 17; sealed C - 17 less 74 for the seal and 12 for a name.
        {"p1.bmp", R"({"file": "p1.bmp", "format": "BMP", "width": 100, "height": 40, "bits_per_pixel": 1, "memory_bytes": 500, "capacity_bytes": 1500, "largest_sealed_file_bytes": 1397, "largest_plain_file_bytes": 1483})"},
    };
    for (const Case& c : cases) {
        TRun run = Run({"info", c.File, "--json"});
        EXPECT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Out, c.Json + "\n");
    }
    const TRun text = Run({"info", "p24.bmp"});
    EXPECT_EQ(text.ExitCode, 0);
    // Each expected line includes its line feed, so a width of 100 would not pass for 10.
    for (const char* line : {"Format:         BMP\n", "Width:          10\n", "Bits per pixel: 24\n", "Memory:         300 bytes\n",
                             "Capacity:       37 bytes\n", "Largest sealed: none (the picture is too small)\n",
                             "Largest plain:  20 bytes\n"})
        EXPECT_NE(text.Out.find(line), std::string::npos) << text.Out;
}

// Each refusal: its message on stderr, exit code 1, nothing new on disk.
TEST_F(CliTest, RefusalsNameTheCauseAndWriteNothing)
{
    SaveCover("c.bmp", NoiseCover(20, 20, TPixelFormat::pf24bit, 3));  // C = 150
    // 5 * 5 pixels take 75 bits, 9 bytes, which is less than the 17 a plain record needs before
    // any content.
    SaveCover("tiny.bmp", NoiseCover(5, 5, TPixelFormat::pf24bit, 3));
    // 150 - 17 = 133 is the most a plain file may have in c.bmp, so these two files stand on
    // either side of the limit.
    WriteText(Path("fits.txt"), std::string(133, 'x'));
    WriteText(Path("big.txt"), std::string(134, 'x'));
    WriteText(Path("notbmp.bmp"), "this is no picture");
    WriteText(Path("exists.bmp"), "keep me");
    fs::create_directory(Path("folder"));
    // Larger than any picture (sparse, so it costs no disk): refused before it is read.
    WriteText(Path("huge.bmp"), "BM");
    fs::resize_file(Path("huge.bmp"), std::uintmax_t{2} << 30);

    // The reveal cases below read hidden.bmp. --plain is needed because fits.txt fills the plain
    // limit exactly and leaves no room for a seal.
    ASSERT_EQ(Run({"hide", "--plain", "c.bmp", "fits.txt", "-o", "hidden.bmp"}).ExitCode, 0);
    // A negative size in the header, as a picture from elsewhere might hold.
    TBitmap negative = NoiseCover(20, 20, TPixelFormat::pf24bit, 4);
    LayRecordPerPixel(negative, "rahasia", "x.txt", -5, {});
    SaveCover("negative.bmp", negative);
    // A name with control characters, under the right passphrase.
    TBitmap control = NoiseCover(20, 20, TPixelFormat::pf24bit, 4);
    const std::vector<std::uint8_t> three = {1, 2, 3};
    LayRecordPerPixel(control, "rahasia", "a\x01.txt", 3, three);
    SaveCover("control.bmp", control);
    // Taken after the last file is set up, since every case is compared with it; a file added
    // later would make all of them fail.
    const std::vector<std::string> before = Listing();

    struct Case {
        std::vector<std::string> Args;
        // A pointer rather than a string, so that null can mean no passphrase in the environment,
        // which is different from an empty one.
        const char* Passphrase;
        std::string Message;
    };
    // The case with exists.bmp hides without --plain, where c.bmp takes at most 150 - 17 - 74 - 12
    // = 47 bytes and fits.txt has 133. That it is refused for the existing file shows the target
    // is checked before the size.
    const std::vector<Case> cases = {
        {{"hide", "missing.bmp", "fits.txt", "-o", "o.bmp"}, "p", "missing.bmp"},
        {{"hide", "notbmp.bmp", "fits.txt", "-o", "o.bmp"}, "p", "notbmp.bmp"},
        {{"hide", "c.bmp", "missing.txt", "-o", "o.bmp"}, "p", "missing.txt"},
        {{"hide", "c.bmp", "folder", "-o", "o.bmp"}, "p", "not a regular file"},
        {{"hide", "--plain", "c.bmp", "big.txt", "-o", "o.bmp"}, "p",
         "Hiding failed, the data is too large for the picture: \"big.txt\" has 134 bytes, \"c.bmp\" takes at most 133 "
         "bytes"},
        {{"hide", "--plain", "tiny.bmp", "fits.txt", "-o", "o.bmp"}, "p", "takes no file at all"},
        {{"hide", "c.bmp", "fits.txt", "-o", "exists.bmp"}, "p", "\"exists.bmp\" already exists; use --force"},
        {{"hide", "c.bmp", "fits.txt", "-o", "notbmp.bmp/o.bmp"}, "p", "notbmp.bmp/o.bmp"},
        {{"hide", "--plain", "c.bmp", "fits.txt", "-o", "o.bmp"}, nullptr, "no terminal"},
        {{"hide", "--plain", "c.bmp", "fits.txt", "-o", "o.bmp", "--passphrase-file", "nofile"}, nullptr, "nofile"},
        {{"reveal", "hidden.bmp", "-o", "o.txt"}, "salah", "No hidden file found in \"hidden.bmp\" with this passphrase"},
        {{"reveal", "negative.bmp", "-o", "o.txt", "--force"}, "rahasia",
         "No hidden data: \"negative.bmp\" holds no hidden file"},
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
        // Exactly one line feed means one error line. The usage hint that follows a wrong command
        // line must not appear here.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << "one line: " << run.Err;
        EXPECT_EQ(run.Err.rfind("korvanta-cli: ", 0), 0u) << run.Err;
        EXPECT_EQ(Listing(), before) << "something was written";
    }
    // A hide and a reveal both aimed at this file. Replacing it would add no name to the folder,
    // so its content is checked on its own.
    EXPECT_EQ(ReadText(Path("exists.bmp")), "keep me");
}

// --force replaces an existing file named with -o, for hide and for reveal
// (raw bytes of a header that reads implausibly are --raw's: CliTrustTest).
TEST_F(CliTest, ForceReplacesAFileNamedWithO)
{
    SaveCover("c.bmp", NoiseCover(40, 40, TPixelFormat::pf24bit, 3));
    WriteText(Path("s.txt"), "abc");
    WriteText(Path("h.bmp"), "old");
    ASSERT_EQ(Run({"hide", "--plain", "c.bmp", "s.txt", "-o", "h.bmp", "--force"}).ExitCode, 0);
    TBitmap written;
    written.LoadFromFile(Path("h.bmp").string());
    // h.bmp held the text "old", which is no picture; loading it with the cover's width shows that
    // it was really replaced.
    EXPECT_EQ(written.Width(), 40);

    WriteText(Path("back.txt"), "old");
    const TRun run = Run({"reveal", "h.bmp", "-o", "back.txt", "--force"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("back.txt")), "abc");
}

}  // namespace
