#include "cli/PictureFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/BmpCodec.h"
#include "platform/Errors.h"

namespace korvanta {

TBitmap LoadPictureFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInOutError("Cannot read \"" + path + "\": " + std::strerror(errno) + ".", errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        ::close(fd);
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        return bitmap;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) throw EInOutError("Cannot read \"" + path + "\": " + std::strerror(mapError) + ".", mapError);
    struct TUnmap {
        void* Address;
        std::size_t Size;
        ~TUnmap() { ::munmap(Address, Size); }
    } unmap{mapped, size};
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    return DecodeBmp(std::span(static_cast<const std::uint8_t*>(mapped), size), path);
}

}  // namespace korvanta
