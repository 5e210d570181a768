/*
 * Writes output into a temporary file beside its destination and gives it the final name in one
 * step. The constructor opens the file, Write appends to it, and Commit closes it before moving
 * it. The destructor removes the temporary name unless Commit reached its end, so an exception at
 * any step cleans up after itself.
 */
#include "cli/AtomicOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileOps.h"

namespace korvanta {

namespace {

std::string folderOf(const std::string& path)
{
    // "out/a.bmp" gives "out", "/a.bmp" gives "/" and "a.bmp" gives ".". The temporary file must
    // share the destination's folder because a rename cannot cross file systems.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t currentUmask()
{
    // The mask can only be read by setting it, so the next call restores it for the whole process.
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
        ThrowInOutError("write", destination_, errno);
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
    WriteAll(fd_, static_cast<const std::uint8_t*>(data), size, destination_);
}

void TAtomicOutput::Commit(bool overwrite)
{
    if (fd_ >= 0) {
        const int fd = fd_;
        // Cleared before the close, so that the destructor does not close the descriptor again if
        // this close fails.
        fd_ = -1;
        if (::close(fd) != 0)
            ThrowInOutError("write", destination_, errno);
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
        // Saved first, since building the message may change errno.
        const int code = errno;
        if (code == EEXIST)
            throw EInOutError("\"" + destination_ + "\" already exists; use --force to replace it.", code);
        ThrowInOutError("write", destination_, code);
    }
    committed_ = true;
}

void RefuseToOverwrite(const std::string& path, bool overwrite)
{
    // lstat does not follow links, so a dangling link counts as existing too.
    struct stat info {};
    if (overwrite || ::lstat(path.c_str(), &info) != 0) return;
    throw EKorvantaError("\"" + path + "\" already exists; use --force to replace it.");
}

}  // namespace korvanta
