// Turning a stored name read from a picture into a safe file name.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/StoredName.h"

using namespace korvanta;

TEST(SanitizeStoredName, KeepsOnlyASafeBaseName)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"data.txt", "data.txt"},
        {"LaporanK.doc", "LaporanK.doc"},
        {"../../etc/x", "x"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"a/b\\c", "c"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"dir/", std::nullopt},
        {"x/..", std::nullopt},
        {"..secret", "..secret"},
        {std::string("a\nb\tc\x7f", 6), "a_b_c_"},
        {std::string("\0\0", 2), "__"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(SanitizeStoredName(stored), expected) << PrintableName(stored);
        if (const auto name = SanitizeStoredName(stored)) {
            EXPECT_EQ(name->find('/'), std::string::npos);
            EXPECT_FALSE(HasControlCharacters(*name));
        }
    }
}

TEST(SanitizeStoredName, ControlCharactersAreSeenAndPrintedEscaped)
{
    EXPECT_FALSE(HasControlCharacters("plain name.txt"));
    EXPECT_TRUE(HasControlCharacters(std::string("a\x01", 2)));
    EXPECT_TRUE(HasControlCharacters("del\x7f"));
    EXPECT_EQ(PrintableName(std::string("a\x01\\b", 4)), "a\\x01\\x5Cb");
}
