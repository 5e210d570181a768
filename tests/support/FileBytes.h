#pragma once
// Whole files as bytes or text, read and written with the standard library
// alone (not through the file layer under test), and a folder's entries.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::test {

using TBytes = std::vector<std::uint8_t>;

// The file's bytes; empty when it cannot be read.
TBytes ReadBytes(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
// Creates or replaces the file; a failure fails the test.
void WriteBytes(const std::filesystem::path& path, const TBytes& bytes);
void WriteText(const std::filesystem::path& path, std::string_view text);

TBytes AsBytes(std::string_view text);

// The names of a folder's entries, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

}  // namespace korvanta::test
