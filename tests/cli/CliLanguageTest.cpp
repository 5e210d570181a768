// korvanta-cli speaks one language per run, chosen by the locale: English
// under C (or no locale at all), Indonesian under an Indonesian locale, also
// when that locale is not generated on the machine. Each representative text
// is checked in both: the English has no Indonesian word in it, the
// Indonesian no English sentence, and the two fixed sentences of the system
// are exactly its own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CliRunner.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "ReferenceRecord.h"
#include "TempDir.h"
#include "engine/Texts.h"
#include "platform/Bitmap.h"

using namespace korvanta;
using namespace korvanta::test;

namespace {

enum class TLanguage { English, Indonesian };

struct TLocale {
    const char* Name;
    std::map<std::string, std::string> Env;
    TLanguage Language;
};

// The locales a user may run under, and the language each gives.
const std::vector<TLocale>& Locales()
{
    static const std::vector<TLocale> locales = {
        {"no locale", {}, TLanguage::English},
        {"LANG=C", {{"LANG", "C"}}, TLanguage::English},
        {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}, TLanguage::English},
        // C.UTF-8, unlike C, lets LANGUAGE choose.
        {"LANG=C.UTF-8 LANGUAGE=id", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "id"}}, TLanguage::Indonesian},
        {"LANG=POSIX LANGUAGE=id", {{"LANG", "POSIX"}, {"LANGUAGE", "id"}}, TLanguage::English},
        // Under the C locale gettext ignores LANGUAGE, as it should.
        {"LC_ALL=C LANGUAGE=id", {{"LC_ALL", "C"}, {"LANGUAGE", "id"}}, TLanguage::English},
        {"LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, TLanguage::English},
        {"LANG=id_ID.UTF-8", {{"LANG", "id_ID.UTF-8"}}, TLanguage::Indonesian},
        {"LC_ALL=id_ID.UTF-8 over LANG=C", {{"LC_ALL", "id_ID.UTF-8"}, {"LANG", "C"}}, TLanguage::Indonesian},
        {"LC_MESSAGES=id_ID.UTF-8", {{"LC_MESSAGES", "id_ID.UTF-8"}}, TLanguage::Indonesian},
        // A locale no machine generates: the language is still taken from its name.
        {"LANG=id_ID.NOT-GENERATED", {{"LANG", "id_ID.NOT-GENERATED"}}, TLanguage::Indonesian},
        {"LANG=en_US.UTF-8 LANGUAGE=id", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "id"}}, TLanguage::Indonesian},
    };
    return locales;
}

// Words that show a text is not wholly in one language: each list holds
// words common in the other language's sentences and absent from this one's.
const std::vector<std::string_view> kIndonesianWords = {
    "tidak", "Tidak", "dan ", "untuk", "perintah", "citra", "gagal", "terlalu", "Konfirmasi", "sudah", "adalah",
    "dengan", "tersembunyi", "berkas", "Jalankan", "ada "};
const std::vector<std::string_view> kEnglishWords = {
    " the ", "The ", " is ", " has ", " not ", "cannot", "Cannot", " and ", " no ", "No ", " with ", " for ",
    " of ", "Run ", "given", "unknown", " takes", "failed", "too large", "hidden", "Confirm",
    // The placeholders of the options.
    " OUT", " NAME", " DIR"};

// Fails, naming the word, when text holds a word of the other language.
void ExpectOneLanguage(const std::string& text, TLanguage language)
{
    for (const std::string_view word : language == TLanguage::English ? kIndonesianWords : kEnglishWords)
        EXPECT_EQ(text.find(word), std::string::npos)
            << (language == TLanguage::English ? "Indonesian" : "English") << " word \"" << word << "\" in:\n" << text;
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class CliLanguage : public ::testing::Test {
protected:
    TCliRun Run(const TLocale& locale, const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {})
    {
        env.insert(locale.Env.begin(), locale.Env.end());
        return RunCli(args, env, dir_.Path());
    }

    TTempDir dir_;
};

// Usage errors found by the option parser and by korvanta-cli itself; the
// Indonesian keeps the names it quotes.
TEST_F(CliLanguage, UsageErrorsInTheLocalesLanguage)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* English;
        const char* Indonesian;
    };
    const std::vector<TCase> cases = {
        {{"hide", "c.bmp", "s.txt", "-o", "o.bmp", "--bogus"}, "not expected: --bogus",
         "argumen yang tidak diharapkan: --bogus"},
        {{"hide", "c.bmp", "s.txt"}, "--output is required", "--output wajib diberikan"},
        {{"reveal", "s.bmp", "-o", "a", "-d", "b"}, "excludes", "tidak dapat diberikan bersama"},
        {{}, "no command given", "tidak ada perintah"},
        {{"hid"}, "unknown command 'hid'", "perintah 'hid' tidak dikenal"},
        {{"reveal", "s.bmp", "--force"}, "--force replaces only a file named with -o",
         "--force hanya menimpa file yang dinamai dengan -o"},
    };
    for (const TLocale& locale : Locales()) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(locale.Name) + ", " + c.English);
            const TCliRun run = Run(locale, c.Args);
            EXPECT_EQ(run.ExitCode, 2) << run.Err;
            EXPECT_TRUE(Contains(run.Err, locale.Language == TLanguage::English ? c.English : c.Indonesian)) << run.Err;
            ExpectOneLanguage(run.Err, locale.Language);
        }
    }
}

// The texts of a command's work and of its failures, korvanta-cli's own and
// the core's, in both languages; the two fixed sentences are the system's own
// in Indonesian and appear in no English line.
TEST_F(CliLanguage, CommandTextsInTheLocalesLanguage)
{
    NoiseCover(20, 20, TPixelFormat::pf24bit, 3).SaveToFile((dir_ / "c.bmp").string());  // C = 150
    WriteText(dir_ / "big.txt", std::string(134, 'x'));
    WriteText(dir_ / "s.txt", "secret");
    WriteText(dir_ / "notbmp.bmp", "this is no picture");
    TBitmap negative = NoiseCover(20, 20, TPixelFormat::pf24bit, 4);
    LayRecordPerPixel(negative, "pw", "x.txt", -5, {});
    negative.SaveToFile((dir_ / "negative.bmp").string());
    const TCliRun hidden = RunCli({"hide", "--plain", "c.bmp", "s.txt", "-o", "batch.bmp"},
                                  {{"KORVANTA_PASSPHRASE", "pw"}}, dir_.Path());
    ASSERT_EQ(hidden.ExitCode, 0) << hidden.Err;

    struct TCase {
        std::vector<std::string> Args;
        int ExitCode;
        std::string English;
        std::string Indonesian;
    };
    const std::vector<TCase> cases = {
        {{"hide", "--plain", "c.bmp", "big.txt", "-o", "o.bmp"}, 1,
         "Hiding failed, the data is too large for the picture: \"big.txt\" has 134 bytes, \"c.bmp\" takes at most "
         "133 bytes",
         std::string(kTooLargeText) + ": \"big.txt\" berukuran 134 byte, \"c.bmp\" memuat paling banyak 133 byte"},
        {{"reveal", "negative.bmp", "-o", "o.txt"}, 1, "No hidden data: \"negative.bmp\" holds no hidden file",
         std::string(kNothingHiddenText) + ": \"negative.bmp\" tidak menyimpan file tersembunyi"},
        // The core's errors: a picture that is none, a file that is not there.
        {{"info", "notbmp.bmp"}, 1, "\"notbmp.bmp\" is neither a BMP nor a PNG picture",
         "File \"notbmp.bmp\" bukan citra yang dapat dibaca: isinya bukan citra BMP maupun PNG."},
        {{"hide", "c.bmp", "missing.txt", "-o", "o.bmp"}, 1, "\"missing.txt\"",
         "File \"missing.txt\" tidak dapat diperiksa: file atau folder tidak ada."},
        {{"hide", "c.bmp", "s.txt", "-o", "c.bmp"}, 1, "\"c.bmp\" already exists; use --force",
         "\"c.bmp\" sudah ada; pakai --force"},
        // Of several pictures revealed into a folder, -o names none.
        {{"reveal", "batch.bmp", "batch.bmp", "-d", "."}, 1,
         "\"./s.txt\" already exists; a file revealed under its stored name never replaces one. Reveal into another "
         "folder with -d DIR, or reveal this picture on its own with -o FILE.",
         "\"./s.txt\" sudah ada; file yang diungkapkan dengan nama tersimpannya tidak pernah menimpa file lain. "
         "Ungkapkan ke folder lain dengan -d FOLDER, atau ungkapkan citra ini sendiri dengan -o FILE."},
        {{"info", "c.bmp"}, 0, "Capacity:       150 bytes", "Kapasitas:         150 byte"},
        {{"hide", "--plain", "c.bmp", "s.txt", "-o", "h.bmp"}, 0, "Hidden: s.txt (6 bytes, plain",
         "Tersembunyi: s.txt (6 byte, polos"},
        {{"--help"}, 0, "Usage: korvanta-cli [OPTIONS] SUBCOMMAND", "Pemakaian: korvanta-cli [OPSI] PERINTAH"},
        // The placeholders of the options are the language's, in the option list and where the texts name them.
        {{"hide", "--help"}, 0, "replace OUT if it exists", "timpa KELUARAN bila sudah ada"},
        {{"hide", "--help"}, 0, "  -o,--output OUT REQUIRED", "  -o,--output KELUARAN WAJIB"},
        {{"hide", "--help"}, 0, "  --name NAME ", "  --name NAMA "},
        {{"reveal", "--help"}, 0, "  -d,--directory DIR Excludes", "  -d,--directory FOLDER Meniadakan"},
        {{"reveal", "--help"}, 0, "into DIR (default", "ke dalam FOLDER (bawaan"},
    };
    for (const TLocale& locale : Locales()) {
        for (const TCase& c : cases) {
            std::string joined;
            for (const std::string& arg : c.Args) joined += arg + " ";
            SCOPED_TRACE(std::string(locale.Name) + ": " + joined);
            std::filesystem::remove(dir_ / "h.bmp");
            const TCliRun run = Run(locale, c.Args, {{"KORVANTA_PASSPHRASE", "pw"}});
            EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
            const std::string said = run.Out + run.Err;
            const bool english = locale.Language == TLanguage::English;
            EXPECT_TRUE(Contains(said, english ? c.English : c.Indonesian)) << said;
            ExpectOneLanguage(said, locale.Language);
            if (english) {
                EXPECT_FALSE(Contains(said, kTooLargeText)) << said;
                EXPECT_FALSE(Contains(said, kNothingHiddenText)) << said;
            }
        }
    }
}

TEST_F(CliLanguage, PromptsInTheLocalesLanguage)
{
    NoiseCover(20, 20, TPixelFormat::pf24bit, 3).SaveToFile((dir_ / "c.bmp").string());
    WriteText(dir_ / "s.txt", "secret");
    for (const TLocale& locale : Locales()) {
        SCOPED_TRACE(locale.Name);
        TTerminalCall call;
        call.Args = {"hide", "--plain", "c.bmp", "s.txt", "-o", "h.bmp", "--force"};
        call.Env = locale.Env;
        call.Cwd = dir_.Path();
        // A pair that differs, then one that agrees.
        call.Answers = {"a", "b", "pw", "pw"};
        const TTerminalRun run = RunOnTerminal(call);
        ASSERT_EQ(run.ExitCode, 0) << run.Err << "\nterminal: " << run.Terminal;
        const bool english = locale.Language == TLanguage::English;
        EXPECT_TRUE(Contains(run.Terminal, "Passphrase: ")) << run.Terminal;
        EXPECT_TRUE(Contains(run.Terminal, english ? "Confirm: " : "Konfirmasi: ")) << run.Terminal;
        EXPECT_FALSE(Contains(run.Terminal, english ? "Konfirmasi" : "Confirm")) << run.Terminal;
        EXPECT_TRUE(Contains(run.Terminal, english ? "The two entries differ" : "Kedua isian berbeda")) << run.Terminal;
        ExpectOneLanguage(run.Terminal + run.Out + run.Err, locale.Language);
    }
}

}  // namespace
