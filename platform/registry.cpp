/*
 * Keeps settings in memory as trees of named keys and values and saves each tree as one text file.
 * A store parses its file when constructed and falls back to a ".bak" copy when that file is
 * missing or damaged. Reads and writes then touch just the tree under the store's mutex, and
 * changes set dirty_. A flush, or the destructor, serializes the tree, keeps the file found on
 * disk as the new ".bak" if it parses, and then replaces it. Profile is a thin layer that turns
 * section and entry names into key paths below one application key.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"
#include "platform/trace_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace registry_detail {

// One named value of a key. The map holding it is keyed by the folded name, so the spelling has to
// be kept here for valueNames and for the file. A later write in another case, such as "SIZE"
// after "Size", replaces the data and leaves the first spelling.
struct Value {
    std::string name; // spelling as first written
    RegistryData data;
};

// A map that enumerates in the order its entries were first written, as the registry
// does: settings that are listed back (colour schemes, recent files) keep their order.
// Keys are case-folded names, so lookups ignore case. Keys hold tens of entries, so a
// linear search is cheaper than keeping a second index.
template <typename V> class OrderedMap {
public:
    using Item = std::pair<std::string, V>;
    using iterator = typename std::vector<Item>::iterator;
    using const_iterator = typename std::vector<Item>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }

    // Compares keys byte for byte, so the caller must pass the name through fold first; an
    // unfolded "Size" would miss the entry stored as "size".
    iterator find(const std::string& key)
    {
        return std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.first == key; });
    }
    const_iterator find(const std::string& key) const
    {
        return std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.first == key; });
    }
    // Returns the existing entry with false, or appends an empty one with true, so a key cannot
    // occur twice. The append may reallocate the vector: iterators and references taken earlier
    // are then invalid, and the returned iterator should be used before the next insertion.
    std::pair<iterator, bool> try_emplace(std::string key)
    {
        auto it = find(key);
        if (it != items_.end())
            return { it, false };
        items_.emplace_back(std::move(key), V {});
        return { items_.end() - 1, true };
    }
    // Returns the number of entries removed, 0 or 1. Later entries move up one place, which keeps
    // their order; a name that is erased and written again goes to the end.
    size_t erase(const std::string& key)
    {
        auto it = find(key);
        if (it == items_.end())
            return 0;
        items_.erase(it);
        return 1;
    }

private:
    std::vector<Item> items_;
};

// A node of the tree, owning its sub-keys. They are held through unique_ptr because Key is still
// incomplete here, and because a node's address then stays the same when the vector around it
// grows: makeKey and parseTree keep a raw pointer to a node while they add others.
struct Key {
    std::string name;
    OrderedMap<Value> values;
    OrderedMap<std::unique_ptr<Key>> subKeys;
};

} // namespace registry_detail

namespace {

using registry_detail::Key;
using registry_detail::Value;

// The header and end lines both begin with ';', the comment sign, so parseTree has to compare
// against them before it skips comments. Changing the header text makes existing files fail to
// parse.
constexpr std::string_view kHeaderLine = "; Quarn registry, format 1";
constexpr std::string_view kEndLine = "; end";
constexpr int kMaxAsideNumber = 9999;

// One sink shared by the stores of the process; null sends the text to WriteTraceOutput. It is
// atomic because setTrace may run while a store on another thread is tracing.
std::atomic<Registry::TraceFunction> g_trace { nullptr };

// The format attribute makes the compiler check the arguments against the format, as it does for
// printf.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text beyond 1023 characters is cut off by vsnprintf. A sink gets the line without a newline,
// which is added just for WriteTraceOutput. The calls come from load and the flush code, so the
// sink runs while a store's mutex is held.
void trace(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (Registry::TraceFunction sink = g_trace.load()) {
        sink(line);
    } else {
        std::string text(line);
        text += '\n';
        WriteTraceOutput(text.data(), text.size());
    }
}

// Lowers ASCII letters only and without the locale, so the same name gives the same key on every
// machine. Bytes of non-ASCII letters stay as they are: two spellings that differ in the case of
// an accented letter are two different names.
std::string fold(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Splits a backslash path into key names; empty names (doubled, leading or trailing
// separators) are skipped. False when the path is deeper than the store allows.
bool splitPath(std::string_view path, std::vector<std::string_view>& parts)
{
    // The parts are views into path, so the caller's text must outlive them. For "\A\\B" the
    // result is "A" and "B"; an empty path gives no parts, which findKey and makeKey take as the
    // root.
    parts.clear();
    size_t start = 0;
    // The comparison is <= so that an empty path or a trailing separator still gets its last,
    // empty piece; once end reaches the size, start becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            if (parts.size() == Registry::kMaxDepth)
                return false;
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

// Walks down one folded name at a time. A path that is too deep gives null just as an absent one
// does, so read reports NotFound for it while write, through makeKey, reports InvalidPath.
const Key* findKey(const Key& root, std::string_view path)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return nullptr;
    const Key* key = &root;
    for (std::string_view part : parts) {
        auto it = key->subKeys.find(fold(part));
        if (it == key->subKeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

// Reuses the const lookup. Casting the const away is allowed because the caller handed in a
// non-const root, whose sub-keys are non-const objects too.
Key* findKey(Key& root, std::string_view path)
{
    return const_cast<Key*>(findKey(static_cast<const Key&>(root), path));
}

// Finds or creates every key along the path; reports whether anything was created.
Key* makeKey(Key& root, std::string_view path, bool& created)
{
    // The whole path is split, and its depth checked, before the first key is made, so a refused
    // path leaves no half-built chain behind. created is set but never cleared here; the caller
    // must start it at false.
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return nullptr;
    Key* key = &root;
    for (std::string_view part : parts) {
        auto [it, inserted] = key->subKeys.try_emplace(fold(part));
        if (inserted) {
            it->second = std::make_unique<Key>();
            it->second->name = std::string(part);
            created = true;
        }
        key = it->second.get();
    }
    return key;
}

// ---- text form ----
//
//   ; Quarn registry, format 1
//   [Software\Morvane Software\Quarn\1.0\Settings]
//   "ThumbnailSizeX"=dword:00000040
//   "httpDownloadDirectory"=sz:"/home/me/Downloads"
//   "layout"=hex:f000000000...
//   "other"=hex(7):6100620000
//   ; end
//
// Names and strings are percent-encoded: every byte outside printable ASCII, and '%', '"', and in
// key names '[', ']' and '\', is written as %XX. The file is therefore plain ASCII, one item per
// line, and any byte sequence round-trips. The end line makes a truncated file recognisable.

constexpr char kHexDigits[] = "0123456789abcdef";

// For example "50%" becomes "50%25", and a UTF-8 letter stored as bytes c3 a9 becomes "%c3%a9".
// Brackets and backslashes are escaped in key names alone, because there they would be taken for
// the line's own brackets or for a path separator; value names and strings are bounded by quotes.
void appendEncoded(std::string& out, std::string_view text, bool keyName)
{
    for (char ch : text) {
        // The byte goes through unsigned char because char may be signed: a byte above 0x7f would
        // be negative and would index outside kHexDigits after the shift.
        const auto c = static_cast<unsigned char>(ch);
        const bool special = c < 0x20 || c > 0x7e || c == '%' || c == '"'
            || (keyName && (c == '[' || c == ']' || c == '\\'));
        if (special) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += ch;
        }
    }
}

void appendHex(std::string& out, std::string_view bytes)
{
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
}

// Puts the number together from the highest byte down: 40 00 00 00 gives 0x40. At least four bytes
// must be there, which appendValue and readDword check first.
uint32_t readLe32(std::string_view bytes)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    return v;
}

std::string le32(uint32_t v)
{
    std::string out(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

// Writes one line in a form parseData reads back to the same type and bytes. A Dword whose data is
// not four bytes long cannot take the dword form, so it falls through to the numbered hex form, as
// does any type without a keyword of its own.
void appendValue(std::string& out, const Value& value)
{
    out += '"';
    appendEncoded(out, value.name, false);
    out += "\"=";
    const RegistryData& d = value.data;
    if (d.type == RegistryType::Dword && d.bytes.size() == 4) {
        char buf[16];
        snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(readLe32(d.bytes)));
        out += buf;
    } else if (d.type == RegistryType::String) {
        out += "sz:\"";
        appendEncoded(out, d.bytes, false);
        out += '"';
    } else if (d.type == RegistryType::Binary) {
        out += "hex:";
        appendHex(out, d.bytes);
    } else {
        out += "hex(" + std::to_string(static_cast<uint32_t>(d.type)) + "):";
        appendHex(out, d.bytes);
    }
    out += '\n';
}

// Writes the keys below key depth first, each with its own values before its sub-keys, since a
// value line belongs to the key line last seen. A key without values still gets its line,
// otherwise it would be gone after a reload.
void appendKey(std::string& out, const Key& key, std::string& path)
{
    for (const auto& [folded, sub] : key.subKeys) {
        // path is one buffer shared by the whole recursion. It holds names already encoded, so
        // each backslash in it is a separator, and it is cut back to mark before the next sibling:
        // after "A\B" it returns to "A" and becomes "A\C".
        const size_t mark = path.size();
        if (!path.empty())
            path += '\\';
        appendEncoded(path, sub->name, true);
        out += '\n';
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [vf, value] : sub->values)
            appendValue(out, value);
        appendKey(out, *sub, path);
        path.resize(mark);
    }
}

// The output depends on nothing but the tree and the order of its entries. flushLocked relies on
// this when it compares the text with the file to see whether anything changed.
std::string serializeTree(const Key& root)
{
    std::string out(kHeaderLine);
    out += '\n';
    // Values directly on the root go under an empty key line, which parseTree maps back to the
    // root. They must come first, before a sub-key line makes another key current.
    if (!root.values.empty()) {
        out += "\n[]\n";
        for (const auto& [vf, value] : root.values)
            appendValue(out, value);
    }
    std::string path;
    appendKey(out, root, path);
    out += '\n';
    out += kEndLine;
    out += '\n';
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes appendEncoded, taking hex digits of either case. On a bad escape out holds what was
// decoded so far, so callers must drop it when the result is false.
bool decode(std::string_view text, std::string& out, std::string& error)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "%41" the sign is at 0 and 0 + 2 is below the
        // size 3, so it passes; in "%4" 2 is not below 2 and it is refused.
        if (i + 2 >= text.size()) {
            error = "bad escape";
            return false;
        }
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            error = "bad escape";
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Two digits make one byte, so "6100" gives 61 00. Empty text is valid and gives empty data, which
// is how an empty binary value is stored.
bool decodeHex(std::string_view text, std::string& out, std::string& error)
{
    out.clear();
    if (text.size() % 2 != 0) {
        error = "odd number of hex digits";
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            error = "bad hex digit";
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Picks the type by the prefix, then decodes the rest. For "dword:00000040" the digits decode to
// 00 00 00 40 and are reversed to 40 00 00 00, the order le32 and readLe32 use. data may be partly
// filled when the result is false.
bool parseData(std::string_view text, RegistryData& data, std::string& error)
{
    if (text.starts_with("dword:")) {
        text.remove_prefix(6);
        if (text.size() != 8) {
            error = "a dword needs eight hex digits";
            return false;
        }
        data.type = RegistryType::Dword;
        std::string bytes;
        if (!decodeHex(text, bytes, error))
            return false;
        data.bytes = { bytes.rbegin(), bytes.rend() }; // written big-endian, kept little-endian
        return true;
    }
    if (text.starts_with("sz:\"")) {
        text.remove_prefix(4);
        // The closing quote must be the last character and the only quote left, since one inside
        // the string is written as %22. Text after the string is therefore refused rather than
        // dropped.
        if (text.empty() || text.back() != '"' || text.substr(0, text.size() - 1).find('"') != text.npos) {
            error = "badly quoted string";
            return false;
        }
        data.type = RegistryType::String;
        return decode(text.substr(0, text.size() - 1), data.bytes, error);
    }
    if (text.starts_with("hex:")) {
        data.type = RegistryType::Binary;
        return decodeHex(text.substr(4), data.bytes, error);
    }
    if (text.starts_with("hex(")) {
        text.remove_prefix(4);
        const size_t close = text.find("):");
        // Ten digits are enough for 4294967295, the largest 32-bit number, and keep the sum below
        // from overflowing 64 bits before it is compared with UINT32_MAX.
        if (close == text.npos || close == 0 || close > 10) {
            error = "bad type number";
            return false;
        }
        uint64_t type = 0;
        for (char c : text.substr(0, close)) {
            if (c < '0' || c > '9') {
                error = "bad type number";
                return false;
            }
            type = type * 10 + static_cast<uint64_t>(c - '0');
        }
        if (type > UINT32_MAX) {
            error = "bad type number";
            return false;
        }
        data.type = static_cast<RegistryType>(type);
        return decodeHex(text.substr(close + 2), data.bytes, error);
    }
    error = "unknown value type";
    return false;
}

// Parses a whole store file into root. False with a message naming the line on any fault.
bool parseTree(std::string_view text, Key& root, std::string& error)
{
    // current is the key that value lines go to; it stays null until the first key line, so a
    // value before that is an error. Entries are added to root while reading, so after a failure
    // root holds part of the file and the caller must throw it away.
    Key* current = nullptr;
    bool sawHeader = false;
    bool sawEnd = false;
    size_t lineNumber = 0;
    size_t pos = 0;
    std::string what;
    std::vector<std::string_view> parts;
    std::string name;
    const auto fail = [&](const std::string& message) {
        error = "line " + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == text.npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // Files with CRLF line ends are accepted. This has to come before the byte check, which
        // would refuse the carriage return.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        for (char ch : line) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c > 0x7e) {
                char buf[48];
                snprintf(buf, sizeof buf, "unexpected byte 0x%02x", c);
                return fail(buf);
            }
        }
        if (!sawHeader) {
            if (line != kHeaderLine)
                return fail("not a Quarn registry file");
            sawHeader = true;
            continue;
        }
        if (line.empty())
            continue;
        // Blank lines may follow the end line, anything else may not. The test stands before the
        // comment test, so a comment or a second end line there is refused as well.
        if (sawEnd)
            return fail("text after the end line");
        if (line == kEndLine) {
            sawEnd = true;
            continue;
        }
        // Comments are skipped and not kept in the tree, so they vanish when the store next
        // rewrites the file.
        if (line.front() == ';')
            continue; // comment
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2)
                return fail("badly closed key line");
            std::string_view inner = line.substr(1, line.size() - 2);
            // A key line always names the full path from the root, so the walk restarts there.
            // Sub-keys on the way are found or created, which means a parent needs no line of its
            // own and a repeated key line continues the same key.
            current = &root;
            if (inner.empty())
                continue;
            size_t depth = 0;
            size_t start = 0;
            while (start <= inner.size()) {
                size_t sep = inner.find('\\', start);
                if (sep == inner.npos)
                    sep = inner.size();
                std::string_view part = inner.substr(start, sep - start);
                start = sep + 1;
                // Stricter than splitPath, which skips empty names: the writer does not produce
                // "A\\B" in a key line, so it counts as damage.
                if (part.empty())
                    return fail("empty key name");
                if (part.find_first_of("[]\"") != part.npos)
                    return fail("unescaped character in a key name");
                if (++depth > Registry::kMaxDepth)
                    return fail("keys nested too deeply");
                if (!decode(part, name, what))
                    return fail(what);
                auto [it, inserted] = current->subKeys.try_emplace(fold(name));
                if (inserted) {
                    it->second = std::make_unique<Key>();
                    it->second->name = name;
                }
                current = it->second.get();
            }
            continue;
        }
        if (line.front() == '"') {
            if (current == nullptr)
                return fail("value outside a key");
            // The first quote after the opening one ends the name, as quotes inside names are
            // escaped. In "ab"=hex:00 the closing quote is at 3, the '=' at 4, and the data starts
            // at close + 2 = 5.
            const size_t close = line.find('"', 1);
            if (close == line.npos || close + 1 >= line.size() || line[close + 1] != '=')
                return fail("badly quoted value name");
            if (!decode(line.substr(1, close - 1), name, what))
                return fail(what);
            RegistryData data;
            if (!parseData(line.substr(close + 2), data, what))
                return fail(what);
            auto [it, inserted] = current->values.try_emplace(fold(name));
            // Names are compared folded, so "Size" and "size" under one key also count as written
            // twice.
            if (!inserted)
                return fail("value written twice");
            it->second.name = name;
            it->second.data = std::move(data);
            continue;
        }
        return fail("unrecognised line");
    }
    if (!sawHeader) {
        error = "empty file";
        return false;
    }
    if (!sawEnd) {
        error = "the end line is missing (the file is truncated)";
        return false;
    }
    return true;
}

// ---- files ----

enum class ReadResult { Ok, Missing, Failed, TooLarge };

// Missing is reserved for ENOENT; other errors give Failed with the reason in err. The difference
// matters to the callers: a missing file may be created, while one that exists but cannot be read
// must not be replaced. For Failed and TooLarge, out may hold the part read so far.
ReadResult readFile(const std::filesystem::path& path, std::string& out, int& err)
{
    out.clear();
    err = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return err == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    ReadResult result = ReadResult::Ok;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            result = ReadResult::Failed;
            break;
        }
        if (n == 0)
            break;
        // Checked before the append, so out never grows past kMaxFileSize; a file of exactly that
        // size is still accepted.
        if (out.size() + static_cast<size_t>(n) > Registry::kMaxFileSize) {
            result = ReadResult::TooLarge;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return result;
}

// A bare file name has an empty parent, which stands for the current folder; an empty path could
// not be opened or created as a folder.
std::filesystem::path folderOf(const std::filesystem::path& file)
{
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Creates each missing folder of the path, owner-only.
bool ensureFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // EEXIST is the normal case for the upper folders, but it is also what mkdir reports for a
        // plain file of that name. The stat after the loop settles it and sets errno, which
        // flushLocked puts into its message.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Writes data whole through the program's atomic writer (owner-only); false with the reason in
// error.
bool writeAtomically(const std::filesystem::path& path, std::string_view data, std::string& error)
{
    std::string why;
    if (WriteFileAtomically(path, data, AtomicFile::Options {}, &why))
        return true;
    error = "cannot write " + path.string() + ": " + why;
    return false;
}

// Renames a damaged file to "<file>.damaged-<n>" with the first free n, never replacing an
// earlier one. Returns the new name, empty when no name could be taken.
std::filesystem::path setAside(const std::filesystem::path& path)
{
    for (int n = 1; n <= kMaxAsideNumber; ++n) {
        std::filesystem::path target = path.string() + ".damaged-" + std::to_string(n);
        // RENAME_NOREPLACE lets the kernel test and rename in one step. EEXIST means this number
        // is taken, so the next is tried; errors other than a missing flag or system call would
        // meet the next number too, so they end the search.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            SyncFolder(folderOf(path));
            return target;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // The filesystem cannot refuse to replace: check first, then rename.
        struct stat st;
        // lstat does not follow links, so a symbolic link whose target is gone still counts as a
        // taken name.
        if (::lstat(target.c_str(), &st) == 0)
            continue;
        if (::rename(path.c_str(), target.c_str()) == 0) {
            SyncFolder(folderOf(path));
            return target;
        }
        return {};
    }
    return {};
}

std::filesystem::path backupPath(const std::filesystem::path& path)
{
    return path.string() + ".bak";
}

} // namespace

// There is no default label, so compilers that warn about unhandled enumerators point here when a
// status is added; the last return serves values outside the enumeration.
const char* registryStatusText(RegistryStatus status)
{
    switch (status) {
    case RegistryStatus::Ok:
        return "ok";
    case RegistryStatus::NotFound:
        return "not found";
    case RegistryStatus::WrongType:
        return "wrong type";
    case RegistryStatus::InvalidPath:
        return "invalid path";
    case RegistryStatus::Recovered:
        return "recovered from the last good copy";
    case RegistryStatus::Damaged:
        return "damaged";
    case RegistryStatus::ReadError:
        return "read error";
    case RegistryStatus::WriteError:
        return "write error";
    }
    return "unknown";
}

// ---- Registry ----

Registry& Registry::forRoot(RegistryRoot root)
{
    // Never destroyed: a store's destructor writes what is pending, and nothing may be written
    // while the process's static objects end (the program's shutdown flushes these stores).
    // Once, before the first store is read: the settings folder is the program's own, so every
    // temporary file a killed writer left in it goes.
    static const int cleared = RemoveStaleTemporaries(settingsFolder());
    (void)cleared;
    if (root == RegistryRoot::LocalMachine) {
        // Created on first use, and the language makes that initialisation run once even with
        // several threads, so the file is loaded once per process. The user store below works the
        // same way.
        static Registry* machine = new Registry(settingsFolder() / fileName(RegistryRoot::LocalMachine));
        return *machine;
    }
    static Registry* user = new Registry(settingsFolder() / fileName(RegistryRoot::CurrentUser));
    return *user;
}

// A relative XDG_CONFIG_HOME or HOME is ignored, because the result would change with the current
// folder. Without a usable HOME the user database is asked for the home folder.
std::filesystem::path Registry::settingsFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "quarn";
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr && home[0] == '/' ? home : "";
    if (homeFolder.empty()) {
        struct passwd pw;
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr
            && found->pw_dir != nullptr)
            homeFolder = found->pw_dir;
    }
    return std::filesystem::path(homeFolder) / ".config" / "quarn";
}

// Both file names are tied to the roots here, and forRoot uses them for the stores it creates.
// Renaming one would make the existing settings look like a new, empty store.
const char* Registry::fileName(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? "machine.ini" : "user.ini";
}

void Registry::setTrace(TraceFunction function)
{
    g_trace.store(function);
}

Registry::Registry(std::filesystem::path file)
    : path_(std::move(file))
    , root_(std::make_unique<Key>())
{
    // The file's and its last good copy's temporary files left by a writer killed before its
    // commit.
    const std::string name = path_.filename().string();
    (void)RemoveStaleTemporaries(folderOf(path_), name);
    (void)RemoveStaleTemporaries(folderOf(path_), backupPath(path_).filename().string());
    // load works on the guarded members without locking, so the lock is taken here, as flush does
    // for flushLocked.
    MutexLock lock(mutex_);
    load();
}

Registry::~Registry()
{
    MutexLock lock(mutex_);
    // A store that refuses writes is passed over, since flushLocked would merely report that
    // refusal. The result is dropped because a destructor has nobody to return it to; a failure is
    // still traced.
    if (dirty_ && !refuseWrites_)
        flushLocked();
}

// Leaves the store usable whatever is on disk. A good file is loaded, a missing one falls back to
// the backup, an unreadable one blocks saving, and a damaged or oversized one is renamed and then
// replaced by the backup's tree. The status, the message and refuseWrites_ set here tell callers
// and flushLocked which case it was.
void Registry::load()
{
    std::string text;
    std::string error;
    int err = 0;
    const std::string shown = path_.string();
    const std::filesystem::path backup = backupPath(path_);

    // Loads the last good copy into backupTree; false when there is none that parses.
    std::unique_ptr<Key> backupTree;
    const auto loadBackup = [&](std::string& why) {
        std::string bakText;
        int bakErr = 0;
        const ReadResult r = readFile(backup, bakText, bakErr);
        if (r == ReadResult::Missing) {
            why = "no last good copy";
            return false;
        }
        if (r == ReadResult::Failed) {
            why = std::string("the last good copy cannot be read: ") + strerror(bakErr);
            return false;
        }
        // Parsed into a tree of its own, which reaches backupTree just when the whole text is
        // good, so a partly read copy never becomes the store's content.
        auto tree = std::make_unique<Key>();
        std::string bakError = r == ReadResult::TooLarge ? "file too large" : "";
        if (r == ReadResult::Ok && parseTree(bakText, *tree, bakError)) {
            backupTree = std::move(tree);
            return true;
        }
        // A damaged backup is renamed too, so that the next flush, which may write a new backup,
        // does not erase it.
        const std::filesystem::path aside = setAside(backup);
        why = "the last good copy is damaged too (" + bakError + ")";
        trace("registry: %s: %s; %s", backup.c_str(), bakError.c_str(),
            aside.empty() ? "it could not be set aside" : ("set aside as " + aside.string()).c_str());
        return false;
    };

    switch (readFile(path_, text, err)) {
    case ReadResult::Missing: {
        std::string why;
        struct stat st;
        // With neither file nor backup this is a first start, not a loss: the status stays as
        // initialised and nothing is traced.
        if (::stat(backup.c_str(), &st) != 0)
            return; // a new store
        if (loadBackup(why)) {
            root_ = std::move(backupTree);
            loadStatus_ = RegistryStatus::Recovered;
            loadMessage_ = "The settings file " + shown + " was missing; its last good copy was loaded.";
            // Marks the recovered tree as unsaved, so the next flush writes the missing file again
            // without waiting for a setting to change.
            dirty_ = true;
        } else {
            loadStatus_ = RegistryStatus::Damaged;
            loadMessage_ = "The settings file " + shown + " was missing and " + why + "; defaults are used.";
        }
        trace("registry: %s", loadMessage_.c_str());
        return;
    }
    case ReadResult::Failed:
        loadStatus_ = RegistryStatus::ReadError;
        // The file may be intact and just unreadable for now, for instance for lack of permission.
        // Saving the defaults over it would lose the settings, so writing stays off for the life
        // of this store.
        refuseWrites_ = true;
        loadMessage_ = "The settings file " + shown + " cannot be read (" + strerror(err)
            + "); defaults are used and settings will not be saved.";
        trace("registry: %s", loadMessage_.c_str());
        return;
    case ReadResult::TooLarge:
        error = "file too large";
        break;
    case ReadResult::Ok:
        if (parseTree(text, *root_, error))
            return;
        // parseTree may have added entries before it met the fault; a fresh root drops them, so
        // defaults are not mixed with half a file.
        root_ = std::make_unique<Key>();
        break;
    }

    // The file is damaged: keep it as evidence, then fall back to the last good copy.
    damagedCopy_ = setAside(path_);
    if (damagedCopy_.empty()) {
        // Without a place for the evidence the damaged file must not be replaced.
        refuseWrites_ = true;
    }
    std::string why;
    const bool recovered = loadBackup(why);
    if (recovered)
        root_ = std::move(backupTree);
    loadStatus_ = recovered ? RegistryStatus::Recovered : RegistryStatus::Damaged;
    loadMessage_ = "The settings file " + shown + " is damaged (" + error + "). ";
    loadMessage_ += damagedCopy_.empty() ? "It could not be set aside and will not be overwritten. "
                                         : "It was kept as " + damagedCopy_.string() + ". ";
    loadMessage_ += recovered ? "Its last good copy was loaded." : "There is " + why + "; defaults are used.";
    // Recovered settings need saving because the damaged file was moved away. Plain defaults do
    // not: an empty tree stays clean until something is written to it.
    dirty_ = recovered && !refuseWrites_;
    trace("registry: %s", loadMessage_.c_str());
}

RegistryStatus Registry::loadStatus() const
{
    MutexLock lock(mutex_);
    return loadStatus_;
}

std::string Registry::loadMessage() const
{
    MutexLock lock(mutex_);
    return loadMessage_;
}

std::filesystem::path Registry::damagedCopy() const
{
    MutexLock lock(mutex_);
    return damagedCopy_;
}

bool Registry::keyExists(std::string_view path) const
{
    MutexLock lock(mutex_);
    return findKey(*root_, path) != nullptr;
}

RegistryStatus Registry::createKey(std::string_view path)
{
    MutexLock lock(mutex_);
    bool created = false;
    if (makeKey(*root_, path, created) == nullptr)
        return RegistryStatus::InvalidPath;
    // Adds to the flag instead of assigning it, so creating a key that already exists does not
    // clear an earlier unsaved change.
    dirty_ = dirty_ || created;
    return RegistryStatus::Ok;
}

// Removes the key with everything below it, as each key owns its sub-keys. An empty path is
// refused, so the root cannot be deleted.
RegistryStatus Registry::deleteKey(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts) || parts.empty())
        return RegistryStatus::InvalidPath;
    MutexLock lock(mutex_);
    // Stops at the parent, since the entry has to be erased from the parent's map. The path is
    // split before the lock because that touches nothing shared.
    Key* parent = root_.get();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = parent->subKeys.find(fold(parts[i]));
        if (it == parent->subKeys.end())
            return RegistryStatus::NotFound;
        parent = it->second.get();
    }
    if (parent->subKeys.erase(fold(parts.back())) == 0)
        return RegistryStatus::NotFound;
    dirty_ = true;
    return RegistryStatus::Ok;
}

// Gives the names in stored spelling and in the order first written. A missing key gives the same
// empty list as a key without sub-keys; keyExists tells them apart.
std::vector<std::string> Registry::subKeyNames(std::string_view path) const
{
    MutexLock lock(mutex_);
    std::vector<std::string> names;
    if (const Key* key = findKey(*root_, path)) {
        for (const auto& [folded, sub] : key->subKeys)
            names.push_back(sub->name);
    }
    return names;
}

std::vector<std::string> Registry::valueNames(std::string_view path) const
{
    MutexLock lock(mutex_);
    std::vector<std::string> names;
    if (const Key* key = findKey(*root_, path)) {
        for (const auto& [folded, value] : key->values)
            names.push_back(value.name);
    }
    return names;
}

// Copies the data out under the lock, so the caller's copy is not affected by later writes. out is
// left as it was when the result is NotFound.
RegistryStatus Registry::read(std::string_view path, std::string_view name, RegistryData& out) const
{
    MutexLock lock(mutex_);
    const Key* key = findKey(*root_, path);
    if (key == nullptr)
        return RegistryStatus::NotFound;
    auto it = key->values.find(fold(name));
    if (it == key->values.end())
        return RegistryStatus::NotFound;
    out = it->second.data;
    return RegistryStatus::Ok;
}

// Creates the missing keys of the path and then the value. Nothing reaches the disk here; Ok means
// the tree has the value.
RegistryStatus Registry::write(std::string_view path, std::string_view name, RegistryData data)
{
    MutexLock lock(mutex_);
    bool created = false;
    Key* key = makeKey(*root_, path, created);
    if (key == nullptr)
        return RegistryStatus::InvalidPath;
    auto [it, inserted] = key->values.try_emplace(fold(name));
    if (inserted)
        it->second.name = std::string(name);
    // Writing the same data again does not mark the store as changed. A new entry has to count by
    // itself: it starts with default data, and a value equal to that would otherwise be added
    // without being saved.
    if (inserted || created || it->second.data != data) {
        it->second.data = std::move(data);
        dirty_ = true;
    }
    return RegistryStatus::Ok;
}

RegistryStatus Registry::deleteValue(std::string_view path, std::string_view name)
{
    MutexLock lock(mutex_);
    Key* key = findKey(*root_, path);
    if (key == nullptr || key->values.erase(fold(name)) == 0)
        return RegistryStatus::NotFound;
    dirty_ = true;
    return RegistryStatus::Ok;
}

// The type must match exactly; a number stored as a string gives the default. The length is tested
// as well because a value can carry the Dword type with other than four bytes, and readLe32 reads
// four.
uint32_t Registry::readDword(std::string_view path, std::string_view name, uint32_t defaultValue) const
{
    RegistryData data;
    if (read(path, name, data) != RegistryStatus::Ok || data.type != RegistryType::Dword
        || data.bytes.size() != 4)
        return defaultValue;
    return readLe32(data.bytes);
}

std::string Registry::readString(
    std::string_view path, std::string_view name, std::string_view defaultValue) const
{
    RegistryData data;
    if (read(path, name, data) != RegistryStatus::Ok || data.type != RegistryType::String)
        return std::string(defaultValue);
    // data is a private copy made by read, so its bytes can be moved out without touching the
    // store.
    return std::move(data.bytes);
}

std::vector<uint8_t> Registry::readBinary(
    std::string_view path, std::string_view name, std::vector<uint8_t> defaultValue) const
{
    RegistryData data;
    if (read(path, name, data) != RegistryStatus::Ok || data.type != RegistryType::Binary)
        return defaultValue;
    return std::vector<uint8_t>(data.bytes.begin(), data.bytes.end());
}

RegistryStatus Registry::writeDword(std::string_view path, std::string_view name, uint32_t value)
{
    return write(path, name, RegistryData { RegistryType::Dword, le32(value) });
}

RegistryStatus Registry::writeString(std::string_view path, std::string_view name, std::string_view value)
{
    return write(path, name, RegistryData { RegistryType::String, std::string(value) });
}

RegistryStatus Registry::writeBinary(
    std::string_view path, std::string_view name, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    // With size 0 the pointer is not looked at, so null is allowed for an empty value.
    return write(path, name,
        RegistryData { RegistryType::Binary, size == 0 ? std::string() : std::string(bytes, size) });
}

bool Registry::hasPendingChanges() const
{
    MutexLock lock(mutex_);
    return dirty_;
}

// Shows the tree as it stands in memory, unsaved changes included, in the same text a flush would
// write.
std::string Registry::serialize() const
{
    MutexLock lock(mutex_);
    return serializeTree(*root_);
}

RegistryStatus Registry::flush()
{
    MutexLock lock(mutex_);
    return flushLocked();
}

// Each failure is traced and kept, in words, for whoever tells the user.
RegistryStatus Registry::flushFailed(RegistryStatus status, std::string words)
{
    // dirty_ is left alone, so after a failed write the changes stay pending and the next flush
    // tries again. The caller must hold the mutex, which guards lastFlushError_.
    trace("registry: %s", words.c_str());
    lastFlushError_ = std::move(words);
    return status;
}

// Works in a fixed order: look at the file on disk, save it as backup or set it aside, then write
// the new one. If disk holds A and memory B, the backup becomes A and the file B; a later flush of
// C leaves B in the backup and C in the file. The mutex must be held.
RegistryStatus Registry::flushLocked()
{
    // Tested before dirty_, so a store that may not write reports this at each flush, even when
    // nothing is pending.
    if (refuseWrites_)
        return flushFailed(RegistryStatus::ReadError,
            path_.string() + ": not written, the file on disk could not be read or set aside");
    if (!dirty_)
        return RegistryStatus::Ok;
    const std::filesystem::path folder = folderOf(path_);
    if (!ensureFolder(folder))
        return flushFailed(RegistryStatus::WriteError,
            "cannot create the folder " + folder.string() + ": " + strerror(errno));

    // Look at what is on disk now: a good file becomes the last good copy, a damaged one is kept
    // aside, and one that cannot be read is left alone.
    std::string current;
    int err = 0;
    std::string error;
    const ReadResult r = readFile(path_, current, err);
    // Stops before anything is touched: a file that cannot be read can neither be checked nor kept
    // as a backup, so it must not be replaced.
    if (r == ReadResult::Failed)
        return flushFailed(RegistryStatus::ReadError,
            path_.string() + ": not written, the file on disk cannot be read: " + strerror(err));
    // A section rewritten with the same entries (the recent files at every start) leaves the
    // file as it is: nothing is written, and its last good copy stays the one before.
    std::string wanted = serializeTree(*root_);
    // This also protects the backup: copying an unchanged file over it would leave two equal files
    // and lose the earlier state.
    if (r == ReadResult::Ok && current == wanted) {
        dirty_ = false;
        lastFlushError_.clear();
        return RegistryStatus::Ok;
    }
    if (r != ReadResult::Missing) {
        Key scratch;
        // The scratch tree serves just to prove that the text parses. The backup is written from
        // text that passed this test, so a file damaged since the load cannot replace the last
        // good copy.
        if (r == ReadResult::Ok && parseTree(current, scratch, error)) {
            // The backup comes before the new file, and a failure here ends the flush with the
            // file on disk unchanged.
            if (!writeAtomically(backupPath(path_), current, error))
                return flushFailed(RegistryStatus::WriteError, error);
        } else {
            if (r == ReadResult::TooLarge)
                error = "file too large";
            const std::filesystem::path aside = setAside(path_);
            if (aside.empty())
                return flushFailed(RegistryStatus::WriteError,
                    path_.string() + ": damaged on disk (" + error
                        + ") and it cannot be set aside; not written");
            trace("registry: %s: damaged on disk (%s); kept as %s", path_.c_str(), error.c_str(),
                aside.c_str());
        }
    }

    if (!writeAtomically(path_, wanted, error))
        return flushFailed(RegistryStatus::WriteError, error);
    // Cleared after the write has succeeded; clearing it earlier would make a failed flush look
    // saved and the destructor would not try again.
    dirty_ = false;
    lastFlushError_.clear();
    return RegistryStatus::Ok;
}

std::string Registry::lastFlushError() const
{
    MutexLock lock(mutex_);
    return lastFlushError_;
}

// ---- Profile ----

Profile::Profile(Registry& store, std::string applicationKey)
    : store_(store)
    , applicationKey_(std::move(applicationKey))
{ }

Profile& Profile::application()
{
    // The store behind this reference is never deleted, so the profile can still be used while
    // other static objects are being destroyed.
    static Profile profile(Registry::forRoot(RegistryRoot::CurrentUser));
    return profile;
}

// A section containing backslashes names nested keys. An empty section leaves a trailing
// separator, which splitPath skips, so the path then means the application key itself.
std::string Profile::sectionPath(std::string_view section) const
{
    std::string path = applicationKey_;
    path += '\\';
    path += section;
    return path;
}

int Profile::GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const
{
    // Negative numbers pass through the unsigned form unchanged: -1 is stored as ffffffff and
    // comes back as -1. The default takes the same way there and back.
    return static_cast<int>(
        store_.readDword(sectionPath(section), entry, static_cast<uint32_t>(defaultValue)));
}

// True means the store accepted the value in memory; whether it reached the disk is known after a
// flush. The other Write methods here report the same.
bool Profile::WriteProfileInt(std::string_view section, std::string_view entry, int value)
{
    return store_.writeDword(sectionPath(section), entry, static_cast<uint32_t>(value)) == RegistryStatus::Ok;
}

std::string Profile::GetProfileString(
    std::string_view section, std::string_view entry, std::string_view defaultValue) const
{
    return store_.readString(sectionPath(section), entry, defaultValue);
}

bool Profile::WriteProfileString(std::string_view section, std::string_view entry, std::string_view value)
{
    return store_.writeString(sectionPath(section), entry, value) == RegistryStatus::Ok;
}

// Uses read instead of readBinary so that an empty value, true with nothing in out, can be told
// from a missing one or one of another type, which give false. out is emptied in either case.
bool Profile::GetProfileBinary(
    std::string_view section, std::string_view entry, std::vector<uint8_t>& out) const
{
    out.clear();
    RegistryData data;
    if (store_.read(sectionPath(section), entry, data) != RegistryStatus::Ok
        || data.type != RegistryType::Binary)
        return false;
    out.assign(data.bytes.begin(), data.bytes.end());
    return true;
}

bool Profile::WriteProfileBinary(
    std::string_view section, std::string_view entry, const void* data, size_t size)
{
    return store_.writeBinary(sectionPath(section), entry, data, size) == RegistryStatus::Ok;
}

// False when there was no such entry, so a caller that just wants it gone can ignore the result.
bool Profile::DeleteProfileEntry(std::string_view section, std::string_view entry)
{
    return store_.deleteValue(sectionPath(section), entry) == RegistryStatus::Ok;
}

// Takes the sections nested below it as well. Like the writes, it changes the tree now and the
// file at the next flush.
bool Profile::DeleteProfileSection(std::string_view section)
{
    return store_.deleteKey(sectionPath(section)) == RegistryStatus::Ok;
}

} // namespace quarn
