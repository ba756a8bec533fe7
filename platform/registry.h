// Quarn's settings store: keys addressed by backslash paths ("Software\Morvane Software\Quarn\1.0"),
// each holding typed values (32-bit numbers, strings, binary data, or raw data of any type number),
// kept in one INI-style text file per root under $XDG_CONFIG_HOME/quarn/ (default ~/.config/quarn).
// `Profile` adds the per-application helpers (GetProfileInt, WriteProfileString, ...) that read and
// write the sections below the application's key.
//
// Names: key and value names are compared without regard to ASCII case and keep the spelling they
// were first written with. The empty value name is a key's default value. Enumerations list names
// in the order they were first written (as the Windows registry does).
//
// Memory and disk: changes are held in memory and reach the file only through flush() (and the
// destructor of a store the caller owns, which flushes pending changes). A flush writes the file
// through the program's atomic writer (platform/atomic_file.h: a temporary file synced, renamed
// over the store, the folder synced), so the file is always either the old or the new version. Before
// replacing a good file its content is kept as "<file>.bak". The file is 0600 and a folder the store creates
// is 0700.
//
// Damage: a store file that cannot be parsed (truncated, garbled, bad escapes) is never silently
// reset. It is renamed aside to "<file>.damaged-<n>", the last good copy ("<file>.bak") is loaded
// when there is one, loadStatus() says what happened and a trace line names the fault. A file that
// cannot be read at all makes the store refuse to write, so it is never replaced unseen. A missing
// file with a last good copy beside it loads that copy (status Recovered). Recovered content is
// written back at the next flush.
//
// Threads: every member of Registry and Profile may be called from any thread; each call takes the
// store's own mutex (one per store, so one per root). flush() holds that mutex while it writes, so
// other callers of the same store wait for one small file write. The process-wide stores returned
// by Registry::forRoot() and Profile::application() are never destroyed, so nothing is written as
// the process ends: what is pending there reaches the disk only by a flush, which the program's
// shutdown makes (and tells when it fails).
#pragma once

#include "platform/thread_annotations.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

namespace registry_detail {
struct Key;
}

// The predefined roots. Each maps to its own file in the settings folder.
enum class RegistryRoot {
    CurrentUser, // "user.ini"
    LocalMachine, // "machine.ini"
};

// Value types, numbered as the data types of the registry they stand in for. Any other number may
// be stored too; such values keep their bytes and type number unchanged.
enum class RegistryType : uint32_t {
    None = 0,
    String = 1, // REG_SZ: the text's bytes, no terminating NUL
    ExpandString = 2,
    Binary = 3,
    Dword = 4, // four bytes, little-endian
    DwordBigEndian = 5,
    Link = 6,
    MultiString = 7,
};

// One stored value: its type and its bytes exactly as stored.
struct RegistryData {
    RegistryType type = RegistryType::None;
    std::string bytes;

    bool operator==(const RegistryData&) const = default;
};

enum class RegistryStatus {
    Ok,
    NotFound, // the key or the value does not exist
    WrongType, // the value exists with another type
    InvalidPath, // the path is too deep, or names the root where a key is needed
    Recovered, // load: the file was damaged or missing; it was set aside and the last good copy loaded
    Damaged, // load: the file was damaged and no good copy existed; the store started empty
    ReadError, // load or flush: the file could not be read; the store refuses to write it
    WriteError, // flush: the file could not be written; the changes stay in memory
};

// Readable name of a status, for traces and messages.
const char* registryStatusText(RegistryStatus status);

class Registry {
public:
    // Where a trace line goes: one line of text without line end. The default writes to the
    // program's trace (platform/trace_output.h).
    using TraceFunction = void (*)(const char* line);

    // Paths deeper than this many keys are refused (and make a store file damaged).
    static constexpr size_t kMaxDepth = 512;
    // Store files larger than this are treated as damaged.
    static constexpr size_t kMaxFileSize = 16u << 20;

    // The process-wide store of a root, loaded on first use from settingsFolder().
    static Registry& forRoot(RegistryRoot root);
    // $XDG_CONFIG_HOME/quarn when that variable holds an absolute path, else $HOME/.config/quarn.
    static std::filesystem::path settingsFolder();
    static const char* fileName(RegistryRoot root);
    // Replaces the trace destination for all stores (nullptr restores the program's trace). Any
    // thread.
    static void setTrace(TraceFunction trace);

    // Loads the store kept in the given file (which need not exist yet). Its folder is created
    // (0700) at the first flush. Only one Registry may use a file at a time.
    explicit Registry(std::filesystem::path file);
    // Flushes pending changes; a failure is traced.
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // What happened when the file was loaded: Ok (also for a file that does not exist yet),
    // Recovered, Damaged or ReadError; loadMessage() is a sentence for the user, damagedCopy() the
    // name the damaged file was given (empty when none).
    RegistryStatus loadStatus() const;
    std::string loadMessage() const;
    std::filesystem::path damagedCopy() const;

    // Keys. A path is key names joined by backslashes; empty names (doubled, leading or trailing
    // backslashes) are skipped, so "" is the root. createKey makes every missing key along the path.
    bool keyExists(std::string_view path) const;
    RegistryStatus createKey(std::string_view path);
    // Removes the key with all its values and sub-keys; the root itself cannot be removed.
    RegistryStatus deleteKey(std::string_view path);
    // Names of the direct sub-keys and of the values of a key, as first written (empty when the key
    // does not exist).
    std::vector<std::string> subKeyNames(std::string_view path) const;
    std::vector<std::string> valueNames(std::string_view path) const;

    // Values of any type. write() creates the key path as needed.
    RegistryStatus read(std::string_view path, std::string_view name, RegistryData& out) const;
    RegistryStatus write(std::string_view path, std::string_view name, RegistryData data);
    RegistryStatus deleteValue(std::string_view path, std::string_view name);

    // Typed reads: the default when the value is missing or of another type (a DWORD read also
    // needs exactly four bytes).
    uint32_t readDword(std::string_view path, std::string_view name, uint32_t defaultValue) const;
    std::string readString(std::string_view path, std::string_view name, std::string_view defaultValue) const;
    std::vector<uint8_t> readBinary(
        std::string_view path, std::string_view name, std::vector<uint8_t> defaultValue = {}) const;

    RegistryStatus writeDword(std::string_view path, std::string_view name, uint32_t value);
    RegistryStatus writeString(std::string_view path, std::string_view name, std::string_view value);
    RegistryStatus writeBinary(std::string_view path, std::string_view name, const void* data, size_t size);

    // Writes pending changes to the file (nothing when there are none). Ok, ReadError (the file
    // on disk could not be read, so it is left alone) or WriteError; on failure the changes stay
    // in memory and a later flush tries again.
    RegistryStatus flush();
    bool hasPendingChanges() const;
    // Why the last flush failed, in words ("cannot write <file>: No space left on device"); empty
    // once a flush has succeeded.
    std::string lastFlushError() const;

    // The store's own text form of its current content (what flush() would write).
    std::string serialize() const;

private:
    RegistryStatus flushLocked() REQUIRES(mutex_);
    // A flush failed: the words are traced and kept for lastFlushError().
    RegistryStatus flushFailed(RegistryStatus status, std::string words) REQUIRES(mutex_);
    void load() REQUIRES(mutex_);

    const std::filesystem::path path_;
    mutable Mutex mutex_;
    std::unique_ptr<registry_detail::Key> root_ GUARDED_BY(mutex_); // owned tree of keys
    bool dirty_ GUARDED_BY(mutex_) = false;
    bool refuseWrites_ GUARDED_BY(mutex_) = false;
    RegistryStatus loadStatus_ GUARDED_BY(mutex_) = RegistryStatus::Ok;
    std::string loadMessage_ GUARDED_BY(mutex_);
    std::filesystem::path damagedCopy_ GUARDED_BY(mutex_);
    std::string lastFlushError_ GUARDED_BY(mutex_);
};

// The per-application profile: section S is the key "<application key>\S" of a store.
// GetProfileInt/WriteProfileInt keep numbers as DWORD values, the string helpers as String values
// and the binary helpers as Binary values. The store must outlive the profile. Any thread may call.
class Profile {
public:
    static constexpr std::string_view kApplicationKey = "Software\\Morvane Software\\Quarn\\1.0";
    static constexpr std::string_view kCompanyKey = "Software\\Morvane Software\\Quarn";

    explicit Profile(Registry& store, std::string applicationKey = std::string(kApplicationKey));

    // The application's profile in the current user's process-wide store.
    static Profile& application();

    // The number stored as a DWORD, read as signed; the default when missing or not a DWORD.
    int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const;
    bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
    std::string GetProfileString(
        std::string_view section, std::string_view entry, std::string_view defaultValue = {}) const;
    bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
    // True and the bytes when the entry exists as a Binary value; false (out emptied) otherwise.
    bool GetProfileBinary(std::string_view section, std::string_view entry, std::vector<uint8_t>& out) const;
    bool WriteProfileBinary(std::string_view section, std::string_view entry, const void* data, size_t size);
    // Removes one entry, or a whole section with everything below it.
    bool DeleteProfileEntry(std::string_view section, std::string_view entry);
    bool DeleteProfileSection(std::string_view section);

    // The full key path of a section.
    std::string sectionPath(std::string_view section) const;
    Registry& store() const { return store_; }

private:
    Registry& store_;
    const std::string applicationKey_;
};

} // namespace quarn
