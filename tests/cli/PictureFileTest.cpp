// A plain 24-bit BMP file is hidden into and revealed from in place, without
// the codec; the result must be byte for byte what decoding, hiding and
// encoding give, whatever the file's header fields, padding and trailing bytes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineTestSupport.h"
#include "cli/AtomicOutput.h"
#include "cli/PictureFile.h"
#include "platform/BmpCodec.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvanta-picture-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Hides content in the file both ways, checks the outputs are equal and
    // reveal the same record both ways; returns whether the plain way was taken.
    bool CompareWays(const fs::path& cover, const std::vector<std::uint8_t>& content)
    {
        std::vector<std::vector<std::uint8_t>> outputs;
        bool plain = false;
        for (const bool allowPlain : {true, false}) {
            TPictureFile picture(cover.string(), TPictureFile::TUse::Change, allowPlain);
            if (allowPlain) plain = picture.Plain();
            TKeystream keystream;
            keystream.init_PRNG("sama");
            TSilentProgressHost host;
            picture.Hide(keystream, host, "isi.dat", content);
            const fs::path out = dir_ / (allowPlain ? "plain.bmp" : "decoded.bmp");
            fs::remove(out);
            TAtomicOutput output(out.string());
            picture.WriteTo(output);
            output.Commit(true);
            outputs.push_back(ReadAll(out));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << cover;

        std::vector<TExtractResult> records;
        for (const bool allowPlain : {true, false}) {
            const TPictureFile picture((dir_ / "plain.bmp").string(), TPictureFile::TUse::Read, allowPlain);
            TKeystream keystream;
            keystream.init_PRNG("sama");
            TFallbackSizeGenerator fallback;
            TOperationEngine engine(fallback);
            TExtractResult record = picture.ReadRecordHeader(engine, keystream);
            TSilentProgressHost host;
            if (record.DataSize >= 0) picture.ExtractContent(engine, host, record);
            records.push_back(record);
        }
        EXPECT_EQ(records[0].StoredName, "isi.dat");
        EXPECT_EQ(records[0].Content, content);
        EXPECT_EQ(records[1].Content, content);
        return plain;
    }

    fs::path dir_;
};

TEST_F(PictureFileTest, PlainFilesGiveTheCodecsBytes)
{
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        const TBitmap cover = NoiseCover(width, 60, TPixelFormat::pf24bit, static_cast<std::uint32_t>(width));
        const std::vector<std::uint8_t> encoded = EncodeBmp(cover);
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;

        // As the codec writes it.
        WriteAll(dir_ / "cover.bmp", encoded);
        const auto content = NoiseBytes(static_cast<std::size_t>(CapacityOf(cover) - 17), 2);
        EXPECT_TRUE(CompareWays(dir_ / "cover.bmp", content));

        // Other resolution and size fields, padding that is not zero, a gap
        // before the pixels and bytes after them.
        std::vector<std::uint8_t> other = encoded;
        Put32(other, 2, 0);
        Put32(other, 34, 0);
        Put32(other, 38, 3780);
        Put32(other, 42, 1);
        for (std::size_t row = 0; row < 60; ++row)
            for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) other[54 + row * stride + pad] = 0xEE;
        other.insert(other.begin() + 54, {1, 2, 3, 4, 5, 6});
        Put32(other, 10, 60);
        other.insert(other.end(), {9, 9, 9});
        WriteAll(dir_ / "other.bmp", other);
        EXPECT_TRUE(CompareWays(dir_ / "other.bmp", NoiseBytes(static_cast<std::size_t>(CapacityOf(cover) - 17), 3)));
    }
}

TEST_F(PictureFileTest, OtherPicturesGoThroughTheCodec)
{
    TBitmap palette = NoiseCover(12, 10, TPixelFormat::pf8bit, 1);
    WriteAll(dir_ / "p8.bmp", EncodeBmp(palette));
    EXPECT_FALSE(CompareWays(dir_ / "p8.bmp", NoiseBytes(20, 1)));

    // A top-down 24-bit file (negative height).
    std::vector<std::uint8_t> topDown = EncodeBmp(NoiseCover(12, 10, TPixelFormat::pf24bit, 2));
    Put32(topDown, 22, static_cast<std::uint32_t>(-10));
    WriteAll(dir_ / "topdown.bmp", topDown);
    EXPECT_FALSE(CompareWays(dir_ / "topdown.bmp", NoiseBytes(20, 1)));

    const fs::path suite = fs::path(KORVANTA_SHARED_DIR) / "bmpsuite" / "g";
    if (!fs::is_directory(suite)) return;
    for (const char* name : {"rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp", "rgb16.bmp", "pal8v5.bmp"}) {
        SCOPED_TRACE(name);
        if (fs::exists(suite / name)) CompareWays(suite / name, NoiseBytes(300, 4));
    }
}

TEST_F(PictureFileTest, TruncatedPlainFilesAreRefusedByTheCodec)
{
    std::vector<std::uint8_t> file = EncodeBmp(NoiseCover(12, 10, TPixelFormat::pf24bit, 2));
    file.erase(file.end() - 5, file.end());
    WriteAll(dir_ / "short.bmp", file);
    try {
        TPictureFile picture((dir_ / "short.bmp").string(), TPictureFile::TUse::Read);
        FAIL() << "accepted";
    } catch (const EKorvantaError& e) {
        EXPECT_NE(std::string(e.what()).find("short.bmp"), std::string::npos) << e.what();
    }
}

}  // namespace
