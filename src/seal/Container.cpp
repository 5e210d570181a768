#include "seal/Container.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "platform/LittleEndian.h"
#include "seal/SealCipher.h"
#include "seal/Sodium.h"

namespace korvanta {

static_assert(kSealSaltBytes == crypto_pwhash_argon2id_SALTBYTES);
static_assert(kSealNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kSealKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kMinSealCost.OpsLimit == crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(std::size_t{kMinSealCost.MemLimitKiB} * 1024 == crypto_pwhash_argon2id_MEMLIMIT_MIN);
static_assert(IsAcceptedSealCost(kDefaultSealCost));
static_assert(kDefaultSealCost.OpsLimit >= crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE);
static_assert(std::size_t{kDefaultSealCost.MemLimitKiB} * 1024 >= crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE);

namespace {

// Offsets of the header fields.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kOpsLimitAt = 9;
constexpr std::size_t kMemLimitAt = 13;
constexpr std::size_t kSaltAt = 17;
constexpr std::size_t kNonceAt = kSaltAt + kSealSaltBytes;
static_assert(kNonceAt + kSealNonceBytes == kSealHeaderBytes);

std::string in(std::string_view origin)
{
    return origin.empty() ? std::string() : " in \"" + std::string(origin) + "\"";
}

std::string memoryText(std::uint32_t kib)
{
    return kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
}

std::string describe(TSealCost cost)
{
    return std::to_string(cost.OpsLimit) + (cost.OpsLimit == 1 ? " pass" : " passes") + " over " +
           memoryText(cost.MemLimitKiB);
}

std::string acceptedRange()
{
    return std::to_string(kMinSealCost.OpsLimit) + " to " + std::to_string(kMaxSealCost.OpsLimit) +
           " passes over " + memoryText(kMinSealCost.MemLimitKiB) + " to " + memoryText(kMaxSealCost.MemLimitKiB);
}

TSealFigures bytesFigure(std::size_t bytes)
{
    TSealFigures figures;
    figures.Bytes = bytes;
    return figures;
}

TSealFigures versionFigure(unsigned version)
{
    TSealFigures figures;
    figures.Version = version;
    return figures;
}

TSealFigures costFigure(TSealCost cost)
{
    TSealFigures figures;
    figures.Cost = cost;
    return figures;
}

// Runs one step between the progress calls; StepFinished only when it succeeded.
template <typename Work>
void runStep(TSealProgress* progress, TSealStep step, Work&& work)
{
    if (progress != nullptr) progress->StepStarted(step);
    work();
    if (progress != nullptr) progress->StepFinished(step);
}

TGuardedBytes deriveKey(const TGuardedBytes& passphrase, const TSealHeader& header, TSealProgress* progress)
{
    TGuardedBytes key(kSealKeyBytes);
    runStep(progress, TSealStep::DerivingKey, [&] {
        const std::size_t memLimit = std::size_t{header.Cost.MemLimitKiB} * 1024;
        // An empty TGuardedBytes has no address; Argon2 wants one even for no bytes.
        const char* pass = passphrase.Empty() ? "" : reinterpret_cast<const char*>(passphrase.Data());
        if (crypto_pwhash(key.Data(), key.Size(), pass, passphrase.Size(), header.Salt.data(),
                          header.Cost.OpsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw ESealError(TSealFailure::KeyDerivationFailed,
                             "Cannot derive the sealing key: Argon2id needs " + memoryText(header.Cost.MemLimitKiB) +
                                 " of memory, which the system refused.",
                             costFigure(header.Cost));
    });
    return key;
}

void checkName(std::string_view name)
{
    const auto refuse = [&](const std::string& why) {
        throw ESealError(TSealFailure::NameRefused, "Cannot seal a file named \"" + std::string(name) + "\": " + why,
                         bytesFigure(name.size()));
    };
    if (name.empty()) refuse("a sealed file needs a name.");
    if (name.size() > kMaxSealedNameBytes)
        refuse("its name has " + std::to_string(name.size()) + " bytes, more than the " +
               std::to_string(kMaxSealedNameBytes) + " a sealed file keeps.");
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        name == "." || name == "..")
        refuse("that is not the name of a file without its folder.");
}

void checkCost(TSealCost cost)
{
    if (!IsAcceptedSealCost(cost))
        throw ESealError(TSealFailure::RefusedCost,
                         "Cannot seal with a key derivation of " + describe(cost) + ": Korvanta opens only " +
                             acceptedRange() + ".",
                         costFigure(cost));
}

}  // namespace

std::uint64_t SealedSize(std::size_t nameBytes, std::uint64_t contentBytes)
{
    // Saturates instead of wrapping, so that a caller's "fits" check stays false.
    const std::uint64_t fixed = std::uint64_t{kSealOverheadBytes} + nameBytes;
    if (contentBytes > std::numeric_limits<std::uint64_t>::max() - fixed)
        return std::numeric_limits<std::uint64_t>::max();
    return fixed + contentBytes;
}

std::int64_t LargestSealedContent(std::int64_t recordCapacity, std::size_t nameBytes)
{
    if (nameBytes > kMaxSealedNameBytes) return -1;
    const std::int64_t largest = recordCapacity - static_cast<std::int64_t>(kSealOverheadBytes + nameBytes);
    return largest >= 0 ? largest : -1;
}

bool IsSealed(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kSealMagic.size() && std::equal(kSealMagic.begin(), kSealMagic.end(), bytes.begin());
}

TSealHeader ReadSealHeader(std::span<const std::uint8_t> container, std::string_view origin)
{
    if (!IsSealed(container))
        throw ESealError(TSealFailure::NotSealed, "The data" + in(origin) +
                                                      " is not a sealed file: it does not begin with the "
                                                      "sealed file's 8-byte mark.");
    // The version decides what the rest of the header means, so it comes first.
    if (container.size() > kVersionAt && container[kVersionAt] != kSealVersion)
        throw ESealError(TSealFailure::UnknownVersion,
                         "The sealed file" + in(origin) + " has format version " +
                             std::to_string(container[kVersionAt]) + "; this Korvanta reads only version " +
                             std::to_string(kSealVersion) + ".",
                         versionFigure(container[kVersionAt]));
    if (container.size() < kSealOverheadBytes)
        throw ESealError(TSealFailure::Truncated,
                         "The sealed file" + in(origin) + " is cut short: it has " +
                             std::to_string(container.size()) + " bytes, fewer than the " +
                             std::to_string(kSealOverheadBytes) + " of the smallest sealed file.",
                         bytesFigure(container.size()));

    TSealHeader header;
    header.Version = container[kVersionAt];
    header.Cost.OpsLimit = LoadLE32(&container[kOpsLimitAt]);
    header.Cost.MemLimitKiB = LoadLE32(&container[kMemLimitAt]);
    if (!IsAcceptedSealCost(header.Cost))
        throw ESealError(TSealFailure::RefusedCost,
                         "The sealed file" + in(origin) + " asks for a key derivation of " +
                             describe(header.Cost) + "; Korvanta accepts " + acceptedRange() +
                             ", so it does not try to open it.",
                         costFigure(header.Cost));
    std::copy_n(&container[kSaltAt], kSealSaltBytes, header.Salt.begin());
    std::copy_n(&container[kNonceAt], kSealNonceBytes, header.Nonce.begin());
    return header;
}

namespace {

void checkContentSize(std::string_view name, std::uint64_t contentBytes)
{
    if (contentBytes > crypto_aead_xchacha20poly1305_ietf_messagebytes_max() - 1 - name.size() ||
        contentBytes > std::numeric_limits<std::size_t>::max() - kSealOverheadBytes - name.size())
        throw EInvalidOperation("Cannot seal \"" + std::string(name) + "\": it is larger than any sealed file can be.");
}

// A header with a fresh random salt and nonce.
TSealHeader freshHeader(TSealCost cost)
{
    TSealHeader header;
    header.Version = kSealVersion;
    header.Cost = cost;
    randombytes_buf(header.Salt.data(), header.Salt.size());
    randombytes_buf(header.Nonce.data(), header.Nonce.size());
    return header;
}

void writeHeader(const TSealHeader& header, std::uint8_t* out)
{
    std::copy(kSealMagic.begin(), kSealMagic.end(), out);
    out[kVersionAt] = header.Version;
    StoreLE32(out + kOpsLimitAt, header.Cost.OpsLimit);
    StoreLE32(out + kMemLimitAt, header.Cost.MemLimitKiB);
    std::copy(header.Salt.begin(), header.Salt.end(), out + kSaltAt);
    std::copy(header.Nonce.begin(), header.Nonce.end(), out + kNonceAt);
}

std::unique_ptr<TSealCipher> makeCipher(const TGuardedBytes& key, const TSealHeader& header,
                                        const std::uint8_t* headerBytes)
{
    return std::make_unique<TSealCipher>(key, std::span<const std::uint8_t, kSealNonceBytes>(header.Nonce),
                                         std::span<const std::uint8_t>(headerBytes, kSealHeaderBytes));
}

}  // namespace

std::vector<std::uint8_t> SealFile(std::string_view name, std::span<const std::uint8_t> content,
                                   const TGuardedBytes& passphrase, TSealCost cost, TSealProgress* progress)
{
    std::size_t taken = 0;
    TSealingReader reader(
        name, content.size(),
        [&](std::span<std::uint8_t> into) {
            std::memcpy(into.data(), content.data() + taken, into.size());
            taken += into.size();
        },
        passphrase, cost, progress);
    std::vector<std::uint8_t> container(static_cast<std::size_t>(reader.Size()));
    runStep(progress, TSealStep::Encrypting, [&] { reader.Read(container); });
    return container;
}

TSealingReader::TSealingReader(std::string_view name, std::uint64_t contentBytes, TContentReader readContent,
                               const TGuardedBytes& passphrase, TSealCost cost, TSealProgress* progress)
    : readContent_(std::move(readContent))
{
    EnsureSodium();
    checkCost(cost);
    checkName(name);
    checkContentSize(name, contentBytes);
    size_ = SealedSize(name.size(), contentBytes);
    prefix_.reserve(1 + name.size());
    prefix_.push_back(static_cast<std::uint8_t>(name.size()));
    prefix_.insert(prefix_.end(), name.begin(), name.end());
    const TSealHeader header = freshHeader(cost);
    writeHeader(header, header_.data());
    const TGuardedBytes key = deriveKey(passphrase, header, progress);
    cipher_ = makeCipher(key, header, header_.data());
}

TSealingReader::~TSealingReader() = default;

void TSealingReader::Read(std::span<std::uint8_t> into)
{
    if (into.size() > size_ - position_)
        throw EInvalidOperation("Cannot read " + std::to_string(into.size()) + " bytes at " +
                                std::to_string(position_) + " of a sealed file of " + std::to_string(size_) + ".");
    const std::uint64_t contentAt = kSealHeaderBytes + prefix_.size();
    const std::uint64_t tagAt = size_ - kSealTagBytes;
    std::uint8_t* out = into.data();
    std::size_t left = into.size();
    while (left > 0) {
        std::size_t n = 0;
        if (position_ < kSealHeaderBytes) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSealHeaderBytes - position_));
            std::memcpy(out, header_.data() + position_, n);
        } else if (position_ < tagAt) {
            if (position_ < contentAt) {
                const auto at = static_cast<std::size_t>(position_ - kSealHeaderBytes);
                n = std::min(left, prefix_.size() - at);
                std::memcpy(out, prefix_.data() + at, n);
            } else {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(left, tagAt - position_));
                readContent_({out, n});
            }
            cipher_->Crypt(out, out, n);
            cipher_->Authenticate({out, n});
        } else {
            const auto at = static_cast<std::size_t>(position_ - tagAt);
            if (at == 0) tag_ = cipher_->Tag();
            n = std::min(left, kSealTagBytes - at);
            std::memcpy(out, tag_.data() + at, n);
        }
        out += n;
        left -= n;
        position_ += n;
    }
}

TSealOpener::TSealOpener(std::span<std::uint8_t> container, const TGuardedBytes& passphrase,
                         TSealProgress* progress, std::string_view origin)
{
    EnsureSodium();
    const TSealHeader header = ReadSealHeader(container, origin);
    {
        const TGuardedBytes key = deriveKey(passphrase, header, progress);
        cipher_ = makeCipher(key, header, container.data());
    }
    const std::span<std::uint8_t> plain = container.subspan(kSealHeaderBytes, container.size() - kSealHeaderBytes - kSealTagBytes);
    // The name's length and the name: decrypted once the tag verified.
    const std::size_t nameBlock = std::min(plain.size(), 1 + kMaxSealedNameBytes);
    runStep(progress, TSealStep::Decrypting, [&] {
        cipher_->Authenticate(plain);
        const auto tag = cipher_->Tag();
        if (crypto_verify_16(tag.data(), plain.data() + plain.size()) != 0)
            throw ESealError(TSealFailure::NotOpened, "The passphrase does not open the sealed file" + in(origin) +
                                                          ", or the picture was altered.");
        cipher_->Crypt(plain.data(), plain.data(), nameBlock);
    });

    const std::size_t nameBytes = plain[0];
    if (nameBytes == 0 || nameBytes > plain.size() - 1)
        throw ESealError(TSealFailure::Malformed,
                         "The sealed file" + in(origin) + " opened, but it is malformed: its name " +
                             (nameBytes == 0 ? std::string("is empty.")
                                             : "of " + std::to_string(nameBytes) + " bytes runs past its end."));
    name_.assign(reinterpret_cast<const char*>(plain.data() + 1), nameBytes);
    content_ = plain.subspan(1 + nameBytes);
    decrypted_ = nameBlock - 1 - nameBytes;
}

TSealOpener::~TSealOpener() = default;

std::span<const std::uint8_t> TSealOpener::Next(std::size_t maxBytes)
{
    const std::size_t n = std::min(maxBytes, content_.size() - handedOut_);
    if (handedOut_ + n > decrypted_) {
        cipher_->Crypt(content_.data() + decrypted_, content_.data() + decrypted_, handedOut_ + n - decrypted_);
        decrypted_ = handedOut_ + n;
    }
    const std::span<const std::uint8_t> piece = content_.subspan(handedOut_, n);
    handedOut_ += n;
    return piece;
}

TOpenedFile OpenSealedFile(std::span<const std::uint8_t> container, const TGuardedBytes& passphrase,
                           TSealProgress* progress, std::string_view origin)
{
    EnsureSodium();
    // The header is checked before the container is copied.
    ReadSealHeader(container, origin);
    return OpenSealedFile(std::vector<std::uint8_t>(container.begin(), container.end()), passphrase, progress,
                          origin);
}

TOpenedFile OpenSealedFile(std::vector<std::uint8_t>&& container, const TGuardedBytes& passphrase,
                           TSealProgress* progress, std::string_view origin)
{
    // Decrypted in its own buffer, which becomes the content; consumed
    // whether or not it opens.
    std::vector<std::uint8_t> held = std::move(container);
    TSealOpener opener(held, passphrase, progress, origin);
    opener.Next(static_cast<std::size_t>(opener.ContentBytes()));
    TOpenedFile opened;
    opened.Name = opener.Name();
    const std::size_t contentAt = kSealHeaderBytes + 1 + opened.Name.size();
    held.resize(held.size() - kSealTagBytes);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(contentAt));
    opened.Content = std::move(held);
    return opened;
}

}  // namespace korvanta
