// The BMP codec against pictures nobody on this project wrote (the BMP suite
// beside the project) and against two other readers: Qt's QImage decodes the
// same files as the oracle, and QImage and ImageMagick must read our files.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Errors.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

fs::path SuiteDir(const char* which) { return fs::path(KORVANTA_SHARED_DIR) / "bmpsuite" / which; }

std::vector<fs::path> BmpFilesIn(const fs::path& dir)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

const char* FormatName(TPixelFormat f)
{
    switch (f) {
    case TPixelFormat::pf1bit: return "pf1bit";
    case TPixelFormat::pf4bit: return "pf4bit";
    case TPixelFormat::pf8bit: return "pf8bit";
    case TPixelFormat::pf15bit: return "pf15bit";
    case TPixelFormat::pf16bit: return "pf16bit";
    case TPixelFormat::pf24bit: return "pf24bit";
    case TPixelFormat::pf32bit: return "pf32bit";
    }
    return "?";
}

std::string Rgb(int red, int green, int blue)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", red & 0xFF, green & 0xFF, blue & 0xFF);
    return text;
}

// Empty when the red, green and blue of every pixel agree; otherwise how many
// differ and the first of them. Pixels whose index QImage's palette lacks are
// counted apart: QImage has no colour for them to compare.
std::string CompareWithQImage(const TBitmap& ours, const QImage& oracle)
{
    if (oracle.isNull()) return "QImage cannot read it";
    if (oracle.width() != ours.Width() || oracle.height() != ours.Height())
        return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height()) + " vs QImage " +
               std::to_string(oracle.width()) + "x" + std::to_string(oracle.height());
    long differing = 0;
    long noColour = 0;
    std::string first;
    for (int y = 0; y < ours.Height(); ++y)
        for (int x = 0; x < ours.Width(); ++x) {
            QRgb q = 0;
            if (oracle.colorCount() > 0) {
                const int index = oracle.pixelIndex(x, y);
                if (index >= oracle.colorCount()) {
                    ++noColour;
                    continue;
                }
                q = oracle.color(index);
            } else {
                q = oracle.pixel(x, y);
            }
            const TColor c = ours.GetPixel(x, y);
            if (RedOf(c) != qRed(q) || GreenOf(c) != qGreen(q) || BlueOf(c) != qBlue(q)) {
                if (differing++ == 0)
                    first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + "): ours " +
                            Rgb(RedOf(c), GreenOf(c), BlueOf(c)) + ", QImage " + Rgb(qRed(q), qGreen(q), qBlue(q));
            }
        }
    std::string result;
    if (differing > 0) result = std::to_string(differing) + " pixels differ;" + first;
    if (noColour > 0)
        result += (result.empty() ? "" : "; ") + std::to_string(noColour) + " pixels have an index QImage's palette lacks";
    return result;
}

TEST(BmpConformance, EveryGoodPictureEqualsQImage)
{
    const fs::path dir = SuiteDir("g");
    if (!fs::is_directory(dir)) GTEST_SKIP() << "BMP suite not found at " << dir << "; conformance not checked";
    const std::vector<fs::path> files = BmpFilesIn(dir);
    ASSERT_FALSE(files.empty());
    int equal = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TBitmap bitmap;
        try {
            bitmap.LoadFromFile(file.string());
        } catch (const EKorvantaError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const std::string difference = CompareWithQImage(bitmap, QImage(QString::fromStdString(file.string())));
        EXPECT_EQ(difference, "");
        if (difference.empty()) ++equal;
        std::printf("g/%-22s %-8s equal to QImage: %s\n", file.filename().c_str(), FormatName(bitmap.PixelFormat()),
                    difference.empty() ? "yes" : difference.c_str());
    }
    std::printf("g/: %d of %zu pictures equal to QImage\n", equal, files.size());
}

// Each questionable picture is either read or refused with an EInvalidGraphic
// that names the file; nothing else may escape, and a refused load leaves the
// bitmap as it was.
TEST(BmpConformance, EveryQuestionablePictureIsReadOrRefusedClearly)
{
    const fs::path dir = SuiteDir("q");
    if (!fs::is_directory(dir)) GTEST_SKIP() << "BMP suite not found at " << dir << "; conformance not checked";
    const std::vector<fs::path> files = BmpFilesIn(dir);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TBitmap bitmap(3, 2, TPixelFormat::pf8bit);
        bitmap.SetPixel(1, 1, 0x00FF00);
        const TBitmap before = bitmap;
        std::string outcome;
        try {
            bitmap.LoadFromFile(file.string());
            const QImage oracle(QString::fromStdString(file.string()));
            const std::string difference = CompareWithQImage(bitmap, oracle);
            outcome = std::string("accepted ") + FormatName(bitmap.PixelFormat()) +
                      (difference.empty() ? ", equal to QImage" : "; vs QImage: " + difference);
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_EQ(bitmap, before);
            outcome = std::string("refused: ") + e.what();
        }
        std::printf("q/%-22s %s\n", file.filename().c_str(), outcome.c_str());
    }
}

// Questionable pictures whose content is known: the same picture as a good
// file, stored in an unusual way (several of which QImage cannot read).
TEST(BmpConformance, QuestionablePicturesReadAsTheirGoodTwin)
{
    if (!fs::is_directory(SuiteDir("q")) || !fs::is_directory(SuiteDir("g")))
        GTEST_SKIP() << "BMP suite not found beside the project; conformance not checked";
    const struct {
        const char* questionable;
        const char* good;
    } twins[] = {
        {"pal8os2sp.bmp", "pal8os2.bmp"},      // OS/2 core header, palette shorter than 256
        {"pal8os2-hs.bmp", "pal8os2.bmp"},     // OS/2 core header, odd fields
        {"pal8os2-sz.bmp", "pal8os2.bmp"},
        {"pal8os2v2-16.bmp", "pal8.bmp"},      // OS/2 2.x short header
        {"pal8os2v2.bmp", "pal8.bmp"},         // OS/2 2.x full header
        {"pal8os2v2-sz.bmp", "pal8.bmp"},
        {"pal8os2v2-40sz.bmp", "pal8.bmp"},
        {"pal8offs.bmp", "pal8.bmp"},          // gap between palette and pixels
        {"rgb16faketrns.bmp", "rgb16.bmp"},    // unused 16th bit set
        {"rgba16-5551.bmp", "rgb16.bmp"},      // 5-5-5 with an alpha bit
        {"rgb24largepal.bmp", "rgb24.bmp"},    // 300-entry palette on a 24-bit picture
        {"rgb24prof.bmp", "rgb24.bmp"},        // embedded ICC profile
        {"rgb24lprof.bmp", "rgb24.bmp"},       // linked ICC profile
        {"rgb32fakealpha.bmp", "rgb32.bmp"},   // fourth byte set on BI_RGB
        {"rgb32-xbgr.bmp", "rgb32.bmp"},       // colour bytes in another order
        {"rgb32h52.bmp", "rgb32.bmp"},         // V2 header with masks inside
    };
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.questionable);
        TBitmap questionable;
        TBitmap good;
        ASSERT_NO_THROW(questionable.LoadFromFile((SuiteDir("q") / twin.questionable).string()));
        ASSERT_NO_THROW(good.LoadFromFile((SuiteDir("g") / twin.good).string()));
        ASSERT_EQ(questionable.Width(), good.Width());
        ASSERT_EQ(questionable.Height(), good.Height());
        long differing = 0;
        for (int y = 0; y < good.Height(); ++y)
            for (int x = 0; x < good.Width(); ++x) differing += questionable.GetPixel(x, y) != good.GetPixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Pictures of every format, written by us, read back by QImage (all formats)
// and ImageMagick (where installed).
class WrittenPictures : public ::testing::Test {
protected:
    // A picture with every kind of value: a gradient, random noise, odd width.
    static TBitmap Sample(TPixelFormat format)
    {
        TBitmap bitmap(37, 11, format);
        if (IsPaletteFormat(format)) {
            TPalette palette;
            const std::size_t n = format == TPixelFormat::pf1bit ? 2 : format == TPixelFormat::pf4bit ? 16 : 256;
            for (std::size_t i = 0; i < n; ++i)
                palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 101), 0});
            bitmap.SetPalette(palette);
        }
        unsigned seed = 12345;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                bitmap.SetPixel(x, y, (seed >> 8) & 0xFFFFFF);
            }
        if (format == TPixelFormat::pf32bit)
            for (std::size_t i = 3; i < bitmap.SizeInBytes(); i += 4) bitmap.Bits()[i] = static_cast<std::uint8_t>(i);
        return bitmap;
    }

    korvanta::test::TTempDir dir_;
};

constexpr TPixelFormat kAllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                        TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                        TPixelFormat::pf32bit};

TEST_F(WrittenPictures, OpenUnchangedInQImage)
{
    for (TPixelFormat format : kAllFormats) {
        SCOPED_TRACE(FormatName(format));
        const TBitmap bitmap = Sample(format);
        const fs::path file = dir_ / (std::string(FormatName(format)) + ".bmp");
        bitmap.SaveToFile(file.string());
        const QImage image(QString::fromStdString(file.string()));
        EXPECT_EQ(CompareWithQImage(bitmap, image), "");
        if (IsPaletteFormat(format)) {
            EXPECT_EQ(static_cast<std::size_t>(image.colorCount()), bitmap.Palette().size()) << "palette kept";
        }
    }
}

std::string Run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// ImageMagick's plain PPM of the file: width, height and 8-bit samples.
bool ReadWithImageMagick(const std::string& tool, const fs::path& file, int& width, int& height,
                         std::vector<int>& samples)
{
    std::istringstream in(Run(tool + " '" + file.string() + "' -depth 8 -compress none ppm:- 2>/dev/null"));
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P3" || maxValue != 255) return false;
    samples.clear();
    for (int v; in >> v;) samples.push_back(v);
    return samples.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

TEST_F(WrittenPictures, OpenUnchangedInImageMagick)
{
    std::string tool;
    if (std::system("command -v magick >/dev/null 2>&1") == 0)
        tool = "magick";
    else if (std::system("command -v convert >/dev/null 2>&1") == 0)
        tool = "convert";
    if (tool.empty()) GTEST_SKIP() << "ImageMagick (magick or convert) not installed";

    for (TPixelFormat format : kAllFormats) {
        SCOPED_TRACE(FormatName(format));
        const TBitmap bitmap = Sample(format);
        const fs::path file = dir_ / (std::string(FormatName(format)) + ".bmp");
        bitmap.SaveToFile(file.string());
        int width = 0;
        int height = 0;
        std::vector<int> samples;
        ASSERT_TRUE(ReadWithImageMagick(tool, file, width, height, samples));
        ASSERT_EQ(width, bitmap.Width());
        ASSERT_EQ(height, bitmap.Height());
        // ImageMagick stretches a 5- or 6-bit value over 0..255 where we keep
        // it in the top bits; compare the bits the format holds.
        const int redGreenBlueBits[3] = {format == TPixelFormat::pf15bit || format == TPixelFormat::pf16bit ? 5 : 8,
                                         format == TPixelFormat::pf15bit ? 5 : format == TPixelFormat::pf16bit ? 6 : 8,
                                         format == TPixelFormat::pf15bit || format == TPixelFormat::pf16bit ? 5 : 8};
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const TColor c = bitmap.GetPixel(x, y);
                const int ours[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
                for (int k = 0; k < 3; ++k) {
                    const int theirs = samples[static_cast<std::size_t>((y * width + x) * 3 + k)];
                    const int shift = 8 - redGreenBlueBits[k];
                    if ((ours[k] >> shift) != (theirs >> shift) && differing++ < 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": ours " << ours[k]
                                      << ", ImageMagick " << theirs;
                }
            }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace korvanta
