#pragma once
// Writing files: the one place where the core creates or replaces a file.
//
// TOutputFile writes a regular file under explicit rules (TOutputOptions):
//
// - Atomic (the default): the bytes go to an unnamed file in the target's
//   folder (O_TMPFILE), linked under its name only by Commit. Until then the
//   target is untouched and nothing else appears in the folder; a run that
//   ends without Commit, by an error, a signal or a crash, leaves nothing
//   behind, since the system frees an unnamed file with its last descriptor.
//   Where the file system has no unnamed files, a named temporary file
//   (".korvanta-XXXXXX", mode 0600 until Commit) takes its place and is
//   removed by the destructor or, on SIGINT, SIGTERM, SIGHUP, SIGQUIT and
//   the crash signals, by a handler that then lets the signal take its
//   course. Without Replace the target's name is taken by a link, which
//   fails if the name exists: an existing file is never replaced, even one
//   that appeared after the output was opened.
// - In place (Atomic = false): the target is created, or emptied when it
//   exists, at once and written directly; Commit only closes it. A failure
//   leaves what was written. For files whose rules say so.
//
// Whatever the options, only regular files are written: a target that is a
// folder, device, pipe, socket or (unless FollowLinks) a symbolic link is
// refused as the output is opened (EInOutError, TIoFault::NotRegular), with
// or without Replace, and stays as it was. An existing regular file without
// Replace is refused there too (TIoFault::Exists), before any work is done.
//
// Every failure is an EInOutError naming the target as the caller gave it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvanta {

// The piece in which a large file is best written: whole pieces at offsets
// that are multiples of it are kept by the system in large pages, which
// every later reading of the file takes at a fraction of the cost (read
// back on a virtual machine of two processors, 144 MB took 9.5 ms written in
// aligned megabytes, 15 to 25 ms written in 120 KB pieces at other offsets).
inline constexpr std::size_t kAlignedWriteBytes = std::size_t{1} << 20;

struct TOutputOptions {
    // Under a temporary name until Commit (see above), or in place.
    bool Atomic = true;
    // Commit returns only once the data, and the name it is linked under, are
    // on disk (fsync of the file and of its folder).
    bool Durable = false;
    // An existing regular file may be replaced.
    bool Replace = false;
    // A symbolic link names the file it points to (which is then written,
    // beside it, and the link stays). Without it a link is refused.
    bool FollowLinks = false;
    // Permission bits of the written file, less the umask. Unset: a new file
    // gets 0666 less the umask and a replaced file keeps its own bits. Files
    // that hold revealed content take 0600.
    std::optional<unsigned> Mode;
};

class TOutputFile {
public:
    // Opens the output. Throws EInOutError: NotRegular or Exists as above,
    // Create with errno when the file (or the temporary one) cannot be made.
    TOutputFile(std::string path, const TOutputOptions& options);
    // Without Commit: an atomic output is discarded, an output in place closed.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    const std::string& Path() const { return path_; }

    // Appends all bytes, retrying after signals; a write that stores fewer
    // bytes than asked (a full disk) is an error.
    void Write(std::span<const std::uint8_t> data);
    // Writes all bytes at offset, without moving where Write appends.
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data);

    // Puts the file in place under its name (atomic) or closes it (in place).
    // A failure leaves the target as it was (atomic) and the output discarded.
    void Commit();

private:
    void openInPlace(unsigned mode);
    void openTemporary(unsigned mode);
    // Commit's part: with the signals held, the target checked again, then
    // the one of the two that fits the temporary file.
    void linkIntoPlace();
    void moveNamedIntoPlace();
    void linkUnnamedIntoPlace();
    void discard() noexcept;

    std::string path_;      // as the caller gave it, for messages
    std::string target_;    // the file written: path_, or where its links lead
    std::string folder_;    // target_'s folder
    TOutputOptions options_;
    int fd_ = -1;
    std::string temporary_; // a named temporary file, when unnamed ones are not to be had
    std::optional<unsigned> finalMode_;  // the named temporary file's bits at Commit
    int cleanupSlot_ = -1;  // where the signal handlers find temporary_
    bool replacing_ = false;
    bool committed_ = false;
};

// Writes data to path atomically and durably, replacing a regular file there
// and following symbolic links (the file a link points to is replaced, the
// link stays); a replaced file keeps its permission bits.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data);

// Moves the file from to the name to, replacing a regular file there (a
// symbolic link at to is followed). Within one file system this is a rename;
// across file systems (EXDEV) the content is copied durably to the target and
// from is removed. A target that is not a regular file is refused and from
// stays.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace korvanta
