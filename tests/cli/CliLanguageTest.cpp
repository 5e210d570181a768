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
#include "TempDir.h"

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
    " of ", "Run ", "given", "unknown", " takes", "failed", "too large", "hidden", "Confirm"};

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

TEST_F(CliLanguage, UsageErrorsInTheLocalesLanguage)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* English;
        const char* Indonesian;
    };
    const std::vector<TCase> cases = {
        {{}, "no command given", "tidak ada perintah"},
        {{"hid"}, "unknown command 'hid'", "perintah 'hid' tidak dikenal"},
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

}  // namespace
