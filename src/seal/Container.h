#pragma once
// The sealed container: a file's full name and content, encrypted and
// authenticated under a passphrase, in a self-describing byte string that a
// hidden record carries as its content (stored under the name "sealed.kvs").
// docs/FORMAT.md describes the layout byte by byte.
//
//   offset  size  field
//        0     8  kSealMagic
//        8     1  version (kSealVersion)
//        9     4  OpsLimit, unsigned little-endian      (Argon2id passes)
//       13     4  MemLimitKiB, unsigned little-endian   (Argon2id memory in KiB)
//       17    16  salt (random)
//       33    24  nonce (random)
//       57     n  ciphertext of: name length (1 byte), name, content
//     57+n    16  tag
//
// The key is Argon2id (libsodium's crypto_pwhash, ALG_ARGON2ID13) of the
// passphrase's bytes with the salt and the stored cost; the cipher is
// XChaCha20-Poly1305-IETF with the nonce and the 57 header bytes as associated
// data, so that a change to any byte of the container fails authentication.
//
// Sealing: SealFile, or TSealingReader for a caller that lays the container
// in pieces as it is made (SealFile reads one whole). Opening: IsSealed tells a container by
// its magic; OpenSealedFile, or TSealOpener for a caller that writes the file
// out in pieces, checks the header (ReadSealHeader), refuses a cost outside
// the accepted range before it allocates anything for it, derives the key,
// and hands out the name and content only after the tag verified. The cipher
// is computed in pieces by TSealCipher (SealCipher.h). Failures
// are ESealError with a TSealFailure kind, so that each caller can word them
// in its own language. The passphrase and the derived key live only in
// TGuardedBytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "seal/GuardedBytes.h"

namespace korvanta {

class TSealCipher;

// "\x89KVSEAL\x1A": the high first byte and the final SUB keep text files from
// starting with it by accident.
inline constexpr std::array<std::uint8_t, 8> kSealMagic = {0x89, 0x4B, 0x56, 0x53, 0x45, 0x41, 0x4C, 0x1A};
inline constexpr std::uint8_t kSealVersion = 1;

// The name a hidden record stores for a sealed file: it tells nothing about
// the file and tells any reader of records what it holds.
inline constexpr char kSealedStoredName[] = "sealed.kvs";

inline constexpr std::size_t kSealSaltBytes = 16;
inline constexpr std::size_t kSealNonceBytes = 24;
inline constexpr std::size_t kSealTagBytes = 16;
inline constexpr std::size_t kSealKeyBytes = 32;
// Magic, version, OpsLimit, MemLimitKiB, salt, nonce: the associated data.
inline constexpr std::size_t kSealHeaderBytes = 8 + 1 + 4 + 4 + kSealSaltBytes + kSealNonceBytes;
inline constexpr std::size_t kMaxSealedNameBytes = 255;
// What sealing adds to a file's name and content: header, name length byte, tag.
inline constexpr std::size_t kSealOverheadBytes = kSealHeaderBytes + 1 + kSealTagBytes;

// Argon2id cost: passes over the memory, and the memory in KiB.
struct TSealCost {
    std::uint32_t OpsLimit = 0;
    std::uint32_t MemLimitKiB = 0;
    friend bool operator==(const TSealCost&, const TSealCost&) = default;
};

// The cost new containers get: libsodium's "moderate" limits, chosen by
// measurement. One derivation took 0.92 to 1.02 s of a 2-core machine at
// rest (fresh process each; 2 passes over 64 MiB took 0.18 s, 3 over 128 MiB
// 0.48 s, 4 over 256 MiB 1.1 s, 3 over 512 MiB 1.9 s).
inline constexpr TSealCost kDefaultSealCost{3, 256 * 1024};
// The cost range a container may ask for; anything outside is refused before
// any memory is set aside for it. The lower bounds are Argon2id's own
// minimums; the upper ones hold a hostile container to 512 MiB and a few
// seconds, while leaving room to raise the default later.
inline constexpr TSealCost kMinSealCost{1, 8};
inline constexpr TSealCost kMaxSealCost{8, 512 * 1024};

constexpr bool IsAcceptedSealCost(TSealCost cost)
{
    return cost.OpsLimit >= kMinSealCost.OpsLimit && cost.OpsLimit <= kMaxSealCost.OpsLimit &&
           cost.MemLimitKiB >= kMinSealCost.MemLimitKiB && cost.MemLimitKiB <= kMaxSealCost.MemLimitKiB;
}

// Bytes of the container for a name and content of these sizes.
std::uint64_t SealedSize(std::size_t nameBytes, std::uint64_t contentBytes);
// The largest content whose container, with a name of nameBytes, fits a record
// that may carry recordCapacity content bytes; -1 when not even an empty file
// fits.
std::int64_t LargestSealedContent(std::int64_t recordCapacity, std::size_t nameBytes);

// Whether bytes begin with kSealMagic: what a reader of records looks at to
// decide whether a record's content is a sealed container.
bool IsSealed(std::span<const std::uint8_t> bytes);

enum class TSealFailure {
    NotSealed,            // the bytes do not begin with the magic
    Truncated,            // shorter than the smallest container
    UnknownVersion,       // a version this code does not read
    RefusedCost,          // a key-derivation cost outside the accepted range
    NotOpened,            // the tag did not verify: another passphrase, or altered bytes
    Malformed,            // authenticated, yet the name inside is empty or overruns the content
    NameRefused,          // (sealing) a name that is empty, too long or not a base name
    KeyDerivationFailed,  // the system refused the memory the key derivation needs
};

// The figures behind a failure, for callers that word it themselves (the
// desktop program in Indonesian): Bytes is the container's length
// (Truncated) or the name's length (NameRefused), Version the version read
// (UnknownVersion), Cost the cost asked for (RefusedCost, KeyDerivationFailed).
struct TSealFigures {
    std::size_t Bytes = 0;
    unsigned Version = 0;
    TSealCost Cost;
};

class ESealError : public EKorvantaError {
public:
    ESealError(TSealFailure kind, const std::string& message, TSealFigures figures = {})
        : EKorvantaError(message), Figures(figures), kind_(kind)
    {
    }
    TSealFailure Kind() const { return kind_; }
    TSealFigures Figures;

private:
    TSealFailure kind_;
};

// The steps of sealing and opening. Deriving the key takes noticeable time
// (about a second at the default cost); encrypting and decrypting run at
// memory speed.
enum class TSealStep { DerivingKey, Encrypting, Decrypting };

// Told when each step begins and when it has completed; a step that fails
// ends with the exception instead of StepFinished.
class TSealProgress {
public:
    virtual ~TSealProgress() = default;
    virtual void StepStarted(TSealStep step) = 0;
    virtual void StepFinished(TSealStep step) = 0;
};

struct TSealHeader {
    std::uint8_t Version = 0;
    TSealCost Cost;
    std::array<std::uint8_t, kSealSaltBytes> Salt{};
    std::array<std::uint8_t, kSealNonceBytes> Nonce{};
};

// Parses and checks the header of a container: the magic, the version, a
// length of at least kSealOverheadBytes, the cost. Throws ESealError
// (NotSealed, UnknownVersion, Truncated, RefusedCost, in that order of checks);
// origin, when given (the picture's path), is named in the message.
TSealHeader ReadSealHeader(std::span<const std::uint8_t> container, std::string_view origin = {});

// Seals a file: name is its base name (1 to 255 bytes, no "/" or NUL, not "."
// or ".."; UTF-8 on Linux), content its bytes. A fresh random salt and nonce
// make every container different. Throws ESealError NameRefused for a name it
// cannot keep, RefusedCost for a cost outside the accepted range,
// KeyDerivationFailed when the system refuses the memory.
std::vector<std::uint8_t> SealFile(std::string_view name, std::span<const std::uint8_t> content,
                                   const TGuardedBytes& passphrase, TSealCost cost = kDefaultSealCost,
                                   TSealProgress* progress = nullptr);

// A container made as it is read, for a caller that lays it in pieces and
// never needs it whole: the key is derived when it is made (the DerivingKey
// step; the encryption is no step of its own, it runs as Read is called).
// Read hands out the container's bytes in order, header, ciphertext, tag; the
// content comes from readContent as it is needed, straight into the caller's
// buffer, where it is encrypted.
class TSealingReader {
public:
    // Fills the whole span with the next bytes of the content, or throws.
    using TContentReader = std::function<void(std::span<std::uint8_t>)>;

    // Throws as SealFile does, and EInvalidOperation for content larger than
    // any container can hold.
    TSealingReader(std::string_view name, std::uint64_t contentBytes, TContentReader readContent,
                   const TGuardedBytes& passphrase, TSealCost cost = kDefaultSealCost,
                   TSealProgress* progress = nullptr);
    ~TSealingReader();
    TSealingReader(const TSealingReader&) = delete;
    TSealingReader& operator=(const TSealingReader&) = delete;

    // The container's size: SealedSize of the name and content.
    std::uint64_t Size() const { return size_; }
    // The next into.size() bytes. Throws EInvalidOperation past the end, and
    // whatever readContent throws.
    void Read(std::span<std::uint8_t> into);

private:
    std::array<std::uint8_t, kSealHeaderBytes> header_{};
    std::vector<std::uint8_t> prefix_;  // name length and name, before they are encrypted
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    TContentReader readContent_;
    std::unique_ptr<TSealCipher> cipher_;
    std::array<std::uint8_t, kSealTagBytes> tag_{};
};

// A container opened in the caller's memory, for a caller that writes the
// file out in pieces: construction checks the header, derives the key and
// verifies the tag over the whole ciphertext (the Decrypting step), throwing
// as OpenSealedFile does, before anything is decrypted; then Next decrypts
// the content where it lies, a piece at a time. The container's memory must
// outlive the opener.
class TSealOpener {
public:
    TSealOpener(std::span<std::uint8_t> container, const TGuardedBytes& passphrase,
                TSealProgress* progress = nullptr, std::string_view origin = {});
    ~TSealOpener();
    TSealOpener(const TSealOpener&) = delete;
    TSealOpener& operator=(const TSealOpener&) = delete;

    // The name as sealed (see TOpenedFile::Name).
    const std::string& Name() const { return name_; }
    std::uint64_t ContentBytes() const { return content_.size(); }
    // Decrypts the next at most maxBytes bytes of content in place and hands
    // them out; empty once all were.
    std::span<const std::uint8_t> Next(std::size_t maxBytes);

private:
    std::unique_ptr<TSealCipher> cipher_;
    std::string name_;
    std::span<std::uint8_t> content_;
    std::size_t handedOut_ = 0;
    std::size_t decrypted_ = 0;  // of the content; the name's block may have decrypted some
};

struct TOpenedFile {
    // The name as sealed: authenticated, but chosen by whoever sealed it, so
    // it goes through the same sanitising as any stored name before use.
    std::string Name;
    std::vector<std::uint8_t> Content;
};

// Opens a container; see ReadSealHeader for the header's failures, then
// KeyDerivationFailed, NotOpened or Malformed. Nothing of the content is
// returned unless the tag verified.
TOpenedFile OpenSealedFile(std::span<const std::uint8_t> container, const TGuardedBytes& passphrase,
                           TSealProgress* progress = nullptr, std::string_view origin = {});
// The same for a container the caller gives up: it is decrypted in its own
// buffer, which becomes the Content, so a large file is not held twice. The
// container is consumed whether or not it opens.
TOpenedFile OpenSealedFile(std::vector<std::uint8_t>&& container, const TGuardedBytes& passphrase,
                           TSealProgress* progress = nullptr, std::string_view origin = {});

}  // namespace korvanta
