// The sealed container: round trips, every rejection with its kind, every bit
// flip and every truncation of a small container, and containers opened and
// made by hand with libsodium's primitives from the layout in docs/FORMAT.md,
// so that the document and the code agree.

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "seal/Container.h"
#include "seal/Sodium.h"

using namespace korvanta;

namespace {

using TBytes = std::vector<std::uint8_t>;

// The cheapest cost Argon2id allows: tests derive hundreds of keys.
constexpr TSealCost kTestCost{1, 8};

TBytes Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The generator starts from a given seed, and std::mt19937 yields the same sequence on every
// platform, so a failing case repeats with the same bytes on each run. Each byte is the low 8 bits
// of one 32-bit draw.
TBytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    TBytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

TGuardedBytes Pass(std::string_view text) { return TGuardedBytes::CopyOf(text); }

// The error opening a container raises; none when it opened.
std::optional<ESealError> OpeningError(const TBytes& container, std::string_view passphrase)
{
    // Only an ESealError is turned into a result. Any other exception passes through and fails the
    // calling test, so an unexpected kind of error is not mistaken for a rejection.
    try {
        OpenSealedFile(container, Pass(passphrase));
    } catch (const ESealError& e) {
        return e;
    }
    return std::nullopt;
}

// Reduces a failed opening to its kind and, on request, its message. If the container opens after
// all, the ADD_FAILURE has already failed the test, whatever kind the caller expected; the
// NotSealed returned then only fills the return value, and message stays as it was.
TSealFailure FailureOf(const TBytes& container, std::string_view passphrase, std::string* message = nullptr)
{
    const std::optional<ESealError> error = OpeningError(container, passphrase);
    if (!error) {
        ADD_FAILURE() << "the container opened";
        return TSealFailure::NotSealed;
    }
    if (message != nullptr) *message = error->what();
    return error->Kind();
}

// Records the steps in the order they were reported.
class TStepRecorder final : public TSealProgress {
public:
    // Each report becomes one string, such as "start key" or "end decrypt", so a test can compare
    // the whole sequence at once. A step that was started but threw leaves a "start" with no
    // matching "end".
    void StepStarted(TSealStep step) override { Steps.push_back("start " + name(step)); }
    void StepFinished(TSealStep step) override { Steps.push_back("end " + name(step)); }
    std::vector<std::string> Steps;

private:
    static std::string name(TSealStep step)
    {
        switch (step) {
            case TSealStep::DerivingKey: return "key";
            case TSealStep::Encrypting: return "encrypt";
            case TSealStep::Decrypting: return "decrypt";
        }
        // Reached only by a value outside the three enumerators. With no default label in the
        // switch, compilers can warn when a new step is added without a name here.
        return "?";
    }
};

// --- the documented layout, written out here independently of the library ---

constexpr std::size_t kDocHeaderBytes = 57;
constexpr std::uint8_t kDocMagic[8] = {0x89, 'K', 'V', 'S', 'E', 'A', 'L', 0x1A};

// A byte is promoted to int before it is shifted. The first three fit, since 0xFF << 16 is still
// positive, but a top byte of 0x80 or more shifted by 24 would reach the sign bit, so that one is
// widened to an unsigned type first. The bytes 08 00 00 00 give 8.
std::uint32_t ReadLE32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

// Takes salt and cost from the header itself: passes at byte 9, KiB at byte 13, 16 bytes of salt
// at byte 17. libsodium wants the memory in bytes, so 8 KiB becomes 8192; the product is formed in
// std::size_t because large KiB values times 1024 do not fit in 32 bits. The key goes out through
// a parameter because ASSERT_EQ can only be used in a function returning void.
void DeriveByHand(std::uint8_t key[32], std::string_view passphrase, const std::uint8_t* header)
{
    EnsureSodium();
    ASSERT_EQ(crypto_pwhash(key, 32, passphrase.data(), passphrase.size(), header + 17, ReadLE32(header + 9),
                            std::size_t{ReadLE32(header + 13)} * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
}

// Plaintext of a container, decrypted with libsodium's combined-mode call.
TBytes OpenByHand(const TBytes& container, std::string_view passphrase)
{
    std::uint8_t key[32];
    DeriveByHand(key, passphrase, container.data());
    // What remains after the 57-byte header and the 16-byte tag: a container of 82 bytes holds 9
    // bytes of plaintext. The container must have at least 73 bytes, or this unsigned subtraction
    // wraps round.
    TBytes plain(container.size() - kDocHeaderBytes - 16);
    unsigned long long plainSize = 0;
    // The whole header is passed as associated data, so a change to any of its bytes makes the tag
    // fail even though the header is not encrypted. The 24-byte nonce is read from byte 33, right
    // behind the salt. Combined mode expects the tag directly after the ciphertext.
    const int status = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain.data(), &plainSize, nullptr, container.data() + kDocHeaderBytes, container.size() - kDocHeaderBytes,
        container.data(), kDocHeaderBytes, container.data() + 33, key);
    EXPECT_EQ(status, 0) << "libsodium did not open the container";
    return plain;
}

// A container made from the documented layout alone, with any plaintext, at
// OpsLimit 1 and MemLimitKiB 8; salt and nonce random unless given.
TBytes SealByHand(const TBytes& plain, std::string_view passphrase, const TBytes& saltAndNonce = {})
{
    EnsureSodium();
    TBytes container(kDocHeaderBytes);
    std::copy(std::begin(kDocMagic), std::end(kDocMagic), container.begin());
    // Version 1, then the two cost fields. Only the lowest byte of each little-endian field is
    // set; the vector was created zeroed, so the other three bytes already hold 0.
    container[8] = 1;
    container[9] = 1;
    container[13] = 8;
    // Salt and nonce lie side by side, 16 + 24 = 40 bytes from byte 17 up to the end of the header
    // at 57. A caller who supplies them must give exactly 40 bytes, the salt first.
    if (saltAndNonce.empty())
        randombytes_buf(container.data() + 17, 16 + 24);
    else
        std::copy(saltAndNonce.begin(), saltAndNonce.end(), container.begin() + 17);
    std::uint8_t key[32];
    // The header has to be complete at this point: the derivation reads salt and cost from it, and
    // the encryption below authenticates all of it. Changing a header byte after this line would
    // give a container that does not open.
    DeriveByHand(key, passphrase, container.data());
    // Growing the vector may move its storage, so the pointers for the encryption are taken only
    // after this line. The extra 16 bytes are room for the tag, which the combined-mode call
    // appends to the ciphertext.
    container.resize(kDocHeaderBytes + plain.size() + 16);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(container.data() + kDocHeaderBytes, &sealedSize, plain.data(),
                                               plain.size(), container.data(), kDocHeaderBytes, nullptr,
                                               container.data() + 33, key);
    return container;
}

// --- round trips ---

TEST(ContainerTest, RoundTripsNamesAndContentsOfEverySize)
{
    // 125 two-byte letters and "x.txt": a name of exactly 255 bytes.
    std::string longName;
    for (int i = 0; i < 125; ++i) longName += "\xC3\xA9";
    longName += "x.txt";
    // 255 is the largest length the single length byte in front of the name can state.
    // RefusesNamesItCannotKeep covers the other side of this bound with 256 bytes.
    ASSERT_EQ(longName.size(), 255u);

    const struct {
        std::string Name;
        TBytes Content;
    } cases[] = {
        {"empty.txt", {}},
        {longName, Bytes("abc")},
        {"x", RandomBytes(1, 1)},
        {"Laporan Keuangan 2024.pdf", RandomBytes(4097, 2)},
        {"big.bin", RandomBytes((1 << 20) + 7, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.substr(0, 30));
        const TBytes container = SealFile(c.Name, c.Content, Pass("kata sandi"), kTestCost);
        EXPECT_EQ(container.size(), SealedSize(c.Name.size(), c.Content.size()));
        EXPECT_EQ(container.size(), kSealOverheadBytes + c.Name.size() + c.Content.size());
        EXPECT_TRUE(IsSealed(container));

        const TOpenedFile opened = OpenSealedFile(container, Pass("kata sandi"));
        EXPECT_EQ(opened.Name, c.Name);
        EXPECT_EQ(opened.Content, c.Content);

        // Given up by the caller, the container is opened in its own buffer.
        TBytes given = container;
        // The address is noted before the move, as the vector may not be relied on afterwards.
        // Content is then expected to start at this same address, although in the container it lay
        // behind the header, the length byte and the name.
        const std::uint8_t* buffer = given.data();
        const TOpenedFile inPlace = OpenSealedFile(std::move(given), Pass("kata sandi"));
        EXPECT_EQ(inPlace.Name, c.Name);
        EXPECT_EQ(inPlace.Content, c.Content);
        // An empty vector need not point at any particular storage, so its address proves nothing.
        if (!c.Content.empty()) {
            EXPECT_EQ(inPlace.Content.data(), buffer);
        }
    }
}

TEST(ContainerTest, ReportsTheKeyDerivationAsAStepOfItsOwn)
{
    TStepRecorder sealing;
    const TBytes container = SealFile("a.txt", Bytes("abc"), Pass("p"), kTestCost, &sealing);
    EXPECT_EQ(sealing.Steps, (std::vector<std::string>{"start key", "end key", "start encrypt", "end encrypt"}));

    TStepRecorder opening;
    OpenSealedFile(container, Pass("p"), &opening);
    EXPECT_EQ(opening.Steps, (std::vector<std::string>{"start key", "end key", "start decrypt", "end decrypt"}));

    // A failed step is not reported as finished.
    TStepRecorder failing;
    // Key derivation succeeds with any passphrase and simply gives another key. Only the tag check
    // shows that the key is wrong, so the failure falls within the decrypting step and that step
    // alone lacks its "end".
    EXPECT_THROW(OpenSealedFile(container, Pass("q"), &failing), ESealError);
    EXPECT_EQ(failing.Steps, (std::vector<std::string>{"start key", "end key", "start decrypt"}));
}

TEST(ContainerTest, RefusesNamesItCannotKeep)
{
    // The last name is built with an explicit length of 8, because construction from the bare
    // literal would stop at the NUL and leave the acceptable name "nul".
    const std::string cases[] = {
        std::string(256, 'a'), "", "folder/file.txt", "/", ".", "..", std::string("nul\0byte", 8),
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        try {
            SealFile(name, Bytes("abc"), Pass("p"), kTestCost);
            ADD_FAILURE() << "sealed";
        } catch (const ESealError& e) {
            EXPECT_EQ(e.Kind(), TSealFailure::NameRefused);
            // The figure counts bytes, not letters: 256 for the first case and 0 for the empty
            // name.
            EXPECT_EQ(e.Figures.Bytes, name.size());
            EXPECT_NE(std::string(e.what()).find("Cannot seal"), std::string::npos) << e.what();
        }
    }
    std::string twoByteCut(254, 'a');
    twoByteCut += "\xC3\xA9";  // 256 bytes though only 255 letters
    EXPECT_THROW(SealFile(twoByteCut, {}, Pass("p"), kTestCost), ESealError);
}

// --- what a wrong passphrase or a changed byte does ---

TEST(ContainerTest, OnlyTheSamePassphraseOpens)
{
    const TBytes container = SealFile("a.txt", Bytes("abc"), Pass("Rahasia"), kTestCost);
    for (std::string_view wrong : {"rahasia", "Rahasia ", "Rahasi", "", "Rahasia\n"}) {
        std::string message;
        EXPECT_EQ(FailureOf(container, wrong, &message), TSealFailure::NotOpened) << wrong;
        // The wording names both possible causes because a failed tag looks the same for either: a
        // wrong key and a changed byte cannot be told apart.
        EXPECT_EQ(message, "The passphrase does not open the sealed file, or the picture was altered.");
    }
    // The same through the overload that decrypts in the caller's buffer: a
    // wrong passphrase, and a changed ciphertext bit under the right one.
    TBytes changed = container;
    // Ciphertext starts at byte 57 with the length byte, and the name follows from 58, so byte 60
    // is the encrypted third letter of "a.txt". The header stays intact and only the tag can
    // notice the change.
    changed[60] ^= 0x01;
    for (const bool wrongPassphrase : {false, true}) {
        try {
            // Building a temporary copy selects the overload that takes over its argument, and it
            // leaves container and changed untouched for the other pass of the loop.
            OpenSealedFile(TBytes(wrongPassphrase ? container : changed), Pass(wrongPassphrase ? "rahasia" : "Rahasia"));
            ADD_FAILURE() << "opened";
        } catch (const ESealError& e) {
            EXPECT_EQ(e.Kind(), TSealFailure::NotOpened);
        }
    }

    // The empty passphrase is a passphrase like any other.
    const TBytes empty = SealFile("a.txt", Bytes("abc"), Pass(""), kTestCost);
    EXPECT_EQ(OpenSealedFile(empty, Pass("")).Content, Bytes("abc"));
    EXPECT_EQ(FailureOf(empty, " "), TSealFailure::NotOpened);
}

// Flips each of the 82 * 8 = 656 bits in turn, always starting from the intact container. The
// expected kinds fix the order of the checks: mark, version, cost, and only then the key and the
// tag. Moving a check would show up here as a different kind for some region.
TEST(ContainerTest, EveryFlippedBitFailsWithItsRegionsKind)
{
    const TBytes container = SealFile("n", Bytes("content"), Pass("p"), kTestCost);
    ASSERT_EQ(container.size(), 57u + 1 + 1 + 7 + 16);
    for (std::size_t at = 0; at < container.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            TBytes changed = container;
            changed[at] ^= static_cast<std::uint8_t>(1 << bit);
            TSealFailure expected = TSealFailure::NotOpened;  // salt, nonce, ciphertext, tag
            if (at < 8) {
                expected = TSealFailure::NotSealed;
            } else if (at == 8) {
                expected = TSealFailure::UnknownVersion;
            } else if (at < 17) {
                // A cost still in range reads on, and the changed associated data fails the tag.
                const std::uint32_t ops = ReadLE32(&changed[9]);
                // Worked from ops 1 and 8 KiB: flipping bit 0 of byte 9 gives 0 passes, and
                // flipping bit 3 of byte 13 gives 0 KiB, both refused; flipping bit 0 of byte 13
                // gives 9 KiB. An accepted flip really runs the derivation at the changed cost:
                // bit 2 of byte 15 adds 2^18 KiB, so raising kMaxSealCost can make this test much
                // slower and hungrier.
                const std::uint32_t kib = ReadLE32(&changed[13]);
                const bool accepted = ops >= 1 && ops <= kMaxSealCost.OpsLimit && kib >= 8 &&
                                      kib <= kMaxSealCost.MemLimitKiB;
                expected = accepted ? TSealFailure::NotOpened : TSealFailure::RefusedCost;
            }
            // Stops at the first mismatch, since a fault that affects a whole region would
            // otherwise be reported for hundreds of bits.
            ASSERT_EQ(FailureOf(changed, "p"), expected) << "byte " << at << " bit " << bit;
        }
    }
}

TEST(ContainerTest, EveryTruncationFailsCleanly)
{
    const TBytes container = SealFile("n.txt", Bytes("some content"), Pass("p"), kTestCost);
    // The full container has 57 + 1 + 5 + 12 + 16 = 91 bytes, so the cuts fall into three ranges:
    // 0 to 7 lack part of the mark, 8 to 73 are shorter than the smallest container, and 74 to 90
    // get as far as the tag check.
    for (std::size_t length = 0; length < container.size(); ++length) {
        const TBytes cut(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(length));
        std::string message;
        const TSealFailure failure = FailureOf(cut, "p", &message);
        if (length < 8) {
            EXPECT_EQ(failure, TSealFailure::NotSealed) << length;
        } else if (length < kSealOverheadBytes) {
            EXPECT_EQ(failure, TSealFailure::Truncated) << length;
            EXPECT_NE(message.find("cut short: it has " + std::to_string(length) + " bytes"), std::string::npos)
                << message;
        } else {
            // Long enough to hold a header and a tag: the last 16 bytes are
            // taken as the tag, which then does not verify.
            EXPECT_EQ(failure, TSealFailure::NotOpened) << length;
        }
    }
}

TEST(ContainerTest, ForeignDataIsToldApartWithAClearMessage)
{
    // Puts the library's own mark in front of any text, so the first character of rest lands on
    // byte 8, where the version is read.
    const auto magic = [](std::string_view rest) {
        TBytes bytes(kSealMagic.begin(), kSealMagic.end());
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    TBytes wrongVersion = SealFile("a.txt", Bytes("abc"), Pass("p"), kTestCost);
    // The version is examined before the key is derived, so this container is reported by its
    // version and not as one whose tag fails.
    wrongVersion[8] = 2;

    const struct {
        const char* What;
        TBytes Data;
        TSealFailure Failure;
        const char* Message;
    } cases[] = {
        {"a plain text file", Bytes("%PDF-1.4 a plain file of some length, and more text after it, longer than 74"),
         TSealFailure::NotSealed,
         "The data is not a sealed file: it does not begin with the sealed file's 8-byte mark."},
        {"nothing", {}, TSealFailure::NotSealed, "The data is not a sealed file"},
        {"the magic, then text", magic("This merely starts with the mark, and goes on as text for a while."),
         TSealFailure::UnknownVersion, "The sealed file has format version 84; this Korvanta reads only version 1."},
        {"the magic alone", magic(""), TSealFailure::Truncated,
         "The sealed file is cut short: it has 8 bytes, fewer than the 74 of the smallest sealed file."},
        {"a later version", wrongVersion, TSealFailure::UnknownVersion, "has format version 2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string message;
        EXPECT_EQ(FailureOf(c.Data, "p", &message), c.Failure);
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    }
    EXPECT_FALSE(IsSealed(Bytes("%PDF-1.4")));
    // One byte short of the mark is not sealed, while the bare mark is. IsSealed therefore
    // promises only that the data begins like a sealed file; opening the bare mark still fails as
    // Truncated.
    EXPECT_FALSE(IsSealed(TBytes(kSealMagic.begin(), kSealMagic.end() - 1)));
    EXPECT_TRUE(IsSealed(magic("")));

    // The figures behind the message, for callers that word it themselves.
    EXPECT_EQ(OpeningError(magic("This merely starts"), "p")->Figures.Version, 84u);
    EXPECT_EQ(OpeningError(magic("abc"), "p")->Figures.Version, unsigned{'a'});
    EXPECT_EQ(OpeningError(magic("\x01"), "p")->Figures.Bytes, 9u);

    // The origin, when the caller gives one, is named.
    try {
        OpenSealedFile(wrongVersion, Pass("p"), nullptr, "holiday.bmp");
        ADD_FAILURE() << "opened";
    } catch (const ESealError& e) {
        EXPECT_NE(std::string(e.what()).find("The sealed file in \"holiday.bmp\" has format version 2"),
                  std::string::npos)
            << e.what();
    }
}

// --- the key derivation's cost ---

TEST(ContainerTest, CostsOutsideTheAcceptedRangeAreRefusedBeforeAnyKeyIsDerived)
{
    TBytes container = SealFile("a.txt", Bytes("abc"), Pass("p"), kTestCost);
    // Overwrites both cost fields of a finished container in little-endian order; 0x40000000, for
    // example, puts 0x40 in the last byte of its field. The tag no longer fits a changed header,
    // which does not matter here because refusal has to come before the tag is looked at.
    const auto withCost = [&](std::uint32_t ops, std::uint32_t kib) {
        TBytes changed = container;
        for (int i = 0; i < 4; ++i) {
            changed[9 + i] = static_cast<std::uint8_t>(ops >> (8 * i));
            changed[13 + i] = static_cast<std::uint8_t>(kib >> (8 * i));
        }
        return changed;
    };
    const std::uint32_t maxOps = kMaxSealCost.OpsLimit;
    const std::uint32_t maxKiB = kMaxSealCost.MemLimitKiB;
    const struct {
        std::uint32_t Ops, KiB;
        bool Accepted;
    } cases[] = {
        {1, 8, true},
        {maxOps, maxKiB, true},
        {0, 8, false},
        {1, 7, false},
        {maxOps + 1, 8, false},
        {1, maxKiB + 1, false},
        {0xFFFFFFFF, 0xFFFFFFFF, false},  // 4 billion passes over 4 TiB
        {2, 0x40000000, false},           // 1 TiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Ops) + " passes over " + std::to_string(c.KiB) + " KiB");
        const TBytes changed = withCost(c.Ops, c.KiB);
        if (c.Accepted) {
            // Reading the header needs no passphrase and derives no key, so even the largest
            // accepted cost can be checked here without spending its time and memory.
            const TSealHeader header = ReadSealHeader(changed);
            EXPECT_EQ(header.Cost, (TSealCost{c.Ops, c.KiB}));
            continue;
        }
        TStepRecorder steps;
        try {
            OpenSealedFile(changed, Pass("p"), &steps);
            ADD_FAILURE() << "opened";
        } catch (const ESealError& e) {
            EXPECT_EQ(e.Kind(), TSealFailure::RefusedCost);
            EXPECT_EQ(e.Figures.Cost, (TSealCost{c.Ops, c.KiB}));
            EXPECT_NE(std::string(e.what()).find("asks for a key derivation of " + std::to_string(c.Ops)),
                      std::string::npos)
                << e.what();
        }
        // The recorder would hold "start key" if the derivation had begun. An empty list shows
        // that the cost was judged first, so a header cannot make the program spend the memory it
        // asks for.
        EXPECT_TRUE(steps.Steps.empty()) << "a key derivation was started";

        // Sealing refuses the same costs, so that nothing is written that cannot be read.
        TStepRecorder sealing;
        try {
            SealFile("a.txt", Bytes("abc"), Pass("p"), TSealCost{c.Ops, c.KiB}, &sealing);
            ADD_FAILURE() << "sealed";
        } catch (const ESealError& e) {
            EXPECT_EQ(e.Kind(), TSealFailure::RefusedCost);
        }
        EXPECT_TRUE(sealing.Steps.empty());
    }
}

TEST(ContainerTest, TheCostTravelsInTheHeader)
{
    const TSealCost cost{2, 64};
    const TBytes container = SealFile("a.txt", Bytes("abc"), Pass("p"), cost);
    EXPECT_EQ(ReadSealHeader(container).Cost, cost);
    EXPECT_EQ(ReadLE32(&container[9]), 2u);
    EXPECT_EQ(ReadLE32(&container[13]), 64u);
    // Opening is given no cost, so it can only arrive at the right key by using the values stored
    // in the header.
    EXPECT_EQ(OpenSealedFile(container, Pass("p")).Content, Bytes("abc"));
}

#if !defined(__SANITIZE_ADDRESS__)
// Exits 7 when sealing at the largest accepted cost (512 MiB) fails with
// KeyDerivationFailed under a 256 MiB limit of address space.
[[noreturn]] void SealUnderAddressSpaceLimit()
{
    // Both the soft and the hard limit are set, to 268435456 bytes. The limit holds for the whole
    // process and the hard one cannot be raised again without privilege, so this function may run
    // only in the death test's child.
    const rlimit limit{256u << 20, 256u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        SealFile("a.txt", Bytes("abc"), Pass("p"), kMaxSealCost);
    } catch (const ESealError& e) {
        // Exit status 7 stands for the expected kind and 1 for any other ESealError. Status 2
        // below is reached only if sealing succeeded in spite of the limit.
        std::exit(e.Kind() == TSealFailure::KeyDerivationFailed ? 7 : 1);
    }
    std::exit(2);
}

#endif

TEST(ContainerDeathTest, MemoryTheSystemRefusesIsReportedAsSuch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#else
    // In the threadsafe style the child runs the test binary anew instead of continuing from a
    // plain fork, so it does not depend on threads or locks the parent held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SealUnderAddressSpaceLimit(), ::testing::ExitedWithCode(7), "");
#endif
}

// --- secrecy ---

TEST(ContainerTest, EverySealIsFreshAndHidesTheContent)
{
    // A recognisable file: any 16 bytes of it in the container would be a leak.
    std::string text;
    while (text.size() < 4096) text += "%PDF-1.4 Laporan rahasia, halaman " + std::to_string(text.size()) + "\n";
    const TBytes content = Bytes(text);
    const std::string name = "Laporan-rahasia.pdf";

    const TBytes first = SealFile(name, content, Pass("p"), kTestCost);
    const TBytes second = SealFile(name, content, Pass("p"), kTestCost);
    ASSERT_EQ(first.size(), second.size());
    const auto region = [](const TBytes& c, std::size_t from, std::size_t size) {
        const auto begin = c.begin() + static_cast<std::ptrdiff_t>(from);
        return TBytes(begin, begin + static_cast<std::ptrdiff_t>(size));
    };
    // Name, content, passphrase and cost are the same for both containers, so all differences come
    // from the fresh salt and nonce. Encrypting two files under one key and one nonce would expose
    // how their plaintexts differ.
    EXPECT_NE(region(first, 17, 16), region(second, 17, 16)) << "same salt";
    EXPECT_NE(region(first, 33, 24), region(second, 33, 24)) << "same nonce";
    EXPECT_NE(region(first, 57, first.size() - 57), region(second, 57, second.size() - 57));

    for (const TBytes* container : {&first, &second}) {
        // Windows of 16 bytes start at every eighth content byte, so any stretch of 23 consecutive
        // content bytes contains a complete window. The step of 8 halves the overlap and keeps the
        // number of searches through the container small.
        for (std::size_t at = 0; at + 16 <= content.size(); at += 8) {
            const auto window = content.begin() + static_cast<std::ptrdiff_t>(at);
            ASSERT_EQ(std::search(container->begin(), container->end(), window, window + 16), container->end())
                << "content bytes " << at << ".. appear in the container";
        }
        EXPECT_EQ(std::search(container->begin(), container->end(), name.begin(), name.end()), container->end());
    }
}

// --- the documented layout, both ways ---

TEST(ContainerTest, TheDocumentedLayoutOpensWhatSealFileMakes)
{
    const TBytes content = RandomBytes(1000, 4);
    // The cost differs from kTestCost in both fields, so the decryption by hand succeeds only if
    // the values in the header are the ones the key was really derived with.
    const TBytes container = SealFile("data.bin", content, Pass("kata sandi"), TSealCost{2, 16});

    ASSERT_EQ(container.size(), kDocHeaderBytes + 1 + 8 + content.size() + 16);
    EXPECT_TRUE(std::equal(std::begin(kDocMagic), std::end(kDocMagic), container.begin()));
    EXPECT_EQ(container[8], 1);
    EXPECT_EQ(ReadLE32(&container[9]), 2u);
    EXPECT_EQ(ReadLE32(&container[13]), 16u);

    const TBytes plain = OpenByHand(container, "kata sandi");
    ASSERT_EQ(plain.size(), 1 + 8 + content.size());
    EXPECT_EQ(plain[0], 8);
    EXPECT_EQ(std::string(plain.begin() + 1, plain.begin() + 9), "data.bin");
    EXPECT_TRUE(std::equal(content.begin(), content.end(), plain.begin() + 9));
}

TEST(ContainerTest, OpenSealedFileReadsAContainerMadeFromTheDocument)
{
    // The plaintext is a length byte, the name and then the content with no separator: 5, "a.txt",
    // "abc". The content's length is stored nowhere; it is whatever remains after the name.
    TBytes plain = {5, 'a', '.', 't', 'x', 't', 'a', 'b', 'c'};
    const TOpenedFile opened = OpenSealedFile(SealByHand(plain, "rahasia"), Pass("rahasia"));
    EXPECT_EQ(opened.Name, "a.txt");
    EXPECT_EQ(opened.Content, Bytes("abc"));

    // Authenticated, yet inconsistent inside: only a writer with the passphrase
    // can make these, and they are still refused.
    const struct {
        TBytes Plain;
        const char* Message;
    } malformed[] = {
        {{0, 'a', 'b', 'c'}, "its name is empty."},
        {{4, 'a', 'b', 'c'}, "its name of 4 bytes runs past its end."},
        {{0}, "its name is empty."},
    };
    for (const auto& m : malformed) {
        std::string message;
        // SealByHand makes a valid tag for these, so the failure must come from parsing the
        // decrypted bytes, which is why the kind is Malformed and not NotOpened. In the second
        // case the length byte says 4 while only 3 bytes follow. The third has the smallest size
        // allowed, 57 + 1 + 16 = 74.
        EXPECT_EQ(FailureOf(SealByHand(m.Plain, "p"), "p", &message), TSealFailure::Malformed);
        EXPECT_NE(message.find(m.Message), std::string::npos) << message;
    }
}

// The worked example of docs/FORMAT.md, section 9.
TEST(ContainerTest, TheDocumentsWorkedExampleOpens)
{
    const TBytes documented = {
        0x89, 0x4B, 0x56, 0x53, 0x45, 0x41, 0x4C, 0x1A, 0x01, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
        0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
        0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x9B, 0x6F, 0xF2, 0x87, 0xC8, 0xCE, 0x2B,
        0xBA, 0x45, 0xED, 0x69, 0x90, 0xE3, 0x95, 0xC0, 0x09, 0x6D, 0x1A, 0x57, 0x43, 0x53, 0xA1, 0x25,
        0x4F, 0x0A,
    };
    const std::uint8_t documentedKey[32] = {
        0xC4, 0xFB, 0xA4, 0x01, 0x78, 0xC4, 0xCB, 0x30, 0xC1, 0xD0, 0x07, 0xD5, 0x6A, 0x75, 0x32, 0xFA,
        0xE1, 0x65, 0x76, 0xC9, 0x4F, 0x73, 0xAE, 0xBB, 0x68, 0xEF, 0xCE, 0xF7, 0xE8, 0xEC, 0x8B, 0xA3,
    };
    std::uint8_t key[32];
    // Checking the key on its own separates the two halves of the example: if this comparison
    // fails the derivation differs, and if only the next one fails it is the encryption or the
    // layout.
    DeriveByHand(key, "rahasia", documented.data());
    EXPECT_TRUE(std::equal(std::begin(key), std::end(key), std::begin(documentedKey)));

    TBytes saltAndNonce(40);
    // The values 0 to 39 are the ones in bytes 17 to 56 of the documented container. With salt and
    // nonce fixed nothing random is left, so sealing by hand must reproduce all 82 bytes.
    for (std::size_t i = 0; i < saltAndNonce.size(); ++i) saltAndNonce[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(SealByHand({5, 'a', '.', 't', 'x', 't', 'a', 'b', 'c'}, "rahasia", saltAndNonce), documented);

    const TOpenedFile opened = OpenSealedFile(documented, Pass("rahasia"));
    EXPECT_EQ(opened.Name, "a.txt");
    EXPECT_EQ(opened.Content, Bytes("abc"));
}

// --- in pieces ---

// A container read from a TSealingReader in pieces of any size is the
// documented container, and the content is asked for in order, once.
TEST(ContainerTest, ASealingReaderMakesTheDocumentedContainerInAnyPieces)
{
    const std::size_t sizes[] = {0, 1, 200, 70000};
    // The cuts probe the borders: single bytes, exactly the header, one byte past it, a common
    // block size, and SIZE_MAX, which std::min below turns into one read of the whole container.
    const std::size_t cuts[] = {1, 57, 58, 4096, SIZE_MAX};
    for (const std::size_t size : sizes) {
        const TBytes content = RandomBytes(size, 8);
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", pieces of " << cut);
            std::size_t given = 0;
            const auto readContent = [&](std::span<std::uint8_t> into) {
                // Checked before the copy, so a reader that asks for more than the announced size
                // fails the test instead of running past the end of content. Together with the
                // check of given after the loop, it shows that the content was requested exactly
                // once.
                ASSERT_LE(given + into.size(), content.size());
                std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(given), into.size(), into.begin());
                given += into.size();
            };
            TStepRecorder steps;
            TSealingReader reader("isi.bin", size, readContent, Pass("kata sandi"), kTestCost, &steps);
            // The key is derived in the constructor, before the first Read, so the slow part lies
            // there and not in the reads.
            EXPECT_EQ(steps.Steps, (std::vector<std::string>{"start key", "end key"}));
            ASSERT_EQ(reader.Size(), SealedSize(7, size));
            TBytes container(reader.Size());
            for (std::size_t at = 0; at < container.size();) {
                const std::size_t n = std::min(cut, container.size() - at);
                reader.Read({container.data() + at, n});
                at += n;
            }
            EXPECT_EQ(given, size);
            // Once Size() bytes have been handed out, asking for even one more is an error and not
            // an empty or padded result.
            EXPECT_THROW(reader.Read(std::span<std::uint8_t>(container.data(), 1)), EInvalidOperation);

            const TBytes plain = OpenByHand(container, "kata sandi");
            ASSERT_EQ(plain.size(), 1 + 7 + size);
            EXPECT_EQ(std::string(plain.begin() + 1, plain.begin() + 8), "isi.bin");
            EXPECT_TRUE(std::equal(content.begin(), content.end(), plain.begin() + 8));
        }
    }
    // No content source is passed, because the bad name and the bad cost must already be refused
    // by the constructor, before any content is needed.
    EXPECT_THROW(TSealingReader("", 1, {}, Pass("p"), kTestCost), ESealError);
    EXPECT_THROW(TSealingReader("a", 1, {}, Pass("p"), TSealCost{0, 8}), ESealError);
}

// A TSealOpener hands out the content in pieces, decrypted where it lies, and
// decrypts nothing of a container whose tag does not verify.
TEST(ContainerTest, ASealOpenerDecryptsInPiecesOnlyWhatVerified)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        const TBytes content = RandomBytes(size, 9);
        const TBytes container = SealFile("foto.jpg", content, Pass("p"), kTestCost);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{300}, std::size_t{65536}}) {
            // The opener decrypts inside the buffer it is given, so each piece size starts from a
            // fresh copy, which must outlive the opener and the spans it returns.
            TBytes held = container;
            TStepRecorder steps;
            TSealOpener opener(held, Pass("p"), &steps);
            EXPECT_EQ(steps.Steps, (std::vector<std::string>{"start key", "end key", "start decrypt", "end decrypt"}));
            EXPECT_EQ(opener.Name(), "foto.jpg");
            ASSERT_EQ(opener.ContentBytes(), size);
            TBytes opened;
            // An empty span marks the end, so for a content of size 0 the loop body never runs.
            // With 70000 bytes and pieces of 65536 there are two rounds, the second with 4464
            // bytes.
            for (auto next = opener.Next(piece); !next.empty(); next = opener.Next(piece)) {
                EXPECT_LE(next.size(), piece);
                opened.insert(opened.end(), next.begin(), next.end());
            }
            EXPECT_EQ(opened, content);
        }

        TBytes altered = container;
        // The tag takes the last 16 bytes, so this is the last ciphertext byte: the end of the
        // content or, when size is 0, the last letter of the name. A change this late is found
        // only once the whole ciphertext has been authenticated.
        altered[altered.size() - 17] ^= 0x01;  // the last byte before the tag
        const TBytes asAltered = altered;
        EXPECT_THROW(TSealOpener(altered, Pass("p")), ESealError);
        EXPECT_EQ(altered, asAltered) << "bytes were decrypted before the tag verified";
        TBytes wrongPassphrase = container;
        EXPECT_THROW(TSealOpener(wrongPassphrase, Pass("q")), ESealError);
        EXPECT_EQ(wrongPassphrase, container);
    }
}

// --- sizes ---

TEST(ContainerTest, TheLargestSealedContentFillsTheRecordExactly)
{
    const std::string name = "hasil.txt";
    for (const std::int64_t capacity : {std::int64_t{83}, std::int64_t{84}, std::int64_t{300}}) {
        // With a 9-byte name the fixed part is 74 + 9 = 83 bytes, so the three capacities leave 0,
        // 1 and 217 bytes of content.
        const std::int64_t largest = LargestSealedContent(capacity, name.size());
        ASSERT_GE(largest, 0) << capacity;
        const TBytes container = SealFile(name, TBytes(static_cast<std::size_t>(largest), 'x'), Pass("p"), kTestCost);
        EXPECT_EQ(static_cast<std::int64_t>(container.size()), capacity);
    }
    EXPECT_EQ(LargestSealedContent(83, 9), 0);
    // -1 means that not even an empty file fits, which is different from 0, where an empty file
    // just fits. The same value answers a negative capacity and a name too long to be sealed.
    EXPECT_EQ(LargestSealedContent(82, 9), -1);
    EXPECT_EQ(LargestSealedContent(-1, 1), -1);
    EXPECT_EQ(LargestSealedContent(1000, 256), -1);
    EXPECT_EQ(kSealOverheadBytes, 74u);
    // The sum saturates instead of wrapping: 74 + 255 + UINT64_MAX would wrap to 328 and make an
    // impossible size look as if it fitted.
    EXPECT_EQ(SealedSize(255, UINT64_MAX), UINT64_MAX);
}

}  // namespace
