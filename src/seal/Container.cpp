#include "seal/Container.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/LittleEndian.h"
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

TSealWriter::TSealWriter(std::string_view name, std::size_t contentBytes) : nameBytes_(name.size())
{
    EnsureSodium();
    checkName(name);
    if (contentBytes > crypto_aead_xchacha20poly1305_ietf_messagebytes_max() - 1 - name.size() ||
        contentBytes > std::numeric_limits<std::size_t>::max() - kSealOverheadBytes - name.size())
        throw EInvalidOperation("Cannot seal \"" + std::string(name) + "\": it is larger than any sealed file can be.");
    buffer_.resize(SealedSize(name.size(), contentBytes));
    buffer_[kSealHeaderBytes] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), &buffer_[kSealHeaderBytes + 1]);
}

std::span<std::uint8_t> TSealWriter::Content()
{
    if (buffer_.empty()) return {};
    return {buffer_.data() + kSealHeaderBytes + 1 + nameBytes_, buffer_.size() - kSealOverheadBytes - nameBytes_};
}

std::vector<std::uint8_t> TSealWriter::Seal(const TGuardedBytes& passphrase, TSealCost cost, TSealProgress* progress)
{
    if (buffer_.empty()) throw EInvalidOperation("This sealed file was already sealed and handed over.");
    checkCost(cost);
    TSealHeader header;
    header.Version = kSealVersion;
    header.Cost = cost;
    randombytes_buf(header.Salt.data(), header.Salt.size());
    randombytes_buf(header.Nonce.data(), header.Nonce.size());
    const TGuardedBytes key = deriveKey(passphrase, header, progress);

    runStep(progress, TSealStep::Encrypting, [&] {
        std::copy(kSealMagic.begin(), kSealMagic.end(), buffer_.begin());
        buffer_[kVersionAt] = header.Version;
        StoreLE32(&buffer_[kOpsLimitAt], cost.OpsLimit);
        StoreLE32(&buffer_[kMemLimitAt], cost.MemLimitKiB);
        std::copy(header.Salt.begin(), header.Salt.end(), &buffer_[kSaltAt]);
        std::copy(header.Nonce.begin(), header.Nonce.end(), &buffer_[kNonceAt]);
        // In place: the stream cipher works byte by byte at the same offset.
        std::uint8_t* plain = buffer_.data() + kSealHeaderBytes;
        const std::size_t plainBytes = buffer_.size() - kSealHeaderBytes - kSealTagBytes;
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(plain, plain + plainBytes, nullptr, plain, plainBytes,
                                                            buffer_.data(), kSealHeaderBytes, nullptr,
                                                            header.Nonce.data(), key.Data());
    });
    return std::exchange(buffer_, {});
}

std::vector<std::uint8_t> SealFile(std::string_view name, std::span<const std::uint8_t> content,
                                   const TGuardedBytes& passphrase, TSealCost cost, TSealProgress* progress)
{
    // Refused before anything is copied.
    checkCost(cost);
    TSealWriter writer(name, content.size());
    if (!content.empty()) std::memcpy(writer.Content().data(), content.data(), content.size());
    return writer.Seal(passphrase, cost, progress);
}

namespace {

// Opens a container whose header was read, decrypting it in its own buffer:
// libsodium computes the tag over the ciphertext before it writes a byte, and
// decrypts byte by byte at the same offset. The buffer becomes the content.
TOpenedFile openInPlace(std::vector<std::uint8_t>&& container, const TSealHeader& header,
                        const TGuardedBytes& passphrase, TSealProgress* progress, std::string_view origin)
{
    const TGuardedBytes key = deriveKey(passphrase, header, progress);
    const std::size_t plainBytes = container.size() - kSealHeaderBytes - kSealTagBytes;
    std::uint8_t* plain = container.data() + kSealHeaderBytes;
    runStep(progress, TSealStep::Decrypting, [&] {
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain, nullptr, plain, plainBytes, plain + plainBytes,
                                                                container.data(), kSealHeaderBytes,
                                                                header.Nonce.data(), key.Data()) != 0)
            throw ESealError(TSealFailure::NotOpened, "The passphrase does not open the sealed file" + in(origin) +
                                                          ", or the picture was altered.");
    });

    const std::size_t nameBytes = plain[0];
    if (nameBytes == 0 || nameBytes > plainBytes - 1)
        throw ESealError(TSealFailure::Malformed,
                         "The sealed file" + in(origin) + " opened, but it is malformed: its name " +
                             (nameBytes == 0 ? std::string("is empty.")
                                             : "of " + std::to_string(nameBytes) + " bytes runs past its end."));
    TOpenedFile opened;
    opened.Name.assign(reinterpret_cast<const char*>(plain + 1), nameBytes);
    container.resize(container.size() - kSealTagBytes);
    const auto contentBegin = container.begin() + static_cast<std::ptrdiff_t>(kSealHeaderBytes + 1 + nameBytes);
    container.erase(container.begin(), contentBegin);
    opened.Content = std::move(container);
    return opened;
}

}  // namespace

TOpenedFile OpenSealedFile(std::span<const std::uint8_t> container, const TGuardedBytes& passphrase,
                           TSealProgress* progress, std::string_view origin)
{
    EnsureSodium();
    // The header is checked before the container is copied.
    const TSealHeader header = ReadSealHeader(container, origin);
    return openInPlace(std::vector<std::uint8_t>(container.begin(), container.end()), header, passphrase, progress,
                       origin);
}

TOpenedFile OpenSealedFile(std::vector<std::uint8_t>&& container, const TGuardedBytes& passphrase,
                           TSealProgress* progress, std::string_view origin)
{
    EnsureSodium();
    const TSealHeader header = ReadSealHeader(container, origin);
    return openInPlace(std::move(container), header, passphrase, progress, origin);
}

}  // namespace korvanta
