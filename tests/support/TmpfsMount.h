#pragma once
// TTmpfsMount: a memory file system of a given size mounted on a fresh folder
// for one test, where a full disk or a read-only file system can be made.
// Mounting needs root; Mounted() and Reason() tell a test that must skip.

#include <cstddef>
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace korvanta::test {

class TTmpfsMount {
public:
    explicit TTmpfsMount(std::size_t sizeBytes, bool readOnly = false);
    ~TTmpfsMount();
    TTmpfsMount(const TTmpfsMount&) = delete;
    TTmpfsMount& operator=(const TTmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return folder_.Path() / name; }
    // Remounts read-only or read-write, keeping the contents.
    bool Remount(bool readOnly);

private:
    TTempDir folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace korvanta::test
