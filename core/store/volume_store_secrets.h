// Helpers the store's key and password files share for key material in memory.
// Threads: any; they touch only what they are given.
#pragma once

#include "core/crypto/blowfish.h"

#include <cstddef>
#include <memory>
#include <strings.h>

namespace quarn::volume_secrets {

// Clears memory that held secrets in a way the compiler keeps.
inline void wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

inline std::unique_ptr<Blowfish> copyOf(const Blowfish* cipher)
{
    return cipher ? std::make_unique<Blowfish>(*cipher) : nullptr;
}

} // namespace quarn::volume_secrets
