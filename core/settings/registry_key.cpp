/*
 * Converts between typed values and the raw bytes and type that a registry store holds, and moves
 * such values in and out of a store. The setters replace bytes and type together, while the
 * getters check type and size before touching their output. Reads and writes pass through a
 * RegistryData that carries both.
 */
#include "core/settings/registry_key.h"

#include <cstring>

namespace quarn {

void RegistryValue::setDword(uint32_t number)
{
    // Shifting puts the lowest byte first whatever the host's byte order: 0x12345678 is stored as
    // 78 56 34 12.
    bytes_ = { static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
        static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24) };
    type_ = RegistryType::Dword;
}

void RegistryValue::setBinary(const void* data, size_t size)
{
    bytes_.clear();
    if (data != nullptr && size > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.assign(p, p + size);
    }
    type_ = RegistryType::Binary;
}

void RegistryValue::allocate(size_t size)
{
    bytes_.assign(size, 0);
}

void RegistryValue::release()
{
    bytes_.clear();
}

void RegistryValue::assign(RegistryData data)
{
    bytes_.assign(data.bytes.begin(), data.bytes.end());
    type_ = data.type;
}

bool RegistryValue::getDword(uint32_t& out) const
{
    if ((type_ != RegistryType::Dword && type_ != RegistryType::DwordBigEndian) || bytes_.size() < 4)
        return false;
    out = static_cast<uint32_t>(bytes_[0]) | static_cast<uint32_t>(bytes_[1]) << 8
        | static_cast<uint32_t>(bytes_[2]) << 16 | static_cast<uint32_t>(bytes_[3]) << 24;
    return true;
}

bool RegistryValue::getString(std::string& out) const
{
    if (type_ != RegistryType::String && type_ != RegistryType::ExpandString && type_ != RegistryType::Link)
        return false;
    // Stored text may lack a NUL, so the byte count bounds the search too. A value without bytes
    // gives an empty string and true.
    size_t length = 0;
    while (length < bytes_.size() && bytes_[length] != 0)
        ++length;
    out.assign(reinterpret_cast<const char*>(bytes_.data()), length);
    return true;
}

bool RegistryValue::getBinary(void* destination, size_t size) const
{
    if (type_ != RegistryType::Binary && type_ != RegistryKey::kResourceList
        && type_ != RegistryKey::kFullResourceDescriptor)
        return false;
    // A null destination passes only for size 0, and then only when the stored value is empty as
    // well.
    if (bytes_.size() != size || (destination == nullptr && size > 0))
        return false;
    if (size > 0)
        std::memcpy(destination, bytes_.data(), size);
    return true;
}

bool RegistryKey::read(std::string_view path, std::string_view name, RegistryValue& value) const
{
    RegistryData data;
    if (store_.read(path, name, data) != RegistryStatus::Ok) {
        // release() keeps the type, so it is reset separately; otherwise a reused value would
        // still show its earlier type after a failed read.
        value.release();
        value.setType(RegistryType::None);
        return false;
    }
    value.assign(std::move(data));
    return true;
}

bool RegistryKey::write(std::string_view path, std::string_view name, const RegistryValue& value)
{
    RegistryData data;
    data.type = value.type();
    data.bytes.assign(reinterpret_cast<const char*>(value.data()), value.size());
    return store_.write(path, name, std::move(data)) == RegistryStatus::Ok;
}

bool RegistryKey::writeDword(std::string_view path, std::string_view name, uint32_t number)
{
    return write(path, name, RegistryValue(number));
}

} // namespace quarn
