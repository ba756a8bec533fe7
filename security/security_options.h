// The security option words of a volume, as the security engine reads them, and the deletion
// settings taken from them.
#pragma once

namespace quarn {

// Word numbers.
enum SecurityOptionWord : int {
    kAccessMode = 0, // bits kAccess*
    kSecuredFilesMode = 1, // bits kMangle*
    kLinkedFileOption = 2, // kLinkedNoEncryption ... kLinkedPromptedPassword
    kExternalFileOption = 3, // kExternalLeaveAsIs ... kExternalPromptedPassword
    kWipeLevel = 4, // 0 to 4
    kDeletionOption = 5, // read by the deleting code paths
    kFillPattern = 6, // 0 zero, 1 set, 2 random
    kAttributeOptions = 7, // bits kHide* / kReadOnly*
};

// Access mode: which kinds of file may be secured.
constexpr int kAccessInternal = 1;
constexpr int kAccessLinked = 2;
constexpr int kAccessExternal = 4;
constexpr int kAccessPasswordOnRestore = 16;

// Secured files mode: whose names are packed.
constexpr int kMangleLinked = 1;
constexpr int kMangleExternal = 2;

// Linked file option.
constexpr int kLinkedNoEncryption = 0;
constexpr int kLinkedFilePassword = 1;
constexpr int kLinkedVolumePassword = 2;
constexpr int kLinkedRandomPassword = 3;
constexpr int kLinkedPromptedPassword = 4;

// External file option.
constexpr int kExternalLeaveAsIs = 0;
constexpr int kExternalCopyIntoVolume = 1;
constexpr int kExternalLinkIntoVolume = 2;
constexpr int kExternalLinkedFilePassword = 3;
constexpr int kExternalVolumePassword = 4;
constexpr int kExternalPromptedPassword = 5;

// Attribute options.
constexpr int kHideLinked = 1;
constexpr int kReadOnlyLinked = 2;
constexpr int kHideExternal = 4;
constexpr int kReadOnlyExternal = 8;

// How a deleted file is overwritten first.
struct WipeSettings {
    int level = 0; // 0 none, 1 one pass, 2 three, 3 five, 4 thirty-five; others none
    int fillPattern = 0; // 0 zero bytes, 2 random words, 1 and any other 0xFF bytes

    // The number of overwrite passes of a wipe level.
    static int passesFor(int level);
    int passes() const { return passesFor(level); }
};

} // namespace quarn
