#pragma once
// korvanta-cli's sealed records: how large a file a picture takes sealed and
// plain, and the steps of sealing and opening on the progress bar.
//
// A hide seals by default: the record stores kSealedStoredName and carries a
// container (seal/Container.h) that holds the file's full name and its
// content, encrypted and authenticated under the passphrase; --plain lays the
// content as it is under the shortened name, as the desktop program's hide
// does. A reveal tells a sealed record by the container's magic and opens it
// with the same passphrase; nothing of it is written before it verified.

#include <cstddef>
#include <cstdint>

#include "engine/Record.h"
#include "seal/Container.h"

namespace korvanta {

class TTerminalProgressHost;

struct TFileRoom {
    std::int64_t Plain = -1;   // the largest plain file; -1 when not even an empty one fits
    std::int64_t Sealed = -1;  // the largest sealed file under a name of the given length; -1 likewise
};

// What a picture of the given capacity takes: a sealed file's container is
// the record's content, so it obeys the same bound as a plain file.
TFileRoom RoomFor(std::int32_t capacity, std::size_t nameBytes);

// The name length that `info` assumes for its sealed figure: the longest
// name a plain record stores, so that the two figures compare.
inline constexpr std::size_t kTypicalNameBytes = kMaxStoredNameLength;

// Shows each step of sealing or opening (deriving the key, which takes about
// a second, encrypting, decrypting) as a step of the bar: its label at 0%
// when it starts and 100% when it is done.
class TSealSteps final : public TSealProgress {
public:
    explicit TSealSteps(TTerminalProgressHost& host) : host_(host) {}
    void StepStarted(TSealStep step) override;
    void StepFinished(TSealStep step) override;

private:
    TTerminalProgressHost& host_;
};

}  // namespace korvanta
