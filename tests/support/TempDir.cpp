/*
 * Creates a uniquely named folder and deletes its whole tree on destruction.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>

namespace korvanta::test {

namespace fs = std::filesystem;

TTempDir::TTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "korvanta-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, leaving the real path in pattern.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    // Rights are added before the iterator's next step descends into that folder.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace korvanta::test
