#include "keys/Md5unit.h"

#include <algorithm>
#include <limits>
#include <span>

#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/LittleEndian.h"
#include "platform/Wipe.h"

namespace korvanta {

namespace {

// RFC 1321, 3.4: the additive constants T[1..64], T[i] = floor(2^32 * |sin(i)|).
constexpr std::uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// RFC 1321, 3.4: the left rotation amounts, four per round, repeated over its 16 steps.
constexpr int Rotation[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The largest in-memory input whose padded length InputLength can still hold.
constexpr std::size_t kMaxMemoryInput = std::numeric_limits<std::int32_t>::max() - 128;

}  // namespace

TMD5::TMD5(TComponent* owner) : TComponent(owner) {}

TMD5::~TMD5()
{
    SecureZero(Buffer.data(), sizeof Buffer);
    SecureZero(X.data(), sizeof X);
    for (std::uint32_t* word : {&A, &B, &C, &D, &AA, &BB, &CC, &DD}) SecureZero(word, sizeof *word);
}

void TMD5::initState()
{
    // RFC 1321, 3.3: the initial chaining words.
    A = 0x67452301;
    B = 0xefcdab89;
    C = 0x98badcfe;
    D = 0x10325476;
}

void TMD5::Transform(const std::uint8_t* block)
{
    for (std::size_t i = 0; i < 16; ++i) X[i] = LoadLE32(block + 4 * i);
    AA = A;
    BB = B;
    CC = C;
    DD = D;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t round = i / 16;
        std::uint32_t f = 0;
        std::size_t k = 0;  // the message word of this step (RFC 1321, 3.4)
        switch (round) {
        case 0: f = (B & C) | (~B & D); k = i; break;          // F
        case 1: f = (B & D) | (C & ~D); k = (5 * i + 1) % 16; break;  // G
        case 2: f = B ^ C ^ D; k = (3 * i + 5) % 16; break;    // H
        default: f = C ^ (B | ~D); k = (7 * i) % 16; break;    // I
        }
        const std::uint32_t sum = A + f + X[k] + T[i];
        A = D;
        D = C;
        C = B;
        B = B + rotl(sum, Rotation[round][i % 4]);
    }
    A += AA;
    B += BB;
    C += CC;
    D += DD;
    X.fill(0);
}

std::size_t TMD5::finish(std::size_t tail, std::uint64_t count)
{
    std::size_t length = tail;
    Buffer[length++] = 0x80;
    while (length % 64 != 56) Buffer[length++] = 0;
    const std::uint64_t bits = count * 8;
    for (int i = 0; i < 8; ++i) Buffer[length++] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t p = 0; p < length; p += 64) Transform(Buffer.data() + p);
    return length;
}

void TMD5::digestMemory(const std::uint8_t* data, std::size_t size)
{
    const std::size_t whole = size - size % 64;
    for (std::size_t p = 0; p < whole; p += 64) Transform(data + p);
    std::copy_n(data + whole, size - whole, Buffer.begin());
    const std::size_t padded = whole + finish(size - whole, size);
    InputLength = static_cast<std::int32_t>(padded);
}

void TMD5::digestFile()
{
    TInputFile file(InputFilePath);
    std::uint64_t count = 0;
    for (;;) {
        const std::size_t got = file.ReadNext(std::span<std::uint8_t>(Buffer.data(), kChunkSize));
        count += got;
        if (got < kChunkSize) {
            finish(got, count);
            break;
        }
        for (std::size_t p = 0; p < kChunkSize; p += 64) Transform(Buffer.data() + p);
    }
    file.Close();
}

void TMD5::writeDigest() const
{
    StoreLE32(OutputData, A);
    StoreLE32(OutputData + 4, B);
    StoreLE32(OutputData + 8, C);
    StoreLE32(OutputData + 12, D);
}

void TMD5::ComputeDigest()
{
    if (OutputData == nullptr) throw EInvalidOperation("The digest's output place is not set.");
    initState();
    switch (InputType) {
    case TSourceType::SourceFile:
        digestFile();
        break;
    case TSourceType::SourceByteArray:
        if (InputLength < 0)
            throw EInvalidOperation("The digest was given a negative input length.");
        if (InputLength > 0 && InputData == nullptr)
            throw EInvalidOperation("The digest's input bytes are not set.");
        if (static_cast<std::size_t>(InputLength) > kMaxMemoryInput)
            throw EInvalidOperation("The digest's input is too long to be held in memory.");
        digestMemory(InputData, static_cast<std::size_t>(InputLength));
        break;
    case TSourceType::SourceString:
        if (InputString.size() > kMaxMemoryInput)
            throw EInvalidOperation("The digest's input is too long to be held in memory.");
        InputLength = static_cast<std::int32_t>(InputString.size());
        digestMemory(reinterpret_cast<const std::uint8_t*>(InputString.data()), InputString.size());
        break;
    default:
        throw EInvalidOperation("The digest was given an unknown input kind.");
    }
    writeDigest();
}

}  // namespace korvanta
