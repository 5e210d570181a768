// Nothing derived from the passphrase leaves korvanta-cli except through the
// hidden record: neither the passphrase, nor its MD5 digest, nor the 8-byte
// DES key (as hex in either case or as raw bytes) appears on stdout, on
// stderr, or in any file the program writes other than the stego picture.
// The commands run with their working folder and TMPDIR inside the folder
// that is scanned, so stray temporary files are caught too.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "keys/PRNG.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;
using Bytes = TBytes;

namespace {

constexpr char kPassphrase[] = "Zebra-Quokka-7391-Rahasia";

// MD5 from OpenSSL, independent of the program's own digest.
std::string Md5Digest(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(const std::uint8_t* data, std::size_t size, bool upper)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", data[i]);
        out += digits;
    }
    return out;
}

// Every form in which the secret could leak, with a label for the failure message.
std::vector<std::pair<std::string, std::string>> Needles()
{
    TDesKey key{};
    PassphraseToKey(kPassphrase, key);
    const std::string digest = Md5Digest(kPassphrase);
    std::vector<std::pair<std::string, std::string>> needles{
        {"passphrase", kPassphrase},
        {"MD5 hex", Hex(reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size(), false)},
        {"MD5 HEX", Hex(reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size(), true)},
        {"MD5 raw", digest},
        {"key hex", Hex(key.data(), key.size(), false)},
        {"key HEX", Hex(key.data(), key.size(), true)},
        {"key raw", std::string(key.begin(), key.end())},
    };
    return needles;
}

void ExpectClean(const std::string& where, const std::string& text)
{
    for (const auto& [label, needle] : Needles())
        EXPECT_EQ(text.find(needle), std::string::npos) << "the " << label << " appears in " << where;
}

}  // namespace

TEST(Secrets, NothingDerivedFromThePassphraseReachesOutputOrFiles)
{
    // The forms searched for must be the real ones: the key is the digest's first 8 bytes.
    {
        TDesKey key{};
        PassphraseToKey(kPassphrase, key);
        ASSERT_EQ(Md5Digest(kPassphrase).substr(0, 8), std::string(key.begin(), key.end()));
    }

    TTempDir outside;  // inputs and the passphrase file: not scanned
    TTempDir scanned;  // everything the program writes
    fs::create_directory(scanned / "tmp");
    fs::create_directory(scanned / "keluar");
    WriteBytes(outside / "cover.bmp", MakeCover(96, 64));
    WriteText(outside / "catatan.txt", "Rapat jam tujuh di tempat biasa.\n");
    WriteText(outside / "pass.txt", std::string(kPassphrase) + "\n");

    const std::map<std::string, std::string> viaEnvironment{{"KORVANTA_PASSPHRASE", kPassphrase},
                                                            {"TMPDIR", (scanned / "tmp").string()}};
    const std::map<std::string, std::string> viaFileOnly{{"TMPDIR", (scanned / "tmp").string()}};
    const std::string passFile = (outside / "pass.txt").string();
    const std::string stego = (scanned / "stego.bmp").string();

    std::vector<TCliRun> runs;
    runs.push_back(RunCli({"hide", "--plain", (outside / "cover.bmp").string(), (outside / "catatan.txt").string(), "-o", stego},
                          viaEnvironment, scanned.Path()));
    ASSERT_EQ(runs.back().ExitCode, 0) << runs.back().Err;
    runs.push_back(RunCli({"hide", "--plain", (outside / "cover.bmp").string(), (outside / "catatan.txt").string(), "-o",
                           (scanned / "stego2.bmp").string(), "--passphrase-file", passFile},
                          viaFileOnly, scanned.Path()));
    ASSERT_EQ(runs.back().ExitCode, 0) << runs.back().Err;
    ASSERT_EQ(ReadBytes(stego), ReadBytes(scanned / "stego2.bmp")) << "both sources must give the same key";

    runs.push_back(RunCli({"reveal", stego, "-d", (scanned / "keluar").string()}, viaEnvironment, scanned.Path()));
    runs.push_back(RunCli({"reveal", stego, "-o", (scanned / "revealed.txt").string(), "--passphrase-file", passFile},
                          viaFileOnly, scanned.Path()));
    // Failures must not leak it either: an existing destination, a wrong passphrase.
    runs.push_back(RunCli({"reveal", stego, "-o", (scanned / "revealed.txt").string(), "--passphrase-file", passFile},
                          viaFileOnly, scanned.Path()));
    runs.push_back(RunCli({"reveal", stego, "-d", scanned.Path().string()},
                          {{"KORVANTA_PASSPHRASE", std::string(kPassphrase) + "x"}}, scanned.Path()));
    runs.push_back(RunCli({"info", stego, "--json"}, viaEnvironment, scanned.Path()));

    const std::vector<int> expectedExit{0, 0, 0, 0, 1, 1, 0};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(runs[i].ExitCode, expectedExit[i]) << runs[i].Err;
        ExpectClean("stdout", runs[i].Out);
        ExpectClean("stderr", runs[i].Err);
    }

    EXPECT_EQ(ReadBytes(scanned / "revealed.txt"), ReadBytes(outside / "catatan.txt"));
    EXPECT_EQ(ReadBytes(scanned / "keluar" / "catatan.txt"), ReadBytes(outside / "catatan.txt"));

    // The stego pictures carry the hidden record, which the passphrase exists to scramble.
    int scannedFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(scanned.Path())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "stego.bmp" || name == "stego2.bmp") continue;
        const Bytes data = ReadBytes(entry.path());
        ExpectClean(entry.path().string(), std::string(data.begin(), data.end()));
        ++scannedFiles;
    }
    EXPECT_GE(scannedFiles, 2);
}
