#pragma once
// TMD5: the MD5 message digest (RFC 1321) of a file, a byte array or a string,
// as a component.
//
// Choose the input (InputType with InputString, InputData and InputLength, or
// InputFilePath), point OutputData at 16 bytes and call ComputeDigest; each
// call starts afresh. The digest is A, B, C, D, each as 4 little-endian bytes.
// In-memory inputs of any length and files of any size are digested block by
// block; after an in-memory digest InputLength holds the padded length (a
// multiple of 64), so a caller digesting a byte array again sets it again.
// Files are read in chunks of 4,096 bytes through the platform's file layer
// (regular files only, up to the size they had when opened); a file that
// cannot be opened, read or closed raises EInOutError with the system's error
// code, and OutputData is then left alone. What the component held of its
// input and of the digest (a passphrase's tail, the chaining words) is wiped
// when it goes.

#include <array>
#include <cstdint>
#include <string>

#include "cipher/Cryptcon.h"
#include "platform/Component.h"

namespace korvanta {

class TMD5 : public TComponent {
public:
    explicit TMD5(TComponent* owner = nullptr);
    ~TMD5() override;

    TSourceType InputType = TSourceType::SourceFile;
    std::string InputFilePath;
    const std::uint8_t* InputData = nullptr;
    std::string InputString;
    std::uint8_t* OutputData = nullptr;
    std::int32_t InputLength = 0;

    void ComputeDigest();

private:
    static constexpr std::size_t kChunkSize = 4096;

    void initState();
    void Transform(const std::uint8_t* block);
    // Pads the tail of `count` bytes at the start of Buffer and compresses
    // every block up to the end of the padding; returns the padded tail length.
    std::size_t finish(std::size_t tail, std::uint64_t count);
    void digestMemory(const std::uint8_t* data, std::size_t size);
    void digestFile();
    void writeDigest() const;

    // Chunk plus the largest padding (1 to 64 bytes plus 8 length bytes fit in 64 more).
    std::array<std::uint8_t, kChunkSize + 64> Buffer{};
    std::array<std::uint32_t, 16> X{};  // the block being compressed, as 16 words
    std::uint32_t A = 0, B = 0, C = 0, D = 0;
    std::uint32_t AA = 0, BB = 0, CC = 0, DD = 0;
};

}  // namespace korvanta
