/*
 * Works out where a downloaded file belongs and puts it there. Each kind of download has a record
 * with a base folder and five optional levels, filled from a profile under keys that start with
 * the kind's prefix. A request copies that record under its mutex, joins the levels in use into a
 * path below the base, and rejects a result that leaves it. The file is then either opened new for
 * writing or moved in from elsewhere. Both routes create the target exclusively and share one
 * clash routine, so an existing entry goes only when the clash action is replace.
 */
#include "catalogue/download_dirs.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/media_type.h"
#include "core/containers/ptr_array.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/settings/app_settings.h"
#include "platform/registry.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Indexed by kind, in the same order as kInitialFolders. The prefixes become the start of the
// profile keys in loadAll(), so changing one cuts its kind off from settings already saved.
constexpr const char* kKindPrefixes[DownloadDirs::kKinds]
    = { "Web", "News", "NewsCache", "Bookmarks", "Screendumps", "DragDrop", "Target", "Export" };
// Folder names used for the bases that get() sets up; they hold until load() or setBase() puts
// another base in place.
constexpr const char* kInitialFolders[DownloadDirs::kKinds]
    = { "Web", "News", "Cache", "Bookmarks", "Screendumps", "DragDrop", "Target", "Export" };

// Fallbacks that load() passes to the profile for keys that are not set. The order text uses the
// layout parseFlags() reads, one letter per level.
struct PrefixDefaults {
    const char* prefix;
    const char* folder;
    const char* order;
    int dateFormat;
    int fileLimit;
};

constexpr PrefixDefaults kPrefixDefaults[] = {
    { "Web", "Web", "F F F F T", 1, 200 },
    { "News", "News", "T F F F F", 1, 200 },
    { "NewsCache", "NewsCache", "T F F F F", 2, 0 },
    { "Bookmarks", "Bookmarks", "T F F F F", 1, 200 },
    { "Screendumps", "Screendumps", "F F F F F", 1, 200 },
    { "DragDrop", "DragDrop", "F F F F T", 1, 200 },
    { "Target", "Target", "F F F F T", 1, 200 },
};
// Used for a prefix that has no row in the table, such as "Export" or a caller's own.
constexpr PrefixDefaults kOtherDefaults = { "", "Other", "F F F F T", 1, 200 };

// Each key is appended to a prefix, so the base for "Web" is stored as "WebDownloadBase".
constexpr const char* kBaseKey = "DownloadBase";
constexpr const char* kOrderKey = "DownloadOrder";
constexpr const char* kDirsKey = "DownloadDirs";
constexpr const char* kSuffixKey = "DownloadSuffix";
constexpr const char* kDateFormatKey = "DownloadDateFmt";
constexpr const char* kLimitKey = "DownloadLimit";

// How often prepareTarget and storeFile retry when another writer takes a name first.
constexpr int kMaxClashRounds = 16;

const PrefixDefaults& defaultsFor(std::string_view prefix)
{
    // The lengths must agree before the letters are compared. Otherwise "News" would also match
    // the first four letters of "NewsCache", and a view need not end in a null byte for
    // strcmp-style calls.
    for (const auto& entry : kPrefixDefaults)
        if (prefix.size() == std::strlen(entry.prefix)
            && strncasecmp(prefix.data(), entry.prefix, prefix.size()) == 0)
            return entry;
    return kOtherDefaults;
}

// Cuts a text to at most max bytes without splitting a UTF-8 sequence.
std::string cutText(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    // The byte at end is the first one dropped. If it continues a sequence, the cut moves back to
    // that sequence's lead byte, which is dropped too. "aé" is 3 bytes; with max 2 the cut moves
    // from 2 to 1 and leaves "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Reads the letter at every second position, 0, 2, 4 and so on, and ignores what lies between.
// Anything but a capital T counts as false, and so does a text that ends early: "T F T" gives
// true, false, true, false, false.
void parseFlags(const std::string& text, bool (&flags)[DownloadDirs::kLevels])
{
    for (int i = 0; i < DownloadDirs::kLevels; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        flags[i] = at < text.size() && text[at] == 'T';
    }
}

// The inverse of parseFlags(). It names five flags one by one, so a change to kLevels needs a
// change here; the nine characters and the null fit the buffer.
std::string formatFlags(const bool (&flags)[DownloadDirs::kLevels])
{
    char text[16];
    std::snprintf(text, sizeof text, "%c %c %c %c %c", flags[0] ? 'T' : 'F', flags[1] ? 'T' : 'F',
        flags[2] ? 'T' : 'F', flags[3] ? 'T' : 'F', flags[4] ? 'T' : 'F');
    return text;
}

const char* classFolder(int typeClass)
{
    switch (typeClass) {
    case MediaType::kClassImage:
        return "Images";
    case MediaType::kClassAudio:
        return "Sounds";
    case MediaType::kClassMovie:
        return "Movies";
    case MediaType::kClassText:
        return "Text";
    default:
        return "Other";
    }
}

// Day-month-year, cut by the date form: 1 keeps month and year, 2 the year.
std::string dateFolder(std::time_t when, int form)
{
    std::tm local {};
    // A time that cannot be converted still yields a usable folder name, and this one is not cut
    // by the date form.
    if (localtime_r(&when, &local) == nullptr)
        return "00-00-0000";
    char text[50];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    std::string date = text;
    // For 5 March 2024 the full text is "05-03-2024"; form 1 drops the day and leaves "03-2024",
    // form 2 leaves "2024". Other values keep the whole date.
    if (form == 1) {
        date = date.substr(date.find('-') + 1);
    } else if (form == 2) {
        date = date.substr(date.rfind('-') + 1);
    }
    return date;
}

std::string letterFolder(const std::string& fileName, const std::string& suffix)
{
    // Only ASCII letters and digits get a folder of their own. An empty name, a symbol or the lead
    // byte of a UTF-8 character goes to "#". With suffix "x", "report.pdf" gives "Rx" and
    // "7up.txt" gives "7x".
    const unsigned char first = fileName.empty() ? 0 : static_cast<unsigned char>(fileName[0]);
    std::string folder;
    if (first < 0x80 && std::isalpha(first))
        folder.push_back(static_cast<char>(std::toupper(first)));
    else if (first < 0x80 && std::isdigit(first))
        folder.push_back(static_cast<char>(first));
    else
        folder.push_back('#');
    folder += cutText(suffix, DownloadDirs::kMaxLetterSuffix);
    return DownloadDirs::plainName(folder);
}

// Reads "NNNN-NNNN" (1 to 9 digits each) at the start of text, nothing after it.
bool parseRange(std::string_view text, long long& first, long long& last)
{
    auto number = [&](std::size_t& at, long long& value) {
        const std::size_t start = at;
        value = 0;
        // Nine digits at most keep the value far from overflow. A tenth digit is left unread, so
        // the check for '-' or for the end of the text then fails and the name is not taken as a
        // range.
        while (at < text.size() && at - start < 9 && std::isdigit(static_cast<unsigned char>(text[at])))
            value = value * 10 + (text[at++] - '0');
        return at > start;
    };
    std::size_t at = 0;
    if (!number(at, first) || at >= text.size() || text[at] != '-')
        return false;
    ++at;
    return number(at, last) && at == text.size();
}

// Stops counting at the limit, since the caller only needs to know whether the folder is full; a
// huge folder is not read to its end.
std::size_t countFilesUpTo(const std::string& folder, std::size_t limit)
{
    DirScanner scanner(folder.c_str(), nullptr, false);
    std::size_t count = 0;
    for (const char* name = scanner.currentName(); name != nullptr && count < limit; name = scanner.next())
        ++count;
    return count;
}

// The numbered folder for the next file: the highest range folder of the form
// <stem>[-]NNNN-NNNN in the parent, or the next range once that one holds the limit.
std::string numberFolder(const std::string& path, int fileLimit)
{
    // A limit below 1 is raised to 1, because a range of zero files would never accept one and the
    // next range would end before it starts.
    const long long limit = fileLimit < 1 ? 1 : fileLimit;
    const std::size_t slash = path.rfind('/');
    const std::string parent = path.substr(0, slash);
    // The stem is what follows the last slash: levels already joined without a folder break. For
    // "/d/2024" only folders named "2024-..." count; for "/d/2024/" the stem is empty and plain
    // ranges such as "0001-0200" are looked for inside.
    const std::string stem = path.substr(slash + 1);
    const std::string prefix = stem.empty() ? std::string() : stem + "-";
    long long first = 0;
    long long last = 0;
    bool found = false;
    std::string chosen;
    if (FileUtil::exists(parent.c_str())) {
        DirScanner scanner(parent.c_str(), nullptr, false);
        scanner.setOption(DirScanner::kDirectoriesOnly);
        for (const char* name = scanner.first(); name != nullptr; name = scanner.next()) {
            const std::string_view text(name);
            long long a = 0;
            long long b = 0;
            // Folders that do not fit the pattern are skipped, so other folders may share the
            // parent. The size test also ensures that something follows the prefix.
            if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0
                || !parseRange(text.substr(prefix.size()), a, b))
                continue;
            // The highest start wins, whatever order the scan returns. Lower ranges are not
            // refilled when files are deleted from them.
            if (!found || a > first) {
                first = a;
                last = b;
                chosen = name;
                found = true;
            }
        }
    }
    // The stem is stripped from the answer because the caller's path already ends in it and join()
    // adds the "-" again.
    if (found
        && countFilesUpTo(parent + "/" + chosen, static_cast<std::size_t>(limit))
            < static_cast<std::size_t>(limit))
        return chosen.substr(prefix.size());
    // The next range starts right after the last one and uses the current limit. With limit 200, a
    // full "0201-0400" leads to "0401-0600"; with the limit lowered to 50, a full "0001-0200"
    // leads to "0201-0250".
    if (found) {
        first = last + 1;
        last = last + limit;
    } else {
        first = 1;
        last = limit;
    }
    char range[64];
    std::snprintf(range, sizeof range, "%04lld-%04lld", first, last);
    return range;
}

// Opens a new file exclusively with a writing fopen mode; never through an existing entry.
std::FILE* openNew(const std::string& path, const char* mode, int& error)
{
    // Set first so that a rejected mode reports EINVAL. Reading modes are refused since the file
    // is always new and empty.
    error = EINVAL;
    if (mode == nullptr || (mode[0] != 'w' && mode[0] != 'a'))
        return nullptr;
    const bool both = std::strchr(mode, '+') != nullptr;
    // O_EXCL makes the open fail with EEXIST when the name is taken, even by a link or a folder.
    // The callers' retry loop depends on that code.
    int flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (mode[0] == 'a')
        flags |= O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        // errno is saved before close and unlink, which may overwrite it. The new empty file is
        // removed so that a failed call leaves nothing behind.
        error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    error = 0;
    return file;
}

// Keeps writing until all bytes are out, as write may accept only part of them. An interrupted
// call is repeated; a result of zero counts as failure, so the loop cannot spin.
bool writeAll(int fd, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Copies a regular file to a new file (never replacing one), keeping its mode and times.
// True only when every byte was read and written, the copy synced, and its size equals the
// source's; a partial copy is removed. error receives errno on failure (EEXIST when the
// target exists).
bool copyVerified(const char* from, const std::string& to, int& error)
{
    error = 0;
    const int in = ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    struct stat source { };
    // The type is checked on the open descriptor, so it concerns the very file that will be read,
    // whatever happens to the name meanwhile.
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        error = errno != 0 ? errno : EINVAL;
        ::close(in);
        return false;
    }
    const int out
        = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, source.st_mode & 0777);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    off_t copied = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            error = errno != 0 ? errno : EIO;
            ok = false;
            break;
        }
        copied += got;
    }
    struct stat after { };
    struct stat written { };
    // Three sizes must agree: the bytes counted here, the source as it is now, and the copy. A
    // source that grew or shrank during the copy is caught this way.
    if (ok
        && (fstat(in, &after) != 0 || fstat(out, &written) != 0 || after.st_size != copied
            || written.st_size != copied)) {
        error = EIO; // the source changed while it was copied
        ok = false;
    }
    // The data must reach the disk before this returns true, because storeFile() then deletes the
    // source.
    if (ok && fsync(out) != 0) {
        error = errno;
        ok = false;
    }
    // Set after the last write, which would otherwise move the modification time again. The result
    // is ignored, so a copy without its old times still counts.
    if (ok) {
        const struct timespec times[2] = { source.st_atim, source.st_mtim };
        futimens(out, times);
    }
    // close comes first in the condition so that it runs even after a failure. It can report a
    // late write error, but an earlier error is kept.
    if (::close(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// What to do about an existing target. Answers false when nothing more may be tried.
// replaceTried keeps a replace from being tried twice; original is the path as first built.
bool resolveClash(std::string& path, const std::string& original, int action, bool& replaceTried)
{
    // Removing the old entry leaves path as it is, and the caller tries the same name again. If
    // that clashes once more, or the entry is a folder or cannot be removed, the code below picks
    // a new name instead.
    if (action == FileActionSettings::kReplace && !replaceTried) {
        replaceTried = true;
        // Only a file (or a link, which is removed itself) is replaced, never a folder.
        struct stat st { };
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true; // gone meanwhile: try the name again
        } else if (!S_ISDIR(st.st_mode) && (::unlink(path.c_str()) == 0 || errno == ENOENT)) {
            return true;
        }
    } else if (action != FileActionSettings::kReplace && action != FileActionSettings::kNewName) {
        return false;
    }
    // Numbering restarts from the first name, so a second clash on "a.txt" looks for "a2.txt",
    // "a3.txt" and on, and does not build "a22.txt" out of "a2.txt".
    path = original;
    return DownloadDirs::makeUniqueName(path);
}

std::string lastComponent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string joinProfileKey(std::string_view prefix, std::string_view key)
{
    std::string joined(prefix);
    joined += key;
    return joined;
}

DownloadDirs::DownloadDirs()
{
    fields_.base = downloadRoot();
}

DownloadDirs::DownloadDirs(const DownloadDirs& other)
    : fields_(other.snapshot())
{ }

// The copy is taken before this object's lock, so the two mutexes are not held together. Two
// threads assigning a to b and b to a therefore cannot deadlock.
DownloadDirs& DownloadDirs::operator=(const DownloadDirs& other)
{
    if (this != &other) {
        Fields copy = other.snapshot();
        MutexLock lock(mutex_);
        fields_ = std::move(copy);
    }
    return *this;
}

// Gives callers one consistent set of settings to work from without holding the lock during file
// access.
DownloadDirs::Fields DownloadDirs::snapshot() const
{
    MutexLock lock(mutex_);
    return fields_;
}

DownloadDirs* DownloadDirs::get(int kind)
{
    // Built once on first use, which C++ makes thread-safe for a local static. The array is never
    // freed, so the returned pointers stay valid until the process ends.
    static std::array<DownloadDirs, kKinds>* records = [] {
        auto* made = new std::array<DownloadDirs, kKinds>();
        for (int i = 0; i < kKinds; ++i) {
            DownloadDirs& dirs = (*made)[static_cast<std::size_t>(i)];
            MutexLock lock(dirs.mutex_);
            dirs.fields_.base = downloadRoot() + "/" + kInitialFolders[i];
        }
        return made;
    }();
    // A negative kind throws, while one past the end gives a null pointer that the caller must
    // check.
    if (kind < 0)
        throw ArrayIndexError();
    return kind < kKinds ? &(*records)[static_cast<std::size_t>(kind)] : nullptr;
}

const char* DownloadDirs::kindPrefix(int kind)
{
    return kind >= 0 && kind < kKinds ? kKindPrefixes[kind] : nullptr;
}

void DownloadDirs::loadAll(const Profile& profile)
{
    for (int kind = 0; kind < kKinds; ++kind)
        get(kind)->load(profile, kKindPrefixes[kind]);
}

std::string DownloadDirs::downloadRoot()
{
    return (AppSettings::defaultInstallationFolder() / kRootFolderName).string();
}

void DownloadDirs::load(const Profile& profile, std::string_view prefix)
{
    const PrefixDefaults& defaults = defaultsFor(prefix);
    const std::string base = profile.GetProfileString(
        kSection, joinProfileKey(prefix, kBaseKey), downloadRoot() + "/" + defaults.folder);
    const std::string order
        = profile.GetProfileString(kSection, joinProfileKey(prefix, kOrderKey), defaults.order);
    const std::string dirs
        = profile.GetProfileString(kSection, joinProfileKey(prefix, kDirsKey), "T T T T T");
    const std::string suffix = profile.GetProfileString(kSection, joinProfileKey(prefix, kSuffixKey), "");
    const int dateFormat
        = profile.GetProfileInt(kSection, joinProfileKey(prefix, kDateFormatKey), defaults.dateFormat);
    const int limit = profile.GetProfileInt(kSection, joinProfileKey(prefix, kLimitKey), defaults.fileLimit);

    // Both setters take the mutex themselves, so the lock for the remaining fields comes after
    // them. Going through them also applies the length limits and trims the base.
    setBase(base.c_str());
    setSuffix(suffix.c_str());
    MutexLock lock(mutex_);
    parseFlags(order, fields_.used);
    parseFlags(dirs, fields_.separators);
    fields_.dateFormat = dateFormat;
    fields_.fileLimit = limit;
}

bool DownloadDirs::save(Profile& profile, std::string_view prefix) const
{
    const Fields f = snapshot();
    bool ok = profile.WriteProfileString(kSection, joinProfileKey(prefix, kBaseKey), f.base);
    // The write stands before "&& ok", so each value is written even when an earlier one failed;
    // the result is true only if all succeeded.
    ok = profile.WriteProfileInt(kSection, joinProfileKey(prefix, kDateFormatKey), f.dateFormat) && ok;
    ok = profile.WriteProfileInt(kSection, joinProfileKey(prefix, kLimitKey), f.fileLimit) && ok;
    ok = profile.WriteProfileString(kSection, joinProfileKey(prefix, kSuffixKey), f.suffix) && ok;
    ok = profile.WriteProfileString(kSection, joinProfileKey(prefix, kOrderKey), formatFlags(f.used)) && ok;
    ok = profile.WriteProfileString(kSection, joinProfileKey(prefix, kDirsKey), formatFlags(f.separators))
        && ok;
    return ok;
}

// The separator flag comes before the used flag: kindFlag1() reads back the first and kindFlag2()
// the second. A level out of range is ignored.
void DownloadDirs::setKindFlags(int level, bool separator, bool used)
{
    if (level < 0 || level >= kLevels)
        return;
    MutexLock lock(mutex_);
    fields_.separators[level] = separator;
    fields_.used[level] = used;
}

bool DownloadDirs::kindFlag1(int level) const
{
    MutexLock lock(mutex_);
    return level >= 0 && level < kLevels && fields_.separators[level];
}

bool DownloadDirs::kindFlag2(int level) const
{
    MutexLock lock(mutex_);
    return level >= 0 && level < kLevels && fields_.used[level];
}

void DownloadDirs::setDateFormat(int form)
{
    MutexLock lock(mutex_);
    fields_.dateFormat = form;
}

int DownloadDirs::dateFormat() const
{
    MutexLock lock(mutex_);
    return fields_.dateFormat;
}

void DownloadDirs::setSuffix(const char* suffix)
{
    std::string text = cutText(suffix != nullptr ? suffix : "", kMaxSuffix);
    MutexLock lock(mutex_);
    fields_.suffix = std::move(text);
}

std::string DownloadDirs::suffix() const
{
    MutexLock lock(mutex_);
    return fields_.suffix;
}

void DownloadDirs::setBase(const char* base)
{
    // Slashes are trimmed after the cut, so one exposed by it goes too. "/data/web//" becomes
    // "/data/web", while "/" becomes empty, and targetFolderAt() then finds no target.
    std::string text = cutText(base != nullptr ? base : "", kMaxBase);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    MutexLock lock(mutex_);
    fields_.base = std::move(text);
}

std::string DownloadDirs::base() const
{
    MutexLock lock(mutex_);
    return fields_.base;
}

void DownloadDirs::setFileLimit(int limit)
{
    MutexLock lock(mutex_);
    fields_.fileLimit = limit;
}

int DownloadDirs::fileLimit() const
{
    MutexLock lock(mutex_);
    return fields_.fileLimit;
}

// Turns any text into a single path component. Separators and control bytes become '_' one for
// one, so "a/b" gives "a_b"; an empty text stays empty, which callers check for.
std::string DownloadDirs::plainName(std::string_view text, std::size_t maxBytes)
{
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        name.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '_' : c);
    }
    name = cutText(std::move(name), maxBytes);
    // Checked after the cut, since shortening a longer name can leave just "." or "..".
    if (name == ".")
        name = "_";
    else if (name == "..")
        name = "__";
    return name;
}

std::string DownloadDirs::plainFileName(std::string_view text)
{
    std::string name = plainName(text, SIZE_MAX);
    if (name.size() <= kMaxFileName)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t extensionSize = dot == std::string::npos ? 0 : name.size() - dot;
    // A long name loses the end of its stem, not its extension, so the file type survives: with
    // ".jpeg" the stem gets kMaxFileName - 5 bytes. A leading dot or an ending over 32 bytes is
    // not treated as an extension.
    if (dot != std::string::npos && dot > 0 && extensionSize <= 32) {
        const std::string extension = name.substr(dot);
        return plainName(cutText(name.substr(0, dot), kMaxFileName - extension.size()) + extension);
    }
    return plainName(name, kMaxFileName);
}

// Compares text only and does not touch the disk. The path must name something below the base; the
// base itself does not count.
bool DownloadDirs::liesInside(std::string_view base, std::string_view path)
{
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0)
        return false;
    std::string_view rest = path.substr(base.size());
    if (base != "/") {
        // The base must end at a component border: "/data/web2/x" starts with "/data/web" but is
        // not inside it.
        if (rest[0] != '/')
            return false;
        rest.remove_prefix(1);
    }
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Every component is checked. "..", "." and empty parts from a double or trailing slash
        // are refused, even where the path would still end up below the base.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

bool DownloadDirs::targetFolder(const char* source, const char* fileName, std::string& out) const
{
    return targetFolderAt(source, fileName, std::time(nullptr), out);
}

// Fills out with the full path, file name included, and creates nothing on disk. out stays empty
// on failure.
bool DownloadDirs::targetFolderAt(
    const char* source, const char* fileName, std::time_t when, std::string& out) const
{
    out.clear();
    const Fields f = snapshot();
    const std::string name = plainFileName(fileName != nullptr ? fileName : "");
    if (f.base.empty() || name.empty())
        return false;
    std::string path = f.base + "/";
    // A level without a separator leaves its folder name open, and the next level continues it
    // after a "-". With base "/d", source "example" unseparated and class "Images" separated, the
    // path is "/d/example-Images/".
    auto join = [&](const std::string& part, int level) {
        if (path.back() != '/')
            path += "-";
        path += part;
        if (f.separators[level])
            path += "/";
    };
    if (f.used[kSourceLevel]) {
        const std::string folder = plainName(source != nullptr ? source : "", kMaxSourceName);
        // A missing or empty source skips the level, which avoids an empty folder name.
        if (!folder.empty())
            join(folder, kSourceLevel);
    }
    if (f.used[kClassLevel])
        join(classFolder(fileTypeClass(fileTypeFromExtension(name.c_str()))), kClassLevel);
    if (f.used[kDateLevel])
        join(dateFolder(when, f.dateFormat), kDateLevel);
    if (f.used[kLetterLevel])
        join(letterFolder(name, plainName(f.suffix)), kLetterLevel);
    if (f.used[kNumberLevel]) {
        // The range is found among the folders that share the path's last partial component.
        const std::string range = numberFolder(path, f.fileLimit);
        join(range, kNumberLevel);
    }
    // The last level in use may have left its name open; the slash keeps the file name from
    // running into it.
    if (path.back() != '/')
        path += "/";
    path += name;
    // PATH_MAX includes the ending null, so a path of exactly that size is already too long. The
    // inside check runs on the finished path and so covers every joined part.
    if (path.size() >= PATH_MAX || !liesInside(f.base, path)) {
        DebugPrintf("DownloadDirs: no target for \"%s\" below %s\n", name.c_str(), f.base.c_str());
        return false;
    }
    out = std::move(path);
    return true;
}

// On success path holds the name really opened, which may carry a number, and the caller must
// close the file. When opening fails, path is put back to what was passed in.
std::FILE* DownloadDirs::prepareTarget(std::string& path, const char* mode) const
{
    const std::string base = this->base();
    if (!liesInside(base, path)) {
        DebugPrintf("DownloadDirs: refused a target outside %s\n", base.c_str());
        return nullptr;
    }
    if (!FileUtil::createPath(path.c_str()))
        return nullptr;
    const int action = FileActionSettings::shared().clashAction();
    const std::string original = path;
    bool replaceTried = false;
    for (int round = 0; round < kMaxClashRounds; ++round) {
        int error = 0;
        if (std::FILE* file = openNew(path, mode, error))
            return file;
        // Only a taken name is worth another round; a failure such as a missing permission or a
        // rejected mode ends the loop at once.
        if (error != EEXIST || !resolveClash(path, original, action, replaceTried))
            break;
    }
    path = original;
    return nullptr;
}

// Returns the open file, with only the last component in outName; outName is empty when the result
// is null.
std::FILE* DownloadDirs::uniqueTarget(
    const char* source, const char* fileName, std::string& outName, const char* mode) const
{
    outName.clear();
    std::string path;
    if (!targetFolder(source, fileName, path))
        return nullptr;
    std::FILE* file = prepareTarget(path, mode);
    if (file != nullptr)
        outName = lastComponent(path);
    return file;
}

bool DownloadDirs::storeFile(const char* source, const char* filePath, std::string& newPath) const
{
    newPath.clear();
    if (filePath == nullptr || *filePath == '\0')
        return false;
    const std::string name = lastComponent(filePath);
    struct stat from { };
    std::string target;
    // lstat does not follow links, so a link is refused as a source, as are folders and devices.
    if (name.empty() || lstat(filePath, &from) != 0 || !S_ISREG(from.st_mode)
        || !targetFolder(source, name.c_str(), target))
        return false;
    struct stat existing { };
    // Without this check the file would clash with itself, and the replace action would then
    // delete the only copy.
    if (lstat(target.c_str(), &existing) == 0 && existing.st_dev == from.st_dev
        && existing.st_ino == from.st_ino) {
        newPath = target; // already in place
        return true;
    }
    if (!FileUtil::createPath(target.c_str()))
        return false;
    const int action = FileActionSettings::shared().clashAction();
    const std::string original = target;
    bool replaceTried = false;
    for (int round = 0; round < kMaxClashRounds; ++round) {
        int error = 0;
        // RENAME_NOREPLACE makes the kernel refuse a taken name in the same step as the move, so
        // no file that appears in between is overwritten.
        if (renameat2(AT_FDCWD, filePath, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            newPath = target;
            return true;
        }
        error = errno;
        if (error != EEXIST) {
            // Not a plain rename (another file system, a move the system refuses): a copy,
            // and the source goes only when the copy is whole.
            if (copyVerified(filePath, target, error)) {
                // The copy is already whole at this point, so a source that cannot be removed is
                // logged and the call still succeeds.
                if (::unlink(filePath) != 0)
                    DebugPrintf("DownloadDirs: stored a copy in %s but could not remove %s\n", target.c_str(),
                        filePath);
                newPath = target;
                return true;
            }
            if (error != EEXIST) {
                DebugPrintf("DownloadDirs: could not store %s: %s\n", filePath,
                    std::error_code(error, std::generic_category()).message().c_str());
                return false;
            }
        }
        // Reached when either the rename or the copy found the name taken. A true answer means
        // target is free to be tried again, under the same or a new name.
        if (!resolveClash(target, original, action, replaceTried))
            return false;
    }
    return false;
}

// Puts a counter, starting at 2, before the last extension: "photo.jpg" becomes "photo2.jpg". The
// name is not reserved, so callers must still create it exclusively and be ready to retry. path is
// unchanged when no number is free.
bool DownloadDirs::makeUniqueName(std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: "/a.b/file" becomes "/a.b/file2".
    if (dot == std::string::npos || dot < nameStart)
        dot = path.size();
    const std::string head = path.substr(0, dot);
    const std::string tail = path.substr(dot);
    for (int counter = 2; counter <= kMaxUniqueCounter; ++counter) {
        std::string candidate = head + std::to_string(counter) + tail;
        if (!FileUtil::exists(candidate.c_str())) {
            path = std::move(candidate);
            return true;
        }
    }
    return false;
}

} // namespace quarn
