// Fill: the figures and names of a message set into its translated pattern,
// in the order the pattern asks for them.

#include <gtest/gtest.h>

#include "cli/Translate.h"

using namespace korvanta;

TEST(Fill, SetsEachValueWhereItsNumberStands)
{
    struct TCase {
        const char* Pattern;
        std::initializer_list<std::string_view> Values;
        const char* Expected;
    };
    const TCase cases[] = {
        {"\"{0}\" has {1} bytes", {"a.txt", "12"}, "\"a.txt\" has 12 bytes"},
        // A translation may turn the order around or use a value twice.
        {"{1} byte: \"{0}\" ({1})", {"a.txt", "12"}, "12 byte: \"a.txt\" (12)"},
        // A value is set as it is, braces and all, and never read as a pattern.
        {"{0}{1}", {"{1}", "x"}, "{1}x"},
        // Braces that are no number of a value stay.
        {"{} {a} {5} {0", {"v"}, "{} {a} {5} {0"},
        {"{9}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
        {"", {"v"}, ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(Fill(c.Pattern, c.Values), c.Expected) << c.Pattern;
}
