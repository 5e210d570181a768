// korvanta-cli against a hostile file system and hostile inputs: a folder that
// cannot be written, a disk that fills up while a picture or a revealed file is
// written, a stored name that names an existing file, and inputs that are no
// picture at all. Every failure is one stderr line naming the file, exit code 1, and
// leaves the destination as it was: no half-written file, no temporary file,
// and an existing file untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "TmpfsMount.h"

using namespace korvanta::test;
namespace fs = std::filesystem;
using Bytes = TBytes;

namespace {

const std::map<std::string, std::string> kPassphrase{{"KORVANTA_PASSPHRASE", "sistem berkas"}};

Bytes Pattern(std::size_t size, std::uint8_t seed = 0)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return data;
}

// A stego picture of 160 x 120 pixels (about 57 KB) carrying a 6000-byte
// file named laporan.bin.
struct Stego {
    TTempDir dir;
    fs::path picture = dir / "stego.bmp";
    Bytes secret = Pattern(6000);
    Stego()
    {
        WriteBytes(dir / "cover.bmp", MakeCover(160, 120));
        WriteBytes(dir / "laporan.bin", secret);
        const TCliRun r = RunCli({"hide", (dir / "cover.bmp").string(), (dir / "laporan.bin").string(), "-o",
                                    picture.string()},
                                   kPassphrase);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
};

void ExpectOneLineFailureNaming(const TCliRun& r, const std::string& name)
{
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(LineCount(r.Err), 1u) << r.Err;
    EXPECT_NE(r.Err.find(name), std::string::npos) << "the message does not name " << name << ": " << r.Err;
}

}  // namespace

// The stored name chosen by the picture may name a file the user already has:
// a file written under its stored name never replaces one, --force or not;
// only a file named with -o is replaced, and only with --force.
TEST(FileSystemFaults, StoredNameNeverClobbersAnExistingFile)
{
    Stego stego;
    TTempDir out;
    const Bytes old = Pattern(123, 99);
    WriteBytes(out / "laporan.bin", old);

    TCliRun r = RunCli({"reveal", stego.picture.string(), "-d", out.Path().string()}, kPassphrase);
    ExpectOneLineFailureNaming(r, "laporan.bin");
    EXPECT_NE(r.Err.find("-o FILE"), std::string::npos) << r.Err;
    r = RunCli({"reveal", stego.picture.string(), "-d", out.Path().string(), "--force"}, kPassphrase);
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(ReadBytes(out / "laporan.bin"), old);
    EXPECT_EQ(ListFolder(out.Path()), std::vector<std::string>{"laporan.bin"});

    r = RunCli({"reveal", stego.picture.string(), "-o", (out / "laporan.bin").string(), "--force"}, kPassphrase);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out / "laporan.bin"), stego.secret);
    EXPECT_EQ(ListFolder(out.Path()), std::vector<std::string>{"laporan.bin"});
}

TEST(FileSystemFaults, UnwritableFolderIsReportedAndLeftEmpty)
{
    Stego stego;
    // Root ignores permission bits, so as root the folder is a read-only mount.
    std::unique_ptr<TTmpfsMount> mount;
    TTempDir plain;
    fs::path folder = plain.Path();
    if (geteuid() == 0) {
        mount = std::make_unique<TTmpfsMount>(1 << 20, /*readOnly=*/true);
        if (!mount->Mounted()) GTEST_SKIP() << "running as root and " << mount->Reason();
        folder = mount->Path();
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }

    const TCliRun hide = RunCli({"hide", (stego.dir / "cover.bmp").string(), (stego.dir / "laporan.bin").string(),
                                   "-o", (folder / "out.bmp").string()},
                                  kPassphrase);
    ExpectOneLineFailureNaming(hide, "out.bmp");
    const TCliRun revealTo = RunCli({"reveal", stego.picture.string(), "-o", (folder / "data.bin").string()}, kPassphrase);
    ExpectOneLineFailureNaming(revealTo, "data.bin");
    const TCliRun revealInto = RunCli({"reveal", stego.picture.string(), "-d", folder.string()}, kPassphrase);
    ExpectOneLineFailureNaming(revealInto, "laporan.bin");
    EXPECT_TRUE(ListFolder(folder).empty());
}

// A 28 KB file system with one 4 KB page left free: writing the 57 KB picture
// or the 6000-byte revealed file starts and then runs out of space. A failed
// write leaves no trace, and an older file of the same name survives it.
TEST(FileSystemFaults, DiskFullLeavesNoPartialFileAndKeepsTheOldOne)
{
    Stego stego;
    TTmpfsMount full(28 * 1024);
    if (!full.Mounted()) GTEST_SKIP() << "disk-full cases skipped: " << full.Reason();

    const Bytes old = Pattern(2000, 7);
    WriteBytes(full / "old.bmp", old);
    WriteBytes(full / "laporan.bin", old);
    WriteBytes(full / "ballast", Pattern(14000, 1));  // 4 + 4 + 16 KB in pages
    ASSERT_LT(fs::space(full.Path()).available, 6000u);
    const std::vector<std::string> before = ListFolder(full.Path());

    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"hide", (stego.dir / "cover.bmp").string(), (stego.dir / "laporan.bin").string(), "-o",
          (full / "new.bmp").string()},
         "new.bmp"},
        {{"hide", (stego.dir / "cover.bmp").string(), (stego.dir / "laporan.bin").string(), "-o",
          (full / "old.bmp").string(), "--force"},
         "old.bmp"},
        {{"reveal", stego.picture.string(), "-o", (full / "new.bin").string()}, "new.bin"},
        {{"reveal", stego.picture.string(), "-o", (full / "laporan.bin").string(), "--force"}, "laporan.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " to " + c.named);
        const TCliRun r = RunCli(c.args, kPassphrase);
        ExpectOneLineFailureNaming(r, c.named);
        EXPECT_EQ(ListFolder(full.Path()), before) << "a failed write left a file behind";
        EXPECT_EQ(ReadBytes(full / "old.bmp"), old);
        EXPECT_EQ(ReadBytes(full / "laporan.bin"), old);
    }
}

// Inputs that are not pictures Korvanta accepts: each is refused by every
// command that reads a picture, with one line that names it, and nothing is written.
TEST(HostileInputs, RefusedWithOneLineNamingTheFileAndNothingWritten)
{
    TTempDir dir;
    WriteBytes(dir / "empty.bmp", {});
    fs::create_directory(dir / "folder.bmp");
    Bytes truncated = MakeCover(16, 16);
    truncated.resize(40);
    WriteBytes(dir / "terpotong.bmp", truncated);
    // 16385 x 16384 pixels: just above the cap of 2^28, in a 54-byte file.
    Bytes huge = MakeCover(1, 1);
    huge[18] = 0x01; huge[19] = 0x40; huge[20] = 0; huge[21] = 0;
    huge[22] = 0x00; huge[23] = 0x40; huge[24] = 0; huge[25] = 0;
    WriteBytes(dir / "raksasa.bmp", huge);
    WriteText(dir / "secret.txt", "x");

    TTempDir out;
    // A text file and a missing file are in the CLI's own tests.
    const std::vector<std::string> pictures{(dir / "empty.bmp").string(), (dir / "folder.bmp").string(),
                                            (dir / "terpotong.bmp").string(), (dir / "raksasa.bmp").string(),
                                            "/dev/zero"};
    for (const std::string& picture : pictures) {
        const std::string name = fs::path(picture).filename().string();
        const std::vector<std::vector<std::string>> commands{
            {"info", picture},
            {"hide", picture, (dir / "secret.txt").string(), "-o", (out / "out.bmp").string()},
            {"reveal", picture, "-d", out.Path().string()},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + picture);
            const TCliRun r = RunCli(args, kPassphrase, dir.Path(), /*timeoutSeconds=*/30);
            ExpectOneLineFailureNaming(r, name);
            EXPECT_TRUE(r.Out.empty()) << r.Out;
            EXPECT_TRUE(ListFolder(out.Path()).empty());
        }
    }
}
