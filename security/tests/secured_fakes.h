// Fakes shared by the securing jobs' tests: files read and written whole, a volume's four key
// slots, and a file on disk whose key record is kept in memory.
#pragma once

#include "core/crypto/blowfish.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_ciphers.h"
#include "security/secured_item.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace quarn::secured_fakes {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Four key slots, each keyed by `prefix` and its number.
class SlotCiphers : public VolumeCiphers {
public:
    explicit SlotCiphers(const std::string& prefix)
    {
        for (int slot = 0; slot < 4; ++slot) {
            const std::string key = prefix + std::to_string(slot);
            slots_[slot].SetKey(int(key.size()), reinterpret_cast<const uint8_t*>(key.data()));
        }
    }
    const Blowfish* keySlot(int slot) const override
    {
        return slot >= 0 && slot < 4 ? &slots_[slot] : nullptr;
    }

private:
    Blowfish slots_[4];
};

// A file on disk, catalogued (linked, with its key record kept here) or not (external: it has
// no key record).
class DiskItem : public SecuredItem {
public:
    DiskItem(std::string path, FileKind kind, int fileType)
        : path_(std::move(path))
        , kind_(kind)
        , fileType_(fileType)
    { }
    FileKind kind() const override { return kind_; }
    int fileType() const override { return fileType_; }
    std::string path() const override { return path_; }
    void setPath(const std::string& path) override { path_ = path; }
    void closeData() override { }
    bool keyRecord(SecurityKey& key) const override
    {
        if (!key_ || kind_ == FileKind::External)
            return false;
        key = *key_;
        return true;
    }
    void storeKeyRecord(const SecurityKey& key) override { key_ = key; }
    void removeKeyRecord() override { key_.reset(); }
    bool recipherStoredData(bool, const Blowfish&) override { return false; }

private:
    std::string path_;
    FileKind kind_;
    int fileType_;
    std::optional<SecurityKey> key_;
};

} // namespace quarn::secured_fakes
