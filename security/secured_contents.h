// Enciphering and deciphering the contents of a file on disk.
//
// An enciphered file is the 8-byte check record (CryptHeader, over the first plain bytes, at
// most 1024) followed directly by the cipher text, each byte enciphered by cryptStreamAt at its
// plain position; so it is exactly 8 bytes longer than the plain file.
//
// The file is never changed in place: the new form is written to a new file in the same folder,
// synced, given the old file's mode, owner and extended attributes, and renamed over the old
// one; only then are the old contents overwritten as the wipe settings say (through the old
// file, which no name reaches any more). A crash leaves either the old file or the new one.
// A file with other hard links is refused, because replacing it would leave its other names
// with the old contents.
//
// Positions are 32-bit: a file above 4 GiB reuses keystream positions. Any thread may call;
// the cipher is only read.
#pragma once

#include "security/security_options.h"

#include <string>

namespace quarn {

class Blowfish;

enum class ContentsResult {
    Done,
    WrongKey, // the deciphered start does not match the check record; nothing was written
    NotEnciphered, // too short to hold a check record; nothing was written
    Refused, // not a regular file, or a file with other hard links; nothing was written
    Failed, // a read, write, sync or rename failed; the file is as it was
};

struct ContentsOutcome {
    ContentsResult result = ContentsResult::Failed;
    int error = 0; // errno of a failed system call
    // False when the new contents are in place but overwriting the old ones failed.
    bool oldContentsWiped = true;
};

ContentsOutcome TransformFileContents(
    const std::string& path, bool encrypt, const Blowfish& cipher, const WipeSettings& wipe);

} // namespace quarn
