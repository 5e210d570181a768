// The rules for stored names (which ones read plausibly, which ones name a
// file under their own name) and the printable form of any text.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "cli/StoredName.h"

using namespace korvanta;

namespace {

// Names a hide writes, and names a picture may hold that no hide writes:
// each hostile class, and bytes that are not UTF-8.
struct TNameCase {
    std::string Name;
    bool Plausible;
    const char* Why;
};

const TNameCase kNameCases[] = {
    {"data.txt", true, "plain ASCII"},
    {"caf\xC3\xA9.txt", true, "two-byte UTF-8"},
    {"\xE6\x97\xA5\xE8\xAE\xB0.txt", true, "three-byte UTF-8"},
    {"\xF0\x9F\x94\x91.key", true, "four-byte UTF-8"},
    {"a\xC2\xA0" "b", true, "U+00A0, the first code point after the C1 controls"},
    {"", false, "empty: every passphrase reads it from a black corner"},
    {std::string("a\0b", 3), false, "NUL"},
    {"my\tnotes.txt", false, "TAB"},
    {"del\x7F", false, "DEL"},
    {"x\xC2\x80y", false, "U+0080, first C1 control"},
    {"x\xC2\x9B" "31m", false, "U+009B, the CSI"},
    {"x\xC2\x9Fy", false, "U+009F, last C1 control"},
    {"x\xD8\x9Cy", false, "U+061C, Arabic letter mark"},
    {"x\xE2\x80\x8E", false, "U+200E"},
    {"x\xE2\x80\x8F", false, "U+200F"},
    {"x\xE2\x80\xAAy", false, "U+202A"},
    {"x\xE2\x80\xAEgpj.sh", false, "U+202E shows x<RLO>gpj.sh as xhs.jpg"},
    {"x\xE2\x81\xA6y", false, "U+2066"},
    {"x\xE2\x81\xA9y", false, "U+2069"},
    {"x\xE2\x80\xA8y", false, "U+2028, line separator"},
    {"x\xE2\x80\xA9y", false, "U+2029, paragraph separator"},
    {"x\x9By", false, "a lone C1 byte is not UTF-8"},
    {"caf\xE9.txt", false, "Latin-1 e acute is not UTF-8"},
    {"x\xC0\xAF", false, "overlong '/'"},
    {"x\xE0\x80\xAF", false, "overlong '/' in three bytes"},
    {"x\xED\xA0\x80", false, "a surrogate"},
    {"x\xF4\x90\x80\x80", false, "above U+10FFFF"},
    {"x\xE2\x80", false, "a cut sequence"},
    {"x\xFF", false, "0xFF"},
};

TEST(StoredName, PlausibleNamesAreNonEmptyUtf8WithoutHostileCharacters)
{
    for (const TNameCase& c : kNameCases) {
        EXPECT_EQ(IsPlausibleStoredName(c.Name), c.Plausible) << c.Why;
        if (!c.Name.empty()) {
            EXPECT_EQ(HasHostileCharacters(c.Name), !c.Plausible) << c.Why;
        }
    }
    for (const char32_t c : {U'\u200B', U'\u202F', U'\u2065', U'\u206A', U'\u00A0', U'\uFEFF'})
        EXPECT_FALSE(IsHostileCodePoint(c)) << static_cast<unsigned>(c);
}

TEST(StoredName, OnlyASafeBaseNameNamesAFile)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"data.txt", "data.txt"},
        {"LaporanK.doc", "LaporanK.doc"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"../../etc/x", "x"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"a/b\\c", "c"},
        {"my file.txt", "my file.txt"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"dir/", std::nullopt},
        {"x/..", std::nullopt},
        {".profile", std::nullopt},
        {"..secret", std::nullopt},
        {"../.bashrc", std::nullopt},
        {"-rf", std::nullopt},
        {"a/--help", std::nullopt},
        {"notes.txt ", std::nullopt},
        {"notes.", std::nullopt},
        {"my\tnotes.txt", std::nullopt},
        {"x\xE2\x80\xAEgpj.sh", std::nullopt},
        {"caf\xE9", std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(SanitizeStoredName(stored), expected) << PrintableText(stored);
        if (const auto name = SanitizeStoredName(stored)) {
            EXPECT_EQ(name->find_first_of("/\\"), std::string::npos);
            EXPECT_EQ(WhyNotAFileName(*name), nullptr);
            EXPECT_EQ(SanitizeStoredName(*name), name) << "a second pass changes it";
        }
    }
    EXPECT_STREQ(WhyNotAFileName(".profile"), "it would make a hidden file");
    EXPECT_STREQ(WhyNotAFileName("-rf"), "it would pass for an option");
    EXPECT_STREQ(WhyNotAFileName("x "), "it ends in a blank or a dot");
}

TEST(StoredName, PrintableTextIsValidUtf8WithNothingHostileAndKeepsTextsApart)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string("a\x01\\b", 4), "a\\x01\\x5Cb"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"del\x7F", "del\\x7F"},
        {"x\xC2\x9B" "1", "x\\u009B1"},
        {"x\xE2\x80\xAEgpj.sh", "x\\u202Egpj.sh"},
        {"a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"caf\xE9", "caf\\xE9"},
        {"x\xE2\x80", "x\\xE2\\x80"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"line\nbreak", "line\\x0Abreak"},
    };
    std::set<std::string> printed;
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PrintableText(text), expected) << expected;
        printed.insert(PrintableText(text));
        // An escape typed as text never passes for the character it stands for.
        if (expected != text) {
            EXPECT_NE(PrintableText(expected), expected);
        }
    }
    EXPECT_EQ(printed.size(), std::size(cases));
    for (const TNameCase& c : kNameCases) EXPECT_FALSE(HasHostileCharacters(PrintableText(c.Name))) << c.Why;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_FALSE(HasHostileCharacters(PrintableText(one))) << byte;
    }
}

}  // namespace
