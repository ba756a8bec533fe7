// The hidden and read-only attributes of a file on disk.
//
// Read-only is the mode bits: setting it clears every write bit, clearing it gives the owner
// write permission. "Hidden" has no meaning of its own on Linux and renaming to a leading dot
// would change the path the volume stores, so it is kept as the extended attribute
// user.quarn.hidden; on a file system without user extended attributes the answer is
// AttributeResult::NotSupported.
//
// Any thread may call; paths are only read.
#pragma once

#include <string>

namespace quarn {

constexpr const char* kHiddenAttributeName = "user.quarn.hidden";

enum class AttributeResult {
    Done,
    NotSupported,
    Failed,
};

// Sets or clears the hidden mark. A read-only file is made writable for the time of the change
// (the file system asks for write permission to change user attributes).
AttributeResult SetFileHidden(const std::string& path, bool hidden, int* error = nullptr);
// True when the file bears the hidden mark.
bool IsFileHidden(const std::string& path);

// Sets (all write bits cleared) or clears (owner write bit set) read-only.
AttributeResult SetFileReadOnly(const std::string& path, bool readOnly, int* error = nullptr);
// True when the owner may not write the file.
bool IsFileReadOnly(const std::string& path);

// Copies every extended attribute the destination accepts from one open file to another
// (the hidden mark and access lists among them). Attributes that cannot be copied are skipped.
void CopyExtendedAttributes(int fromFd, int toFd);

} // namespace quarn
