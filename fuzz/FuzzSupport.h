#pragma once
// Helpers shared by the fuzz targets. The targets go through the program's own
// entry points, which read and write pictures by path (TBitmap::LoadFromFile
// and SaveToFile, over the platform's file layer), so fuzz input is handed
// over as an in-memory file, and pictures a target writes go to a private
// folder on a memory file system.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvanta::fuzz {

// An anonymous in-memory file, reachable by path as /proc/self/fd/N.
class MemoryFile {
public:
    MemoryFile()
    {
        fd_ = memfd_create("korvanta-fuzz", 0);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }

    // Replaces the file's contents; returns its path.
    const std::string& Write(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(fd_, 0) != 0 ||
            (size != 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
            std::perror("memory file");
            std::abort();
        }
        return path_;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// A private folder on a memory file system (when there is one) for the
// pictures a target writes; it and the one file named in it are removed when
// the fuzzer exits normally.
class ScratchFile {
public:
    explicit ScratchFile(const char* name)
    {
        std::string folder = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        folder += "/korvanta-fuzz-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = folder;
        path_ = folder + "/" + name;
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }

    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Whether a BMP file's header claims a picture inside the pixel cap but above
// 2^22 pixels. An RLE picture of a hundred bytes may legitimately expand to
// 2^28 pixels, which takes seconds per input under the sanitizers and would
// starve the search; such inputs are skipped. Claims above the cap still reach
// the codec (its refusal is fast and must hold), and the codec's code does not
// depend on the size below the cap.
inline bool ClaimsHugeAcceptablePicture(const std::uint8_t* data, std::size_t size)
{
    if (size < 26) return false;
    auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[at + static_cast<std::size_t>(i)];
        return v;
    };
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (le(14, 4) == 12) {
        width = le(18, 2);
        height = le(20, 2);
    } else {
        width = static_cast<std::int32_t>(le(18, 4));
        height = static_cast<std::int32_t>(le(22, 4));
    }
    const std::int64_t pixels = (width < 0 ? -width : width) * (height < 0 ? -height : height);
    return pixels > (std::int64_t{1} << 22) && pixels <= (std::int64_t{1} << 28);
}

}  // namespace korvanta::fuzz
