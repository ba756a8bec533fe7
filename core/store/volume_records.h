// The small fixed-size records kept in the pages of a volume's record tables, as plain values
// with explicit little-endian encode/decode (the stored layout never depends on padding).
//   FileEntry         16 bytes  a typed link of a catalogued file (FileEntryTable)
//   DataRecord        24 bytes  the record of data stored in a chain of data blocks (DataTable)
//   KeyRecord         24 bytes  a per-file key: length byte, two zero bytes, 21 key bytes (KeyTable)
//   AdjustmentRecord  10 bytes  a colour-adjustment value (AdjustmentTable)
//   PictureCollection 32 bytes  one member of a picture collection (CollectionTable)
// Each has kSize, decode, encode and the value of a new (or released) record. Plain values
// that own nothing; any thread may use its own copies.
#pragma once

#include "core/little_endian.h"

#include <array>
#include <cstdint>

namespace quarn {

struct FileEntry {
    static constexpr uint32_t kSize = 16;

    uint32_t value = 0; // meaning depends on the type
    int32_t next = -1; // index of the next entry of the list, -1 at the end
    int32_t label = -1; // index of a label text, -1 none
    uint32_t typeWord = 0; // top 8 bits the entry type, low 24 bits a value

    FileEntry() = default;
    FileEntry(uint32_t v, int type)
        : value(v)
        , typeWord(static_cast<uint32_t>(type & 0xFF) << 24)
    { }

    int type() const { return static_cast<int>(typeWord >> 24); }
    uint32_t low24() const { return typeWord & 0xFFFFFFu; }

    static FileEntry decode(const uint8_t* p)
    {
        FileEntry e;
        e.value = getU32(p);
        e.next = getI32(p + 4);
        e.label = getI32(p + 8);
        e.typeWord = getU32(p + 12);
        return e;
    }
    void encode(uint8_t* p) const
    {
        putU32(p, value);
        putI32(p + 4, next);
        putI32(p + 8, label);
        putU32(p + 12, typeWord);
    }
    static FileEntry newValue() { return FileEntry(); }
    bool operator==(const FileEntry&) const = default;
};

struct DataRecord {
    static constexpr uint32_t kSize = 24;

    uint32_t firstBlock = 0;
    uint32_t lastBlock = 0;
    uint32_t size = 0;
    uint32_t owner = 0; // bits 0-23 owning file id, bits 24-31 its type code
    uint32_t control = 2u << 16; // bits 0-15 reference count, bits 16-19 size class
    uint32_t keyRef = 0; // bits 0-23 key index, bit 24 has a key

    int sizeClass() const { return static_cast<int>((control >> 16) & 0xF); }
    void setSizeClass(int c) { control = (control & ~0xF0000u) | (static_cast<uint32_t>(c & 0xF) << 16); }
    int refCount() const { return static_cast<int>(control & 0xFFFF); }

    // A new record: no blocks, size 0, class 2, count 0, no owner and no key.
    void init() { *this = DataRecord(); }
    // Count + 1 (kept within 16 bits); returns the new count.
    int addRef()
    {
        if ((control & 0xFFFF) != 0xFFFF)
            ++control;
        return refCount();
    }
    // Count - 1 unless it is 0; returns the new count.
    int release()
    {
        if ((control & 0xFFFF) != 0)
            --control;
        return refCount();
    }
    bool hasKey() const { return (keyRef & (1u << 24)) != 0; }
    int keyIndex() const { return static_cast<int>(keyRef & 0xFFFFFFu); }
    // Owner: bits 0-23 the owning file's id, bits 24-31 its type code.
    void setOwner(int fileId, int typeCode)
    {
        owner = (static_cast<uint32_t>(fileId) & 0xFFFFFFu) | (static_cast<uint32_t>(typeCode & 0xFF) << 24);
    }

    static DataRecord decode(const uint8_t* p)
    {
        DataRecord r;
        r.firstBlock = getU32(p);
        r.lastBlock = getU32(p + 4);
        r.size = getU32(p + 8);
        r.owner = getU32(p + 12);
        r.control = getU32(p + 16);
        r.keyRef = getU32(p + 20);
        return r;
    }
    void encode(uint8_t* p) const
    {
        putU32(p, firstBlock);
        putU32(p + 4, lastBlock);
        putU32(p + 8, size);
        putU32(p + 12, owner);
        putU32(p + 16, control);
        putU32(p + 20, keyRef);
    }
    static DataRecord newValue() { return DataRecord(); }
    bool operator==(const DataRecord&) const = default;
};

// Stored bytes of a key record (SecurityKey::readRecord / writeRecord convert them).
struct KeyRecord {
    static constexpr uint32_t kSize = 24;
    std::array<uint8_t, kSize> bytes {};

    static KeyRecord decode(const uint8_t* p)
    {
        KeyRecord k;
        for (uint32_t i = 0; i < kSize; ++i)
            k.bytes[i] = p[i];
        return k;
    }
    void encode(uint8_t* p) const
    {
        for (uint32_t i = 0; i < kSize; ++i)
            p[i] = bytes[i];
    }
    static KeyRecord newValue() { return KeyRecord(); }
    bool operator==(const KeyRecord&) const = default;
};

// Stored bytes of a colour-adjustment value; a new one has flags 3 and all values 0.
struct AdjustmentRecord {
    static constexpr uint32_t kSize = 10;
    std::array<uint8_t, kSize> bytes {};

    static AdjustmentRecord decode(const uint8_t* p)
    {
        AdjustmentRecord a;
        for (uint32_t i = 0; i < kSize; ++i)
            a.bytes[i] = p[i];
        return a;
    }
    void encode(uint8_t* p) const
    {
        for (uint32_t i = 0; i < kSize; ++i)
            p[i] = bytes[i];
    }
    static AdjustmentRecord newValue()
    {
        AdjustmentRecord a;
        a.bytes[0] = 3;
        return a;
    }
    bool operator==(const AdjustmentRecord&) const = default;
};

// One member of a picture collection: its window rectangle and picture rectangle and two
// values set by the thumbnail layout code.
struct PictureCollection {
    static constexpr uint32_t kSize = 32;

    struct Rect {
        int16_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    uint32_t word0 = 0;
    int32_t id = -1;
    uint32_t word2 = 0;
    int16_t value1_ = 0;
    int16_t value2_ = 0;
    Rect rect1_;
    Rect rect2_;

    void init() { *this = PictureCollection(); }
    void setRect1(const Rect& r) { rect1_ = r; }
    void setRect2(const Rect& r) { rect2_ = r; }
    void setValue1(int16_t v) { value1_ = v; }
    void setValue2(int16_t v) { value2_ = v; }
    const Rect& rect1() const { return rect1_; }
    const Rect& rect2() const { return rect2_; }
    int16_t value1() const { return value1_; }
    int16_t value2() const { return value2_; }

    static PictureCollection decode(const uint8_t* p)
    {
        PictureCollection c;
        c.word0 = getU32(p);
        c.id = getI32(p + 4);
        c.word2 = getU32(p + 8);
        c.value1_ = getI16(p + 12);
        c.value2_ = getI16(p + 14);
        c.rect1_ = { getI16(p + 16), getI16(p + 18), getI16(p + 20), getI16(p + 22) };
        c.rect2_ = { getI16(p + 24), getI16(p + 26), getI16(p + 28), getI16(p + 30) };
        return c;
    }
    void encode(uint8_t* p) const
    {
        putU32(p, word0);
        putI32(p + 4, id);
        putU32(p + 8, word2);
        putI16(p + 12, value1_);
        putI16(p + 14, value2_);
        putI16(p + 16, rect1_.left);
        putI16(p + 18, rect1_.top);
        putI16(p + 20, rect1_.right);
        putI16(p + 22, rect1_.bottom);
        putI16(p + 24, rect2_.left);
        putI16(p + 26, rect2_.top);
        putI16(p + 28, rect2_.right);
        putI16(p + 30, rect2_.bottom);
    }
    static PictureCollection newValue() { return PictureCollection(); }
    bool operator==(const PictureCollection&) const = default;
};

} // namespace quarn
