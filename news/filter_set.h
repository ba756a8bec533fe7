// The article filter of one news session: a size window and four word lists (words that must
// or must not occur in the subject and in the author), kept in the session's "Filter.dat".
//
// A FilterSet is a plain value owned by its session. It locks nothing: the user-interface
// thread edits and reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class FilterSet {
public:
    enum Which { kInclude = 0, kExclude = 1 };
    // Longest word list line "Filter.dat" may ask to read.
    static constexpr int32_t kMaxListText = 65536;

    FilterSet() { reset(); }

    // Within the size window, no exclude word in subject or author, and, when an include list
    // is set, an include word in the subject or the author. Words match case-insensitively as
    // parts of the text; a missing or empty text contains nothing.
    bool matches(const char* subject, const char* author, int64_t size) const;

    // Empty the list, then add every blank-separated word of text.
    void setSubjectWords(const char* text, int which);
    void setAuthorWords(const char* text, int which);
    // The words, each followed by one blank; "" for an empty list.
    std::string getSubjectWords(int which) const;
    std::string getAuthorWords(int which) const;
    void clearWords(int which);
    // Disabled, no size bounds, four empty lists.
    void reset();

    // Writes "Filter.dat" (folders made when missing); false when it cannot be written.
    bool save(const char* path) const;
    // Reads "Filter.dat"; false when the file cannot be opened (the set then stays as it was).
    bool load(const char* path);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    int32_t minSize() const { return minSize_; }
    int32_t maxSize() const { return maxSize_; }
    void setMinSize(int32_t size) { minSize_ = size; }
    void setMaxSize(int32_t size) { maxSize_ = size; }
    const std::vector<std::string>& subjectInclude() const { return subjectInclude_; }
    const std::vector<std::string>& subjectExclude() const { return subjectExclude_; }
    const std::vector<std::string>& authorInclude() const { return authorInclude_; }
    const std::vector<std::string>& authorExclude() const { return authorExclude_; }

private:
    std::vector<std::string>& list(bool subject, int which);
    const std::vector<std::string>& list(bool subject, int which) const;

    bool enabled_ = false;
    int32_t minSize_ = 0;
    int32_t maxSize_ = 0;
    std::vector<std::string> subjectInclude_;
    std::vector<std::string> subjectExclude_;
    std::vector<std::string> authorInclude_;
    std::vector<std::string> authorExclude_;
};

} // namespace quarn
