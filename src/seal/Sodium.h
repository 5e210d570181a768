#pragma once
// EnsureSodium: starts libsodium once per process before the first use of its
// random generator, guarded memory or primitives. Safe to call from any thread
// and as often as wanted; after the first call it costs one load. Throws
// EKorvantaError when libsodium cannot start (it then has no safe source of
// randomness, and nothing may be sealed).

namespace korvanta {

void EnsureSodium();

}  // namespace korvanta
