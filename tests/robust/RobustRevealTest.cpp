// Revealing from pictures that do not hold what the passphrase expects: a
// wrong passphrase, no record at all, a 1 x 1 picture whose reads run past the
// last slot, and records whose size lies at the plausibility bounds. The
// engine must keep to its rules, and korvanta-cli must write nothing unless a
// record was plausibly found.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "ReferenceRecord.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Gauge.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;
using Bytes = TBytes;

namespace {

// The 24-bit bitmap as a BMP file, written without the codec under test.
Bytes ToBmp24(const TBitmap& bitmap)
{
    return MakeBmp24(bitmap.Width(), bitmap.Height(), [&](int x, int y) { return bitmap.GetPixel(x, y); });
}

TBitmap CoverBitmap(int width, int height)
{
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, MakeColor(static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71),
                                             static_cast<std::uint8_t>(x * y + 90)));
    return bitmap;
}

Bytes Pattern(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return data;
}

// The environment of a run with passphrase text, under an Indonesian locale:
// the system's two fixed sentences are checked in their own words.
std::map<std::string, std::string> Passphrase(const std::string& text)
{
    return {{"KORVANTA_PASSPHRASE", text}, {"LANG", "id_ID.UTF-8"}};
}

}  // namespace

// Past the last slot every bit reads 1, and 0xFF is 0xFF under every
// permutation; so a white 1 x 1 picture reads the same record whatever the
// passphrase: length byte 255 (taken as 8), a name of eight 0xFF bytes, size
// -1, which is implausible for C = 0, so the fallback's first draw (N = 0)
// gives 1, and one content byte 0xFF.
TEST(RevealPastLastSlot, WhiteOneByOnePictureReadsAllOnesInEveryFormat)
{
    // 15/16-bit pictures are left out: their values cannot hold a set least
    // significant bit (hiding raises them to 24 bits first).
    const TPixelFormat formats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf24bit, TPixelFormat::pf32bit};
    for (TPixelFormat format : formats) {
        for (const char* passphrase : {"kunci", "another passphrase", ""}) {
            SCOPED_TRACE(std::to_string(BitsPerPixel(format)) + " bits, passphrase \"" + passphrase + "\"");
            TBitmap bitmap(1, 1, format);
            bitmap.SetPixel(0, 0, MakeColor(255, 255, 255));
            ASSERT_EQ(bitmap.GetPixel(0, 0), MakeColor(255, 255, 255));
            const TBitmap before = bitmap;

            TFallbackSizeGenerator fallback;
            TOperationEngine engine(fallback);
            TKeystream keystream;
            TSilentProgressHost host;
            TExtractResult result;
            keystream.init_PRNG(passphrase);
            engine.StartWalk(bitmap);
            engine.ExtractFile(bitmap, keystream, host, result);
            keystream.Close_PRNG();

            EXPECT_EQ(result.NameLengthRead, 255);
            EXPECT_EQ(result.StoredName, std::string(8, '\xFF'));
            EXPECT_EQ(result.SizeRead, -1);
            EXPECT_TRUE(result.UsedFallback);
            EXPECT_EQ(result.DataSize, 1);
            EXPECT_EQ(result.Content, Bytes{0xFF});
            EXPECT_TRUE(bitmap == before) << "revealing changed the picture";
        }
    }
}

TEST(RevealCli, WrongPassphrasesFindNothingAndWriteNothing)
{
    TTempDir dir;
    WriteBytes(dir / "cover.bmp", MakeCover(64, 48));
    WriteBytes(dir / "rahasia.txt", Pattern(500));
    TCliRun hide = RunCli({"hide", (dir / "cover.bmp").string(), (dir / "rahasia.txt").string(), "-o",
                             (dir / "stego.bmp").string()},
                            Passphrase("benar sekali"));
    ASSERT_EQ(hide.ExitCode, 0) << hide.Err;

    // Near misses included: the key comes from the passphrase exactly as typed.
    for (const char* wrong : {"benar sekal", "Benar sekali", "BENAR SEKALI", "benar sekali ", " benar sekali",
                              "benar  sekali", "salah", "x", "benar sekali\t", "kata sandi yang panjang sekali"}) {
        SCOPED_TRACE(std::string("passphrase \"") + wrong + "\"");
        TTempDir out;
        TCliRun r = RunCli({"reveal", (dir / "stego.bmp").string(), "-d", out.Path().string()}, Passphrase(wrong));
        EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
        EXPECT_EQ(LineCount(r.Err), 1u) << r.Err;
        EXPECT_TRUE(ListFolder(out.Path()).empty()) << "a wrong passphrase wrote a file";
    }

    TTempDir out;
    TCliRun right = RunCli({"reveal", (dir / "stego.bmp").string(), "-d", out.Path().string()},
                             Passphrase("benar sekali"));
    ASSERT_EQ(right.ExitCode, 0) << right.Err;
    EXPECT_EQ(ReadBytes(out / "rahasia.txt"), Pattern(500));
}

TEST(RevealCli, PicturesWithoutRecordFindNothing)
{
    struct Case {
        const char* what;
        int width, height;
    };
    // 1 x 1: C = 0, every read after the third slot runs past the picture.
    for (Case c : {Case{"a plain cover", 64, 48}, Case{"a 1 x 1 picture", 1, 1}, Case{"a 5 x 5 picture", 5, 5}}) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        WriteBytes(dir / "plain.bmp", MakeCover(c.width, c.height));
        TCliRun r = RunCli({"reveal", (dir / "plain.bmp").string(), "-d", (dir.Path()).string()},
                             Passphrase("kunci"));
        EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
        EXPECT_EQ(LineCount(r.Err), 1u) << r.Err;
        EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"plain.bmp"});
    }
}

// A 20 x 20 picture: C = 150, so sizes of magnitude up to C - 16 = 134 are
// plausible and anything beyond takes the fallback.
TEST(RevealCli, SizesAtThePlausibilityBounds)
{
    struct Case {
        std::int32_t size;
        bool raw;
        int exitCode;
        long long written;  // bytes of the revealed file, -1: no file
        const char* why;
    };
    const Case cases[] = {
        {0, false, 0, 0, "an empty file is a record like any other"},
        {134, false, 0, 134, "C - 16: the largest plausible size"},
        {-134, false, 1, -1, "plausible but negative: Tidak ada data tersembunyi"},
        {INT32_MIN, false, 1, -1, "-2^31 has no positive magnitude and counts as plausible, then negative"},
        {135, false, 1, -1, "C - 15: implausible, so no hidden file with this passphrase"},
        {135, true, 0, 1, "--raw writes the bytes read: the first fallback of a run is 1"},
        {INT32_MAX, false, 1, -1, "far beyond the capacity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.raw ? " --raw: " : ": ") + c.why);
        TTempDir dir;
        TBitmap bitmap = CoverBitmap(20, 20);
        const Bytes content = Pattern(c.size > 0 && c.size <= 134 ? static_cast<std::size_t>(c.size) : 0);
        LayRecordPerPixel(bitmap, "batas", "bukti.bin", c.size, content);
        WriteBytes(dir / "stego.bmp", ToBmp24(bitmap));
        TTempDir out;
        // The bytes of an implausible header go only to a file named with -o.
        std::vector<std::string> args{"reveal", (dir / "stego.bmp").string()};
        if (c.raw)
            args.insert(args.end(), {"--raw", "-o", (out / "bukti.bin").string()});
        else
            args.insert(args.end(), {"-d", out.Path().string()});
        TCliRun r = RunCli(args, Passphrase("batas"));
        EXPECT_EQ(r.ExitCode, c.exitCode) << r.Out << r.Err;
        if (c.exitCode != 0) {
            EXPECT_EQ(LineCount(r.Err), 1u) << r.Err;
        }
        if (c.size < 0) {
            EXPECT_NE(r.Err.find("Tidak ada data tersembunyi"), std::string::npos) << r.Err;
        }
        if (c.written < 0) {
            EXPECT_TRUE(ListFolder(out.Path()).empty());
        } else {
            ASSERT_EQ(ListFolder(out.Path()), std::vector<std::string>{"bukti.bin"});
            const Bytes got = ReadBytes(out / "bukti.bin");
            EXPECT_EQ(static_cast<long long>(got.size()), c.written);
            if (!c.raw) {
                EXPECT_EQ(got, content);
            }
        }
    }
}

// Hiding fills a picture to the last byte it accepts (C - 17 with a 12-byte
// name) and that file comes back whole; one byte more is refused and writes nothing.
TEST(RevealCli, FullestRecordRoundTripsAndOneByteMoreIsRefused)
{
    TTempDir dir;
    WriteBytes(dir / "cover.bmp", MakeCover(40, 30));  // C = 450
    const std::size_t fits = 450 - 17;
    WriteBytes(dir / "abcdefgh.txt", Pattern(fits));
    WriteBytes(dir / "toolarge.txt", Pattern(fits + 1));

    TCliRun tooLarge = RunCli({"hide", "--plain", (dir / "cover.bmp").string(), (dir / "toolarge.txt").string(), "-o",
                                 (dir / "refused.bmp").string()},
                                Passphrase("penuh"));
    EXPECT_EQ(tooLarge.ExitCode, 1);
    EXPECT_NE(tooLarge.Err.find("Penyembunyian gagal, data terlalu besar untuk wadah citra"), std::string::npos)
        << tooLarge.Err;
    EXPECT_FALSE(fs::exists(dir / "refused.bmp"));

    TCliRun hide = RunCli({"hide", "--plain", (dir / "cover.bmp").string(), (dir / "abcdefgh.txt").string(), "-o",
                             (dir / "full.bmp").string()},
                            Passphrase("penuh"));
    ASSERT_EQ(hide.ExitCode, 0) << hide.Err;
    TTempDir out;
    TCliRun reveal = RunCli({"reveal", (dir / "full.bmp").string(), "-d", out.Path().string()}, Passphrase("penuh"));
    ASSERT_EQ(reveal.ExitCode, 0) << reveal.Err;
    EXPECT_EQ(ReadBytes(out / "abcdefgh.txt"), Pattern(fits));
}
