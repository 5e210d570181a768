// A plain 24- or 32-bit BMP file is hidden into and revealed from as its own
// rows streamed a band at a time, without the codec; the result must be byte
// for byte what decoding, hiding and encoding give, whatever the file's header
// fields, padding and trailing bytes and however it is cut into bands. Every
// other picture goes through the codec.

#include "cli/PictureFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "BmpWriter.h"
#include "DesktopHiding.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "TempDir.h"
#include "cli/CommandOutput.h"
#include "cli/ContentWindows.h"
#include "engine/Image.h"
#include "platform/BmpCodec.h"
#include "platform/Errors.h"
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

// The picture is written a whole aligned megabyte at a time (a file written
// so is kept in large pages, which makes reading it back cheap), and one of
// 16 MiB of rows and more on another thread: the bytes are the codec's
// still, and an error there must reach the caller as the same exception. A reveal reads no band past its record, and a band it
// cannot read ends it with the reading error.
class TFailingOutput final : public TCommandOutput {
public:
    // failingWrite: the write (by position, or appended when appendsFail)
    // that fails, counted from 1; 0 for none.
    explicit TFailingOutput(int failingWrite, bool appendsFail = false)
        : failingWrite_(failingWrite), appendsFail_(appendsFail)
    {
    }
    const std::string& Name() const override { return name_; }
    bool IsStandardOutput() const override { return false; }
    void Write(std::span<const std::uint8_t> data) override
    {
        if (appendsFail_ && ++appends_ == failingWrite_)
            throw EInOutError(TIoOperation::Write, TIoFault::System, name_, ENOSPC,
                              "Cannot write \"full.bmp\": No space left on device.");
        Appended.push_back(data.size());
        Bytes.insert(Bytes.end(), data.begin(), data.end());
    }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
    {
        if (++writes_ == failingWrite_)
            throw EInOutError(TIoOperation::Write, TIoFault::System, name_, ENOSPC,
                              "Cannot write \"full.bmp\": No space left on device.");
        Pieces.emplace_back(offset, data.size());
        if (Bytes.size() < offset + data.size()) Bytes.resize(offset + data.size());
        std::copy(data.begin(), data.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void Commit() override {}
    int Writes() const { return writes_; }
    TBytes Bytes;
    std::vector<std::pair<std::uint64_t, std::size_t>> Pieces;  // offset and size of each write by position
    std::vector<std::size_t> Appended;                          // size of each appended write

private:
    std::string name_ = "full.bmp";
    int failingWrite_;
    bool appendsFail_;
    int writes_ = 0;
    int appends_ = 0;
};

// Content written beside a reveal's work, a window at a time: in order, in
// whole aligned megabytes after the bytes written before it, whatever the
// blocks it comes in; a failing write ends it with that write's error.
TEST_F(PictureFileTest, ContentWindowsWriteInOrderInAlignedMegabytes)
{
    constexpr std::size_t kMegabyte = TContentWindows::kWindowBytes;
    const TBytes content = NoiseBytes(3 * kMegabyte + 5000, 12);
    const auto run = [&](TFailingOutput& output, std::size_t block) {
        // The first block before the windows, as a reveal writes it.
        output.Write(std::span<const std::uint8_t>(content.data(), 65536));
        TContentWindows windows(output, 65536);
        for (std::size_t at = 65536; at < content.size(); at += block) {
            const std::size_t bytes = std::min(block, content.size() - at);
            std::uint8_t* const place = windows.Buffer(bytes);
            ASSERT_NE(place, nullptr);
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), bytes, place);
            windows.Filled(bytes);
        }
        windows.Finish();
    };
    for (const std::size_t block : {std::size_t{65536}, std::size_t{100000}, kMegabyte}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        TFailingOutput output(0);
        run(output, block);
        EXPECT_EQ(output.Bytes, content);
        // The engine's blocks (64 KiB): the bytes up to the first boundary,
        // then whole aligned megabytes, then the rest.
        if (block != 65536) continue;
        EXPECT_EQ(output.Appended, (std::vector<std::size_t>{65536, kMegabyte - 65536, kMegabyte, kMegabyte, 5000}));
    }
    EXPECT_EQ(TContentWindows(*std::make_unique<TFailingOutput>(0), 0).Buffer(kMegabyte + 1), nullptr);

    for (const int failing : {1, 3}) {
        SCOPED_TRACE("failing write " + std::to_string(failing));
        TFailingOutput output(failing, /*appendsFail=*/true);
        try {
            run(output, 65536);
            ADD_FAILURE() << "the writing ended well";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, ENOSPC);
        }
    }
}

// A file whose bytes from the pixels up to goodFrom cannot be read: bottom-up,
// the rows from some row on.
class TFailingRows final : public TInputSource {
public:
    TFailingRows(const TInputSource& file, std::uint64_t goodFrom) : file_(file), goodFrom_(goodFrom) {}
    const std::string& Path() const override { return file_.Path(); }
    std::uint64_t Size() const override { return file_.Size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        if (offset >= 54 && offset < goodFrom_)
            throw EInOutError(TIoOperation::Read, TIoFault::System, Path(), EIO,
                              "Cannot read \"" + Path() + "\": Input/output error.");
        file_.ReadAt(offset, into);
    }

private:
    const TInputSource& file_;
    std::uint64_t goodFrom_;
};

TEST_F(PictureFileTest, ErrorsOfTheBandsWrittenAndReadAreTheCallersOwn)
{
    const auto hide = [&](const TInputSource& cover, TCommandOutput& output, const TBytes& what) {
        TPictureFile picture(cover);
        TKeystream keystream;
        keystream.init_PRNG(kPassphrase);
        TSilentProgressHost host;
        TBytesSource source(what);
        picture.Hide(keystream, host, "isi.dat", static_cast<std::int32_t>(what.size()), source, TPictureFormat::Bmp,
                     output);
    };
    // 2400 x 2400: 17.3 MB of rows, 18 rows a band, 134 bands, 17 megabytes
    // and a part, written from the end of the file.
    WriteBytes(dir_ / "large.bmp", EncodeBmp(NoiseCover(2400, 2400, TPixelFormat::pf24bit, 8)));
    const TInputFile large((dir_ / "large.bmp").string());
    const TBytes content = NoiseBytes(50000, 9);
    TFailingOutput whole(0);
    hide(large, whole, content);
    EXPECT_EQ(whole.Bytes, HiddenByTheCodec(dir_ / "large.bmp", content));
    constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
    ASSERT_EQ(whole.Writes(), 17);
    for (std::size_t i = 0; i < whole.Pieces.size(); ++i) {
        const std::uint64_t expectedAt = (whole.Pieces.size() - 1 - i) * kMegabyte;
        EXPECT_EQ(whole.Pieces[i].first, expectedAt) << i;
        EXPECT_EQ(whole.Pieces[i].second, std::min<std::uint64_t>(kMegabyte, whole.Bytes.size() - expectedAt)) << i;
    }
    for (const int failing : {1, 2, 9, 17}) {
        SCOPED_TRACE("failing write " + std::to_string(failing));
        TFailingOutput output(failing);
        try {
            hide(large, output, content);
            ADD_FAILURE() << "the hide ended well";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Path, "full.bmp");
            EXPECT_EQ(e.ErrorCode, ENOSPC);
            EXPECT_STREQ(e.what(), "Cannot write \"full.bmp\": No space left on device.");
        }
    }

    // 1201 x 400: 36 rows a band.
    constexpr int kHeight = 400, kStride = 3604;
    WriteBytes(dir_ / "cover.bmp", EncodeBmp(NoiseCover(1201, kHeight, TPixelFormat::pf24bit, 8)));
    const TInputFile cover((dir_ / "cover.bmp").string());
    // A record in bands 0 and 1 (rows 0-44), revealed from a file whose
    // rows from badRow on cannot be read: band 2 is never read; band 1 is,
    // and the reveal fails with it.
    const TBytes shortContent = NoiseBytes(20000, 10);
    {
        const std::unique_ptr<TCommandOutput> output = OpenFileOutput((dir_ / "short.bmp").string(), TOutputRules{});
        hide(cover, *output, shortContent);
        output->Commit();
    }
    const TInputFile hidden((dir_ / "short.bmp").string());
    for (const int badRow : {72, 40}) {
        SCOPED_TRACE("rows from " + std::to_string(badRow) + " unreadable");
        const TFailingRows failing(hidden, 54 + static_cast<std::uint64_t>(kHeight - badRow) * kStride);
        TPictureFile picture(failing);
        TKeystream keystream;
        keystream.init_PRNG(kPassphrase);
        TFallbackSizeGenerator fallback;
        TOperationEngine engine(fallback);
        TSilentProgressHost host;
        TBytesSink revealed;
        try {
            const TExtractResult record = picture.ReadRecordHeader(engine, keystream);
            picture.ExtractContent(engine, host, record, revealed);
            EXPECT_EQ(badRow, 72) << "the unreadable band was not read";
            EXPECT_EQ(revealed.Bytes, shortContent);
        } catch (const EInOutError& e) {
            EXPECT_EQ(badRow, 40) << e.what();
            EXPECT_EQ(e.ErrorCode, EIO);
            EXPECT_EQ(std::string(e.what()), "Cannot read \"" + hidden.Path() + "\": Input/output error.");
        }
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
