#include "cipher/Cryptcon.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <span>

#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/Wipe.h"

namespace korvanta {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

TCrypto::TCrypto(TComponent* owner, std::uint8_t blockLength, std::size_t keyLength)
    : TComponent(owner), BlockLength(blockLength), KeyLength(keyLength)
{
    if (blockLength < 1 || blockLength > kMaxBlockLength)
        throw EInvalidOperation("A cipher's block length must lie between 1 and 65 bytes.");
}

TCrypto::~TCrypto()
{
    if (Feedback) SecureZero(Feedback.get(), BlockLength);
    Feedback.reset();
    wipeKey();
    if (KeyWipeObserver) KeyWipeObserver(std::string_view(Key.data(), Key.size()));
}

void TCrypto::wipeKey() noexcept
{
    // Growing the string to its capacity stays within its allocation and lets
    // the wipe reach characters that an earlier, longer key left behind.
    Key.resize(Key.capacity());
    SecureZero(Key.data(), Key.size());
}

void TCrypto::setKey(std::string_view key)
{
    wipeKey();
    Key.assign(key);
}

void TCrypto::Encrypt(bool Resume) { run(Resume, true); }

void TCrypto::Decrypt(bool Resume) { run(Resume, false); }

void TCrypto::run(bool Resume, bool encipher)
{
    checkLimits(Resume);
    StartCipher(Resume);
    switch (InputType) {
    case TSourceType::SourceFile:
        ProcessFile(encipher);
        break;
    case TSourceType::SourceByteArray:
        // memmove: after a file run InputData still points at Buffer itself.
        if (InputLength > 0) std::memmove(Buffer.data(), InputData, InputLength);
        processBuffer(encipher);
        break;
    case TSourceType::SourceString:
        InputLength = static_cast<std::uint16_t>(InputString.size());
        std::copy(InputString.begin(), InputString.end(), Buffer.begin());
        processBuffer(encipher);
        break;
    }
}

void TCrypto::checkLimits(bool Resume) const
{
    const bool chained = CipherMode == TCipherMode::CBCMode || CipherMode == TCipherMode::CFBMode;
    if (CipherMode != TCipherMode::ECBMode && !chained)
        throw EInvalidOperation("The cipher was given an unknown chaining mode.");
    if (Resume) {
        if (!started_)
            throw EInvalidOperation(
                "A cipher stream cannot be continued before it has been started.");
        if (chained && !Feedback)
            throw EInvalidOperation(
                "A cipher stream started in ECB mode cannot be continued in CBC or CFB mode.");
    } else {
        if (Key.size() < KeyLength)
            throw EInvalidOperation("The cipher key holds " + std::to_string(Key.size()) +
                                    " characters, but the cipher reads " +
                                    std::to_string(KeyLength) + ".");
        if (chained && !IVector.empty() && IVector.size() < BlockLength)
            throw EInvalidOperation("The initialisation vector holds " +
                                    std::to_string(IVector.size()) +
                                    " characters, fewer than the block length of " +
                                    std::to_string(BlockLength) + ".");
    }

    switch (InputType) {
    case TSourceType::SourceFile:
        if (NameTheSameFile(InputFilePath, OutputFilePath))
            throw EInvalidOperation("The output file " + quoted(OutputFilePath) +
                                    " is the input file " + quoted(InputFilePath) +
                                    "; writing it would destroy the input.");
        return;
    case TSourceType::SourceByteArray:
        if (InputLength > kChunkSize)
            throw EInvalidOperation("A byte array of " + std::to_string(InputLength) +
                                    " bytes exceeds the cipher's limit of 4096 bytes.");
        if (InputLength > 0 && InputData == nullptr)
            throw EInvalidOperation("The cipher's input bytes are not set.");
        break;
    case TSourceType::SourceString:
        if (InputString.size() > kChunkSize)
            throw EInvalidOperation("A string of " + std::to_string(InputString.size()) +
                                    " bytes exceeds the cipher's limit of 4096 bytes.");
        break;
    default:
        throw EInvalidOperation("The cipher was given an unknown input kind.");
    }
    if (OutputData == nullptr) throw EInvalidOperation("The cipher's output place is not set.");
}

void TCrypto::StartCipher(bool Resume)
{
    if (Resume) return;
    SetupKey();
    started_ = true;
    if (CipherMode == TCipherMode::CBCMode || CipherMode == TCipherMode::CFBMode) LoadIV();
}

void TCrypto::GenerateIV()
{
    // Seeded afresh at every generation, from the system's entropy source and the clock.
    std::random_device device;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::seed_seq seed{device(), device(), static_cast<unsigned>(now),
                       static_cast<unsigned>(static_cast<unsigned long long>(now) >> 32)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> draw(0, 92);
    IVector.clear();
    for (std::size_t i = 0; i < BlockLength; ++i)
        IVector.push_back(static_cast<char>(33 + draw(generator)));
}

void TCrypto::LoadIV()
{
    if (IVector.empty()) GenerateIV();
    if (!Feedback) Feedback = std::make_unique<std::uint8_t[]>(BlockLength);
    std::copy_n(IVector.begin(), BlockLength, Feedback.get());
}

void TCrypto::ShiftRegister(const std::uint8_t* segment, std::size_t n)
{
    std::uint8_t* fb = Feedback.get();
    std::copy(fb + n, fb + BlockLength, fb);
    std::copy_n(segment, n, fb + (BlockLength - n));
}

void TCrypto::ProcessFile(bool encipher)
{
    // The input is opened first, so that a missing input leaves an existing
    // output file alone. The output appears, complete, only at the end: a
    // failure on the way leaves an existing output file as it was.
    TInputFile in(InputFilePath);
    TOutputOptions options;
    options.Replace = true;
    options.FollowLinks = true;
    TOutputFile out(OutputFilePath, options);

    InputData = Buffer.data();
    OutputData = Buffer.data();
    for (;;) {
        const std::size_t got = in.ReadNext(std::span<std::uint8_t>(Buffer.data(), kChunkSize));
        InputLength = static_cast<std::uint16_t>(got);
        processBuffer(encipher);
        out.Write(std::span<const std::uint8_t>(Buffer.data(), InputLength));
        if (got < kChunkSize) break;
    }
    in.Close();
    out.Commit();
}

void TCrypto::processBuffer(bool encipher)
{
    if (encipher)
        EncryptBuffer();
    else
        DecryptBuffer();
}

void TCrypto::EncryptBuffer()
{
    checkBuffer();
    switch (CipherMode) {
    case TCipherMode::ECBMode: EncryptECB(); break;
    case TCipherMode::CBCMode: EncryptCBC(); break;
    case TCipherMode::CFBMode: EncryptCFB(); break;
    }
}

void TCrypto::DecryptBuffer()
{
    checkBuffer();
    switch (CipherMode) {
    case TCipherMode::ECBMode: DecryptECB(); break;
    case TCipherMode::CBCMode: DecryptCBC(); break;
    case TCipherMode::CFBMode: DecryptCFB(); break;
    }
}

void TCrypto::checkBuffer() const
{
    if (InputLength > kChunkSize)
        throw EInvalidOperation("The cipher's buffer cannot hold more than 4096 bytes.");
    if (OutputData == nullptr) throw EInvalidOperation("The cipher's output place is not set.");
    if (CipherMode != TCipherMode::ECBMode && !Feedback)
        throw EInvalidOperation("The cipher's chaining register has not been loaded.");
}

void TCrypto::padWithZeros()
{
    while (InputLength % BlockLength != 0) {
        Buffer[InputLength] = 0;
        ++InputLength;
    }
}

// In every mode the output may be Buffer itself: each step reads its input
// block before it writes the output block at the same place.

void TCrypto::EncryptECB()
{
    padWithZeros();
    for (std::size_t p = 0; p < InputLength; p += BlockLength) {
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(p), BlockLength, Block.begin());
        EncipherBlock();
        std::copy_n(Block.begin(), BlockLength, OutputData + p);
    }
}

void TCrypto::DecryptECB()
{
    padWithZeros();
    for (std::size_t p = 0; p < InputLength; p += BlockLength) {
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(p), BlockLength, Block.begin());
        DecipherBlock();
        std::copy_n(Block.begin(), BlockLength, OutputData + p);
    }
}

void TCrypto::EncryptCBC()
{
    padWithZeros();
    std::uint8_t* fb = Feedback.get();
    for (std::size_t p = 0; p < InputLength; p += BlockLength) {
        for (std::size_t i = 0; i < BlockLength; ++i)
            Block[i] = static_cast<std::uint8_t>(Buffer[p + i] ^ fb[i]);
        EncipherBlock();
        std::copy_n(Block.begin(), BlockLength, fb);
        std::copy_n(Block.begin(), BlockLength, OutputData + p);
    }
}

void TCrypto::DecryptCBC()
{
    padWithZeros();
    std::uint8_t* fb = Feedback.get();
    for (std::size_t p = 0; p < InputLength; p += BlockLength) {
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(p), BlockLength, Block.begin());
        DecipherBlock();
        for (std::size_t i = 0; i < BlockLength; ++i) Block[i] ^= fb[i];
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(p), BlockLength, fb);
        std::copy_n(Block.begin(), BlockLength, OutputData + p);
    }
}

void TCrypto::EncryptCFB()
{
    std::uint8_t* fb = Feedback.get();
    for (std::size_t index = 0; index < InputLength;) {
        const std::size_t n = std::min<std::size_t>(BlockLength, InputLength - index);
        std::copy_n(fb, BlockLength, Block.begin());
        EncipherBlock();
        for (std::size_t i = 0; i < n; ++i)
            OutputData[index + i] = static_cast<std::uint8_t>(Buffer[index + i] ^ Block[i]);
        if (n == BlockLength)
            std::copy_n(OutputData + index, n, fb);
        else
            ShiftRegister(OutputData + index, n);
        index += n;
    }
}

void TCrypto::DecryptCFB()
{
    std::uint8_t* fb = Feedback.get();
    for (std::size_t index = 0; index < InputLength;) {
        const std::size_t n = std::min<std::size_t>(BlockLength, InputLength - index);
        std::copy_n(fb, BlockLength, Block.begin());
        EncipherBlock();
        const std::uint8_t* cipherText = Buffer.data() + index;
        if (n == BlockLength)
            std::copy_n(cipherText, n, fb);
        else
            ShiftRegister(cipherText, n);
        for (std::size_t i = 0; i < n; ++i)
            OutputData[index + i] = static_cast<std::uint8_t>(Buffer[index + i] ^ Block[i]);
        index += n;
    }
}

}  // namespace korvanta
