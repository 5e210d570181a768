// TCrypto through TDES: the three chaining modes against OpenSSL, padding,
// IVs, resuming a chain, files in chunks, refusals, I/O errors and the key wipe.

#include <openssl/des.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "cipher/Desunit2.h"
#include "platform/Component.h"
#include "platform/Errors.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both strings are exactly eight characters, one DES block. openSslEncrypt copies eight bytes from
// each without looking at the length, so a shorter one would feed it bytes that are not part of
// the string.
const std::string kKey = "Kunci-01";
const std::string kIv = "Vektor!7";
// Output buffers hold this value before a call, and bytes that must stay untouched are compared
// with it afterwards.
constexpr std::uint8_t kSentinel = 0xEE;

// The generator is seeded by the caller, so a failing case gets the same bytes again on the next
// run.
Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// What OpenSSL makes of the same stream: ECB and CBC over the input padded
// with zero bytes, CFB with 64-bit feedback over the input as it is.
Bytes openSslEncrypt(TCipherMode mode, Bytes input, const std::string& key, const std::string& iv)
{
    DES_cblock keyBlock;
    DES_cblock ivBlock;
    std::copy_n(key.begin(), 8, keyBlock);
    std::copy_n(iv.begin(), 8, ivBlock);
    DES_key_schedule schedule;
    // The unchecked call skips the parity test. An ASCII key rarely has odd parity in each byte
    // ('K' is 0x4B, four bits set), and the checking variant would refuse it.
    DES_set_key_unchecked(&keyBlock, &schedule);
    // Rounds up to whole blocks: 13 gives 20 / 8 * 8 = 16, 16 stays 16, and 0 stays 0, so empty or
    // exact input gains no extra block.
    if (mode != TCipherMode::CFBMode) input.resize((input.size() + 7) / 8 * 8, 0);
    Bytes out(input.size());
    const long length = static_cast<long>(input.size());
    switch (mode) {
    case TCipherMode::ECBMode:
        // Each block is enciphered on its own and the IV goes unused. The step of 8 cannot
        // overrun, because the input was padded to whole blocks above.
        for (std::size_t p = 0; p < input.size(); p += 8)
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(input.data() + p),
                            reinterpret_cast<DES_cblock*>(out.data() + p), &schedule, DES_ENCRYPT);
        break;
    case TCipherMode::CBCMode:
        DES_ncbc_encrypt(input.data(), out.data(), length, &schedule, &ivBlock, DES_ENCRYPT);
        break;
    case TCipherMode::CFBMode: {
        // Position inside the current eight-byte keystream block. Starting at 0 begins a new
        // stream; with 13 bytes the last five use just part of the second block, so no padding is
        // needed.
        int num = 0;
        DES_cfb64_encrypt(input.data(), out.data(), length, &schedule, &ivBlock, &num, DES_ENCRYPT);
        break;
    }
    }
    return out;
}

// What decryption is expected to return. The zero padding is not stripped, so 13 bytes come back
// as 16 in ECB and CBC, while CFB returns the 13 bytes unchanged.
Bytes padded(Bytes data, TCipherMode mode)
{
    if (mode != TCipherMode::CFBMode) data.resize((data.size() + 7) / 8 * 8, 0);
    return data;
}

const char* modeName(TCipherMode mode)
{
    switch (mode) {
    case TCipherMode::ECBMode: return "ECB";
    case TCipherMode::CBCMode: return "CBC";
    case TCipherMode::CFBMode: return "CFB";
    }
    return "?";
}

constexpr TCipherMode kModes[] = {TCipherMode::ECBMode, TCipherMode::CBCMode, TCipherMode::CFBMode};

// Exposes the chaining register, which callers never see.
class ProbeDES : public TDES {
public:
    using TDES::TDES;
    bool hasFeedback() const { return Feedback != nullptr; }
    // Reads BlockLength bytes with no null check, so call it only after an operation that has set
    // up the register; hasFeedback tells whether one exists. The result is a copy that later calls
    // do not change.
    Bytes feedback() const { return Bytes(Feedback.get(), Feedback.get() + BlockLength); }
};

// Runs one in-memory piece; the output has room for the input plus a block and
// is pre-filled with a sentinel so that stray writes show.
Bytes runBytes(TCrypto& cipher, const Bytes& input, bool resume, bool encipher = true)
{
    // Padding adds at most seven bytes, so at least one sentinel must survive: 13 bytes of input
    // get a 21-byte buffer, of which ECB and CBC fill 16 and leave five.
    Bytes out(input.size() + 8, kSentinel);
    cipher.InputType = TSourceType::SourceByteArray;
    cipher.InputData = input.data();
    // Has to be set before each call, because the cipher replaces it with the length of its
    // output. The field has 16 bits, so inputs here must stay below 65,536 bytes.
    cipher.InputLength = static_cast<std::uint16_t>(input.size());
    cipher.OutputData = out.data();
    if (encipher)
        cipher.Encrypt(resume);
    else
        cipher.Decrypt(resume);
    return out;
}

// The caller must keep n within data.size(); nothing here checks it.
Bytes firstBytes(const Bytes& data, std::size_t n) { return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)); }

// The count includes the descriptor that the directory listing itself holds open. That one is
// present in each call, so two counts can be compared, but a single count is not the number of
// files the test opened.
std::size_t openFileCount()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::string file(const TTempDir& dir, const std::string& name) { return (dir / name).string(); }

}  // namespace

TEST(CryptconTest, FreshComponentEnciphersOneStringBlockInEcb)
{
    // CipherMode is left alone here, so agreement with OpenSSL's ECB also pins down the default
    // mode.
    ProbeDES des;
    des.setKey(kKey);
    des.InputType = TSourceType::SourceString;
    // The explicit length is needed: without it the string would end at the zero byte and hold
    // just "ab".
    des.InputString = std::string("ab\0cdefg", 8);  // a zero byte is an ordinary character
    Bytes out(16, kSentinel);
    des.OutputData = out.data();
    des.Encrypt(false);

    const Bytes expected = openSslEncrypt(TCipherMode::ECBMode, Bytes(des.InputString.begin(), des.InputString.end()), kKey, kIv);
    EXPECT_EQ(firstBytes(out, 8), expected);
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(8, kSentinel));
    EXPECT_EQ(des.InputLength, 8);
    // ECB has no chain, so the call must neither draw an IV nor create the register.
    EXPECT_TRUE(des.IVector.empty());
    EXPECT_FALSE(des.hasFeedback());
}

TEST(CryptconTest, EachModeMatchesOpenSslAndDecryptRestoresThePaddedInput)
{
    for (const TCipherMode mode : kModes) {
        // No data, a partial block, exactly one block, a block and a part, and the longest
        // in-memory piece accepted; 4097 bytes are refused in a later test.
        for (const std::size_t size : {0u, 1u, 8u, 13u, 4096u}) {
            SCOPED_TRACE(std::string(modeName(mode)) + ", " + std::to_string(size) + " bytes");
            const Bytes plain = randomBytes(size, static_cast<unsigned>(size));
            const std::size_t outSize = padded(plain, mode).size();

            TDES des;
            des.setKey(kKey);
            des.CipherMode = mode;
            des.IVector = kIv;
            const Bytes cipher = runBytes(des, plain, false);
            EXPECT_EQ(des.InputLength, outSize);  // 13 -> 16 in ECB and CBC, 13 in CFB
            EXPECT_EQ(firstBytes(cipher, outSize), openSslEncrypt(mode, plain, kKey, kIv));
            EXPECT_EQ(Bytes(cipher.begin() + static_cast<std::ptrdiff_t>(outSize), cipher.end()),
                      Bytes(cipher.size() - outSize, kSentinel));

            // The same object deciphers its own output. With resume false it starts again from
            // IVector; continuing from the register left by Encrypt would garble the first block
            // in CBC and CFB.
            const Bytes back = runBytes(des, firstBytes(cipher, outSize), false, false);
            EXPECT_EQ(firstBytes(back, outSize), padded(plain, mode));
        }
    }
}

TEST(CryptconTest, ResumeContinuesTheChainOfTheFirstCall)
{
    const Bytes plain = randomBytes(24, 7);
    for (const TCipherMode mode : {TCipherMode::CBCMode, TCipherMode::CFBMode}) {
        SCOPED_TRACE(modeName(mode));
        // The reference run uses an object of its own, so its register cannot influence the run in
        // pieces.
        TDES whole;
        whole.setKey(kKey);
        whole.CipherMode = mode;
        whole.IVector = kIv;
        const Bytes expected = firstBytes(runBytes(whole, plain, false), 24);

        TDES pieces;
        pieces.setKey(kKey);
        pieces.CipherMode = mode;
        pieces.IVector = kIv;
        // The 24 bytes are split as 8 and 16. If the second call restarted from the IV, the joined
        // result would differ from the ninth byte on.
        Bytes joined = firstBytes(runBytes(pieces, firstBytes(plain, 8), false), 8);
        const Bytes rest(plain.begin() + 8, plain.end());
        const Bytes second = firstBytes(runBytes(pieces, rest, true), 16);
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(joined, expected);

        // A fresh start goes back to the IV instead of continuing.
        EXPECT_EQ(firstBytes(runBytes(pieces, firstBytes(plain, 8), false), 8), firstBytes(expected, 8));
    }
}

TEST(CryptconTest, CfbShortLastSegmentLeavesTheLastEightCiphertextBytesInTheRegister)
{
    ProbeDES des;
    des.setKey(kKey);
    des.CipherMode = TCipherMode::CFBMode;
    des.IVector = kIv;
    const Bytes cipher = runBytes(des, randomBytes(13, 3), false);
    EXPECT_EQ(des.InputLength, 13);
    EXPECT_EQ(cipher[13], kSentinel);
    // The register spans both segments: of the 13 ciphertext bytes it holds numbers 5 to 12, three
    // from the full first segment and five from the short second one.
    EXPECT_EQ(des.feedback(), Bytes(cipher.begin() + 5, cipher.begin() + 13));
}

TEST(CryptconTest, CbcGeneratesAPrintableIvOnceAndReusesIt)
{
    const Bytes plain = randomBytes(16, 5);
    // IVector stays empty, which is what makes the first CBC call draw one.
    TDES des;
    des.setKey(kKey);
    des.CipherMode = TCipherMode::CBCMode;
    const Bytes first = runBytes(des, plain, false);

    const std::string iv = des.IVector;
    // An assertion that stops the test, because openSslEncrypt below copies eight bytes from this
    // string.
    ASSERT_EQ(iv.size(), 8u);
    for (const char c : iv) {
        EXPECT_GE(c, 33);
        EXPECT_LE(c, 125);
    }
    EXPECT_EQ(firstBytes(first, 16), openSslEncrypt(TCipherMode::CBCMode, plain, kKey, iv));

    // Compares the whole buffers: the same IV must give the same ciphertext, and resume false must
    // return to that IV rather than go on from the register.
    EXPECT_EQ(runBytes(des, plain, false), first);
    EXPECT_EQ(des.IVector, iv);

    des.IVector.clear();
    runBytes(des, plain, false);
    EXPECT_EQ(des.IVector.size(), 8u);
    EXPECT_NE(des.IVector, iv);  // a fresh draw; equal only with probability 93^-8
}

TEST(CryptconTest, FileIsOneChainedStreamInChunks)
{
    TTempDir dir;
    for (const TCipherMode mode : kModes) {
        // Sizes just below, on and just above 4096, and on and above 8192. A chain restarted or
        // padding inserted at such an offset would differ from OpenSSL's single pass.
        for (const std::size_t size : {0u, 4095u, 4096u, 4100u, 8192u, 8193u}) {
            SCOPED_TRACE(std::string(modeName(mode)) + ", " + std::to_string(size) + " bytes");
            const Bytes plain = randomBytes(size, static_cast<unsigned>(size) + 1);
            const std::string in = file(dir, "in.bin");
            const std::string enc = file(dir, "enc.bin");
            const std::string dec = file(dir, "dec.bin");
            WriteBytes(in, plain);
            // The empty input shows this best: the file must shrink from 100 bytes to none. The
            // folder is shared by all rounds, so later rounds also find longer outputs from
            // earlier ones.
            WriteBytes(enc, Bytes(100, 1));  // an existing output is emptied first

            TDES des;
            des.setKey(kKey);
            des.CipherMode = mode;
            des.IVector = kIv;
            des.InputFilePath = in;
            des.OutputFilePath = enc;
            des.Encrypt(false);

            const Bytes cipher = ReadBytes(enc);
            EXPECT_EQ(cipher.size(), padded(plain, mode).size());  // 4100 -> 4104 in ECB and CBC
            EXPECT_EQ(cipher, openSslEncrypt(mode, plain, kKey, kIv));

            des.InputFilePath = enc;
            des.OutputFilePath = dec;
            des.Decrypt(false);
            EXPECT_EQ(ReadBytes(dec), padded(plain, mode));
        }
    }
}

TEST(CryptconTest, RefusesBrokenCallerLimitsBeforeWritingAnything)
{
    TTempDir dir;
    const std::string input = file(dir, "input.bin");
    const Bytes inputContent = randomBytes(40, 9);
    WriteBytes(input, inputContent);
    const std::string link = file(dir, "link.bin");
    fs::create_symlink(input, link);
    const Bytes big(4097, 0);
    // Shared by all cases and filled once, so a case whose set-up writes to it must restore the
    // sentinel before the refusal is tested.
    Bytes out(4200, kSentinel);

    struct Case {
        const char* name;
        // Runs after the valid key is set, so a case spoils just the one thing it names.
        std::function<void(TDES&)> setUp;
        bool resume;
    };
    const auto bytesInput = [&](TDES& des, std::size_t size) {
        des.InputType = TSourceType::SourceByteArray;
        des.InputData = big.data();
        des.InputLength = static_cast<std::uint16_t>(size);
        des.OutputData = out.data();
    };
    // Order matters inside some set-ups. "No output place" clears OutputData after bytesInput has
    // set it. The ECB case first completes a valid call, which leaves no register, and then
    // refills the buffer before switching to CBC.
    const Case cases[] = {
        {"key of 7 characters", [&](TDES& des) { des.setKey("1234567"); bytesInput(des, 8); }, false},
        {"IV shorter than a block in CBC",
         [&](TDES& des) { des.CipherMode = TCipherMode::CBCMode; des.IVector = "1234567"; bytesInput(des, 8); }, false},
        {"IV shorter than a block in CFB",
         [&](TDES& des) { des.CipherMode = TCipherMode::CFBMode; des.IVector = "1"; bytesInput(des, 8); }, false},
        {"byte array over 4096 bytes", [&](TDES& des) { bytesInput(des, 4097); }, false},
        {"string over 4096 bytes",
         [&](TDES& des) { des.InputType = TSourceType::SourceString; des.InputString.assign(4097, 'x'); des.OutputData = out.data(); }, false},
        {"no output place", [&](TDES& des) { bytesInput(des, 8); des.OutputData = nullptr; }, false},
        {"resume before any start", [&](TDES& des) { bytesInput(des, 8); }, true},
        {"resume in CBC after a start in ECB",
         [&](TDES& des) { bytesInput(des, 8); des.Encrypt(false); std::fill(out.begin(), out.end(), kSentinel); des.CipherMode = TCipherMode::CBCMode; }, true},
        {"output file is the input file",
         [&](TDES& des) { des.InputFilePath = input; des.OutputFilePath = input; }, false},
        {"output file is a link to the input file",
         [&](TDES& des) { des.InputFilePath = input; des.OutputFilePath = link; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDES des;
        des.setKey(kKey);
        c.setUp(des);
        EXPECT_THROW(des.Encrypt(c.resume), EInvalidOperation);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == kSentinel; }));
        // Opening an output empties it, so a check made after opening would already have destroyed
        // the input in the two cases where both names lead to one file.
        EXPECT_EQ(ReadBytes(input), inputContent);
    }
}

TEST(CryptconTest, FileErrorsCarryTheSystemCodeAndTheFileName)
{
    TTempDir dir;
    const std::string input = file(dir, "input.bin");
    WriteBytes(input, randomBytes(5000, 11));

    struct Case {
        const char* name;
        std::string in;
        std::string out;
        int code;
        std::string named;
    };
    // On Linux /dev/full can be opened and fails writes with ENOSPC. Expecting EINVAL therefore
    // shows that the device is refused for its type, before data is written to it.
    std::vector<Case> cases = {
        {"missing input", file(dir, "missing.bin"), file(dir, "out.bin"), ENOENT, "missing.bin"},
        {"output in a missing folder", input, file(dir, "no-such-folder/out.bin"), ENOENT, "out.bin"},
        // Only regular files are written: a device stays a device.
        {"output is a device", input, "/dev/full", EINVAL, "/dev/full"},
    };

    const std::size_t filesOpenBefore = openFileCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDES des;
        des.setKey(kKey);
        des.InputFilePath = c.in;
        des.OutputFilePath = c.out;
        // Caught by hand rather than with EXPECT_THROW, because the error code and the message are
        // examined too.
        try {
            des.Encrypt(false);
            ADD_FAILURE() << "no error raised";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        // The cipher is still alive here, so its destructor cannot be what closed the files.
        EXPECT_EQ(openFileCount(), filesOpenBefore);  // both files closed before the error left
    }
    // The input is opened first: a missing input leaves no output behind.
    EXPECT_FALSE(fs::exists(file(dir, "out.bin")));
}

// A write that stores fewer bytes than asked is an error: a file system too
// small for the 5,000 bytes. The output is not left behind half written.
TEST(CryptconTest, AFullDiskIsAnErrorAndLeavesNoOutput)
{
    // The 5000 bytes are 625 whole blocks, so the output needs 5000 bytes as well and cannot fit
    // into 4096.
    TTmpfsMount small(4096);
    if (!small.Mounted()) GTEST_SKIP() << small.Reason();
    // The input lives outside the small mount, so it takes none of its space and the listing at
    // the end shows just what the cipher left.
    TTempDir dir;
    const std::string input = file(dir, "input.bin");
    WriteBytes(input, randomBytes(5000, 11));
    TDES des;
    des.setKey(kKey);
    des.InputFilePath = input;
    des.OutputFilePath = (small / "out.bin").string();
    try {
        des.Encrypt(false);
        ADD_FAILURE() << "no error raised";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOSPC);
        EXPECT_NE(std::string(e.what()).find("out.bin"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ListFolder(small.Path()).empty());
}

namespace {

std::vector<std::string> g_wipedKeys;

// Copies the bytes during the call, since the view points into a key whose storage goes away with
// its object.
void recordWipedKey(std::string_view key) { g_wipedKeys.emplace_back(key); }

}  // namespace

TEST(CryptconTest, DestructionOverwritesTheKeyAlsoWhenTheOwnerDestroysIt)
{
    // Long enough not to fit a string's internal buffer in the common libraries, so the wipe is
    // also tested on heap storage.
    const std::string longKey = "a much longer key than eight characters, kept on the heap";
    g_wipedKeys.clear();
    TCrypto::KeyWipeObserver = recordWipedKey;
    {
        // Declared before the owner and therefore destroyed after it. The indexes checked below
        // depend on this order.
        TDES alone;
        alone.setKey(longKey);
        TComponent owner(nullptr);
        auto* owned = new TDES(&owner);
        owned->setKey("Rahasia!");
        auto* freedFirst = new TDES(&owner);
        freedFirst->setKey("deleted1");
        EXPECT_EQ(owner.ComponentCount(), 2);
        delete freedFirst;  // leaves its owner, which must not delete it again
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    // The observer is static; left set, it would go on recording keys destroyed in other tests.
    TCrypto::KeyWipeObserver = nullptr;

    ASSERT_EQ(g_wipedKeys.size(), 3u);  // freedFirst, owned (by its owner), alone
    // A lower bound, so a wipe that covers more of the storage than the key's own characters
    // passes too.
    EXPECT_GE(g_wipedKeys[0].size(), 8u);
    EXPECT_GE(g_wipedKeys[1].size(), 8u);
    EXPECT_GE(g_wipedKeys[2].size(), longKey.size());
    for (const std::string& key : g_wipedKeys)
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return c == '\0'; }));
}
