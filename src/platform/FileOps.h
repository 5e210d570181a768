#pragma once
// File operations that must not lose data: reading a whole file with a size
// limit, writing a file so that either the old or the new content is there
// whatever happens, and moving a file across file systems. Every failure is an
// EInOutError carrying errno and a sentence naming the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvanta {

// Closes a file descriptor on every path out of a scope unless released or
// closed first.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and returns close()'s result: a delayed write error may
    // appear only here, so writers must look at it.
    int Close();

private:
    int fd_;
};

// Throws EInOutError("Cannot <what> \"<path>\": <reason>.", error).
[[noreturn]] void ThrowInOutError(const std::string& what, const std::string& path, int error);

// Writes all size bytes to fd, retrying after signals; a failure throws
// EInOutError naming path.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path);

// Reads the whole file (a regular file or a pipe). Throws EInOutError when it
// cannot be opened or read, is a directory or a device, or is larger than
// maxBytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// Writes data to a temporary file beside path, flushes it to disk and renames
// it over path. On failure the temporary file is removed and an existing file
// at path is left as it was. A replaced file keeps its permission bits; when
// path is a symbolic link, the file it points to is replaced and the link stays.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data);

// Moves the file from to the name to, replacing what is there. Within one file
// system this is a rename; across file systems (EXDEV) the content is copied to
// a temporary file beside to, renamed over it, and from is removed.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace korvanta
