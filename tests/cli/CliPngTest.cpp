// korvanta-cli with PNG pictures: hide and reveal through PNG files of every
// colour type it reads, the output's format chosen by OUT's name, the record
// in the same slots as in a BMP file of the same pixels (ImageMagick's
// conversions between the two keep it), and the refusals of pictures whose
// formats lose hidden bits or whose values it cannot hide in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "TempDir.h"
#include "platform/BmpCodec.h"
#include "platform/PictureFormat.h"
#include "platform/PngCodec.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kPngColourTypePalette = 3;

std::string Lines(const TCliRun& run) { return "stdout: " + run.Out + "\nstderr: " + run.Err; }

// ImageMagick's command ("magick" for version 7, "convert" for 6), or empty.
std::string ImageMagick()
{
    if (std::system("command -v magick >/dev/null 2>&1") == 0) return "magick";
    if (std::system("command -v convert >/dev/null 2>&1") == 0) return "convert";
    return {};
}

// The colour type byte of a PNG file's header chunk.
std::uint8_t PngColourType(const TBytes& file) { return file.size() > 25 ? file[25] : 0xFF; }

// A 32-bit picture whose fourth byte is alpha: every value from transparent
// to opaque, so that premultiplying or dropping it would show.
TBitmap TransparentCover(int width, int height)
{
    TBitmap bitmap = NoiseCover(width, height, TPixelFormat::pf32bit, 11);
    for (std::size_t at = 3; at < bitmap.SizeInBytes(); at += 4) bitmap.Bits()[at] = static_cast<std::uint8_t>(at * 7);
    return bitmap;
}

std::vector<std::uint8_t> AlphaOf(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> alpha;
    for (std::size_t at = 3; at < bitmap.SizeInBytes(); at += 4) alpha.push_back(bitmap.Bits()[at]);
    return alpha;
}

class CliPngTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }

    TCliRun Run(const std::vector<std::string>& args, const char* passphrase = "rahasia",
                const std::map<std::string, std::string>& env = {})
    {
        TCliCall call;
        call.Args = args;
        call.Cwd = dir_.Path();
        call.Env = env;
        if (passphrase != nullptr) call.Env["KORVANTA_PASSPHRASE"] = passphrase;
        return RunCli(call);
    }

    void SavePng(const std::string& name, const TBitmap& bitmap, const TPngMetadata& metadata = {})
    {
        WriteBytes(Path(name), EncodePng(bitmap, metadata));
    }

    TPngPicture LoadPngFile(const std::string& name) { return DecodePng(ReadBytes(Path(name)), name); }

    // Runs convert (or magick) with the arguments in the test's folder.
    void Convert(const std::string& tool, const std::string& arguments)
    {
        const std::string command = "cd '" + dir_.Path().string() + "' && " + tool + " " + arguments + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    TTempDir dir_;
};

// PNG in, PNG out: the file comes back, the picture keeps its colour type,
// its alpha values byte for byte and its colour metadata.
TEST_F(CliPngTest, HideAndRevealThroughPngFiles)
{
    TPngMetadata gamma;
    gamma.Gamma = 45455;
    TPngMetadata alpha;
    alpha.Alpha = true;
    struct Case {
        const char* Name;
        TBitmap Cover;
        TPngMetadata Metadata;
        TPixelFormat Decoded;  // what the written file decodes to
        std::uint8_t ColourType;
    };
    const Case cases[] = {
        {"rgb", NoiseCover(40, 30, TPixelFormat::pf24bit, 1), gamma, TPixelFormat::pf24bit, 2},
        {"rgba", TransparentCover(40, 30), alpha, TPixelFormat::pf32bit, 6},
        {"palette", NoiseCover(40, 30, TPixelFormat::pf8bit, 3), {}, TPixelFormat::pf8bit, kPngColourTypePalette},
        {"palette4", NoiseCover(40, 30, TPixelFormat::pf4bit, 4), {}, TPixelFormat::pf8bit, kPngColourTypePalette},
    };
    const TBytes secret = NoiseBytes(150, 9);
    WriteBytes(Path("catatan.bin"), secret);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string cover = std::string(c.Name) + ".png";
        const std::string out = std::string(c.Name) + "-hidden.png";
        SavePng(cover, c.Cover, c.Metadata);
        // Sealed once: the seal lies in the pixels like any content.
        std::vector<std::string> hide = {"hide", cover, "catatan.bin", "-o", out};
        if (c.ColourType != 6) hide.push_back("--plain");
        TCliRun run = Run(hide);
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Err, "") << "no warning for a PNG file";

        const TBytes written = ReadBytes(Path(out));
        EXPECT_EQ(DetectPictureFormat(written), TPictureFormat::Png);
        EXPECT_EQ(PngColourType(written), c.ColourType);
        const TPngPicture hidden = LoadPngFile(out);
        EXPECT_EQ(hidden.Bitmap.PixelFormat(), c.Decoded);
        EXPECT_EQ(hidden.Bitmap.Width(), 40);
        EXPECT_EQ(hidden.Metadata.Gamma, c.Metadata.Gamma);
        if (c.Decoded == TPixelFormat::pf32bit) {
            EXPECT_EQ(AlphaOf(hidden.Bitmap), AlphaOf(c.Cover));
        }

        fs::remove(Path("back.bin"));
        run = Run({"reveal", out, "-o", "back.bin"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadBytes(Path("back.bin")), secret);
        // Under its own name, as from a BMP file.
        fs::create_directory(Path("revealed"));
        run = Run({"reveal", out, "-d", "revealed"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadBytes(Path("revealed") / "catatan.bin"), secret);
        fs::remove_all(Path("revealed"));
    }
}

// The output's format is OUT's name's: ".png" in any case gives PNG, every
// other name BMP, and standard output the cover's format. Transparency
// written to a BMP file stays in its fourth bytes, with a warning.
TEST_F(CliPngTest, OutputFormatFollowsTheName)
{
    TPngMetadata alpha;
    alpha.Alpha = true;
    SavePng("rgb.png", NoiseCover(40, 30, TPixelFormat::pf24bit, 1));
    SavePng("rgba.png", TransparentCover(40, 30), alpha);
    WriteBytes(Path("rgb.bmp"), EncodeBmp(NoiseCover(40, 30, TPixelFormat::pf24bit, 1)));
    WriteText(Path("s.txt"), "rapat hari Kamis");
    struct Case {
        std::string Cover, Out;
        TPictureFormat Written;
        bool Warning;
    };
    const Case cases[] = {
        {"rgb.png", "a.bmp", TPictureFormat::Bmp, false},
        {"rgb.png", "a.PNG", TPictureFormat::Png, false},
        {"rgb.png", "a.png.kvx", TPictureFormat::Bmp, false},
        {"rgb.bmp", "b.png", TPictureFormat::Png, false},
        {"rgba.png", "c.bmp", TPictureFormat::Bmp, true},
        {"rgba.png", "c.png", TPictureFormat::Png, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cover + " -> " + c.Out);
        TCliRun run = Run({"hide", "--plain", c.Cover, "s.txt", "-o", c.Out});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(DetectPictureFormat(ReadBytes(Path(c.Out))), c.Written);
        EXPECT_EQ(run.Err.find("warning: \"" + c.Out + "\" keeps the picture's transparency") != std::string::npos,
                  c.Warning)
            << Lines(run);
        run = Run({"reveal", c.Out, "-o", "-"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Out, "rapat hari Kamis");
    }
    // The BMP file holds the alpha values exactly.
    const TBitmap bmp = DecodeBmp(ReadBytes(Path("c.bmp")), "c.bmp");
    EXPECT_EQ(AlphaOf(bmp), AlphaOf(TransparentCover(40, 30)));

    // Through pipes both ways: the picture on standard output is read back
    // from standard input.
    for (const char* cover : {"rgb.png", "rgb.bmp"}) {
        const TCliRun run = Run({"hide", "--plain", cover, "s.txt", "-o", "-"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        const TBytes out(run.Out.begin(), run.Out.end());
        EXPECT_EQ(DetectPictureFormat(out), DetectPictureFormat(ReadBytes(Path(cover)))) << cover;
        TCliCall call;
        call.Args = {"reveal", "-", "-o", "-"};
        call.Cwd = dir_.Path();
        call.Env["KORVANTA_PASSPHRASE"] = "rahasia";
        call.Input = run.Out;
        const TCliRun back = RunCli(call);
        EXPECT_EQ(back.ExitCode, 0) << Lines(back);
        EXPECT_EQ(back.Out, "rapat hari Kamis") << cover;
    }
}

// The same pixels as BMP and as PNG take the record in the same slots: every
// pair of cover and output format gives the same pixels.
TEST_F(CliPngTest, SameCoverAsBmpAndAsPngGivesTheSamePixels)
{
    WriteText(Path("s.txt"), std::string(90, 'k'));
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(BitsPerPixel(format));
        const TBitmap cover = NoiseCover(37, 23, format, 21);
        WriteBytes(Path("cover.bmp"), EncodeBmp(cover));
        SavePng("cover.png", cover);
        std::vector<TBitmap> results;
        for (const char* in : {"cover.bmp", "cover.png"})
            for (const char* out : {"out.bmp", "out.png"}) {
                // Plain: a sealed hide draws a fresh salt each time.
                const TCliRun run = Run({"hide", "--plain", in, "s.txt", "-o", out, "--force"});
                ASSERT_EQ(run.ExitCode, 0) << Lines(run);
                const TPicture written = LoadPicture(Path(out).string());
                results.push_back(written.Bitmap);
            }
        ASSERT_EQ(results.size(), 4u);
        EXPECT_NE(results[0], cover) << "nothing was hidden";
        for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "result " << i;
    }
}

// Pictures converted by ImageMagick, which shares no code with Korvanta:
// BMP to PNG (plain and interlaced) and back to BMP still reveal; grey PNG
// covers are raised to RGB; 16-bit PNG files are refused.
TEST_F(CliPngTest, ImageMagickConversionsKeepTheRecord)
{
    const std::string tool = ImageMagick();
    if (tool.empty()) GTEST_SKIP() << "ImageMagick (magick or convert) is not installed";
    WriteBytes(Path("cover.bmp"), EncodeBmp(NoiseCover(64, 48, TPixelFormat::pf24bit, 5)));
    const TBytes secret = NoiseBytes(700, 2);
    WriteBytes(Path("s.bin"), secret);
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "sealed");
        std::vector<std::string> hide = {"hide", "cover.bmp", "s.bin", "-o", "h.bmp", "--force"};
        if (plain) hide.push_back("--plain");
        TCliRun run = Run(hide);
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        Convert(tool, "h.bmp PNG24:h.png");
        Convert(tool, "h.bmp -interlace PNG PNG24:h-interlaced.png");
        Convert(tool, "h.png BMP3:back.bmp");
        for (const char* picture : {"h.png", "h-interlaced.png", "back.bmp"}) {
            SCOPED_TRACE(picture);
            run = Run({"reveal", picture, "-o", "r.bin", "--force"});
            ASSERT_EQ(run.ExitCode, 0) << Lines(run);
            EXPECT_EQ(ReadBytes(Path("r.bin")), secret);
        }
    }

    // Grey and grey with alpha, raised to RGB(A) for hiding.
    Convert(tool, "cover.bmp -colorspace Gray -depth 8 -define png:color-type=0 grey.png");
    Convert(tool, "cover.bmp -colorspace Gray -alpha set -channel A -evaluate set 50% +channel -depth 8 "
                  "-define png:color-type=4 grey-alpha.png");
    for (const char* cover : {"grey.png", "grey-alpha.png"}) {
        SCOPED_TRACE(cover);
        TCliRun run = Run({"hide", "--plain", cover, "s.bin", "-o", "g.png", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        run = Run({"reveal", "g.png", "-o", "r.bin", "--force"});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(ReadBytes(Path("r.bin")), secret);
    }
    const TCliRun info = Run({"info", "grey-alpha.png"});
    EXPECT_NE(info.Out.find("Bits per pixel: 32\n"), std::string::npos) << Lines(info);

    Convert(tool, "cover.bmp -depth 16 PNG48:deep.png");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"hide", "deep.png", "s.bin", "-o", "never.png"}, {"reveal", "deep.png", "-o", "never.bin"}, {"info", "deep.png"}}) {
        SCOPED_TRACE(args[0]);
        const TCliRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_NE(run.Err.find("\"deep.png\""), std::string::npos) << Lines(run);
        EXPECT_NE(run.Err.find("16 bits per colour value"), std::string::npos) << Lines(run);
    }
    EXPECT_FALSE(fs::exists(Path("never.png")));
    EXPECT_FALSE(fs::exists(Path("never.bin")));
}

// JPEG, GIF and WebP pictures are refused by their signature, with the hint,
// by every command; so is a file of no known format, as neither BMP nor PNG.
TEST_F(CliPngTest, LossyAndUnknownFormatsAreRefused)
{
    WriteBytes(Path("photo.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0});
    WriteText(Path("anim.gif"), std::string("GIF89a") + std::string(20, '\0'));
    WriteText(Path("pic.webp"), std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(20, '\0'));
    WriteText(Path("scan.tif"), std::string("II*\0", 4) + std::string(20, '\0'));
    WriteText(Path("s.txt"), "x");
    const std::vector<std::string> before = ListFolder(dir_.Path());
    const std::string hint = kLossyFormatHint;
    struct Case {
        const char* File;
        std::string Message;
    };
    const Case cases[] = {
        {"photo.jpg", "is a JPEG picture: " + hint},
        {"anim.gif", "is a GIF picture: " + hint},
        {"pic.webp", "is a WebP picture: " + hint},
        {"scan.tif", "is neither a BMP nor a PNG picture: it starts with the signature of neither"},
    };
    for (const Case& c : cases)
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"hide", c.File, "s.txt", "-o", "o.png"}, {"reveal", c.File, "-o", "o.bin"}, {"info", c.File}}) {
            SCOPED_TRACE(args[0] + " " + c.File);
            const TCliRun run = Run(args);
            EXPECT_EQ(run.ExitCode, 1) << Lines(run);
            EXPECT_EQ(run.Err, "korvanta-cli: \"" + std::string(c.File) + "\" " + c.Message + ".\n");
        }
    EXPECT_EQ(ListFolder(dir_.Path()), before);
}

TEST_F(CliPngTest, InfoOnPngPictures)
{
    TPngMetadata alpha;
    alpha.Alpha = true;
    SavePng("rgb.png", NoiseCover(10, 10, TPixelFormat::pf24bit, 1));
    SavePng("rgba.png", TransparentCover(100, 40), alpha);
    SavePng("palette.png", NoiseCover(10, 5, TPixelFormat::pf4bit, 2));
    const std::pair<const char*, const char*> cases[] = {
        {"rgb.png", R"({"file": "rgb.png", "format": "PNG", "width": 10, "height": 10, "bits_per_pixel": 24, "memory_bytes": 300, "capacity_bytes": 37, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": 20})"},
        {"rgba.png", R"({"file": "rgba.png", "format": "PNG", "width": 100, "height": 40, "bits_per_pixel": 32, "memory_bytes": 16000, "capacity_bytes": 1500, "largest_sealed_file_bytes": 1397, "largest_plain_file_bytes": 1483})"},
        // Indices of 4 bits are widened to bytes, as hiding lays them.
        {"palette.png", R"({"file": "palette.png", "format": "PNG", "width": 10, "height": 5, "bits_per_pixel": 8, "memory_bytes": 50, "capacity_bytes": 18, "largest_sealed_file_bytes": null, "largest_plain_file_bytes": 1})"},
    };
    for (const auto& [file, json] : cases) {
        const TCliRun run = Run({"info", file, "--json"});
        EXPECT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Out, std::string(json) + "\n");
    }
    const TCliRun text = Run({"info", "rgba.png"});
    EXPECT_EQ(text.ExitCode, 0) << Lines(text);
    for (const char* line : {"Format:         PNG\n", "Width:          100\n", "Bits per pixel: 32\n"})
        EXPECT_NE(text.Out.find(line), std::string::npos) << text.Out;

    // info reads only the chunks before the pixels: damage in the pixel data
    // leaves its figures, and a hide from the file refuses it.
    std::vector<std::uint8_t> damaged = ReadBytes(Path("rgba.png"));
    damaged.at(damaged.size() - 12 - 4 - 1) ^= 0x01;  // the last byte of the pixel data, before its checksum
    WriteBytes(Path("damaged.png"), damaged);
    const TCliRun info = Run({"info", "damaged.png", "--json"});
    EXPECT_EQ(info.ExitCode, 0) << Lines(info);
    EXPECT_EQ(info.Out, std::string(cases[1].second).replace(10, 8, "damaged.png") + "\n");
    WriteBytes(Path("s.bin"), {1, 2, 3});
    const TCliRun hide = Run({"hide", "--plain", "damaged.png", "s.bin", "-o", "never.png"});
    EXPECT_EQ(hide.ExitCode, 1) << Lines(hide);
    EXPECT_NE(hide.Err.find("\"damaged.png\" is not a readable PNG picture"), std::string::npos) << Lines(hide);
    EXPECT_FALSE(std::filesystem::exists(Path("never.png")));
}


// libspng is loaded when the first PNG picture is read or written, not
// linked: korvanta-cli names no libspng among the libraries it needs, and a
// run on BMP pictures alone never maps it (the dynamic loader's own account,
// LD_DEBUG=libs, names every library it looks for), while one that reads or
// writes a PNG picture does.
TEST_F(CliPngTest, LibspngIsLoadedOnlyForPngPictures)
{
    const TCliRun elf = RunShell("readelf -d \"$KORVANTA_CLI\"", {}, dir_.Path());
    ASSERT_EQ(elf.ExitCode, 0) << Lines(elf);
    EXPECT_NE(elf.Out.find("(NEEDED)"), std::string::npos) << elf.Out;
    EXPECT_EQ(elf.Out.find("libspng"), std::string::npos) << elf.Out;

    SaveBmp(NoiseCover(40, 30, TPixelFormat::pf24bit, 5), Path("cover.bmp").string());
    SavePng("cover.png", NoiseCover(40, 30, TPixelFormat::pf24bit, 6));
    WriteBytes(Path("s.bin"), {1, 2, 3});
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--version"}, false},
        {{"info", "cover.bmp"}, false},
        {{"hide", "--plain", "cover.bmp", "s.bin", "-o", "hidden.bmp"}, false},
        {{"reveal", "hidden.bmp", "-o", "back.bin"}, false},
        {{"info", "cover.png"}, true},
        {{"hide", "--plain", "cover.bmp", "s.bin", "-o", "hidden.png"}, true},
        {{"reveal", "hidden.png", "-o", "back-png.bin"}, true},
    };
    for (const auto& [args, loadsLibspng] : cases) {
        SCOPED_TRACE(args.back());
        const TCliRun run = Run(args, "rahasia", {{"LD_DEBUG", "libs"}});
        ASSERT_EQ(run.ExitCode, 0) << Lines(run);
        EXPECT_EQ(run.Err.find("libspng") != std::string::npos, loadsLibspng) << run.Err;
    }
    EXPECT_EQ(ReadBytes(Path("back.bin")), TBytes({1, 2, 3}));
    EXPECT_EQ(ReadBytes(Path("back-png.bin")), TBytes({1, 2, 3}));
}

// Where libspng cannot be loaded (here: a file of its name that is no
// library, found first through LD_LIBRARY_PATH), reading or writing a PNG
// picture fails with the loader's reason, in the run's language, and leaves
// no file behind; BMP pictures work as ever.
TEST_F(CliPngTest, PngPicturesFailClearlyWithoutLibspng)
{
    fs::create_directory(Path("lib"));
    WriteText(Path("lib") / "libspng.so.0", "not a library\n");
    SaveBmp(NoiseCover(40, 30, TPixelFormat::pf24bit, 5), Path("cover.bmp").string());
    SavePng("cover.png", NoiseCover(40, 30, TPixelFormat::pf24bit, 6));
    WriteBytes(Path("s.bin"), {1, 2, 3});
    const std::vector<std::string> before = ListFolder(dir_.Path());

    const std::string english = "korvanta-cli: PNG pictures cannot be read or written: the library libspng.so.0 "
                                "cannot be loaded (";
    const std::string indonesian = "korvanta-cli: Citra PNG tidak dapat dibaca atau ditulis: pustaka libspng.so.0 "
                                   "tidak dapat dimuat (";
    struct Case {
        std::vector<std::string> Args;
        const char* Lang;
        const std::string& Message;
    };
    const Case cases[] = {
        {{"info", "cover.png"}, "C.UTF-8", english},
        {{"hide", "--plain", "cover.png", "s.bin", "-o", "out.bmp"}, "id_ID.UTF-8", indonesian},
        {{"hide", "--plain", "cover.bmp", "s.bin", "-o", "out.png"}, "C.UTF-8", english},
        {{"reveal", "cover.png", "-o", "back.bin"}, "id_ID.UTF-8", indonesian},
    };
    const std::string bogus = (Path("lib") / "libspng.so.0").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[c.Args.size() > 2 ? 2 : 1]);
        const TCliRun run =
            Run(c.Args, "rahasia", {{"LD_LIBRARY_PATH", Path("lib").string()}, {"LANG", c.Lang}});
        EXPECT_EQ(run.ExitCode, 1) << Lines(run);
        EXPECT_EQ(run.Err.rfind(c.Message, 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find(bogus), std::string::npos) << "the loader's reason names the file it tried";
        EXPECT_EQ(LineCount(run.Err), 1u) << run.Err;
    }
    EXPECT_EQ(ListFolder(dir_.Path()), before);

    const TCliRun bmp = Run({"hide", "--plain", "cover.bmp", "s.bin", "-o", "out.bmp"}, "rahasia",
                            {{"LD_LIBRARY_PATH", Path("lib").string()}});
    EXPECT_EQ(bmp.ExitCode, 0) << Lines(bmp);
}

}  // namespace
