/*
 * Decides whether an article passes by its size and by words in its subject and author, and keeps
 * those settings in a small text file. Text from setters and from the file goes through one
 * splitter, so the lists hold non-empty words without blanks or line breaks, which the file's
 * blank-separated lines rely on. Case is folded only while matching, so words are stored and saved
 * as given.
 */
#include "news/filter_set.h"

#include "core/files/file_util.h"
#include "news/news_names.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace quarn {
namespace {

std::string lowered(const char* text)
{
    std::string s(text ? text : "");
    // Passing a negative char other than EOF to std::tolower is undefined, hence the cast to
    // unsigned char for bytes above 0x7F.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text must be lowered already; the words are lowered here on each call.
bool anyOccurs(const std::vector<std::string>& words, const std::string& loweredText)
{
    if (loweredText.empty())
        return false;
    for (const auto& word : words)
        if (loweredText.find(lowered(word.c_str())) != std::string::npos)
            return true;
    return false;
}

// Line breaks are dropped without ending a word: "a  b\nc" gives "a" and "bc".
void splitWords(const char* text, std::vector<std::string>& out)
{
    out.clear();
    if (!text)
        return;
    std::string word;
    for (const char* p = text;; ++p) {
        // The terminator counts as a blank, so the last word is stored before the loop ends.
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else if (*p != '\n' && *p != '\r') {
            word += *p;
        }
    }
}

std::string joinWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words) {
        text += word;
        text += ' ';
    }
    return text;
}

// Reads "%d" and the white space after it, as the file format writes its numbers.
bool readNumber(std::FILE* f, long* value)
{
    if (std::fscanf(f, "%ld", value) != 1)
        return false;
    int c;
    // Stops after one line feed, so the word line that follows a count is left untouched; any
    // other character is pushed back for the next read.
    while ((c = std::fgetc(f)) == ' ' || c == '\t' || c == '\r')
        ;
    if (c != '\n' && c != EOF)
        std::ungetc(c, f);
    return true;
}

int32_t clampSize(long value)
{
    // Where long has 64 bits, 5000000000 becomes 2147483647 instead of wrapping in the cast.
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

std::vector<std::string>& FilterSet::list(bool subject, int which)
{
    // Any value other than kExclude selects an include list.
    if (subject)
        return which == kExclude ? subjectExclude_ : subjectInclude_;
    return which == kExclude ? authorExclude_ : authorInclude_;
}

const std::vector<std::string>& FilterSet::list(bool subject, int which) const
{
    return const_cast<FilterSet*>(this)->list(subject, which);
}

// Does not look at enabled_; that is left to the caller.
bool FilterSet::matches(const char* subject, const char* author, int64_t size) const
{
    // A bound of 0 is no bound, and both are inclusive: with 100 and 200, size 200 passes and 201
    // fails.
    if ((minSize_ != 0 && size < minSize_) || (maxSize_ != 0 && size > maxSize_))
        return false;
    const std::string s = lowered(subject);
    const std::string a = lowered(author);
    // Tested before the include lists, so an exclude word wins over an include word.
    if (anyOccurs(subjectExclude_, s) || anyOccurs(authorExclude_, a))
        return false;
    if (anyOccurs(subjectInclude_, s) || anyOccurs(authorInclude_, a))
        return true;
    // No include word was found, which passes only if neither list asks for one.
    return subjectInclude_.empty() && authorInclude_.empty();
}

void FilterSet::setSubjectWords(const char* text, int which)
{
    splitWords(text, list(true, which));
}

void FilterSet::setAuthorWords(const char* text, int which)
{
    splitWords(text, list(false, which));
}

std::string FilterSet::getSubjectWords(int which) const
{
    return joinWords(list(true, which));
}

std::string FilterSet::getAuthorWords(int which) const
{
    return joinWords(list(false, which));
}

void FilterSet::clearWords(int which)
{
    list(true, which).clear();
    list(false, which).clear();
}

void FilterSet::reset()
{
    enabled_ = false;
    minSize_ = 0;
    maxSize_ = 0;
    subjectInclude_.clear();
    subjectExclude_.clear();
    authorInclude_.clear();
    authorExclude_.clear();
}

bool FilterSet::save(const char* path) const
{
    if (!path || !*path)
        return false;
    // Written aside and put in place whole: a failed save keeps the previous filter.
    AtomicFile file;
    if (!file.open(path, NewsNames::kListFile))
        return false;
    std::FILE* f = file.stream();
    std::fprintf(f, "%d %d %d\n", enabled_ ? 1 : 0, minSize_, maxSize_);
    // The file has no labels, so this order must match the one in load(), or lists would be read
    // into each other's place.
    for (const auto* words : { &subjectInclude_, &subjectExclude_, &authorInclude_, &authorExclude_ }) {
        size_t length = 0;
        // One extra for the blank after each word: "foo" and "bar" give 8.
        for (const auto& word : *words)
            length += word.size() + 1;
        std::fprintf(f, "%d\n", static_cast<int>(length));
        for (const auto& word : *words)
            std::fprintf(f, "%s ", word.c_str());
        std::fputc('\n', f);
    }
    return file.commit();
}

bool FilterSet::load(const char* path)
{
    std::FILE* f = path && *path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return false;
    // Starts from the reset state, so whatever a short or damaged file fails to supply stays at
    // its default, and load() still returns true.
    FilterSet loaded;
    long enabled = 0, minSize = 0, maxSize = 0;
    if (readNumber(f, &enabled) && readNumber(f, &minSize) && readNumber(f, &maxSize)) {
        loaded.enabled_ = enabled != 0;
        loaded.minSize_ = clampSize(minSize);
        loaded.maxSize_ = clampSize(maxSize);
        for (auto* words : { &loaded.subjectInclude_, &loaded.subjectExclude_, &loaded.authorInclude_,
                 &loaded.authorExclude_ }) {
            long length = 0;
            if (!readNumber(f, &length))
                break;
            // An empty list is a 0 and an empty line, which the next fscanf skips as white space.
            if (length <= 0)
                continue;
            // The line holds the words and a blank after each: L - 1 characters leave the last
            // blank behind. A longer line than the count says is cut there.
            const long wanted = std::min<long>(length - 1, kMaxListText);
            std::string text;
            int c;
            while (static_cast<long>(text.size()) < wanted && (c = std::fgetc(f)) != EOF && c != '\n')
                text += static_cast<char>(c);
            splitWords(text.c_str(), *words);
        }
    }
    std::fclose(f);
    *this = loaded;
    return true;
}

} // namespace quarn
