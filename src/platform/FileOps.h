#pragma once
// The file layer's older calls, kept for the engine's own file handling until
// it reads through TInputFile and writes through TOutputFile; nothing new
// uses them. The file layer itself is InputFile.h and OutputFile.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/InputFile.h"
#include "platform/OutputFile.h"

namespace korvanta {

// Closes a file descriptor on every path out of a scope unless closed first.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and returns close()'s result.
    int Close();

private:
    int fd_;
};

// Throws EInOutError("Cannot <what> \"<path>\": <reason>.", error).
[[noreturn]] void ThrowInOutError(const std::string& what, const std::string& path, int error);

// Writes all size bytes to fd, retrying after signals.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path);

}  // namespace korvanta
