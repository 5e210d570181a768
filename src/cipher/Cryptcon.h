#pragma once
// TCrypto: a symmetric block-cipher component that knows no cipher itself.
//
// It holds a key, one input (a file, a byte array or a string), an output
// place, a chaining mode (ECB, CBC or CFB) and an initialisation vector, and
// runs the block cipher of a subclass over the input in chunks of at most
// 4,096 bytes. A subclass supplies the block length, the number of key
// characters it reads and three operations: EncipherBlock and DecipherBlock
// (transform the first BlockLength bytes of Block in place) and SetupKey
// (build the key schedule from Key). TDES is the one subclass.
//
// Use: setKey, CipherMode, InputType and the fields of that input kind (and
// OutputData unless the input is a file), optionally IVector; Encrypt(false)
// starts a stream, Encrypt(true) continues it with the next piece. Decrypt
// runs the inverse the same way.
//
// ECB and CBC pad the input with zero bytes to a multiple of BlockLength and
// leave the padded length in InputLength; CFB (full-block feedback, segments of
// BlockLength bytes, a short last segment shifted into the register) keeps the
// input's length. An empty IVector is replaced by BlockLength random printable
// characters (codes 33 to 125) at the first CBC or CFB start, and kept there
// for the caller to read and to reuse.
//
// Refused with EInvalidOperation before anything is written: a Key shorter
// than the cipher reads, a caller's IVector shorter than BlockLength, a byte
// array or string of more than 4,096 bytes, a missing InputData or OutputData,
// Resume = true before a start (or in CBC or CFB after a start in ECB), and an
// output file that is the input file. Files go through the platform's file
// layer: only regular files are read and written, and the output file appears
// under its name (replacing one there, or the file a link there points to)
// only once it is complete. File errors raise EInOutError with the system's
// error code, after both files have been closed, and leave an existing output
// file as it was; a write that stores fewer bytes than asked (a full disk) is
// such an error too.
//
// Destruction overwrites the key, the chaining register and (in the subclass)
// the key schedule with zero bytes before the memory is released.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Component.h"

namespace korvanta {

// Which input a cipher or the digest reads.
enum class TSourceType : std::uint8_t { SourceFile = 0, SourceByteArray = 1, SourceString = 2 };

enum class TCipherMode : std::uint8_t { ECBMode = 0, CBCMode = 1, CFBMode = 2 };

class TCrypto : public TComponent {
public:
    // The largest piece processed at once: a whole non-file input, one chunk of a file.
    static constexpr std::size_t kChunkSize = 4096;
    static constexpr std::uint8_t kMaxBlockLength = 65;

    ~TCrypto() override;

    // Write-only: the key is never read back. The previous key's characters
    // are overwritten before the new key takes their place.
    void setKey(std::string_view key);

    TSourceType InputType = TSourceType::SourceFile;
    std::string InputFilePath;
    std::string OutputFilePath;
    std::string InputString;
    // Bytes to process; ECB and CBC raise it to the padded length.
    std::uint16_t InputLength = 0;
    TCipherMode CipherMode = TCipherMode::ECBMode;
    // Only the first BlockLength characters are used.
    std::string IVector;

    // The caller's input bytes (SourceByteArray), not owned.
    const std::uint8_t* InputData = nullptr;
    // Where the result goes (SourceByteArray, SourceString): room for the
    // padded length in ECB and CBC, InputLength bytes in CFB. Not owned.
    std::uint8_t* OutputData = nullptr;

    // Resume = false builds the key schedule and, in CBC and CFB, loads the
    // chaining register from IVector; Resume = true continues the previous chain.
    void Encrypt(bool Resume);
    void Decrypt(bool Resume);

    // Encipher (decipher) InputLength bytes of Buffer into OutputData in
    // CipherMode, for a subclass that has filled Buffer itself.
    virtual void EncryptBuffer();
    virtual void DecryptBuffer();

    std::uint8_t blockLength() const { return BlockLength; }

    // Called by the destructor with the component's key storage after it has
    // been overwritten, while it is still allocated: lets tests and audits see
    // that the key is gone. Unset in normal use.
    using TKeyWipeObserver = void (*)(std::string_view wipedKey);
    static inline TKeyWipeObserver KeyWipeObserver = nullptr;

protected:
    // blockLength: 1 to 65 bytes; keyLength: the characters of Key that SetupKey reads.
    TCrypto(TComponent* owner, std::uint8_t blockLength, std::size_t keyLength);

    virtual void EncipherBlock() = 0;
    virtual void DecipherBlock() = 0;
    virtual void SetupKey() = 0;

    void GenerateIV();
    void LoadIV();
    // Shifts the chaining register left by n bytes and appends the n segment
    // bytes (0 < n < BlockLength), so it holds the last BlockLength ciphertext bytes.
    void ShiftRegister(const std::uint8_t* segment, std::size_t n);

    std::string Key;
    // The CBC and CFB chaining register, BlockLength bytes, allocated at the first LoadIV.
    std::unique_ptr<std::uint8_t[]> Feedback;
    // One chunk plus room for the zero padding of its last block.
    std::array<std::uint8_t, kChunkSize + kMaxBlockLength - 1> Buffer{};
    std::array<std::uint8_t, kMaxBlockLength> Block{};
    const std::uint8_t BlockLength;
    const std::size_t KeyLength;

private:
    void run(bool Resume, bool encipher);
    void checkLimits(bool Resume) const;
    void StartCipher(bool Resume);
    void ProcessFile(bool encipher);
    void processBuffer(bool encipher);
    void checkBuffer() const;
    void padWithZeros();
    void wipeKey() noexcept;

    void EncryptECB();
    void DecryptECB();
    void EncryptCBC();
    void DecryptCBC();
    void EncryptCFB();
    void DecryptCFB();

    bool started_ = false;
};

}  // namespace korvanta
