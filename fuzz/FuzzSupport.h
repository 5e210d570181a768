#pragma once
// Helpers shared by the fuzz targets: the codec reads and writes files by
// path, so fuzz input is handed to it through an in-memory file, and pictures
// it writes go to a private folder on a memory file system.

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

}  // namespace korvanta::fuzz
