#include "cipher/Cryptcon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#include "cipher/Wipe.h"
#include "platform/Errors.h"

namespace korvanta {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

EInOutError ioError(const std::string& action, const std::string& path, int errorCode)
{
    return EInOutError("Cannot " + action + " the file " + quoted(path) + ": " +
                           std::system_category().message(errorCode) + ".",
                       errorCode);
}

// An open file descriptor that is closed on every way out, so that no file
// stays open when an error leaves the component.
class FileHandle {
public:
    FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int fd() const { return fd_; }

    void close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw ioError("close", path_, errno);
    }

    // Reads until size bytes are in or the file ends; fewer means the end was reached.
    std::size_t readUpTo(std::uint8_t* data, std::size_t size)
    {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd_, data + got, size - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw ioError("read", path_, errno);
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    // A write that stores fewer bytes than asked is an error: reporting
    // success there would lose the rest of the data silently (a full disk).
    void writeAll(const std::uint8_t* data, std::size_t size)
    {
        std::size_t put = 0;
        while (put < size) {
            const ssize_t n = ::write(fd_, data + put, size - put);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw ioError("write", path_, errno);
            }
            if (n == 0) throw ioError("write", path_, ENOSPC);
            put += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::string path_;
};

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

TCrypto::TCrypto(TComponent* owner, std::uint8_t blockLength, std::size_t keyLength)
    : TComponent(owner), BlockLength(blockLength), KeyLength(keyLength)
{
    if (blockLength < 1 || blockLength > kMaxBlockLength)
        throw EInvalidOperation("A cipher's block length must lie between 1 and 65 bytes.");
}

TCrypto::~TCrypto()
{
    if (Feedback) secureZero(Feedback.get(), BlockLength);
    Feedback.reset();
    wipeKey();
    if (KeyWipeObserver) KeyWipeObserver(std::string_view(Key.data(), Key.size()));
}

void TCrypto::wipeKey() noexcept
{
    // Growing the string to its capacity stays within its allocation and lets
    // the wipe reach characters that an earlier, longer key left behind.
    Key.resize(Key.capacity());
    secureZero(Key.data(), Key.size());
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
        if (sameFile(InputFilePath, OutputFilePath))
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
    // output file alone.
    FileHandle in(::open(InputFilePath.c_str(), O_RDONLY | O_CLOEXEC), InputFilePath);
    if (in.fd() < 0) throw ioError("open", InputFilePath, errno);
    FileHandle out(::open(OutputFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666),
                   OutputFilePath);
    if (out.fd() < 0) throw ioError("create", OutputFilePath, errno);

    InputData = Buffer.data();
    OutputData = Buffer.data();
    for (;;) {
        const std::size_t got = in.readUpTo(Buffer.data(), kChunkSize);
        InputLength = static_cast<std::uint16_t>(got);
        processBuffer(encipher);
        out.writeAll(Buffer.data(), InputLength);
        if (got < kChunkSize) break;
    }
    in.close();
    out.close();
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
