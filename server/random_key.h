// Secrets drawn from the kernel's random source at start: the key of the
// rate-limit table and the server-cookie secret. Never logged or written.
#pragma once

#include <optional>

#include "wire/siphash.h"

namespace lumafendns {

// A fresh key from getrandom, or nothing when the kernel gives none (the
// caller then cannot start safely).
std::optional<SipKey> DrawRandomKey();

}  // namespace lumafendns
