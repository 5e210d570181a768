#pragma once
// TTempDir: a fresh folder under the system's temporary folder, removed with
// everything in it (read-only parts included) when the test is done.

#include <filesystem>
#include <string>

namespace korvanta::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace korvanta::test
