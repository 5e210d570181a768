#pragma once
// The streams of korvanta-cli: standard input and output. The platform's file
// layer reads and writes regular files by position (nothing endless, nothing
// that blocks) and reads standard input in order through TStreamInput; these
// are what the shell's conventions ask for on top, each read from its start to
// its end or written in order, once.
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

#include "cli/Translate.h"
#include "platform/InputFile.h"

namespace korvanta {

// The streams' names in messages (English; Tr gives them in the run's language).
inline constexpr const char* kStandardInputName = TrLater("standard input");
inline constexpr const char* kStandardOutputName = TrLater("standard output");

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
