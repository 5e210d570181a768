// Picture formats by signature: detection, decoding by what a file holds,
// the refusal of formats that lose hidden bits, and encoding by format.

#include "platform/PictureFormat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/BmpCodec.h"
#include "platform/Errors.h"
#include "platform/PngCodec.h"

namespace korvanta {
namespace {

using Bytes = std::vector<std::uint8_t>;

using namespace std::string_literals;  // "..."s keeps the zero bytes of signatures

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

TEST(PictureFormat, DetectsBySignature)
{
    struct Row {
        const char* what;
        Bytes head;
        TPictureFormat format;
    };
    const Row rows[] = {
        {"BMP", Text("BM\x36\x00\x00\x00"s), TPictureFormat::Bmp},
        {"PNG", kPngSignature, TPictureFormat::Png},
        {"PNG damaged by a text-mode transfer", Text("\x89PNG\n\x1A\n"s), TPictureFormat::Png},
        {"JPEG (JFIF)", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, TPictureFormat::Jpeg},
        {"JPEG (EXIF)", {0xFF, 0xD8, 0xFF, 0xE1}, TPictureFormat::Jpeg},
        {"GIF 87a", Text("GIF87a\x01\x00"s), TPictureFormat::Gif},
        {"GIF 89a", Text("GIF89a"s), TPictureFormat::Gif},
        {"WebP", Text("RIFF\x24\x00\x00\x00WEBPVP8 "s), TPictureFormat::WebP},
        {"RIFF that is not WebP", Text("RIFF\x24\x00\x00\x00WAVEfmt "s), TPictureFormat::Unknown},
        {"GIF of no known version", Text("GIF88a"s), TPictureFormat::Unknown},
        {"PNG signature cut after three bytes", {0x89, 'P', 'N'}, TPictureFormat::Unknown},
        {"JPEG start without a marker", {0xFF, 0xD8}, TPictureFormat::Unknown},
        {"text", Text("hello, world"s), TPictureFormat::Unknown},
        {"empty", {}, TPictureFormat::Unknown},
    };
    for (const Row& row : rows) EXPECT_EQ(DetectPictureFormat(row.head), row.format) << row.what;
    EXPECT_STREQ(PictureFormatName(TPictureFormat::WebP), "WebP");
}

TBitmap Sample()
{
    TBitmap bitmap(5, 3, TPixelFormat::pf32bit);
    for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) bitmap.Bits()[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bitmap;
}

// BMP and PNG files decode by their signature, whatever their name says.
TEST(PictureFormat, DecodesBmpAndPngByContent)
{
    const TBitmap bitmap = Sample();
    TPngMetadata metadata;
    metadata.Alpha = true;
    metadata.Gamma = 45455;

    const TPicture fromBmp = DecodePicture(EncodeBmp(bitmap), "sampul.png");
    EXPECT_EQ(fromBmp.Format, TPictureFormat::Bmp);
    EXPECT_TRUE(fromBmp.Bitmap == bitmap);
    EXPECT_TRUE(fromBmp.Png == TPngMetadata{});

    const TPicture fromPng = DecodePicture(EncodePng(bitmap, metadata), "sampul.bmp");
    EXPECT_EQ(fromPng.Format, TPictureFormat::Png);
    EXPECT_TRUE(fromPng.Bitmap == bitmap);
    EXPECT_TRUE(fromPng.Png == metadata);

    // And from a file on disk.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvanta-format-" + std::to_string(::getpid()) + ".gambar");
    SavePng(bitmap, path.string(), metadata);
    const TPicture loaded = LoadPicture(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(loaded.Format, TPictureFormat::Png);
    EXPECT_TRUE(loaded.Bitmap == bitmap);
}

TEST(PictureFormat, RefusesOtherFilesNamingThemAndTheFormat)
{
    struct Row {
        Bytes file;
        std::string message;
        TGraphicFault fault;
    };
    const std::string hint = "lossy formats destroy hidden bits; convert to PNG or BMP first.";
    const Row rows[] = {
        {{0xFF, 0xD8, 0xFF, 0xDB, 0, 0}, "\"foto\" is a JPEG picture: " + hint, TGraphicFault::LossyFormat},
        {Text("GIF89a\x01\x00\x01\x00"s), "\"foto\" is a GIF picture: " + hint, TGraphicFault::LossyFormat},
        {Text("RIFF\x24\x00\x00\x00WEBPVP8L"s), "\"foto\" is a WebP picture: " + hint, TGraphicFault::LossyFormat},
        {Text("%PDF-1.7"s), "\"foto\" is neither a BMP nor a PNG picture: it starts with the signature of neither.",
         TGraphicFault::UnknownFormat},
        {{}, "\"foto\" is not a readable picture: the file is empty.", TGraphicFault::Empty},
        {Text("BM"s),
         "\"foto\" is not a readable BMP picture: the file ends inside the file header (it has 2 bytes, 18 are needed).",
         TGraphicFault::EndsInsideFileHeader},
        {kPngSignature, "\"foto\" is not a readable PNG picture: the file ends before its end chunk (it has 8 bytes).",
         TGraphicFault::EndsEarly},
    };
    for (const Row& row : rows) {
        try {
            DecodePicture(row.file, "foto");
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
            EXPECT_EQ(e.Reason, row.fault) << row.message;
            EXPECT_EQ(e.Path, "foto");
        }
    }
}

TEST(PictureFormat, EncodesInTheFormatAskedFor)
{
    const TBitmap bitmap = Sample();
    TPngMetadata metadata;
    metadata.Alpha = true;
    auto encode = [&](TPictureFormat format) {
        Bytes bytes;
        EncodePicture(bitmap, format, metadata,
                      [&](std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); });
        return bytes;
    };
    EXPECT_EQ(encode(TPictureFormat::Bmp), EncodeBmp(bitmap));
    EXPECT_EQ(encode(TPictureFormat::Png), EncodePng(bitmap, metadata));
    EXPECT_THROW(encode(TPictureFormat::Jpeg), EInvalidOperation);
    EXPECT_THROW(encode(TPictureFormat::Unknown), EInvalidOperation);
}

}  // namespace
}  // namespace korvanta
