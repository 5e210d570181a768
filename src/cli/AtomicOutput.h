#pragma once
// TAtomicOutput: a file that appears under its name only when it is complete.
// It is written under a temporary name in the destination's folder and moved
// into place by Commit, so that a failure at any point leaves no half-written
// file, and an existing file is never replaced unless the caller allows it.
// Without Commit the temporary file is removed.

#include <string>

namespace korvanta {

class TAtomicOutput {
public:
    // Creates the temporary file. Throws EInOutError naming the destination.
    explicit TAtomicOutput(std::string destination);
    ~TAtomicOutput();
    TAtomicOutput(const TAtomicOutput&) = delete;
    TAtomicOutput& operator=(const TAtomicOutput&) = delete;

    const std::string& TemporaryPath() const { return temporary_; }
    // Writes all bytes to the temporary file.
    void Write(const void* data, std::size_t size);
    // Moves the temporary file to the destination. Without overwrite an
    // existing destination is kept and EInOutError raised.
    void Commit(bool overwrite);

private:
    std::string destination_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// Throws EKorvantaError when path exists and overwrite is false.
void RefuseToOverwrite(const std::string& path, bool overwrite);

}  // namespace korvanta
