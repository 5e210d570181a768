// TMD5: the RFC 1321 suite for every input kind, the padding boundaries,
// files around the 4,096-byte chunk size, OpenSSL cross-checks and errors.

#include <openssl/md5.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "keys/Md5unit.h"
#include "platform/Errors.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

using Digest = std::array<std::uint8_t, 16>;

std::string hex(const Digest& d)
{
    std::string out;
    char digits[3];
    for (const std::uint8_t b : d) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

Digest openSslMd5(const std::string& data)
{
    Digest d{};
    MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
    return d;
}

std::string randomText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Written read-only: the digest must not need more than read access.
std::string writeReadOnlyFile(const TTempDir& dir, const std::string& name, const std::string& data)
{
    const std::string path = (dir / name).string();
    WriteText(path, data);
    ::chmod(path.c_str(), 0444);
    return path;
}

Digest digestString(TMD5& md5, const std::string& text)
{
    Digest d{};
    md5.InputType = TSourceType::SourceString;
    md5.InputString = text;
    md5.OutputData = d.data();
    md5.ComputeDigest();
    return d;
}

Digest digestBytes(TMD5& md5, const std::string& bytes)
{
    Digest d{};
    md5.InputType = TSourceType::SourceByteArray;
    md5.InputData = reinterpret_cast<const std::uint8_t*>(bytes.data());
    md5.InputLength = static_cast<std::int32_t>(bytes.size());
    md5.OutputData = d.data();
    md5.ComputeDigest();
    return d;
}

Digest digestFile(TMD5& md5, const std::string& path)
{
    Digest d{};
    md5.InputType = TSourceType::SourceFile;
    md5.InputFilePath = path;
    md5.OutputData = d.data();
    md5.ComputeDigest();
    return d;
}

}  // namespace

TEST(Md5Test, Rfc1321SuiteForStringsByteArraysAndFiles)
{
    // RFC 1321, appendix A.5, the test suite.
    struct Vector {
        const char* input;
        const char* digest;
    };
    const Vector suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TTempDir dir;
    TMD5 md5;  // one component for everything: every call starts afresh
    for (const Vector& v : suite) {
        SCOPED_TRACE(v.input);
        const std::string path = writeReadOnlyFile(dir, "v" + std::to_string(&v - suite), v.input);
        EXPECT_EQ(hex(digestString(md5, v.input)), v.digest);
        EXPECT_EQ(hex(digestBytes(md5, v.input)), v.digest);
        EXPECT_EQ(hex(digestFile(md5, path)), v.digest);
        EXPECT_EQ(hex(digestFile(md5, path)), v.digest);
        EXPECT_EQ(hex(digestString(md5, v.input)), v.digest);
    }
}

TEST(Md5Test, PaddingAddsASecondBlockFromFiftySixBytesOn)
{
    struct Case {
        std::size_t size;
        std::int32_t paddedLength;
    };
    const Case cases[] = {{0, 64}, {55, 64}, {56, 128}, {63, 128}, {64, 128}, {119, 128}, {120, 192}};
    TMD5 md5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = randomText(c.size, static_cast<unsigned>(c.size));
        EXPECT_EQ(digestBytes(md5, data), openSslMd5(data));
        EXPECT_EQ(md5.InputLength, c.paddedLength);
        EXPECT_EQ(digestString(md5, data), openSslMd5(data));
        EXPECT_EQ(md5.InputLength, c.paddedLength);
    }
}

TEST(Md5Test, FilesAroundTheChunkSizeDigestLikeTheirContents)
{
    TTempDir dir;
    TMD5 md5;
    for (const std::size_t size : {1u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 12288u}) {
        SCOPED_TRACE(size);
        const std::string data = randomText(size, static_cast<unsigned>(size));
        const std::string path = writeReadOnlyFile(dir, "f" + std::to_string(size), data);
        EXPECT_EQ(digestFile(md5, path), openSslMd5(data));
    }
}

TEST(Md5Test, InMemoryInputOfAnyLengthMatchesOpenSsl)
{
    std::mt19937 random(1321);  // fixed seed: a failure can be replayed
    std::uniform_int_distribution<std::size_t> length(0, 9000);
    TMD5 md5;
    for (int round = 0; round < 300; ++round) {
        const std::string data = randomText(length(random), static_cast<unsigned>(round));
        ASSERT_EQ(digestBytes(md5, data), openSslMd5(data)) << data.size() << " bytes";
        ASSERT_EQ(digestString(md5, data), openSslMd5(data)) << data.size() << " bytes";
    }
}

TEST(Md5Test, FileErrorsCarryTheSystemCodeAndLeaveTheOutputAlone)
{
    TTempDir dir;
    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {{(dir / "missing.txt").string(), ENOENT}, {dir.Path().string(), EISDIR}};
    Digest untouched;
    untouched.fill(0xEE);
    TMD5 md5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Digest d = untouched;
        md5.InputType = TSourceType::SourceFile;
        md5.InputFilePath = c.path;
        md5.OutputData = d.data();
        try {
            md5.ComputeDigest();
            ADD_FAILURE() << "no error raised";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_EQ(d, untouched);
    }
}

TEST(Md5Test, RefusesAMissingOutputPlaceOrANegativeLength)
{
    TMD5 md5;
    md5.InputType = TSourceType::SourceString;
    EXPECT_THROW(md5.ComputeDigest(), EInvalidOperation);

    Digest d{};
    const std::uint8_t byte = 0;
    md5.InputType = TSourceType::SourceByteArray;
    md5.InputData = &byte;
    md5.InputLength = -1;
    md5.OutputData = d.data();
    EXPECT_THROW(md5.ComputeDigest(), EInvalidOperation);
}
