// The console trace: printf-style diagnostic lines written to standard error.
// Any thread may call. Lines longer than 511 characters are cut to fit a 512-byte buffer.
// Secrets (pass phrases, keys, passwords) must never be passed here.
#pragma once

namespace quarn {

void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace quarn
