// UrlShortcutFile: one Internet-shortcut file (".url"), the small INI-style text in which a
// favourites folder keeps a web address. Besides the standard section "InternetShortcut" with
// its key "URL" it reads and writes the section "TrellisMarks" of a sibling product: a title,
// a description, keywords, picture paths and the times the shortcut was made and changed.
//
// The whole file is held as one text and edited in place: setting a value rewrites only the
// characters of that value (or inserts one line, or appends one section), so everything else
// (other sections and keys, comments, the order of lines) is written back as it was read.
// After every edit the text is parsed again.
//
// On disk lines end in carriage return and line feed; in memory each line ends in a line feed
// (load turns each pair into a line feed, save turns each line feed back into the pair). A value
// can never hold a line break or a NUL: setValue drops carriage returns, line feeds and NULs
// from what it writes, so no value can start a line, a key or a section of its own.
//
// Ownership and threads: the object owns its text, path and parse results; the texts it returns
// are copies. One thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class UrlShortcutFile {
public:
    static constexpr const char* kShortcutSection = "InternetShortcut";
    static constexpr const char* kMarksSection = "TrellisMarks";
    static constexpr const char* kUrlKey = "URL";
    static constexpr const char* kTitleKey = "Title";
    static constexpr const char* kDescriptionKey = "Description";
    static constexpr const char* kKeywordsKey = "Keywords";
    static constexpr const char* kImagePathKey = "ImagePath";
    static constexpr const char* kCreatedKey = "TMCreated";
    static constexpr const char* kModifiedKey = "TMModified";
    // A time value: 17 hexadecimal digits.
    static constexpr size_t kTimeDigits = 17;
    // Larger files are not shortcuts; load refuses them.
    static constexpr int64_t kMaxFileBytes = 1 << 20;

    // An empty object; with a path, load() is run on it.
    UrlShortcutFile() = default;
    explicit UrlShortcutFile(const char* path);

    // Reads and parses the file (see the header comment). False, leaving an empty object, when
    // the path is absent or empty, the file cannot be opened, is not a regular file or is larger
    // than kMaxFileBytes. The text ends at the first NUL of the file.
    bool load(const char* path);
    // The same over bytes as they would be read from a file (the fuzz target's way in).
    void loadBytes(std::string_view bytes);
    // Writes the text (with "TMCreated" and "TMModified" set first when there is a
    // "TrellisMarks" section) to the path, or the path of the last load when none is given.
    // The file is replaced whole or not at all. False when the text is empty, there is no path,
    // or the file cannot be written.
    [[nodiscard]] bool save(const char* path = nullptr);

    // Setters of the nine values (length -1: up to the NUL). setTitle, setDescription and
    // setKeywords make every line break a blank first; an absent text or a length below 1 sets
    // nothing.
    void setUrl(const char* text, int length = -1);
    void setTitle(const char* text, int length = -1);
    void setDescription(const char* text, int length = -1);
    void setKeywords(const char* text, int length = -1);
    void setImagePath(const char* text, int length = -1);
    // The in-place edit: section and key compared exactly. Nothing happens when the section,
    // key or value is absent or empty (after carriage returns, line feeds and NULs are dropped).
    void setValue(const char* section, const char* key, const char* value, int length = -1);

    // Values of the last parse; none when absent.
    std::optional<std::string> url() const { return field(url_); }
    std::optional<std::string> title() const { return field(title_); }
    std::optional<std::string> description() const { return field(description_); }
    std::optional<std::string> comments() const { return field(comments_); }
    std::optional<std::string> keywords() const { return field(keywords_); }
    std::optional<std::string> thumbPath() const { return field(thumbPath_); }
    std::optional<std::string> imagePath() const { return field(imagePath_); }
    std::optional<std::string> htmlPath() const { return field(htmlPath_); }
    std::optional<std::string> sourcePath() const { return field(sourcePath_); }
    // Seconds since 1970; 0 when unset.
    std::time_t created() const { return created_; }
    std::time_t modified() const { return modified_; }

    // The text as held in memory (lines end in a line feed).
    const std::string& text() const { return text_; }
    const std::string& path() const { return path_; }
    int sectionCount() const { return static_cast<int>(sections_.size()); }

    // A local time as 17 hexadecimal digits, and back (none when shorter than 17 characters or
    // a field lies outside its range).
    static std::string formatTime(std::time_t when);
    static std::optional<std::time_t> parseTime(std::string_view text);

private:
    // A piece of the text by position.
    struct Span {
        size_t at = 0;
        size_t length = 0;
        bool set = false;
    };
    struct Section {
        Span name;
        size_t lineEnd = 0; // end of the header line (its line feed, or the text's end)
        std::vector<Span> keys;
        std::vector<Span> values;
        std::vector<size_t> entryLineEnds;
    };

    void clear();
    void parse();
    void pickFields();
    std::optional<std::string> field(const Span& span) const;
    std::string_view view(const Span& span) const
    {
        return std::string_view(text_).substr(span.at, span.length);
    }
    void setLineValue(
        const char* key, const char* text, int length, bool breaksToBlanks, const char* section);

    std::string path_;
    std::string text_;
    std::vector<Section> sections_;
    Span url_, title_, description_, comments_, keywords_, thumbPath_, imagePath_, htmlPath_, sourcePath_;
    std::time_t created_ = 0;
    std::time_t modified_ = 0;
};

} // namespace quarn
