// A plain 24- or 32-bit BMP file is hidden into and revealed from as its own
// rows streamed a band at a time, without the codec; the result must be byte
// for byte what decoding, hiding and encoding give, whatever the file's header
// fields, padding and trailing bytes and however it is cut into bands. Every
// other picture goes through the codec.

#include "cli/PictureFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BmpWriter.h"
#include "DesktopHiding.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "TempDir.h"
#include "cli/CommandOutput.h"
#include "engine/Image.h"
#include "platform/BmpCodec.h"
#include "platform/InputFile.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

constexpr char kPassphrase[] = "sama";

// The oracle: the codec's way, decode, prepare, hide, encode.
TBytes HiddenByTheCodec(const fs::path& cover, const TBytes& content)
{
    TBitmap bitmap = LoadBmp(cover.string());
    HideAsTheDesktopDoes(bitmap, kPassphrase, "isi.dat", content);
    return EncodeBmp(bitmap);
}

class TBytesSource final : public TContentSource {
public:
    explicit TBytesSource(const TBytes& bytes) : bytes_(bytes) {}
    void Read(std::uint8_t* buffer, std::size_t size) override
    {
        std::copy_n(bytes_.data() + offset_, size, buffer);
        offset_ += size;
    }

private:
    const TBytes& bytes_;
    std::size_t offset_ = 0;
};

class TBytesSink final : public TContentSink {
public:
    void Write(const std::uint8_t* data, std::size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
    TBytes Bytes;
};

class PictureFileTest : public ::testing::Test {
protected:
    // Hides content in cover through TPictureFile, holds the file written
    // against the codec's, and reveals it back; returns whether the plain
    // way was taken.
    bool HideAndReveal(const fs::path& cover, const TBytes& content)
    {
        const fs::path out = dir_ / "out.bmp";
        fs::remove(out);
        bool plain = false;
        {
            const TInputFile file(cover.string());
            TPictureFile picture(file);
            plain = picture.Plain();
            TKeystream keystream;
            keystream.init_PRNG(kPassphrase);
            TSilentProgressHost host;
            TBytesSource source(content);
            const std::unique_ptr<TCommandOutput> output = OpenFileOutput(out.string(), TOutputRules{});
            picture.Hide(keystream, host, "isi.dat", static_cast<std::int32_t>(content.size()), source, TPictureFormat::Bmp,
                         *output);
            output->Commit();
        }
        EXPECT_EQ(ReadBytes(out), HiddenByTheCodec(cover, content)) << cover;

        const TInputFile file(out.string());
        TPictureFile picture(file);
        TKeystream keystream;
        keystream.init_PRNG(kPassphrase);
        TFallbackSizeGenerator fallback;
        TOperationEngine engine(fallback);
        const TExtractResult record = picture.ReadRecordHeader(engine, keystream);
        TSilentProgressHost host;
        EXPECT_EQ(record.StoredName, "isi.dat");
        TBytesSink revealed;
        if (record.DataSize >= 0) picture.ExtractContent(engine, host, record, revealed);
        EXPECT_EQ(revealed.Bytes, content);
        return plain;
    }

    TTempDir dir_;
};

TEST_F(PictureFileTest, PlainFilesGiveTheCodecsBytes)
{
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        const TBitmap cover = NoiseCover(width, 60, TPixelFormat::pf24bit, static_cast<std::uint32_t>(width));
        const TBytes encoded = EncodeBmp(cover);
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        const auto capacity = static_cast<std::size_t>(width) * 60 * 3 / 8;

        // As the codec writes it.
        WriteBytes(dir_ / "cover.bmp", encoded);
        EXPECT_TRUE(HideAndReveal(dir_ / "cover.bmp", NoiseBytes(capacity - 17, 2)));

        // Other resolution and size fields, padding that is not zero, a gap
        // before the pixels and bytes after them.
        TBytes other = encoded;
        PutLE(other, 2, 0, 4);
        PutLE(other, 34, 0, 4);
        PutLE(other, 38, 3780, 4);
        PutLE(other, 42, 1, 4);
        for (std::size_t row = 0; row < 60; ++row)
            for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) other[54 + row * stride + pad] = 0xEE;
        other.insert(other.begin() + 54, {1, 2, 3, 4, 5, 6});
        PutLE(other, 10, 60, 4);
        other.insert(other.end(), {9, 9, 9});
        WriteBytes(dir_ / "other.bmp", other);
        EXPECT_TRUE(HideAndReveal(dir_ / "other.bmp", NoiseBytes(capacity - 17, 3)));
    }
}

// 32-bit files stream too, their fourth byte untouched; pictures larger than
// one band of the stream, in whole rows and in parts of rows, give the same
// bytes as well.
TEST_F(PictureFileTest, ThirtyTwoBitAndLargePlainFilesGiveTheCodecsBytes)
{
    struct Case {
        int W, H;
        TPixelFormat Format;
    };
    const Case cases[] = {{12, 10, TPixelFormat::pf32bit}, {7, 33, TPixelFormat::pf32bit},
                          {1201, 400, TPixelFormat::pf24bit}, {350003, 2, TPixelFormat::pf24bit},
                          {270001, 2, TPixelFormat::pf32bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(BitsPerPixel(c.Format)));
        WriteBytes(dir_ / "large.bmp", EncodeBmp(NoiseCover(c.W, c.H, c.Format, 5)));
        const auto capacity = static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H) * 3 / 8;
        EXPECT_TRUE(HideAndReveal(dir_ / "large.bmp", NoiseBytes(capacity - 17, 6)));
    }
}

TEST_F(PictureFileTest, OtherPicturesGoThroughTheCodec)
{
    WriteBytes(dir_ / "p8.bmp", EncodeBmp(NoiseCover(12, 10, TPixelFormat::pf8bit, 1)));
    EXPECT_FALSE(HideAndReveal(dir_ / "p8.bmp", NoiseBytes(20, 1)));

    // A top-down 24-bit file (negative height).
    TBytes topDown = EncodeBmp(NoiseCover(12, 10, TPixelFormat::pf24bit, 2));
    PutLE(topDown, 22, static_cast<std::uint32_t>(-10), 4);
    WriteBytes(dir_ / "topdown.bmp", topDown);
    EXPECT_FALSE(HideAndReveal(dir_ / "topdown.bmp", NoiseBytes(20, 1)));
}

TEST_F(PictureFileTest, TheBmpSuitesPicturesGiveTheCodecsBytes)
{
    const fs::path suite = fs::path(KORVANTA_SHARED_DIR) / "bmpsuite" / "g";
    if (!fs::is_directory(suite)) GTEST_SKIP() << "no BMP suite at " << suite;
    for (const char* name : {"rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp", "rgb16.bmp", "pal8v5.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(suite / name));
        HideAndReveal(suite / name, NoiseBytes(300, 4));
    }
}

TEST_F(PictureFileTest, TruncatedPlainFilesAreRefusedByTheCodec)
{
    TBytes file = EncodeBmp(NoiseCover(12, 10, TPixelFormat::pf24bit, 2));
    file.erase(file.end() - 5, file.end());
    WriteBytes(dir_ / "short.bmp", file);
    try {
        const TInputFile input((dir_ / "short.bmp").string());
        TPictureFile picture(input);
        FAIL() << "accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Reason, TGraphicFault::PixelDataEndsEarly);
        EXPECT_NE(std::string(e.what()).find("short.bmp"), std::string::npos) << e.what();
    }
}

}  // namespace
