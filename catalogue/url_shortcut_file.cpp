/*
 * Reads, edits and writes the INI-style text of one shortcut file. load checks and reads the file,
 * loadBytes cuts the text at a NUL and turns line pairs into line feeds, and parse records where
 * section names, keys and values lie, from which pickFields chooses the spans behind the getters.
 * The setters go through setLineValue to setValue, which edits the text and parses it again,
 * because the recorded positions no longer fit once the text has changed. save stamps the times,
 * restores the line pairs and writes through an AtomicFile.
 */
#include "catalogue/url_shortcut_file.h"

#include "catalogue/exchange_text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace quarn {

namespace {

// The cast matters: std::isspace is undefined for negative values, which a plain char above 127
// can be. Carriage returns and line feeds count as space too, and parse relies on that.
bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The view has no NUL at its end, so the lengths are compared first; strncasecmp then never reads
// past it.
bool equalNoCase(std::string_view a, const char* b)
{
    const size_t n = std::strlen(b);
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// The text's bytes up to its length (or its NUL), without carriage returns, line feeds and NULs;
// with breaksToBlanks every carriage return and line feed becomes a blank instead.
std::string valueText(const char* text, int length, bool breaksToBlanks)
{
    std::string out;
    if (!text)
        return out;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (breaksToBlanks)
                out.push_back(' ');
        } else if (c != '\0') {
            out.push_back(c);
        }
    }
    return out;
}

// Widths and accepted ranges of the nine fields of a time value.
struct TimeField {
    int digits;
    int low;
    int high;
};
// The order is the order of the digits in a time value and must match the arguments in formatTime
// and the indexes into values in parseTime. The widths add up to kTimeDigits: 2+2+2+2+1+3+1+3+1 =
// 17.
constexpr TimeField kTimeFields[9] = {
    { 2, 0, 59 }, // seconds
    { 2, 0, 59 }, // minutes
    { 2, 0, 23 }, // hours
    { 2, 1, 31 }, // day of the month
    { 1, 0, 11 }, // month, January = 0
    { 3, 70, 200 }, // years since 1900
    { 1, 0, 6 }, // day of the week
    { 3, 0, 365 }, // day of the year
    { 1, 0, 255 }, // daylight-saving flag
};

} // namespace

UrlShortcutFile::UrlShortcutFile(const char* path)
{
    load(path);
}

// path_ is left alone, so loadBytes keeps the path that a later save falls back on.
void UrlShortcutFile::clear()
{
    text_.clear();
    sections_.clear();
    url_ = title_ = description_ = comments_ = keywords_ = thumbPath_ = imagePath_ = htmlPath_ = sourcePath_
        = Span();
    created_ = modified_ = 0;
}

bool UrlShortcutFile::load(const char* path)
{
    clear();
    // Kept even when the load then fails, so a save without a path goes to the file that was asked
    // for.
    path_ = path ? path : "";
    if (path_.empty())
        return false;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the check for a regular
    // file then refuses the pipe.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    // Asked of the open descriptor, not the path, so the answer concerns the very file that is
    // read below, even if the name has meanwhile been given to another.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read may return fewer bytes than asked for or be interrupted by a signal. If the file has
    // shrunk since fstat, read gives 0 and the text is cut to what arrived.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    loadBytes(bytes);
    return true;
}

void UrlShortcutFile::loadBytes(std::string_view bytes)
{
    clear();
    const size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    text_.reserve(bytes.size());
    // Only a carriage return directly before a line feed is dropped; a lone one stays in the text,
    // and parse takes it as a line end as well.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue; // the pair becomes its line feed
        text_.push_back(bytes[i]);
    }
    parse();
}

void UrlShortcutFile::parse()
{
    sections_.clear();
    const size_t n = text_.size();
    size_t pos = 0;
    while (pos < n) {
        // Skips indentation, blank lines and the line break on which the previous round stopped,
        // so each round starts at a visible character and the loop moves on.
        while (pos < n && isSpace(text_[pos]))
            ++pos;
        if (pos >= n)
            break;
        size_t end = text_.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = n;
        if (text_[pos] == '[') {
            Section section;
            // A header without its closing bracket on the same line takes the rest of the line as
            // its name: "[abc" gives "abc".
            size_t close = text_.find(']', pos + 1);
            if (close == std::string::npos || close > end)
                close = end;
            section.name = { pos + 1, close - pos - 1, true };
            section.lineEnd = end;
            sections_.push_back(std::move(section));
        } else if (!sections_.empty()) {
            // The search starts one past the first character, so a key is never empty. For "  URL
            // = a b " the key is at 2 with length 3 and the value at 8 with length 3: outer blanks
            // go, the inner one stays.
            const size_t eq = text_.find('=', pos + 1);
            if (eq != std::string::npos && eq < end) {
                size_t keyEnd = eq;
                while (keyEnd > pos && isSpace(text_[keyEnd - 1]))
                    --keyEnd;
                size_t valueStart = eq + 1;
                while (valueStart < end && isSpace(text_[valueStart]))
                    ++valueStart;
                size_t valueEnd = end;
                while (valueEnd > valueStart && isSpace(text_[valueEnd - 1]))
                    --valueEnd;
                // keys, values and entryLineEnds grow together, so one index serves all three. An
                // entry with an empty value is not recorded, and its getter answers none.
                if (keyEnd > pos && valueEnd > valueStart) {
                    Section& section = sections_.back();
                    section.keys.push_back({ pos, keyEnd - pos, true });
                    section.values.push_back({ valueStart, valueEnd - valueStart, true });
                    section.entryLineEnds.push_back(end);
                }
            }
        }
        pos = end;
    }
    pickFields();
}

void UrlShortcutFile::pickFields()
{
    url_ = title_ = description_ = comments_ = keywords_ = thumbPath_ = imagePath_ = htmlPath_ = sourcePath_
        = Span();
    for (const Section& section : sections_) {
        const std::string_view name = view(section.name);
        if (equalNoCase(name, kShortcutSection)) {
            for (size_t i = 0; i < section.keys.size(); ++i) {
                if (equalNoCase(view(section.keys[i]), kUrlKey)) {
                    // Within one section the first URL counts, but a later section of the same
                    // name replaces it. Among the marks below, the last entry of a key wins.
                    url_ = section.values[i];
                    break;
                }
            }
        } else if (equalNoCase(name, kMarksSection)) {
            for (size_t i = 0; i < section.keys.size(); ++i) {
                const std::string_view key = view(section.keys[i]);
                const Span& value = section.values[i];
                if (equalNoCase(key, kDescriptionKey))
                    description_ = value;
                else if (equalNoCase(key, kTitleKey))
                    title_ = value;
                else if (equalNoCase(key, kKeywordsKey))
                    keywords_ = value;
                else if (equalNoCase(key, "ThumbPath"))
                    thumbPath_ = value;
                else if (equalNoCase(key, kImagePathKey))
                    imagePath_ = value;
                else if (equalNoCase(key, "SourcePath"))
                    sourcePath_ = value;
                else if (equalNoCase(key, "HTMLPath"))
                    htmlPath_ = value;
                else if (equalNoCase(key, "Comments"))
                    comments_ = value;
                else if (equalNoCase(key, kModifiedKey) || equalNoCase(key, kCreatedKey)) {
                    // A value that parseTime refuses leaves the time as it was, which is 0 after a
                    // fresh load.
                    if (const auto when = parseTime(view(value)))
                        (equalNoCase(key, kModifiedKey) ? modified_ : created_) = *when;
                }
            }
        }
    }
}

std::optional<std::string> UrlShortcutFile::field(const Span& span) const
{
    if (!span.set)
        return std::nullopt;
    return std::string(view(span));
}

void UrlShortcutFile::setValue(const char* section, const char* key, const char* value, int length)
{
    if (!section || !key || !value)
        return;
    // Copies are taken before the text is touched, so the arguments may point into text_ itself.
    const std::string sectionName = valueText(section, -1, false);
    const std::string keyName = valueText(key, -1, false);
    const std::string text = valueText(value, length, false);
    if (sectionName.empty() || keyName.empty() || text.empty())
        return;

    const Section* found = nullptr;
    for (const Section& s : sections_) {
        if (view(s.name) == sectionName) {
            found = &s;
            break;
        }
    }
    if (found) {
        for (size_t i = 0; i < found->keys.size(); ++i) {
            if (view(found->keys[i]) == keyName) {
                // A replacement of another length shifts everything behind it. parse also rebuilds
                // sections_, which leaves found dangling, hence the immediate return.
                text_.replace(found->values[i].at, found->values[i].length, text);
                parse();
                return;
            }
        }
        // After the line of the section's last entry, or after its header line.
        const size_t lineEnd = found->entryLineEnds.empty() ? found->lineEnd : found->entryLineEnds.back();
        const std::string line = keyName + "=" + text;
        // lineEnd is the index of the line break, so the new line goes in one past it. In
        // "[A]\nx=1\n" that is 7, and the insertion at 8 is the end of the text, which insert
        // allows. Without a final line break, one is put first.
        if (lineEnd < text_.size())
            text_.insert(lineEnd + 1, line + "\n");
        else
            text_ += "\n" + line + "\n";
    } else {
        // Without this line break the new header would run on from the last line and not be seen
        // as a section.
        if (!text_.empty() && text_.back() != '\n')
            text_.push_back('\n');
        text_ += "[" + sectionName + "]\n" + keyName + "=" + text + "\n";
    }
    parse();
}

void UrlShortcutFile::setLineValue(
    const char* key, const char* text, int length, bool breaksToBlanks, const char* section)
{
    if (!text || length == 0)
        return;
    // With breaksToBlanks "a\r\nb" becomes "a", two blanks and "b"; without it, "ab". The result
    // holds no NUL, so passing it on with length -1 loses nothing.
    const std::string value = valueText(text, length, breaksToBlanks);
    setValue(section, key, value.c_str(), -1);
}

void UrlShortcutFile::setUrl(const char* text, int length)
{
    setLineValue(kUrlKey, text, length, false, kShortcutSection);
}

void UrlShortcutFile::setTitle(const char* text, int length)
{
    setLineValue(kTitleKey, text, length, true, kMarksSection);
}

void UrlShortcutFile::setDescription(const char* text, int length)
{
    setLineValue(kDescriptionKey, text, length, true, kMarksSection);
}

void UrlShortcutFile::setKeywords(const char* text, int length)
{
    setLineValue(kKeywordsKey, text, length, true, kMarksSection);
}

void UrlShortcutFile::setImagePath(const char* text, int length)
{
    setLineValue(kImagePathKey, text, length, false, kMarksSection);
}

bool UrlShortcutFile::save(const char* path)
{
    const std::string target = path && *path ? std::string(path) : path_;
    if (text_.empty() || target.empty())
        return false;
    bool hasMarks = false;
    for (const Section& s : sections_)
        hasMarks = hasMarks || view(s.name) == kMarksSection;
    if (hasMarks) {
        const std::string now = formatTime(std::time(nullptr));
        // A creation time already read is kept; only a missing or unreadable one is set. Both
        // stamps change the text in memory and stay there even if the write below fails.
        if (created_ == 0)
            setValue(kMarksSection, kCreatedKey, now.c_str());
        setValue(kMarksSection, kModifiedKey, now.c_str());
    }
    std::string bytes;
    bytes.reserve(text_.size() + text_.size() / 16);
    for (const char c : text_) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    AtomicFile file;
    // The chain stops at the first failure, so commit is reached only after the whole text has
    // been written.
    return file.open(target, kExportFile) && file.write(bytes) && file.commit();
}

// The masks hold each number to its width, so the result has exactly 17 digits. Tuesday 5 March
// 2024, 14:30:09 without daylight saving gives "091e0e05207c20400": month 2, year 124 (07c),
// weekday 2, day of the year 64 (040). If the time cannot be converted the result is empty, and
// setValue then writes nothing.
std::string UrlShortcutFile::formatTime(std::time_t when)
{
    std::tm tm {};
    if (!localtime_r(&when, &tm))
        return std::string();
    char text[kTimeDigits + 8];
    std::snprintf(text, sizeof text, "%0*x%0*x%0*x%0*x%0*x%0*x%0*x%0*x%0*x", 2, tm.tm_sec & 0xFF, 2,
        tm.tm_min & 0xFF, 2, tm.tm_hour & 0xFF, 2, tm.tm_mday & 0xFF, 1, tm.tm_mon & 0xF, 3,
        tm.tm_year & 0xFFF, 1, tm.tm_wday & 0xF, 3, tm.tm_yday & 0xFFF, 1, tm.tm_isdst > 0 ? 1 : 0);
    return text;
}

// Reads the first 17 characters, in either letter case, and ignores what follows. Each field must
// lie within its range in kTimeFields, so a year field of 07c (124) passes and 045 (69) is
// refused.
std::optional<std::time_t> UrlShortcutFile::parseTime(std::string_view text)
{
    if (text.size() < kTimeDigits)
        return std::nullopt;
    int values[9] = {};
    size_t at = 0;
    for (int f = 0; f < 9; ++f) {
        int v = 0;
        for (int d = 0; d < kTimeFields[f].digits; ++d) {
            const char c = text[at++];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return std::nullopt;
            v = v * 16 + digit;
        }
        if (v < kTimeFields[f].low || v > kTimeFields[f].high)
            return std::nullopt;
        values[f] = v;
    }
    // The weekday and the day of the year are checked above but not handed over, since mktime
    // works them out itself. The daylight-saving flag is, because it tells apart the two passes of
    // the hour repeated when the clocks go back.
    std::tm tm {};
    tm.tm_sec = values[0];
    tm.tm_min = values[1];
    tm.tm_hour = values[2];
    tm.tm_mday = values[3];
    tm.tm_mon = values[4];
    tm.tm_year = values[5];
    tm.tm_isdst = values[8] != 0 ? 1 : 0;
    const std::time_t when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1))
        return std::nullopt;
    return when;
}

} // namespace quarn
