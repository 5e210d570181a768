#include "platform/FileOps.h"

#include <unistd.h>

#include <cerrno>

#include "platform/IoError.h"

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
    const TIoOperation operation = what == "create" ? TIoOperation::Create
                                   : what == "read" ? TIoOperation::Read
                                   : what == "write" ? TIoOperation::Write
                                                     : TIoOperation::Open;
    throw SystemError(operation, path, error);
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SystemError(TIoOperation::Write, path, errno);
        }
        if (written == 0) throw SystemError(TIoOperation::Write, path, ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace korvanta
