// Single registry values read and written outside the profile helpers: `RegistryValue` is a buffer
// for one value (its bytes, their count and the value's type), `RegistryKey` reads and writes such
// values below one store (the current user's or the machine's).
//
// Ownership: a RegistryValue owns its bytes. A RegistryKey refers to a store that must outlive it
// (the process-wide stores of Registry::forRoot() live until exit).
// Threads: a RegistryValue is a plain value with no lock of its own (one thread at a time);
// RegistryKey may be used from any thread, as the store serialises its calls.
#pragma once

#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class RegistryValue {
public:
    // Empty: no data, size 0, type 0.
    RegistryValue() = default;
    // A DWORD value.
    explicit RegistryValue(uint32_t number) { setDword(number); }

    // Four bytes, little-endian, type DWORD.
    void setDword(uint32_t number);
    // Copies size bytes; type Binary. A null pointer with a non-zero size stores nothing.
    void setBinary(const void* data, size_t size);
    // Drops the old bytes and makes room for size zeroed bytes (the type is kept).
    void allocate(size_t size);
    // Drops the bytes; size 0.
    void release();
    // Takes a value as the store holds it.
    void assign(RegistryData data);

    // The first four bytes as stored, read little-endian without regard to byte-order tags; only
    // for the DWORD types and at least four bytes. False (out unchanged) otherwise.
    bool getDword(uint32_t& out) const;
    // The text as stored (no expansion), up to its first NUL; only for String, ExpandString and
    // Link. False (out unchanged) otherwise.
    bool getString(std::string& out) const;
    // Copies exactly size bytes; only for Binary and the two resource-list types, and only when
    // the stored size equals size. False (destination unchanged) otherwise.
    bool getBinary(void* destination, size_t size) const;

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    RegistryType type() const { return type_; }
    void setType(RegistryType type) { type_ = type; }

private:
    std::vector<uint8_t> bytes_;
    RegistryType type_ = RegistryType::None;
};

class RegistryKey {
public:
    // Type numbers of the resource-list values that binary reads also accept.
    static constexpr RegistryType kResourceList = static_cast<RegistryType>(8);
    static constexpr RegistryType kFullResourceDescriptor = static_cast<RegistryType>(9);

    explicit RegistryKey(RegistryRoot root)
        : store_(Registry::forRoot(root))
    { }
    explicit RegistryKey(Registry& store)
        : store_(store)
    { }

    // Reads one value with its type. On any failure the value is left empty and false returned.
    bool read(std::string_view path, std::string_view name, RegistryValue& value) const;
    // Creates the key path as needed and stores the value's type and bytes; true on success.
    bool write(std::string_view path, std::string_view name, const RegistryValue& value);
    bool writeDword(std::string_view path, std::string_view name, uint32_t number);

    Registry& store() const { return store_; }

private:
    Registry& store_;
};

} // namespace quarn
