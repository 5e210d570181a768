// korvanta-cli's sealed records: hide seals by default, a reveal opens what a
// hide sealed and writes the file under its full name, and a container that
// does not open (another passphrase, a changed bit, a foreign or cut-short
// container) writes nothing. --plain lays the record the format defines.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CliFolderTest.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "ReferenceRecord.h"
#include "cli/Sealing.h"
#include "cli/TerminalProgress.h"
#include "engine/Operation.h"
#include "engine/Record.h"
#include "platform/Bitmap.h"
#include "seal/Container.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

constexpr char kPassphrase[] = "kata sandi";
// Sealing at the smallest cost the container accepts keeps these tests fast;
// the cost a container asks for is in its header, so a reveal opens it alike.
constexpr TSealCost kQuickCost = kMinSealCost;

class CliSeal : public TCliFolderTest {
protected:
    // The folder's run, with this file's passphrase unless told another.
    TCliRun Run(const std::vector<std::string>& args, const char* passphrase = kPassphrase) const
    {
        return TCliFolderTest::Run(args, passphrase);
    }

    TBitmap Cover() const { return NoiseCover(80, 60, TPixelFormat::pf24bit, 11); }  // C = 1800

    // A picture whose record holds content under storedName, laid by the
    // format's own definition.
    void SaveRecord(const std::string& file, const std::string& storedName, const std::vector<std::uint8_t>& content)
    {
        TBitmap picture = Cover();
        LayRecordPerPixel(picture, kPassphrase, storedName, static_cast<std::int32_t>(content.size()), content);
        picture.SaveToFile(Path(file).string());
    }

    std::vector<std::uint8_t> Seal(const std::string& name, const std::string& content,
                                   const std::string& passphrase = kPassphrase)
    {
        return SealFile(name, AsBytes(content), TGuardedBytes::CopyOf(std::string_view(passphrase)), kQuickCost);
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A name longer than a plain record keeps, not ASCII, comes back whole under
// every target; the record stores "sealed.kvs" and carries a container in
// which the content is not to be found.
TEST_F(CliSeal, HideSealsAndRevealOpensUnderTheFullName)
{
    const std::string name = "Laporan keuangan \xC3\xA9t\xC3\xA9 2024.txt";
    const std::string secret = "Saldo akhir tahun: 1.234.567 rupiah; rapat dipindah ke hari Kamis.";
    Cover().SaveToFile(Path("c.bmp").string());
    WriteText(Path(name), secret);
    fs::create_directory(Path("out"));

    TCliRun run = Run({"hide", "c.bmp", name, "-o", "s.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_TRUE(Contains(run.Out, "sealed")) << run.Out;

    TBitmap stego;
    stego.LoadFromFile(Path("s.bmp").string());
    const std::vector<std::uint8_t> slots = SlotBytes(stego, 1800);
    const std::string carried(slots.begin(), slots.end());
    EXPECT_FALSE(Contains(carried, secret.substr(0, 16))) << "the content lies in the picture as it is";
    EXPECT_FALSE(Contains(carried, "Laporan")) << "the name lies in the picture as it is";

    run = Run({"reveal", "s.bmp", "-d", "out"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("out") / name), secret);
    EXPECT_TRUE(Contains(run.Out, "Revealed: " + name + " (" + std::to_string(secret.size()) + " bytes, sealed)"))
        << run.Out;
    run = Run({"reveal", "s.bmp", "-o", "-"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(run.Out, secret);

    // --raw writes the record's content as it is: the container.
    run = Run({"reveal", "s.bmp", "--raw", "-o", "raw.bin"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_TRUE(Contains(run.Out, "Revealed: sealed.kvs")) << run.Out;
    const std::vector<std::uint8_t> container = ReadBytes(Path("raw.bin"));
    EXPECT_TRUE(IsSealed(container));
    EXPECT_EQ(container.size(), SealedSize(name.size(), secret.size()));
}

// Nothing is written when the container does not open or is not one this
// program reads, whatever the target; each failure is one line.
TEST_F(CliSeal, AContainerThatDoesNotOpenWritesNothing)
{
    std::vector<std::uint8_t> altered = Seal("isi.txt", "isi rahasia");
    altered[altered.size() / 2] ^= 0x01;  // one bit of the ciphertext
    std::vector<std::uint8_t> otherVersion = Seal("isi.txt", "isi rahasia");
    otherVersion[kSealMagic.size()] = 2;
    std::vector<std::uint8_t> cutShort(kSealMagic.begin(), kSealMagic.end());
    cutShort.push_back(kSealVersion);
    struct Case {
        const char* Why;
        std::vector<std::uint8_t> Content;
        const char* Message;
    };
    const Case cases[] = {
        {"sealed under another passphrase", Seal("isi.txt", "isi rahasia", "lain"),
         "The passphrase does not open the sealed file in \"stego.bmp\", or the picture was altered"},
        {"one bit changed", altered, "does not open the sealed file"},
        {"a version this program does not read", otherVersion, "has format version 2"},
        {"a plain file that merely starts with the mark", cutShort, "is cut short"},
    };
    fs::create_directory(Path("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        SaveRecord("stego.bmp", kSealedStoredName, c.Content);
        const std::vector<std::string> before = Listing();
        for (const std::vector<std::string>& target :
             {std::vector<std::string>{}, {"-d", "out"}, {"-o", "out/x.txt"}, {"-o", "-"}}) {
            std::vector<std::string> args{"reveal", "stego.bmp"};
            args.insert(args.end(), target.begin(), target.end());
            const TCliRun run = Run(args);
            EXPECT_EQ(run.ExitCode, 1) << Lines(run);
            EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
            EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
            EXPECT_TRUE(run.Out.empty()) << run.Out.size() << " bytes on standard output";
            EXPECT_EQ(Listing(), before);
            EXPECT_TRUE(ListFolder(Path("out")).empty());
        }
    }
}

// One bit of the picture changed where the record's content lies (the salt,
// the ciphertext, the tag) and the reveal fails, writing nothing; the
// picture as laid opens.
TEST_F(CliSeal, OneChangedContentBitInThePictureFailsToOpen)
{
    const std::vector<std::uint8_t> container = Seal("isi.txt", "isi rahasia yang tidak boleh berubah");
    SaveRecord("laid.bmp", kSealedStoredName, container);
    TCliRun run = Run({"reveal", "laid.bmp", "-o", "-"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    ASSERT_EQ(run.Out, "isi rahasia yang tidak boleh berubah");

    TBitmap laid;
    laid.LoadFromFile(Path("laid.bmp").string());
    const std::size_t headerBytes = 1 + std::string(kSealedStoredName).size() + 4;
    const std::size_t recordBytes = headerBytes + container.size();
    const std::vector<std::uint8_t> slots = SlotBytes(laid, recordBytes);
    const std::pair<const char*, std::size_t> places[] = {
        {"salt (from offset 17)", 17 + 3}, {"ciphertext", kSealHeaderBytes + 4}, {"tag", container.size() - 1}};
    fs::create_directory(Path("out"));
    for (const auto& [what, offset] : places) {
        SCOPED_TRACE(what);
        std::vector<std::uint8_t> changed = slots;
        changed[headerBytes + offset] ^= 0x10;
        TBitmap picture = laid;
        TOperationEngine engine;
        engine.StartWalk(picture);
        for (const std::uint8_t b : changed) engine.EmbedByte(picture, b);
        picture.SaveToFile(Path("changed.bmp").string());
        ASSERT_NE(ReadBytes(Path("changed.bmp")), ReadBytes(Path("laid.bmp")));

        run = Run({"reveal", "changed.bmp", "-d", "out"});
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, "does not open the sealed file")) << run.Err;
        EXPECT_TRUE(ListFolder(Path("out")).empty());
    }
}

// A sealed file's own name passes the rules of stored names: one that would
// hide the file or leave the folder is written only under -o.
TEST_F(CliSeal, TheSealedNameIsSanitisedLikeAStoredName)
{
    SaveRecord("stego.bmp", kSealedStoredName, Seal(".profile", "alias ls=rm"));
    TCliRun run = Run({"reveal", "stego.bmp"});
    EXPECT_EQ(run.ExitCode, 1) << Lines(run);
    EXPECT_TRUE(Contains(run.Err, "The sealed file's name \".profile\" is not written as a file name")) << run.Err;
    EXPECT_EQ(Listing(), std::vector<std::string>{"stego.bmp"});
    run = Run({"reveal", "stego.bmp", "-o", "profile.txt"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadText(Path("profile.txt")), "alias ls=rm");
}

// --plain lays exactly the record the format defines, under the shortened
// name, and a plain record is revealed as it always was.
TEST_F(CliSeal, PlainLaysTheRecordTheFormatDefines)
{
    const std::vector<std::uint8_t> content = NoiseBytes(300, 5);
    Cover().SaveToFile(Path("c.bmp").string());
    WriteBytes(Path("LaporanKeuangan.pdf"), content);
    TCliRun run = Run({"hide", "c.bmp", "LaporanKeuangan.pdf", "--plain", "-o", "p.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);

    TBitmap expected = Cover();
    LayRecordPerPixel(expected, kPassphrase, ShortenStoredName("LaporanKeuangan.pdf"),
                      static_cast<std::int32_t>(content.size()), content);
    TBitmap written;
    written.LoadFromFile(Path("p.bmp").string());
    ASSERT_EQ(written.Width(), expected.Width());
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(written.GetPixel(x, y), expected.GetPixel(x, y)) << x << ", " << y;

    run = Run({"reveal", "p.bmp", "-o", "back.pdf"});
    EXPECT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ReadBytes(Path("back.pdf")), content);
}

// --plain writes, byte for byte, the picture kept in tests/cli/data, made
// once from its cover, file and passphrase; a reveal of that picture gives
// the file back under its shortened name. A change to the record, the
// keystream, the walk or the BMP writer fails here even when hide and
// reveal still agree with each other.
TEST_F(CliSeal, PlainReproducesTheGoldenPicture)
{
    const fs::path data = KORVANTA_CLI_TEST_DATA;
    const std::string secret =
        "Kas kecil bulan Desember: 1.250.000 rupiah.\n"
        "Disimpan tanpa segel, untuk membandingkan keluaran --plain.\n";
    const std::vector<std::uint8_t> golden = ReadBytes(data / "golden-plain.bmp");
    ASSERT_FALSE(golden.empty());
    fs::copy_file(data / "golden-cover.bmp", Path("cover.bmp"));
    WriteText(Path("catatan-rapat.txt"), secret);

    TCliRun run = Run({"hide", "cover.bmp", "catatan-rapat.txt", "--plain", "-o", "hidden.bmp"}, "gambar emas");
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    const std::vector<std::uint8_t> written = ReadBytes(Path("hidden.bmp"));
    ASSERT_EQ(written.size(), golden.size());
    const auto differ = std::mismatch(written.begin(), written.end(), golden.begin());
    EXPECT_TRUE(differ.first == written.end()) << "first difference at byte " << (differ.first - written.begin());

    fs::copy_file(data / "golden-plain.bmp", Path("golden.bmp"));
    fs::create_directory(Path("out"));
    run = Run({"reveal", "golden.bmp", "-d", "out"}, "gambar emas");
    ASSERT_EQ(run.ExitCode, 0) << Lines(run);
    EXPECT_EQ(ListFolder(Path("out")), std::vector<std::string>{"catatan-.txt"});
    EXPECT_EQ(ReadText(Path("out") / "catatan-.txt"), secret);
}

// The largest file a picture takes, sealed and plain, is what the capacity
// message and info give; one byte more is refused, in each mode.
TEST_F(CliSeal, TheLargestSealedAndPlainFilesFitAndOneByteMoreDoesNot)
{
    Cover().SaveToFile(Path("c.bmp").string());
    const TFileRoom room = RoomFor(1800, std::string("isi.bin").size());
    EXPECT_EQ(room.Plain, 1800 - 17);
    EXPECT_EQ(room.Sealed, 1800 - 17 - static_cast<std::int64_t>(kSealOverheadBytes) - 7);
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "sealed");
        const std::int64_t largest = plain ? room.Plain : room.Sealed;
        std::vector<std::string> args{"hide", "c.bmp", "isi.bin", "-o", "s.bmp", "--force"};
        if (plain) args.push_back("--plain");
        WriteBytes(Path("isi.bin"), NoiseBytes(static_cast<std::size_t>(largest) + 1, 3));
        TCliRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_TRUE(Contains(run.Err, "takes at most " + std::to_string(largest) + " bytes")) << run.Err;
        if (!plain) {
            EXPECT_TRUE(Contains(run.Err, std::to_string(room.Plain) + " bytes with --plain")) << run.Err;
        }
        const std::vector<std::uint8_t> content = NoiseBytes(static_cast<std::size_t>(largest), 3);
        WriteBytes(Path("isi.bin"), content);
        run = Run(args);
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        run = Run({"reveal", "s.bmp", "-o", "-"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_TRUE(run.Out == std::string(content.begin(), content.end()));
    }
}

// The bar's frames as a terminal showed them: label and percent, in order,
// the line's clearing left out.
std::vector<std::pair<std::string, int>> Frames(const std::string& terminal)
{
    std::vector<std::pair<std::string, int>> frames;
    const std::regex frame(R"(^(\S+) +\[[#.]+\] +(\d+)%$)");
    std::size_t at = 0;
    while (at <= terminal.size()) {
        const std::size_t end = std::min(terminal.find('\r', at), terminal.size());
        const std::string text = terminal.substr(at, end - at);
        std::smatch match;
        if (std::regex_match(text, match, frame)) frames.emplace_back(match[1], std::stoi(match[2]));
        at = end + 1;
    }
    return frames;
}

// On a terminal a sealed hide and its reveal show each step under its own
// label, the key derivation among them: every step's bar starts empty, only
// fills, and shows full before the next begins (no step flashes full as it
// starts or empties as it ends).
TEST_F(CliSeal, TheStepsShowInOrderOnTheTerminal)
{
    Cover().SaveToFile(Path("c.bmp").string());
    WriteText(Path("isi.txt"), std::string(500, 'x'));
    const auto onTerminal = [&](const std::vector<std::string>& args) {
        TTerminalCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Env["KORVANTA_PASSPHRASE"] = kPassphrase;
        call.ErrorIsTerminal = true;
        return RunOnTerminal(call);
    };
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Steps;
    };
    const Case cases[] = {{{"hide", "c.bmp", "isi.txt", "-o", "s.bmp"}, {"key", "hiding"}},
                          {{"reveal", "s.bmp", "-o", "back.txt"}, {"revealing", "key", "opening"}},
                          {{"hide", "--plain", "c.bmp", "isi.txt", "-o", "p.bmp"}, {"hiding"}},
                          {{"reveal", "p.bmp", "-o", "plain.txt"}, {"revealing"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        const TTerminalRun run = onTerminal(c.Args);
        ASSERT_EQ(run.ExitCode, 0) << run.Terminal;
        const auto frames = Frames(run.Terminal);
        std::vector<std::string> steps;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& [label, percent] = frames[i];
            const bool starts = i == 0 || frames[i - 1].first != label;
            const bool ends = i + 1 == frames.size() || frames[i + 1].first != label;
            if (starts) {
                steps.push_back(label);
                EXPECT_EQ(percent, 0) << label << " starts\n" << run.Terminal;
            } else {
                EXPECT_GE(percent, frames[i - 1].second) << label << " goes back\n" << run.Terminal;
            }
            if (ends) {
                EXPECT_EQ(percent, 100) << label << " ends\n" << run.Terminal;
            }
        }
        EXPECT_EQ(steps, c.Steps) << run.Terminal;
    }
    EXPECT_EQ(ReadText(Path("back.txt")), std::string(500, 'x'));
    EXPECT_EQ(ReadText(Path("plain.txt")), std::string(500, 'x'));
}

// The bar's steps as TSealSteps shows them.
TEST(SealSteps, KeyDerivationIsAStepOfTheBar)
{
    TTempDir dir;
    const std::string shown = (dir / "stderr").string();
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int into = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(into, 0);
    ::dup2(into, STDERR_FILENO);
    {
        TTerminalProgressHost host(true);
        TSealSteps steps(host);
        SealFile("a.txt", AsBytes("isi"), TGuardedBytes::CopyOf(std::string_view("k")), kQuickCost, &steps);
        std::fflush(stderr);
        host.Finish();
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(into);
    const std::string bar = ReadText(shown);
    const std::size_t key = bar.find("key");
    ASSERT_NE(key, std::string::npos) << bar;
    EXPECT_NE(bar.find("  0%", key), std::string::npos) << bar;
    EXPECT_NE(bar.find("100%", key), std::string::npos) << bar;
    EXPECT_NE(bar.find("sealing"), std::string::npos) << bar;
}

}  // namespace
