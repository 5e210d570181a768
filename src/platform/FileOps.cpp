#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/Errors.h"

namespace korvanta {

TFileDescriptor::~TFileDescriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

int TFileDescriptor::Close()
{
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
}

void ThrowInOutError(const std::string& what, const std::string& path, int error)
{
    throw EInOutError("Cannot " + what + " \"" + path + "\": " + std::strerror(error) + ".", error);
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowInOutError("write", path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

namespace {

std::string DirectoryOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Creates a new, empty file beside path under a name nobody else uses;
// failures name the file as the caller did (name).
int CreateTemporaryBeside(const std::string& path, const std::string& name, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Built by appending: GCC 12 at -O3 takes "." + string for an overlapping copy.
        std::string leaf(".");
        leaf.append(target.filename().string())
            .append(".korvanta-")
            .append(std::to_string(::getpid()))
            .append("-")
            .append(std::to_string(counter.fetch_add(1)))
            .append(".tmp");
        temporary = (target.parent_path() / leaf).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) ThrowInOutError("create a temporary file beside", name, errno);
    }
    ThrowInOutError("create a temporary file beside", name, EEXIST);
}

// The common path of WriteFileAtomically and the cross-device ReplaceFile:
// fill a temporary file, make it durable, rename it over path.
void WriteThroughTemporary(const std::string& name, const std::function<void(int fd)>& fill)
{
    // A symbolic link stays a link: the file it points to is replaced, beside
    // that file, and messages keep the name the caller gave.
    std::filesystem::path resolved = name;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(resolved.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (hops == 40) ThrowInOutError("write", name, ELOOP);
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(resolved, error);
        if (error) ThrowInOutError("write", name, error.value());
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    const std::string path = resolved.string();
    std::string temporary;
    TFileDescriptor fd(CreateTemporaryBeside(path, name, temporary));
    try {
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            ::fchmod(fd.get(), existing.st_mode & 07777);
        fill(fd.get());
        if (::fsync(fd.get()) != 0) ThrowInOutError("write", name, errno);
        if (fd.Close() != 0) ThrowInOutError("write", name, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) ThrowInOutError("write", name, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable; the data is already safe, so a directory
    // that cannot be opened or synced is no reason to report a failure.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes)
{
    TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) ThrowInOutError("read", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) ThrowInOutError("read", path, errno);
    if (S_ISDIR(info.st_mode)) ThrowInOutError("read", path, EISDIR);
    // A device such as /dev/zero would be read until the limit: only files and
    // pipes hold pictures.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        throw EInOutError("Cannot read \"" + path + "\": it is not a regular file.", EINVAL);
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw EInOutError("Cannot read \"" + path + "\": the file has " + std::to_string(info.st_size) +
                              " bytes, more than the " + std::to_string(maxBytes) + " accepted.",
                          EFBIG);
    std::vector<std::uint8_t> data;
    if (S_ISREG(info.st_mode)) data.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowInOutError("read", path, errno);
        }
        if (got == 0) break;
        if (data.size() + static_cast<std::size_t>(got) > maxBytes)
            throw EInOutError("Cannot read \"" + path + "\": it holds more than the " + std::to_string(maxBytes) +
                                  " bytes accepted.",
                              EFBIG);
        data.insert(data.end(), buffer, buffer + got);
    }
    return data;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data)
{
    WriteThroughTemporary(path, [&](int fd) { WriteAll(fd, data.data(), data.size(), path); });
}

void ReplaceFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) {
        const int error = errno;
        throw EInOutError("Cannot move \"" + from + "\" to \"" + to + "\": " + std::strerror(error) + ".", error);
    }
    TFileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) ThrowInOutError("read", from, errno);
    WriteThroughTemporary(to, [&](int fd) {
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                ThrowInOutError("read", from, errno);
            }
            if (got == 0) break;
            WriteAll(fd, buffer, static_cast<std::size_t>(got), to);
        }
    });
    if (::unlink(from.c_str()) != 0) ThrowInOutError("remove", from, errno);
}

}  // namespace korvanta
