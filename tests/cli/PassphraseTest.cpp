// The passphrase within the line a source gives.

#include <gtest/gtest.h>

#include <string>

#include "cli/CommandSupport.h"
#include "cli/Passphrase.h"

using namespace korvanta;

namespace {

// Hands the line's bytes to PassphraseOfLine under the source name "the test" and copies the span
// it returns into a string. Both ways the length goes along explicitly, so a NUL inside the
// passphrase does not end it.
std::string PassphraseOf(const std::string& line)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::span<const std::uint8_t> passphrase = PassphraseOfLine({bytes, line.size()}, "the test");
    return {reinterpret_cast<const char*>(passphrase.data()), passphrase.size()};
}

const std::string kBom = "\xEF\xBB\xBF";

TEST(PassphraseOfLine, TheFirstLineWithoutByteOrderMarkOrLineEnd)
{
    // Only one leading mark is dropped, and a CR only directly before the LF: "a\rb\n" keeps its
    // CR, as does "lone CR\r". The NUL case gives its lengths, 9 and 8, since a bare literal would
    // stop at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"Kata Sandi", "Kata Sandi"},
        {"Kata Sandi\n", "Kata Sandi"},
        {"Kata Sandi\r\n", "Kata Sandi"},
        {"  blanks kept  \nsecond line ignored\n", "  blanks kept  "},
        {kBom + "Kata Sandi\r\n", "Kata Sandi"},
        {kBom + kBom + "x", kBom + "x"},
        {"mid" + kBom + "dle", "mid" + kBom + "dle"},
        {"a\rb\n", "a\rb"},
        {"lone CR\r", "lone CR\r"},
        {"", ""},
        {"\n", ""},
        {"\r\n", ""},
        {kBom, ""},
        {kBom + "\r\n", ""},
        {std::string("nul\0byte\n", 9), std::string("nul\0byte", 8)},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(PassphraseOf(line), expected) << line;
}

TEST(PassphraseOfLine, LongerThanTheCapIsRefusedNeverCut)
{
    const std::string longest(kMaxPassphraseBytes, 'k');
    // The cap counts the passphrase alone: this line is five bytes over it, three of mark and two
    // of line end.
    EXPECT_EQ(PassphraseOf(kBom + longest + "\r\n"), longest);
    EXPECT_EQ(PassphraseOf(longest + "\nmore after the line"), longest);
    for (const std::string& line : {longest + "k", longest + "k\n", kBom + longest + "k\r\n"}) {
        try {
            PassphraseOf(line);
            // Not fatal, so the remaining lines are still tried.
            ADD_FAILURE() << "a passphrase of " << line.size() << " bytes was taken";
        } catch (const ECliFailure& e) {
            // The number is spelled out, so a changed kMaxPassphraseBytes needs this text changed
            // too.
            EXPECT_NE(std::string(e.what()).find("longer than 4096 bytes"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("the test"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
