// The stored name read from a picture names a file on disk, and whoever made
// the picture chose it. Whatever the bytes, a name that SanitizeStoredName
// lets through must stay inside the folder it is placed in (no "/" or "\",
// not "", "." or ".."), must read plausibly (valid UTF-8, nothing that turns
// or controls the terminal), must not hide the file, pass for an option or
// end in a blank or a dot, and must be stable (sanitising it again changes
// nothing). The printable form of any name is valid UTF-8 with nothing
// hostile in it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/StoredName.h"

using namespace korvanta;

namespace {

[[noreturn]] void fail(const char* what, std::string_view input)
{
    std::fprintf(stderr, "fuzz_stored_name: %s for the name \"%s\"\n", what, PrintableText(input).c_str());
    std::abort();
}

bool isControl(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view stored(reinterpret_cast<const char*>(data), size);

    const std::string printable = PrintableText(stored);
    if (HasHostileCharacters(printable)) fail("hostile character or bad UTF-8 in the printable form", stored);

    const auto name = SanitizeStoredName(stored);
    if (!name) return 0;
    if (!IsPlausibleStoredName(stored)) fail("an implausible stored name let through", stored);
    if (name->empty() || *name == "." || *name == "..") fail("empty, \".\" or \"..\" let through", stored);
    if (name->size() > stored.size()) fail("sanitised name longer than the stored one", stored);
    for (const char ch : *name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\') fail("path separator let through", stored);
        if (isControl(c)) fail("control character let through", stored);
    }
    if (HasHostileCharacters(*name)) fail("hostile character let through", stored);
    if (name->front() == '.' || name->front() == '-') fail("a hidden or option-like name let through", stored);
    if (name->back() == ' ' || name->back() == '.') fail("a name ending in a blank or a dot let through", stored);
    if (SanitizeStoredName(*name) != name) fail("sanitising twice changes the name", stored);

    // Placed in a folder, it names a file directly inside that folder.
    const std::filesystem::path folder = "/some/folder";
    const std::filesystem::path placed = (folder / *name).lexically_normal();
    if (placed.parent_path() != folder || placed.filename() != *name) fail("name leaves its folder", stored);
    return 0;
}
