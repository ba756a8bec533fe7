// VolumeOptions: the volume's thumbnail size and the eight security option words of its header,
// the security bits they give, and the plain names of secured files by the volume's name key.
//
// Ownership: a part of its Volume, made and destroyed with it and handed out by reference
// (volume.options()); it must not outlive the volume. The option words live in the volume's
// header; the part keeps only the thumbnail size.
//
// Threads: the setters and the secured names take the volume lock (recursive); the readers of a
// single word or size read without it, as the volume always did.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

class Volume;

class VolumeOptions {
public:
    static constexpr int kDefaultThumbnailSide = 64;
    static constexpr int kSecurityOptions = 8;

    // The header's eight security option words, by position.
    enum SecurityWord {
        kAccessModeWord = 0,
        kSecuredFilesModeWord = 1,
        kLinkedFileWord = 2,
        kExternalFileWord = 3,
        kWipeLevelWord = 4,
        kDeletionWord = 5,
        kWipePatternWord = 6,
        kSecuredFilesWord = 7,
    };
    static_assert(kSecuredFilesWord + 1 == kSecurityOptions);

    explicit VolumeOptions(Volume& volume)
        : volume_(volume)
    { }
    VolumeOptions(const VolumeOptions&) = delete;
    VolumeOptions& operator=(const VolumeOptions&) = delete;

    // A value of 0 or below becomes 64.
    void setThumbnailSize(int width, int height);
    void thumbnailSize(int* width, int* height) const;

    int securityOption(int word) const;
    void setSecurityOption(int word, int value);
    int accessMode() const { return securityOption(kAccessModeWord); }
    int securedFilesMode() const { return securityOption(kSecuredFilesModeWord); }
    int linkedFileOption() const { return securityOption(kLinkedFileWord); }
    int externalFileOption() const { return securityOption(kExternalFileWord); }
    int wipeLevel() const { return securityOption(kWipeLevelWord); }
    int deletionOption() const { return securityOption(kDeletionWord); }
    int wipePattern() const { return securityOption(kWipePatternWord); }
    int securedFilesOption() const { return securityOption(kSecuredFilesWord); }
    void setAccessMode(int v) { setSecurityOption(kAccessModeWord, v); }
    void setSecuredFilesMode(int v) { setSecurityOption(kSecuredFilesModeWord, v); }
    void setLinkedFileOption(int v) { setSecurityOption(kLinkedFileWord, v); }
    void setExternalFileOption(int v) { setSecurityOption(kExternalFileWord, v); }
    void setWipeLevel(int v) { setSecurityOption(kWipeLevelWord, v); }
    void setDeletionOption(int v) { setSecurityOption(kDeletionWord, v); }
    void setWipePattern(int v) { setSecurityOption(kWipePatternWord, v); }
    void setSecuredFilesOption(int v) { setSecurityOption(kSecuredFilesWord, v); }
    // The 16-bit access value (the inactivity delay in seconds).
    void setAccessLevel(int value);
    int accessFlags() const;

    // Bit 0, 1 or 2 of option word 0 when the volume has a password; false otherwise.
    bool GetSecurityBit0() const { return securityBit(0); }
    bool GetSecurityBit1() const { return securityBit(1); }
    bool GetSecurityBit2() const { return securityBit(2); }
    // Linked files get keys: with a password and bit 1 of word 0 set, by word 2: 1 when the
    // linked-file key is set, 2 when the volume key is set, 3 and 4 always.
    bool SecurityModeApplies() const;
    // The plain path or title of a packed secured path, by the volume's name key (the path
    // itself for any other path).
    std::string PlainNameOfSecuredFile(std::string_view path) const;
    std::string PlainTitleOfSecuredFile(std::string_view path) const;

private:
    bool securityBit(int bit) const;

    Volume& volume_;
    int thumbWidth_ = kDefaultThumbnailSide;
    int thumbHeight_ = kDefaultThumbnailSide;
};

} // namespace quarn
