#pragma once
// The streams of korvanta-cli: standard input and output, and a passphrase
// file that may be a pipe. The platform's file layer reads and writes regular
// files only, by design (nothing endless, nothing that blocks); these are the
// exceptions the shell's conventions ask for, each read from its start to its
// end or written in order, once.
//
// A picture or a secret given as "-" comes from standard input, read whole
// into memory under a cap, and is then handed on as a TMemoryInput: a picture
// is read by position, which a pipe cannot do. Reads and writes retry after
// signals; a failure is an EInOutError naming the stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/InputFile.h"

namespace korvanta {

inline constexpr char kStandardInputName[] = "standard input";
inline constexpr char kStandardOutputName[] = "standard output";

// Reads from fd into buffer until it is full, end of file, or (stopAtLineEnd)
// a read that brought a line feed; returns the number of bytes read. A
// failing read throws EInOutError (Read) naming name.
std::size_t ReadStream(int fd, std::span<std::uint8_t> buffer, bool stopAtLineEnd, const std::string& name);

// All of standard input. Throws EInOutError (TooLarge) as soon as it holds
// more than maxBytes.
std::vector<std::uint8_t> ReadStandardInput(std::uint64_t maxBytes);

// Writes all of data to standard output, or throws EInOutError (Write).
void WriteStandardOutput(std::span<const std::uint8_t> data);

// Bytes in memory as a TInputSource, under a name for messages.
class TMemoryInput final : public TInputSource {
public:
    TMemoryInput(std::string name, std::vector<std::uint8_t> bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
    const std::string& Path() const override { return name_; }
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override;

private:
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace korvanta
