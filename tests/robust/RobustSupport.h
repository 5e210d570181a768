#pragma once
// Helpers of the robustness tests: a private temporary folder, whole-file
// reads and writes, a small BMP writer that is independent of Korvanta's
// codec, korvanta-cli run as a child process with its output captured, and a
// memory file system mounted for the test when the system allows it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace korvanta::robust {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::string templ = (fs::temp_directory_path() / "korvanta-robust-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Names of the entries of a folder, sorted.
inline std::vector<std::string> ListFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// --- BMP files written byte by byte --------------------------------------

inline void PutLE(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An uncompressed 24-bit BMP with a Windows 3.x header; pixel(x, y) gives
// 0x00BBGGRR for the picture as displayed (y = 0 the top row).
template <typename PixelFn>
Bytes MakeBmp24(int width, int height, PixelFn pixel)
{
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = rowBytes * static_cast<std::uint32_t>(height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    PutLE(out, 54 + imageSize, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, static_cast<std::uint32_t>(width), 4);
    PutLE(out, static_cast<std::uint32_t>(height), 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4);
    PutLE(out, imageSize, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        std::uint32_t written = 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            out.push_back(static_cast<std::uint8_t>(c >> 16));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
            out.push_back(static_cast<std::uint8_t>(c));
            written += 3;
        }
        for (; written < rowBytes; ++written) out.push_back(0);
    }
    return out;
}

inline Bytes MakeCover(int width, int height)
{
    return MakeBmp24(width, height, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) |
               (static_cast<std::uint32_t>((x * 5 + y * 71) & 0xFF) << 8) |
               (static_cast<std::uint32_t>((x * y + 90) & 0xFF) << 16);
    });
}

// --- korvanta-cli as a child process --------------------------------------

struct CliResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs korvanta-cli with args in folder cwd. The child's environment is
// exactly env (plus PATH), its stdin is /dev/null, so it never waits for a terminal.
// A child still running after timeoutSeconds is killed (exit code 128 + SIGKILL).
inline CliResult RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                        const fs::path& cwd = fs::current_path(), int timeoutSeconds = 120)
{
    TempDir capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argStrings{KORVANTA_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings{"PATH=/usr/bin:/bin"};
    // Sanitizer settings of the test run reach the child too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    CliResult result;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    for (int waited = 0;; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (waited >= timeoutSeconds * 100) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes out = ReadBytes(outPath);
    const Bytes err = ReadBytes(errPath);
    result.Out.assign(out.begin(), out.end());
    result.Err.assign(err.begin(), err.end());
    return result;
}

inline std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// --- a memory file system mounted for one test ----------------------------

// Mounts a tmpfs of the given size (bytes) and options on a fresh folder, or
// records why it cannot (not root, or mounting not allowed); Mounted() tells.
class TmpfsMount {
public:
    explicit TmpfsMount(std::size_t sizeBytes, bool readOnly = false)
    {
        if (geteuid() != 0) {
            reason_ = "needs root to mount a tmpfs";
            return;
        }
        const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0777";
        if (mount("tmpfs", folder_.Path().c_str(), "tmpfs", readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL, options.c_str()) != 0) {
            reason_ = std::string("mount of a tmpfs refused: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount()
    {
        if (mounted_) umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const fs::path& Path() const { return folder_.Path(); }
    fs::path operator/(const std::string& name) const { return folder_.Path() / name; }
    // Remounts read-only or read-write, keeping the contents.
    bool Remount(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
        return mount("tmpfs", folder_.Path().c_str(), "tmpfs", flags, nullptr) == 0;
    }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace korvanta::robust
