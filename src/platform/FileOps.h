#pragma once
// File operations that must not lose data: reading a whole file with a size
// limit, writing a file so that either the old or the new content is there
// whatever happens, and moving a file across file systems. Every failure is an
// EInOutError carrying errno and a sentence naming the file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvanta {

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
