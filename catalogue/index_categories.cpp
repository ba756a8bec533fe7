/*
 * Sorts files into automatic categories by name, type, size, origin, series and date, and keeps
 * the file counts of those categories. describe reads a record once into an IndexedFile, run hands
 * that to one builder per kind, and the builders turn a value into a key that bin, textBin or
 * series maps to a category id, made through the manager when it is first needed. Adding and
 * removing take the same path with a different mode. fileIn answers the opposite question, whether
 * a file belongs to a category, and works out the same keys from the record, so a change to a key
 * must be made in both places. The volume lock and the manager's lock must be held throughout.
 */
#include "catalogue/index_categories.h"

#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/series_text.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quarn {

namespace {

constexpr int kNameCheckChars = 20;
// The property that keeps the label of the disk a file was catalogued from (a folder-table text).
constexpr int kDiskLabelEntry = 10;
// Depths above this get no category; sizeBin and fileIn both test it, so that they agree.
constexpr int kMaxDepth = 64;
constexpr int kDateKinds[3] = { 19, 24, 29 }; // first kind (year) of creation, import, modification

// The first number of a text (0 without one) and where it ends.
int64_t firstNumber(const char* text, const char** end = nullptr)
{
    const char* p = text;
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    int64_t n = 0;
    // The modulo at every digit keeps the value below 2^32, so a digit run of any length cannot
    // overflow: 4294967296 gives 0.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = (n * 10 + (*p - '0')) % 0x100000000LL;
    if (end)
        *end = p;
    return n;
}

// The UTF-8 bytes of a code point.
std::string utf8(int32_t cp)
{
    std::string out;
    // Unsigned, so that the shifts below are well defined. Code point 0xE9 becomes the bytes C3
    // A9; a stray byte that letterOf returned as itself is therefore also written as proper UTF-8
    // in the category's name.
    const uint32_t c = static_cast<uint32_t>(cp);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// The name with its letter in quotes: "'A' files".
std::string letterName(int32_t letter, const char* what)
{
    return "'" + utf8(letter) + "' " + what;
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...)
{
    // vsnprintf cuts a longer result at 127 characters.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The name of a bin from what its caller gives: the text itself, or a function that makes it.
template <typename NameOf> std::string nameFrom(const NameOf& nameOf)
{
    // A function is called only here, so a caller that passes one pays for formatting a name only
    // when a category has to be looked up by name or made, not for every file counted.
    if constexpr (std::is_invocable_v<const NameOf&>)
        return nameOf();
    else
        return std::string(nameOf);
}

// True when a name may be indexed: no control character among its first 20 bytes (bytes of
// UTF-8 sequences are printable).
bool indexableName(const std::string& name)
{
    for (size_t i = 0; i < name.size() && i < static_cast<size_t>(kNameCheckChars); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The first run of digits of a name as a number modulo 2^32; false without a digit.
bool sequenceNumber(const std::string& name, uint32_t& number)
{
    const size_t first = name.find_first_of("0123456789");
    if (first == std::string::npos)
        return false;
    // Only the first run counts, and unsigned arithmetic wraps by definition: "img0042-7" gives
    // 42.
    number = 0;
    for (size_t i = first; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        number = number * 10u + static_cast<uint32_t>(name[i] - '0');
    return true;
}

// The author's letter: its first character upper-cased, one leading "(", "[" or "{" skipped.
int32_t authorLetter(const std::string& author)
{
    const char* p = author.c_str();
    if (*p == '(' || *p == '[' || *p == '{')
        ++p;
    return IndexKey::letterOf(p);
}

// The bookmark's word: the part of its host after the last ".", or "Other"; upper-cased.
std::string bookmarkWord(const std::string& address)
{
    // A host ending in ".org" gives "ORG"; a host without a dot, and an empty address too, give
    // "OTHER".
    const std::string host = hostOfAddress(address);
    const size_t dot = host.rfind('.');
    std::string word = dot == std::string::npos ? std::string("Other") : host.substr(dot + 1);
    // Through unsigned char, because toupper is undefined for the negative values a plain char may
    // hold.
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// The name a series stem is taken from: the file's full name (extension included) when its
// path is known, else its record name.
std::string seriesSource(VolumeStore& volume, FileRecord& record)
{
    // describe makes the same choice inline from the path it has already read. The two must stay
    // alike, or fileIn would look for another stem than the one that was tallied.
    TextTable* paths = volume.textTable(VolumeStore::kPathTexts);
    if (paths && record.pathIndex() >= 0) {
        // Read in place: only the last part is copied.
        if (const std::optional<std::string_view> path = paths->viewAt(record.pathIndex())) {
            const size_t slash = path->find_last_of("/\\");
            const std::string_view last = slash == std::string_view::npos ? *path : path->substr(slash + 1);
            if (!last.empty())
                return std::string(last);
        }
    }
    return record.name(volume);
}

// The series stem of the file's annotation title; empty when shorter than minChars.
std::string titleStem(VolumeStore& volume, FileRecord& record, int minChars)
{
    FileAttributeTable* attributes = volume.attributes();
    const FileAttribute* a = attributes && record.id() >= 0 ? attributes->annotation(record.id()) : nullptr;
    if (!a || !a->first)
        return {};
    // The length is counted in bytes, so a letter outside ASCII counts as two or more towards
    // minChars.
    std::string stem = seriesTitleOf(*a->first);
    return static_cast<int>(stem.size()) < std::max(minChars, 1) ? std::string() : stem;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Properties

int32_t recordProperty(VolumeStore& volume, FileRecord& record, int type, std::string* text)
{
    // The result is the index of the property's text in its table, or -1 without a link, and then
    // *text is left as it was. With a link whose text cannot be read, *text becomes empty while
    // the index is still returned, which is why callers test both.
    int index = -1;
    const std::optional<FileEntry> entry = FileRecordLinks(record).findLink(volume, type, -1, index);
    if (!entry)
        return -1;
    const int table = type == kEntryAuthor ? VolumeStore::kNameTexts
        : type == kEntrySourceAddress      ? VolumeStore::kAddressTexts
                                           : VolumeStore::kFolderTexts;
    if (text) {
        TextTable* texts = volume.textTable(table);
        const std::optional<std::string> value
            = texts ? texts->recordAt(static_cast<int>(entry->value)) : std::nullopt;
        *text = value ? *value : std::string();
    }
    return static_cast<int32_t>(entry->value);
}

std::string hostOfAddress(const std::string& address)
{
    // Skips a scheme if there is one, then cuts at the first separator, which drops a port, path
    // or query: "host:80/a" gives "host". What stands before the last "@" of the remaining part is
    // dropped as well.
    size_t start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = address.find_first_of("/\\:?#", start);
    if (end == std::string::npos)
        end = address.size();
    std::string host = address.substr(start, end - start);
    const size_t at = host.rfind('@');
    return at == std::string::npos ? host : host.substr(at + 1);
}

// ---------------------------------------------------------------------------------------------
// IndexKey

int32_t IndexKey::letterOf(const char* text)
{
    if (!text || !*text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int32_t cp = p[0];
    // The lead byte tells how many continuation bytes follow and gives the top bits of the code
    // point. Bytes that can lead nothing (0x80 to 0xBF, 0xF8 and above) keep extra at 0 and stand
    // for themselves.
    int extra = 0;
    if (p[0] >= 0xF0 && p[0] < 0xF8) {
        cp = p[0] & 0x07;
        extra = 3;
    } else if (p[0] >= 0xE0 && p[0] < 0xF0) {
        cp = p[0] & 0x0F;
        extra = 2;
    } else if (p[0] >= 0xC0 && p[0] < 0xE0) {
        cp = p[0] & 0x1F;
        extra = 1;
    }
    // The terminating zero is no continuation byte, so a sequence cut off by the end of the text
    // stops the loop before anything past the end is read. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return p[0]; // a stray byte stands for itself
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Only ASCII is folded: "a" and "A" share a letter, while an accented letter and its capital
    // stay two.
    if (cp < 0x80)
        cp = std::toupper(cp);
    return cp;
}

int64_t IndexKey::packWord(const char* word)
{
    // Five bits a letter, the first letter lowest, case ignored: "com" gives 2 + 14 * 32 + 12 *
    // 1024 = 12738. Six letters fill 30 bits, so the result is never negative and cannot meet the
    // key -1 that stands for the "all" category of the bookmarks.
    int64_t packed = 0;
    int letters = 0;
    for (const char* p = word; p && *p && letters < 6; ++p, ++letters) {
        const int c = std::tolower(static_cast<unsigned char>(*p)) - 'a';
        packed |= static_cast<int64_t>(c & 0x1F) << (5 * letters);
    }
    return packed;
}

int64_t IndexKey::fromName(int kind, const char* name, VolumeStore* volume, int parent)
{
    if (!name)
        return 0;
    // Gets a category's key back from its name, so the names the builders format and the parsing
    // here belong together: changing the wording of one without the other gives categories keys
    // that fileIn no longer matches.
    switch (kind) {
    case CategoryKind::kLetter:
        // The name starts with a quote, as letterName writes it, so the letter is the second
        // character.
        return name[0] ? letterOf(name + 1) : 0;
    case CategoryKind::kFileType:
        return fileTypeFromName(name);
    case CategoryKind::kTypeGroup: {
        const int typeClass = fileTypeClassFromName(name);
        if (typeClass != MediaType::kClassUnknown)
            return typeClass;
        if (std::strncmp(name, "Screen", 6) == 0)
            return -1;
        if (std::strncmp(name, "Bookmark", 8) == 0)
            return -2;
        return MediaType::kClassUnknown;
    }
    case CategoryKind::kFileCount:
    case CategoryKind::kSequence:
    case CategoryKind::kPixelWidth:
    case CategoryKind::kPixelHeight:
    case CategoryKind::kPixelArea:
    case CategoryKind::kFileSize: {
        // The bin width is taken from the name's own inclusive range, not from the settings:
        // "00200 - 00299 files" gives low 200, width 299 + 1 - 200 = 100 and key 2. A name without
        // a usable range has a width below 1, or starts at 0, and gives key 0.
        const char* end = name;
        const int64_t low = firstNumber(name, &end);
        const char* dash = std::strchr(end, '-');
        const int64_t high = dash ? firstNumber(dash + 1) : 0;
        const int64_t width = high + 1 - low;
        return width < 1 ? 0 : low / width;
    }
    case CategoryKind::kPixelDepth:
        return firstNumber(name);
    case CategoryKind::kBookmarkIndex:
        return std::strcmp(name, "all") == 0 ? -1 : packWord(name);
    case CategoryKind::kAuthor:
    case CategoryKind::kDevice:
    case CategoryKind::kDisk:
    case CategoryKind::kHost:
    case CategoryKind::kGroup: {
        // The key is the place of the name in the text table the property's texts are kept in, or
        // -1 when it is not there. For these kinds fileIn does not use the key; it compares
        // category ids found through texts_.
        TextTable* texts = volume
            ? volume->textTable(
                kind == CategoryKind::kAuthor ? VolumeStore::kNameTexts : VolumeStore::kFolderTexts)
            : nullptr;
        return texts ? texts->find(name) : -1;
    }
    case CategoryKind::kNameSeries:
    case CategoryKind::kTitleSeries:
        // A series name holds no number to use as a key, so the parent's id is returned;
        // seriesMember goes by the category id alone.
        return parent;
    default:
        // Four granularities for each of the three dates; the numbers between the ranges, 23 and
        // 28, are no date kinds and give 0.
        if ((kind >= 19 && kind <= 22) || (kind >= 24 && kind <= 27) || (kind >= 29 && kind <= 32))
            return DateCategoryKey::parse(name).value;
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// IndexCategories

IndexCategories::IndexCategories(CATMAN& manager)
    : manager_(manager)
    , volumeLock_(manager.volumeLock_)
    , lock_(manager.lock_)
{ }

void IndexCategories::assertHeld() const
{
    volumeLock_.AssertHeld();
    lock_.AssertHeld();
}

void IndexCategories::clear(int idLimit)
{
    assertHeld();
    for (auto& map : bins_)
        map.clear();
    for (auto& map : texts_)
        map.clear();
    for (auto& map : tallies_)
        map.clear();
    // The shortcuts hold category ids just as the maps do and would outlive them otherwise.
    dropLastBins();
    // -1 marks a file that has no place in the import order yet. Together with the counter
    // starting at 0 again, this makes the next walk over the files number them afresh.
    ordinals_.assign(static_cast<size_t>(std::max(idLimit, 0)), -1);
    counter_ = 0;
}

void IndexCategories::dropLastBins()
{
    for (LastBin& last : lastBin_)
        last = LastBin();
}

void IndexCategories::forget(const std::unordered_set<int>& ids)
{
    assertHeld();
    // Here ids are category ids. Every entry that leads to one of them goes, so that the next file
    // with that key has its category looked up again by name. The tallies stay, because they count
    // files per stem and name no category.
    dropLastBins();
    for (auto& map : bins_)
        std::erase_if(map, [&](const auto& entry) { return ids.count(entry.second) != 0; });
    for (auto& map : texts_)
        std::erase_if(map, [&](const auto& entry) { return ids.count(entry.second) != 0; });
}

namespace {

// The first link of each property type the index builders read, found in one walk over the
// file's links (most files have few or none).
struct FileLinks {
    // Types 0 to 20 are kept. of() answers -1 for a type outside that range just as for one the
    // file has no link of, so a property that describe is to read needs a type below this number.
    static constexpr int kTypes = 21;
    std::array<int32_t, kTypes> value {};
    FileLinks() { value.fill(-1); }
    int32_t of(int type) const { return type >= 0 && type < kTypes ? value[static_cast<size_t>(type)] : -1; }
};

FileLinks linksOf(VolumeStore& volume, FileRecord& record)
{
    FileLinks links;
    // A record without a chain is done without touching the link table.
    if (record.links() < 0)
        return links;
    int index = -1;
    int steps = 0;
    while (std::optional<FileEntry> entry = FileRecordLinks(record).nextLink(volume, index, index)) {
        // A chain cannot have more links than the table has entries; going past that means it runs
        // in a circle, and the walk would never end without this stop.
        if (++steps > FileEntryTable::kMaxIndex)
            break;
        const int type = entry->type();
        // A filled slot is not overwritten, so of several links of one type the first in the chain
        // counts.
        if (type >= 0 && type < FileLinks::kTypes && links.value[static_cast<size_t>(type)] < 0)
            links.value[static_cast<size_t>(type)] = static_cast<int32_t>(entry->value);
    }
    return links;
}

// The text a property's value names, from the table its type keeps its texts in.
std::string propertyText(VolumeStore& volume, int type, int32_t value)
{
    if (value < 0)
        return {};
    const int table = type == kEntryAuthor ? VolumeStore::kNameTexts
        : type == kEntrySourceAddress      ? VolumeStore::kAddressTexts
                                           : VolumeStore::kFolderTexts;
    TextTable* texts = volume.textTable(table);
    const std::optional<std::string> text = texts ? texts->recordAt(static_cast<int>(value)) : std::nullopt;
    return text ? *text : std::string();
}

} // namespace

IndexedFile IndexCategories::describe(FileRecord& record)
{
    assertHeld();
    VolumeStore& volume = manager_.volume();
    const IndexSettings& settings = manager_.settings().indexSettings();
    IndexedFile f;
    f.id = record.id();
    // The stored path is read once, in place: the record name (its title, else the last part of
    // the path) and the name series stem (seriesSource) both come from it.
    std::string_view last;
    TextTable* paths = volume.textTable(VolumeStore::kPathTexts);
    if (paths && record.pathIndex() >= 0)
        if (const std::optional<std::string_view> path = paths->viewAt(record.pathIndex())) {
            const size_t slash = path->find_last_of("/\\");
            last = slash == std::string_view::npos ? *path : path->substr(slash + 1);
        }
    f.name = record.title()[0] != 0 ? std::string(record.title()) : std::string(last);
    // The stem comes from the last part of the path even when the record has a title, and from the
    // name only when there is no such part. It is worked out only when the kind is switched on; an
    // empty stem makes series skip the file.
    if (manager_.settings().kindEnabled(CategoryKind::kNameSeries))
        f.nameStem
            = seriesNameOf(last.empty() ? std::string_view(f.name) : last, settings.nameSeriesMinChars);
    f.type = record.type();
    f.width = record.width();
    f.height = record.height();
    f.depth = record.depth();
    f.size = record.size();
    f.created = record.created();
    f.imported = record.imported();
    f.modified = record.modified();
    f.bookmark = record.flagBit24();
    f.screenDump = record.flagBit25();
    const FileLinks links = linksOf(volume, record);
    // Fills the text and returns its index, -1 and an empty text without a link. Using the links
    // gathered above saves one walk over the chain for each property.
    auto property = [&](int type, std::string& text) {
        const int32_t value = links.of(type);
        text = propertyText(volume, type, value);
        return value;
    };
    f.author = property(kEntryAuthor, f.authorText);
    f.device = property(11, f.deviceText);
    f.host = property(kEntryHost, f.hostText);
    f.group = property(kEntryGroup, f.groupText);
    f.disk = property(kDiskLabelEntry, f.diskText);
    if (f.bookmark)
        f.bookmarkWord
            = bookmarkWord(propertyText(volume, kEntrySourceAddress, links.of(kEntrySourceAddress)));
    // Only a file with an annotation has a title to make a series of.
    if (manager_.settings().kindEnabled(CategoryKind::kTitleSeries) && links.of(kEntryAnnotation) >= 0)
        f.titleStem = titleStem(volume, record, settings.titleSeriesMinChars);
    return f;
}

void IndexCategories::addFile(FileRecord& record, const char* path)
{
    assertHeld();
    // The index categories come first; the categories made from the path follow only when a path
    // is given.
    indexFile(record);
    if (path && *path)
        manager_.filing().addPathCategories(record, path);
}

void IndexCategories::indexFile(FileRecord& record)
{
    assertHeld();
    run(describe(record), kAdd);
}

void IndexCategories::removeFile(FileRecord& record)
{
    assertHeld();
    // The bins are found again from what the record holds now, so the removal must run before its
    // name, type, size, dates or links change. Afterwards it would count down the bins of the new
    // values and leave the file counted in the old ones.
    run(describe(record), kRemove);
}

void IndexCategories::run(const IndexedFile& f, int mode)
{
    assertHeld();
    // Without a category table nothing is counted, and no place in the import order is given out
    // either.
    if (!manager_.categories())
        return;
    // Held once for the file: the builders count without taking it again.
    CategoryLockGuard guard(manager_);
    // Every file takes its place in the import order, indexed or not, so that the file-count
    // bins follow the walk over the file table.
    if (mode == kAdd)
        ordinalOf(f.id);
    // fileIn makes the same test first, so a file left out here is a member of no index category.
    if (!indexableName(f.name))
        return;
    letter(f, mode);
    if (manager_.settings().kindEnabled(CategoryKind::kFileType))
        bin(
            CategoryKind::kFileType, f.type, [&] { return formatText("%s files", fileTypeName(f.type)); },
            mode);
    if (manager_.settings().kindEnabled(CategoryKind::kTypeGroup)) {
        const int typeClass = fileTypeClass(f.type);
        bin(
            CategoryKind::kTypeGroup, typeClass,
            [&] { return formatText("%s files", fileTypeClassName(typeClass)); }, mode);
    }
    fileCount(f, mode);
    sequence(f, mode);
    // Width, height, area, depth and file size, in the letters sizeBin switches on.
    for (char selector : { 'W', 'H', 'X', 'D', 'S' })
        sizeBin(selector, f, mode);
    author(f, mode);
    source(CategoryKind::kDevice, f.device, f.deviceText, mode);
    source(CategoryKind::kDisk, f.disk, f.diskText, mode);
    source(CategoryKind::kHost, f.host, f.hostText, mode);
    source(CategoryKind::kGroup, f.group, f.groupText, mode);
    bookmark(f, mode);
    screenDump(f, mode);
    series(CategoryKind::kNameSeries, f.nameStem, mode);
    series(CategoryKind::kTitleSeries, f.titleStem, mode);
    dates(kDateKinds[0], f.created, mode);
    dates(kDateKinds[1], f.imported, mode);
    dates(kDateKinds[2], f.modified, mode);
}

int IndexCategories::parentOf(int kind)
{
    return manager_.indexParent(kind, true);
}

int IndexCategories::finish(int id, int mode)
{
    // A negative id means the category could not be found or made, and nothing is counted.
    if (id < 0)
        return -1;
    if (mode == kAdd) {
        // The builders run under the manager's lock: taking it again only counts one more.
        CategoryLockGuard guard(manager_);
        manager_.countFiles(id, 1);
        return id;
    }
    // This may delete the category, so the id returned after a removal may no longer be live;
    // binIn tests that before it keeps the entry.
    manager_.decrementOrDelete(id);
    return id;
}

// The one place where a key turns into a category. An add takes the id from the map while that
// category is live, and otherwise finds or makes the category by name under its parent and stores
// the id. A removal acts only on a key the map knows and never makes anything, which is why
// callers may pass an empty name then. The result is the category's id, or -1.
template <typename Map, typename Key, typename NameOf>
int IndexCategories::binIn(Map& map, int kind, const Key& key, const NameOf& nameOf, int mode, int parent)
{
    auto it = map.find(key);
    if (mode == kRemove) {
        if (it == map.end())
            return -1;
        // The id is copied and the entry later erased by its key, not through the iterator: should
        // deleting the category lead to forget, the entry is gone by then and the iterator
        // invalid, while erasing an absent key does nothing.
        const int id = it->second;
        finish(id, mode);
        if (!manager_.live(id))
            map.erase(key);
        return id;
    }
    int id = it != map.end() && manager_.live(it->second) ? it->second : -1;
    if (id < 0) {
        // The kind's root is asked for only now, when a category is really missing, so files that
        // fall into a known bin do not pay for it. The marker is replaced before the sign is
        // tested, as a negative parent means failure.
        if (parent == kKindRoot)
            parent = parentOf(kind);
        if (parent < 0)
            return -1;
        id = manager_.findOrAddCategory(nameFrom(nameOf).c_str(), parent);
        if (id < 0)
            return -1;
        map[key] = id;
    }
    return finish(id, mode);
}

template <typename NameOf>
int IndexCategories::bin(int kind, int64_t key, const NameOf& nameOf, int mode, int parent)
{
    // Neighbouring files often share a key, such as a type or a day, so the last bin of each kind
    // is remembered and the map lookup skipped. Only adds use it; a removal or a failed add resets
    // it, since the category may be gone.
    LastBin& last = lastBin_[kind];
    if (mode == kAdd && last.id >= 0 && last.key == key && manager_.live(last.id))
        return finish(last.id, mode);
    const int id = binIn(bins_[kind], kind, key, nameOf, mode, parent);
    if (mode == kAdd && id >= 0)
        last = { key, id };
    else
        last = LastBin();
    return id;
}

template <typename NameOf>
int IndexCategories::textBin(int kind, const std::string& key, const NameOf& nameOf, int mode, int parent)
{
    // Texts and numeric keys of one kind live in separate maps, so an author's name and an
    // author's letter cannot collide.
    return binIn(texts_[kind], kind, key, nameOf, mode, parent);
}

void IndexCategories::letter(const IndexedFile& f, int mode)
{
    if (!manager_.settings().kindEnabled(CategoryKind::kLetter) || f.name.empty())
        return;
    // "apple" gives key 65 and the category "'A' files".
    const int32_t letter = IndexKey::letterOf(f.name.c_str());
    bin(
        CategoryKind::kLetter, letter, [&] { return letterName(letter, "files"); }, mode);
}

int64_t IndexCategories::ordinalOf(int fileId)
{
    // A file without an id cannot be remembered, so each call gives it a new place.
    if (fileId < 0)
        return counter_++;
    const auto at = static_cast<size_t>(fileId);
    // At least doubled, so that ids rising one by one do not copy the whole list each time.
    if (at >= ordinals_.size())
        ordinals_.resize(std::max(at + 1, ordinals_.size() * 2), -1);
    // Once given, a place stays until clear, also after the file's removal. That lets the removal
    // find the bin the add used, and a file added again under the same id returns to it.
    if (ordinals_[at] < 0)
        ordinals_[at] = counter_++;
    return ordinals_[at];
}

void IndexCategories::fileCount(const IndexedFile& f, int mode)
{
    if (!manager_.settings().kindEnabled(CategoryKind::kFileCount))
        return;
    const int64_t width = manager_.settings().indexSettings().binCount;
    // Looks the place up without ordinalOf, which would hand a new one to a file that was never
    // counted and so shift the places of all files after it.
    if (mode == kRemove) {
        if (f.id >= 0 && static_cast<size_t>(f.id) < ordinals_.size()
            && ordinals_[static_cast<size_t>(f.id)] >= 0)
            bin(CategoryKind::kFileCount, ordinals_[static_cast<size_t>(f.id)] / width, "", mode);
        return;
    }
    // With bins of 100, place 250 falls in bucket 2, named "00200 - 00299 files". The division
    // needs a width of at least 1.
    const int64_t bucket = ordinalOf(f.id) / width;
    bin(
        CategoryKind::kFileCount, bucket,
        [&] {
            return formatText(
                "%05" PRId64 " - %05" PRId64 " files", bucket * width, (bucket + 1) * width - 1);
        },
        mode);
}

void IndexCategories::sequence(const IndexedFile& f, int mode)
{
    uint32_t number = 0;
    if (!manager_.settings().kindEnabled(CategoryKind::kSequence) || !sequenceNumber(f.name, number))
        return;
    const int64_t width = manager_.settings().indexSettings().binSequence;
    // Number 1234 with bins of 100 gives bucket 12, "01200 - 01299 files".
    const int64_t bucket = number / width;
    bin(
        CategoryKind::kSequence, bucket,
        [&] {
            return formatText(
                "%05" PRId64 " - %05" PRId64 " files", bucket * width, (bucket + 1) * width - 1);
        },
        mode);
}

void IndexCategories::sizeBin(char selector, const IndexedFile& f, int mode)
{
    const IndexSettings& s = manager_.settings().indexSettings();
    int kind = 0;
    int64_t value = 0;
    int64_t width = 1;
    switch (selector) {
    case 'W':
        kind = CategoryKind::kPixelWidth;
        value = f.width;
        width = s.binPixWidth;
        break;
    case 'H':
        kind = CategoryKind::kPixelHeight;
        value = f.height;
        width = s.binPixHeight;
        break;
    case 'X':
        kind = CategoryKind::kPixelArea;
        // Multiplied in 64 bits, as the product of two int sizes may not fit an int. The setting
        // counts thousands of pixels: 4000 by 3000 with a setting of 1000 gives 12000000 / 1000000
        // = bucket 12, named "12000 - 12999 KPixels (WxH)".
        value = static_cast<int64_t>(f.width) * f.height;
        width = static_cast<int64_t>(s.binPixArea) * 1000;
        break;
    case 'D':
        kind = CategoryKind::kPixelDepth;
        value = f.depth;
        break;
    case 'S':
        kind = CategoryKind::kFileSize;
        value = f.size;
        // The setting counts units of 1024 bytes: with 100, a file of 250000 bytes gives 250000 /
        // 102400 = bucket 2, "00200 - 00299 KBytes". An empty file goes into bucket 0.
        width = static_cast<int64_t>(s.binSize) * 1024;
        break;
    default:
        return;
    }
    if (!manager_.settings().kindEnabled(kind))
        return;
    // Pictures only: a file without a pixel size or depth is not binned by it.
    if (selector != 'S' && value <= 0)
        return;
    // A depth is its own key and has no range.
    if (selector == 'D') {
        if (value <= kMaxDepth)
            bin(
                kind, value, [&] { return formatText("%02d Bits/Pixel", static_cast<int>(value)); }, mode);
        return;
    }
    const int64_t bucket = value / width;
    bin(
        kind, bucket,
        [&] {
            switch (selector) {
            case 'W':
            case 'H':
                return formatText("%04" PRId64 " - %04" PRId64 " %s", bucket * width,
                    (bucket + 1) * width - 1, selector == 'W' ? "pixels (W)" : "pixels (H)");
            case 'X':
                // The name is in thousands of pixels, so it is made from the setting and not from
                // width, which is in pixels.
                return formatText("%05" PRId64 " - %05" PRId64 " KPixels (WxH)", bucket * s.binPixArea,
                    (bucket + 1) * s.binPixArea - 1);
            default:
                return formatText(
                    "%05" PRId64 " - %05" PRId64 " KBytes", bucket * s.binSize, (bucket + 1) * s.binSize - 1);
            }
        },
        mode);
}

void IndexCategories::author(const IndexedFile& f, int mode)
{
    if (!manager_.settings().kindEnabled(CategoryKind::kAuthor) || f.author < 0 || f.authorText.empty())
        return;
    const int32_t letter = authorLetter(f.authorText);
    // An author is filed on two levels, the letter under the kind's root and the name under the
    // letter, and the file counts in both. On removal the name comes first, so that a name
    // category left empty goes before the letter category above it.
    if (mode == kRemove) {
        textBin(CategoryKind::kAuthor, f.authorText, "", mode);
        bin(CategoryKind::kAuthor, letter, "", mode);
        return;
    }
    const int letterId = bin(
        CategoryKind::kAuthor, letter, [&] { return letterName(letter, "Authors"); }, mode);
    // The letter's id is the parent; without it the name would have no place to hang and is left
    // out.
    if (letterId >= 0)
        textBin(CategoryKind::kAuthor, f.authorText, f.authorText, mode, letterId);
}

void IndexCategories::source(int kind, int32_t index, const std::string& text, int mode)
{
    // The index tells whether the file has the property at all, the text whether there is a name
    // to give the category.
    if (!manager_.settings().kindEnabled(kind) || index < 0 || text.empty())
        return;
    textBin(kind, text, text, mode);
}

void IndexCategories::bookmark(const IndexedFile& f, int mode)
{
    if (!manager_.settings().kindEnabled(CategoryKind::kBookmarkIndex) || !f.bookmark)
        return;
    // Each bookmark counts twice, in the category of its word and in "all", whose numeric key -1
    // fileIn and membershipReadsScan also rely on.
    textBin(CategoryKind::kBookmarkIndex, f.bookmarkWord, f.bookmarkWord, mode);
    bin(CategoryKind::kBookmarkIndex, -1, "all", mode);
}

void IndexCategories::screenDump(const IndexedFile& f, int mode)
{
    if (!manager_.settings().kindEnabled(CategoryKind::kScreenDumpIndex) || !f.screenDump)
        return;
    // This kind has no bins: the files count in the kind's root itself. A removal only looks the
    // root up and does nothing when there is none.
    if (mode == kRemove) {
        const int id = manager_.kindRoot(CategoryKind::kScreenDumpIndex);
        if (id >= 0)
            manager_.decrementOrDelete(id);
        return;
    }
    const int id = parentOf(CategoryKind::kScreenDumpIndex);
    if (id < 0)
        return;
    CategoryLockGuard guard(manager_);
    manager_.kinds_[id] = { CategoryKind::kScreenDumpIndex, 0 };
    manager_.adjustCount(id, 1);
}

void IndexCategories::series(int kind, const std::string& stem, int mode)
{
    if (stem.empty() || !manager_.settings().kindEnabled(kind))
        return;
    const IndexSettings& s = manager_.settings().indexSettings();
    // A stem gets a category only once enough files share it. With a minimum of 3, the first two
    // files only raise the tally, the third makes the category, and later ones raise the tally
    // alone. Removing files undoes the category when the tally falls from 3 to 2.
    const int minimum = kind == CategoryKind::kNameSeries ? s.nameSeriesMinFiles : s.titleSeriesMinFiles;
    auto& tallies = tallies_[kind - CategoryKind::kNameSeries];
    auto& stems = texts_[kind];
    if (mode == kAdd) {
        // Tested for equality, not for "at least", so that the steps below run once as the series
        // forms and not for every further file.
        if (++tallies[stem] != minimum)
            return;
        auto it = stems.find(stem);
        int id = it != stems.end() && manager_.live(it->second) ? it->second : -1;
        if (id < 0) {
            const int32_t letter = IndexKey::letterOf(stem.c_str());
            auto& letters = bins_[kind];
            auto at = letters.find(letter);
            // The removal branch below deletes letter categories without erasing them from this
            // map itself, so an id found here counts only while its category is live.
            int letterId = at != letters.end() && manager_.live(at->second) ? at->second : -1;
            if (letterId < 0) {
                const int root = parentOf(kind);
                letterId
                    = root >= 0 ? manager_.findOrAddCategory(letterName(letter, "Series").c_str(), root) : -1;
                if (letterId < 0)
                    return;
                letters[letter] = letterId;
            }
            id = manager_.findOrAddCategory(stem.c_str(), letterId);
            if (id < 0)
                return;
            stems[stem] = id;
        }
        // One count for the whole series; how many files it has stands in the tally.
        manager_.adjustCount(id, 1);
        return;
    }
    auto tally = tallies.find(stem);
    if (tally == tallies.end())
        return;
    // Read before the erase, which ends the life of the entry. Stems without files are dropped so
    // that the map does not keep growing.
    const int left = --tally->second;
    if (left <= 0)
        tallies.erase(tally);
    // Only the step from the minimum to one below it takes the series apart; other steps change
    // nothing but the tally.
    if (left != minimum - 1)
        return;
    auto it = stems.find(stem);
    if (it == stems.end())
        return;
    const int id = it->second;
    const CategoryRecord* r = manager_.findCategory(id);
    // The parent is read before the count goes down, because the record may be gone after that.
    const int letterId = r ? r->parent : -1;
    manager_.decrementOrDelete(id);
    // While the category is still there its stem stays mapped, so that the series can form again
    // under the same id.
    if (manager_.live(id))
        return;
    stems.erase(stem);
    // The letter category goes with its last series.
    if (manager_.live(letterId) && manager_.fileCount(letterId) <= 0
        && !manager_.categories()->hasChildren(letterId))
        manager_.deleteCategory(letterId);
}

const IndexCategories::LocalDate& IndexCategories::localDate(std::time_t time)
{
    // A time has exactly one possible slot, and a new time that falls on it replaces the old one.
    // The reference returned is therefore good only until a later call; dates uses it up before
    // asking for another.
    LocalDate& slot = dates_[static_cast<size_t>(time) % kDateCacheSize];
    if (slot.valid && slot.time == time)
        return slot;
    std::tm tm {};
    slot.time = time;
    slot.valid = localtime_r(&time, &tm) != nullptr;
    slot.year = tm.tm_year + 1900;
    slot.month = tm.tm_mon + 1;
    slot.yearDay = tm.tm_yday;
    slot.monthDay = tm.tm_mday;
    // A time that cannot be converted leaves zeros and an invalid slot, so the next call tries
    // again instead of trusting the entry.
    if (!slot.valid)
        slot.year = slot.month = slot.yearDay = slot.monthDay = 0;

    return slot;
}

void IndexCategories::dates(int firstKind, uint32_t time, int mode)
{
    // Zero means the file has no such date, and it then gets no category for it; fileIn treats
    // zero the same way.
    if (time == 0)
        return;
    // The same keys as DateCategoryKey::fromTime, from one conversion of the time.
    const LocalDate& date = localDate(static_cast<std::time_t>(time));
    for (int granularity = DateCategoryKey::kYear; granularity <= DateCategoryKey::kDay; ++granularity) {
        // The kinds of one date follow each other from year to day, so the granularity is also the
        // offset from the first kind.
        const int kind = firstKind + granularity;
        if (!manager_.settings().kindEnabled(kind))
            continue;
        DateCategoryKey key;
        key.kind = granularity;
        if (date.valid) {
            switch (granularity) {
            case DateCategoryKey::kYear:
                key.value = date.year;
                break;
            case DateCategoryKey::kMonth:
                // Two decimal digits are left for the month, so the keys sort by time.
                key.value = date.year * 100 + date.month;
                break;
            case DateCategoryKey::kWeek:
                // Weeks are blocks of seven days counted from the first of January, starting with
                // 0, whatever weekday that is: yearDay 59 falls in week 59 / 7 = 8.
                key.value = date.year * 100 + date.yearDay / 7;
                break;
            default:
                key.value = date.year * 10000 + date.month * 100 + date.monthDay;
                break;
            }
        }
        bin(
            kind, key.value, [&key] { return key.format(); }, mode);
    }
}

bool IndexCategories::seriesMember(int kind, int categoryId, const std::string& stem)
{
    if (stem.empty())
        return false;
    const IndexSettings& s = manager_.settings().indexSettings();
    const int minimum = kind == CategoryKind::kNameSeries ? s.nameSeriesMinFiles : s.titleSeriesMinFiles;
    auto tally = tallies_[kind - CategoryKind::kNameSeries].find(stem);
    auto it = texts_[kind].find(stem);
    // Below the minimum a stem is no series yet, even if a category of that name is still mapped.
    if (tally == tallies_[kind - CategoryKind::kNameSeries].end() || tally->second < minimum
        || it == texts_[kind].end())
        return false;
    // The category asked about may be the series itself or the letter category above it, which
    // takes in the files of all its series.
    if (it->second == categoryId)
        return true;
    const CategoryRecord* r = manager_.findCategory(it->second);
    return r && r->parent == categoryId;
}

bool IndexCategories::membershipReadsScan(int kind, int64_t key)
{
    // True for the kinds where fileIn needs the maps or tallies that indexing the files has
    // filled; before that it would answer no for members too. The other kinds are decided from the
    // record, the key, the settings or the position alone. For bookmarks only "all" is of that
    // sort, as the file's flag settles it.
    switch (kind) {
    case CategoryKind::kAuthor:
    case CategoryKind::kDevice:
    case CategoryKind::kDisk:
    case CategoryKind::kHost:
    case CategoryKind::kGroup:
    case CategoryKind::kNameSeries:
    case CategoryKind::kTitleSeries:
        return true;
    case CategoryKind::kBookmarkIndex:
        return key != -1;
    default:
        return false;
    }
}

bool IndexCategories::fileIn(int categoryId, int kind, int64_t key, FileRecord& record, int position)
{
    assertHeld();
    VolumeStore& volume = manager_.volume();
    const IndexSettings& s = manager_.settings().indexSettings();
    const std::string name = record.name(volume);
    if (!indexableName(name))
        return false;
    // True when the category that the text leads to is the one asked about; an empty text belongs
    // to none, as the builders skip it for these properties.
    auto textMember = [&](int textKind, const std::string& text) REQUIRES(lock_) {
        auto it = texts_[textKind].find(text);
        return !text.empty() && it != texts_[textKind].end() && it->second == categoryId;
    };
    switch (kind) {
    case CategoryKind::kLetter:
        return !name.empty() && IndexKey::letterOf(name.c_str()) == key;
    case CategoryKind::kFileType:
        return record.type() == key;
    case CategoryKind::kTypeGroup:
        return fileTypeClass(record.type()) == key;
    case CategoryKind::kFileCount:
        // The position comes from the caller and must be the file's place in the same order
        // ordinalOf gave out, or the bins will not match.
        return position >= 0 && position / s.binCount == key;
    case CategoryKind::kSequence: {
        uint32_t number = 0;
        return sequenceNumber(name, number) && number / static_cast<uint32_t>(s.binSequence) == key;
    }
    case CategoryKind::kPixelWidth:
        return record.width() > 0 && record.width() / s.binPixWidth == key;
    case CategoryKind::kPixelHeight:
        return record.height() > 0 && record.height() / s.binPixHeight == key;
    case CategoryKind::kPixelArea: {
        const int64_t area = static_cast<int64_t>(record.width()) * record.height();
        // Dividing in two steps gives the same bucket as sizeBin's single division by binPixArea *
        // 1000, since both round down.
        return area > 0 && area / s.binPixArea / 1000 == key;
    }
    case CategoryKind::kPixelDepth:
        return record.depth() > 0 && record.depth() <= kMaxDepth && record.depth() == key;
    case CategoryKind::kFileSize:
        // No test for zero here, because sizeBin bins an empty file as well.
        return static_cast<int64_t>(record.size()) / (static_cast<int64_t>(s.binSize) * 1024) == key;
    case CategoryKind::kBookmarkIndex: {
        if (!record.flagBit24())
            return false;
        if (key == -1)
            return true;
        std::string address;
        // Without a source address the text stays empty and the word becomes "OTHER", as it does
        // in describe.
        recordProperty(volume, record, kEntrySourceAddress, &address);
        return textMember(kind, bookmarkWord(address));
    }
    case CategoryKind::kScreenDumpIndex:
        return record.flagBit25();
    case CategoryKind::kAuthor: {
        std::string text;
        if (recordProperty(volume, record, kEntryAuthor, &text) < 0 || text.empty())
            return false;
        auto letter = bins_[kind].find(authorLetter(text));
        // Either level of the author categories matches: the name's own or its letter's.
        return textMember(kind, text) || (letter != bins_[kind].end() && letter->second == categoryId);
    }
    case CategoryKind::kDevice:
    case CategoryKind::kHost:
    case CategoryKind::kGroup: {
        std::string text;
        const int type = kind == CategoryKind::kDevice ? 11
            : kind == CategoryKind::kHost              ? kEntryHost
                                                       : kEntryGroup;
        return recordProperty(volume, record, type, &text) >= 0 && textMember(kind, text);
    }
    case CategoryKind::kDisk: {
        std::string text;
        return recordProperty(volume, record, kDiskLabelEntry, &text) >= 0 && textMember(kind, text);
    }
    case CategoryKind::kNameSeries:
        return seriesMember(
            kind, categoryId, seriesNameOf(seriesSource(volume, record), s.nameSeriesMinChars));
    case CategoryKind::kTitleSeries:
        return seriesMember(kind, categoryId, titleStem(volume, record, s.titleSeriesMinChars));
    default:
        break;
    }
    // The first kinds lie five apart and each date has four granularities, so at most one date
    // fits a kind: 25 is 6 past the creation's first kind, which is too far, but 1 past the
    // import's.
    for (int source = 0; source < 3; ++source) {
        const int granularity = kind - kDateKinds[source];
        if (granularity < DateCategoryKey::kYear || granularity > DateCategoryKey::kDay)
            continue;
        const uint32_t time = source == 0 ? record.created()
            : source == 1                 ? record.imported()
                                          : record.modified();
        // fromTime must give the same values as the keys dates builds by hand, or files would be
        // counted in a category and yet not be found in it.
        return time != 0
            && DateCategoryKey::fromTime(granularity, static_cast<std::time_t>(time)).value == key;
    }
    return false;
}

} // namespace quarn
