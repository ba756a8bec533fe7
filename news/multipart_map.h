// The parts of multipart binary posts of one newsgroup, gathered by the base name of their
// subjects ("holiday.jpg (2/5)", "holiday.jpg [2/5]").
//
// An entry keeps only the parts that were seen: its memory grows with the articles a group
// holds, never with the part count a subject announces (at most kMaxParts).
//
// The map owns its entries; an entry pointer stays valid as long as the map. The map locks
// nothing: its group calls it under the group's lock (see NNTPGroup).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

// One post: the article numbers of its parts by part number.
struct MultipartEntry {
    struct Part {
        int32_t part; // n
        int32_t article; // its article number
    };
    std::string baseName; // the subject before the part marker's opening bracket, untrimmed
    int32_t complete = 0; // set once found complete (or when its decoding starts); never cleared
    int32_t total = 0; // the part count of the first article seen
    // The parts seen, in part order; a part seen again keeps the later article (the higher
    // article number).
    std::vector<Part> parts;

    // The article number of part n, 0 when it has not been seen.
    int32_t articleOf(int32_t n) const;
    // The highest part number seen (0 when none).
    int32_t highestPart() const { return parts.empty() ? 0 : parts.back().part; }
    // Whether every part 1 to total has been seen and none above total.
    bool allPartsSeen() const;
    // The part numbers from 1 to total not seen, at most `most` of them.
    std::vector<int32_t> missingParts(size_t most) const;
    void record(int32_t n, int32_t article);
};

// What parseSubject cuts out of a subject.
struct SubjectParts {
    int32_t part = 0; // n
    int32_t count = 0; // m
    std::string baseName;
};

class MultipartMap {
public:
    // A subject may announce at most this many parts; a larger count is not a part marker.
    static constexpr int32_t kMaxParts = 10000;
    // Longest number text inside a part marker.
    static constexpr int kMaxNumberText = 100;

    MultipartMap() = default;
    MultipartMap(const MultipartMap&) = delete;
    MultipartMap& operator=(const MultipartMap&) = delete;

    // True when the subject ends with a valid part marker "(n/m)" or "[n/m]": 1 <= n <= m,
    // 2 <= m <= kMaxParts; the last bracket pair wins.
    static bool parseSubject(const char* subject, SubjectParts* out);
    // Records article number `number` as part n of m of the post `baseName`.
    void addPart(const std::string& baseName, int32_t number, int32_t n, int32_t m);
    // parseSubject, then addPart when the subject names a part; false when it does not.
    bool addSubject(const std::string& subject, int32_t number);
    // False (entry none) when the subject has no valid marker or its post is unknown; true
    // otherwise, with entry set to the post when it is complete (its complete flag then set)
    // and none while parts are missing.
    bool lookupComplete(const char* subject, MultipartEntry** entry);
    // The entry of a base name, or null.
    MultipartEntry* find(const std::string& baseName);

    // Every entry in order of creation.
    const std::vector<std::unique_ptr<MultipartEntry>>& entries() const { return ordered_; }
    void clear();

private:
    // The part marker of a subject: n, m and the base name's length; false when there is none.
    static bool cut(const char* subject, size_t length, int32_t* n, int32_t* m, size_t* baseLength);
    MultipartEntry* entryFor(std::string_view baseName, int32_t m);

    // Keyed by the entries' own base names.
    std::unordered_map<std::string_view, MultipartEntry*> map_;
    std::vector<std::unique_ptr<MultipartEntry>> ordered_;
};

} // namespace quarn
