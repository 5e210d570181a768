// korvanta-cli on several pictures at once: info prints a block (or a JSON
// line) per picture, reveal -d DIR reveals each under its own name with one
// passphrase; a picture that fails is reported and the rest go on, the exit
// code is 1 when any failed, and a summary line closes the batch.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "TempDir.h"
#include "platform/BmpCodec.h"
#include "platform/PngCodec.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

std::string Lines(const TCliRun& run) { return "stdout: " + run.Out + "\nstderr: " + run.Err; }

// The lines of a program's output, without their line ends.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class CliBatchTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }

    // With input, the passphrase comes from standard input (read once); else
    // from the environment.
    TCliRun Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        TCliCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Input = input;
        if (input.empty()) call.Env["KORVANTA_PASSPHRASE"] = "rahasia";
        return RunCli(call);
    }

    void Hide(const std::string& cover, const std::string& secret, const std::string& out, bool plain,
              const std::string& passphrase = "rahasia")
    {
        TCliCall call;
        call.Args = {"hide", cover, secret, "-o", out};
        if (plain) call.Args.push_back("--plain");
        call.Cwd = dir_.Path();
        call.Env["KORVANTA_PASSPHRASE"] = passphrase;
        const TCliRun run = RunCli(call);
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    }

    TTempDir dir_;
};

TEST_F(CliBatchTest, InfoPrintsABlockOrAJsonLinePerPicture)
{
    WriteBytes(Path("a.bmp"), EncodeBmp(NoiseCover(30, 20, TPixelFormat::pf24bit, 1)));
    WriteBytes(Path("b.png"), EncodePng(NoiseCover(12, 9, TPixelFormat::pf8bit, 2)));
    WriteText(Path("broken.bmp"), "BM and nothing more");
    // Each picture's block, as info on it alone prints it.
    const std::string a = Run({"info", "a.bmp"}).Out;
    const std::string b = Run({"info", "b.png"}).Out;
    const std::string aJson = Run({"info", "a.bmp", "--json"}).Out;
    const std::string bJson = Run({"info", "b.png", "--json"}).Out;
    ASSERT_NE(a.find("a.bmp"), std::string::npos);
    ASSERT_NE(bJson.find("\"format\": \"PNG\""), std::string::npos);

    TCliRun run = Run({"info", "a.bmp", "b.png"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(run.Out, a + "\n" + b);
    EXPECT_EQ(run.Err, "");
    run = Run({"info", "--json", "a.bmp", "b.png", "a.bmp"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(run.Out, aJson + bJson + aJson);

    // Failures on stderr in their turn, the others printed, exit 1.
    run = Run({"info", "--json", "a.bmp", "missing.bmp", "b.png", "broken.bmp"});
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_EQ(run.Out, aJson + bJson);
    std::vector<std::string> err = SplitLines(run.Err);
    ASSERT_EQ(err.size(), 3u) << run.Err;
    EXPECT_NE(err[0].find("\"missing.bmp\""), std::string::npos) << run.Err;
    EXPECT_NE(err[1].find("\"broken.bmp\""), std::string::npos) << run.Err;
    EXPECT_EQ(err[2], "korvanta-cli: 2 of 4 pictures read; 2 failed: \"missing.bmp\", \"broken.bmp\".");
    run = Run({"info", "missing.bmp", "a.bmp"});
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_EQ(run.Out, a);
}

TEST_F(CliBatchTest, RevealIntoAFolderGoesOnPastFailures)
{
    const TBytes first = NoiseBytes(120, 1);
    const TBytes second = NoiseBytes(80, 2);
    WriteBytes(Path("laporan.pdf"), first);
    WriteBytes(Path("foto.jpg"), second);
    WriteBytes(Path("cover.bmp"), EncodeBmp(NoiseCover(60, 40, TPixelFormat::pf24bit, 3)));
    WriteBytes(Path("cover.png"), EncodePng(NoiseCover(60, 40, TPixelFormat::pf32bit, 4)));
    Hide("cover.bmp", "laporan.pdf", "plain.bmp", true);
    Hide("cover.png", "foto.jpg", "sealed.png", false);  // opened with the passphrase after a plain one
    Hide("cover.bmp", "foto.jpg", "other.bmp", true, "lain");
    Hide("cover.png", "laporan.pdf", "again.png", true);  // the same name as plain.bmp's
    fs::create_directory(Path("out"));

    // The passphrase from standard input: asked once, or the second picture would find none.
    TCliRun run = Run({"reveal", "plain.bmp", "other.bmp", "missing.bmp", "sealed.png", "again.png", "-d", "out",
                       "--passphrase-file", "-"},
                      "rahasia\n");
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_EQ(ReadBytes(Path("out") / "laporan.pdf"), first);
    EXPECT_EQ(ReadBytes(Path("out") / "foto.jpg"), second);
    EXPECT_EQ(ListFolder(Path("out")), (std::vector<std::string>{"foto.jpg", "laporan.pdf"}));
    const std::vector<std::string> out = SplitLines(run.Out);
    ASSERT_EQ(out.size(), 2u) << Lines(run);
    EXPECT_EQ(out[0].rfind("Revealed: laporan.pdf (120 bytes) -> out/laporan.pdf", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("Revealed: foto.jpg (80 bytes, sealed) -> out/foto.jpg", 0), 0u) << out[1];
    const std::vector<std::string> err = SplitLines(run.Err);
    ASSERT_EQ(err.size(), 4u) << Lines(run);
    EXPECT_NE(err[0].find("No hidden file found in \"other.bmp\""), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("\"missing.bmp\""), std::string::npos) << err[1];
    EXPECT_NE(err[2].find("\"out/laporan.pdf\" already exists"), std::string::npos) << err[2];
    EXPECT_EQ(err[3], "korvanta-cli: 2 of 5 pictures revealed into \"out\"; 3 failed: \"other.bmp\", "
                      "\"missing.bmp\", \"again.png\".");

    // All revealed: exit 0, the summary on stdout.
    fs::create_directory(Path("out2"));
    run = Run({"reveal", "plain.bmp", "sealed.png", "-d", "out2"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(run.Err, "");
    ASSERT_EQ(SplitLines(run.Out).size(), 3u) << run.Out;
    EXPECT_EQ(SplitLines(run.Out)[2], "2 of 2 pictures revealed into \"out2\".");
    EXPECT_EQ(ListFolder(Path("out2")), (std::vector<std::string>{"foto.jpg", "laporan.pdf"}));
}

TEST_F(CliBatchTest, SeveralPicturesNeedAFolderAndOneStandardInput)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"reveal", "a.bmp", "b.bmp"}, "Several pictures are revealed only into a folder: give -d DIR"},
        {{"reveal", "a.bmp", "b.bmp", "-o", "x"}, "Several pictures are revealed only into a folder: give -d DIR"},
        {{"reveal", "-", "-", "-d", "."}, "Standard input carries one picture"},
        {{"info", "-", "a.bmp", "-"}, "Standard input carries one picture"},
    };
    for (const auto& [args, message] : cases) {
        const TCliRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 2) << Lines(run);
        EXPECT_NE(run.Err.find(message), std::string::npos) << Lines(run);
        EXPECT_EQ(run.Out, "");
    }
}

}  // namespace
