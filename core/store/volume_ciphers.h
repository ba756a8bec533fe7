// What key making needs of an open volume: the ciphers of its key slots. The volume store
// implements this; a volume without protection has no slot ciphers.
#pragma once

namespace quarn {

class Blowfish;

class VolumeCiphers {
public:
    virtual ~VolumeCiphers() = default;

    // The keyed cipher of slot `slot` (0 to 3), or nullptr when the volume has none there or the
    // slot number is out of range. The volume owns the context; the pointer stays valid while
    // the volume is open and its password is not changed. Called under the volume lock (the
    // store's implementation asserts it).
    virtual const Blowfish* keySlot(int slot) const = 0;
};

} // namespace quarn
