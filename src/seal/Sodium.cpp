#include "seal/Sodium.h"

#include <sodium.h>

#include "platform/Errors.h"

namespace korvanta {

void EnsureSodium()
{
    // sodium_init is itself idempotent and thread-safe; the static keeps its
    // result so that a failure is reported on every call, not only the first.
    static const int status = sodium_init();
    if (status < 0)
        throw EKorvantaError("Cannot start libsodium, so nothing can be sealed or opened: "
                             "the system gives it no source of random numbers.");
}

}  // namespace korvanta
