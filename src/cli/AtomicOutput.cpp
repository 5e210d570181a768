#include "cli/AtomicOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Errors.h"

namespace korvanta {

namespace {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(int code) { return std::strerror(code); }

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

TAtomicOutput::TAtomicOutput(std::string destination) : destination_(std::move(destination))
{
    const std::string folder = folderOf(destination_);
    std::string pattern = folder + "/.korvanta-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw EInOutError("Cannot write \"" + destination_ + "\": " + systemError(errno) + ".", errno);
    temporary_ = name.data();
    // mkostemp makes the file private; give it the mode a new file would get.
    ::fchmod(fd_, 0666 & ~currentUmask());
}

TAtomicOutput::~TAtomicOutput()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
}

void TAtomicOutput::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot write \"" + destination_ + "\": " + systemError(errno) + ".", errno);
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void TAtomicOutput::Commit(bool overwrite)
{
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw EInOutError("Cannot write \"" + destination_ + "\": " + systemError(errno) + ".", errno);
    }
    int result;
    if (overwrite) {
        result = ::rename(temporary_.c_str(), destination_.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: a hard link refuses an
            // existing name just as well.
            result = ::link(temporary_.c_str(), destination_.c_str());
            if (result == 0) ::unlink(temporary_.c_str());
        }
    }
    if (result != 0) {
        const int code = errno;
        if (code == EEXIST)
            throw EInOutError("\"" + destination_ + "\" already exists; use --force to replace it.", code);
        throw EInOutError("Cannot write \"" + destination_ + "\": " + systemError(code) + ".", code);
    }
    committed_ = true;
}

void RefuseToOverwrite(const std::string& path, bool overwrite)
{
    struct stat info {};
    if (overwrite || ::lstat(path.c_str(), &info) != 0) return;
    throw EKorvantaError("\"" + path + "\" already exists; use --force to replace it.");
}

}  // namespace korvanta
