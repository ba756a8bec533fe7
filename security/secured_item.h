// One file as the security engine sees it: the engine's view of the catalogue's file handle
// (FileItem). The catalogue provides an adapter; tests provide their own.
//
// Three kinds of file are told apart: internal (catalogued, data inside the volume file),
// linked (catalogued, data in a file on disk) and external (a file on disk the volume does not
// catalogue). "path" is the item's full path text: the file on disk for linked and external
// files.
//
// No lock of its own: the engine calls an item's functions one at a time, from the thread that
// works on it (the securing job's, or the one that holds the volume's lock); an adapter over the
// volume takes the volume's lock inside each call. The item must outlive the FileSecurity that
// uses it.
#pragma once

#include <string>

namespace quarn {

class Blowfish;
class SecurityKey;

enum class FileKind {
    Internal,
    Linked,
    External,
};

class SecuredItem {
public:
    // Files of this type are never secured.
    static constexpr int kNeverSecuredType = 107;

    virtual ~SecuredItem() = default;

    virtual FileKind kind() const = 0;
    // The file's type id (from its record, else from its name).
    virtual int fileType() const = 0;
    virtual std::string path() const = 0;
    // The file was renamed on disk to `path`: keep it (a catalogued file stores the new path
    // in the volume and looks its record up again).
    virtual void setPath(const std::string& path) = 0;
    // Closes the item's open data stream, if any, before its contents are transformed.
    virtual void closeData() = 0;

    // Catalogued files: the file's key record. False when it has none (external files never
    // have one).
    virtual bool keyRecord(SecurityKey& key) const = 0;
    // Catalogued files: stores the key as the file's key record (replacing any) after its
    // contents were enciphered with it, and takes its cipher as the item's cipher.
    virtual void storeKeyRecord(const SecurityKey& key) = 0;
    // Catalogued files: removes the file's key record after its contents were deciphered.
    virtual void removeKeyRecord() = 0;
    // Internal files: the volume store enciphers (encrypt) or deciphers the record's data held
    // inside the volume with the cipher. False when it fails; the data is then unchanged.
    virtual bool recipherStoredData(bool encrypt, const Blowfish& cipher) = 0;

    // Catalogued files on disk, the middle of a securing step: the file has its new form on disk
    // under `path`, and the record takes the new path together with its new key record (`key`
    // stored; with `dropKey` the key record removed), in one change of the volume that is saved
    // at once, so that no save of the volume ever holds one without the other. False when the
    // save failed: the record is then as it was. The default (a file no volume holds) only keeps
    // them.
    virtual bool commitDiskChange(const std::string& path, const SecurityKey* key, bool dropKey)
    {
        if (path != this->path())
            setPath(path);
        if (key != nullptr)
            storeKeyRecord(*key);
        if (dropKey)
            removeKeyRecord();
        return true;
    }
    // Internal files: re-enciphers the stored data with the key's cipher (encrypt) or back, and
    // stores or removes the key record with it, as one change of the volume (no save between
    // the two). False when the data could not be re-enciphered; nothing is changed then.
    virtual bool changeStoredData(bool encrypt, const SecurityKey& key, const Blowfish& cipher)
    {
        if (!recipherStoredData(encrypt, cipher))
            return false;
        if (encrypt)
            storeKeyRecord(key);
        else
            removeKeyRecord();
        return true;
    }
};

} // namespace quarn
