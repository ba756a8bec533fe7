// What the posts of a running download batch lack, kept to be said at the batch's end (and
// while it runs, once something is known to be lacking): the parts missing or not fetched
// (incomplete) and why a post could not be decoded (failed). What is said follows what was had:
// a part fetched after all, or a post decoded whole later in the batch, takes back what was
// said of it.
//
// Ownership: a value owned by its NNTPGroup, used by the group's worker.
// Threads: no lock of its own: its group keeps it GUARDED_BY the group's work lock, which the
// worker holds for its whole run (clang proves every use).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarn {

class NNTPArticle;

class BatchGaps {
public:
    // "Part 2 of 3 is missing." or "Parts 2, 5 and 7 of 10 could not be fetched." (the first
    // ten named, then "and more"); "" for no part. singular and plural end the sentence.
    static std::string partsNote(
        const std::vector<int32_t>& parts, int32_t total, const char* singular, const char* plural);
    static std::string missingNote(const std::vector<int32_t>& parts, int32_t total);
    static std::string unfetchedNote(const std::vector<int32_t>& parts, int32_t total);
    // The name a post is told by: its subject without the part marker, or the whole subject
    // of an article that is no part.
    static std::string postName(const NNTPArticle& article);

    // A new batch starts: the gaps said so far are dropped.
    void startBatch() { posts_.clear(); }
    // Keeps what a post of the running batch lacks (incomplete) or why it failed, to be said at
    // the batch's end.
    void noteGap(std::string baseName, const std::string& note, bool incomplete = true);
    // Notes the post of an article that could not be fetched or decoded.
    void noteArticleGap(const NNTPArticle& article, const std::string& note, bool incomplete);
    // A post whose decode stored nothing by the user's choice (the download folder keeps a file
    // of its name): told as skipped, with the reason, never as a failure.
    void noteSkip(std::string baseName, const std::string& reason);
    void noteArticleSkip(const NNTPArticle& article, const std::string& reason);
    // A part of a multipart post that the server has not got (refused, or never listed).
    void partMissing(const std::string& baseName, int32_t part, int32_t total);
    // A part of a multipart post whose fetch the line cut or left silent.
    void partUnfetched(const std::string& baseName, int32_t part, int32_t total);
    // An article came after all: what was said of it (or of its part) is taken back.
    void articleCame(const NNTPArticle& article);
    // A post was decoded whole: nothing said of it stands.
    void postDecoded(const std::string& baseName);
    // Whether anything is lacking so far.
    bool empty() const { return posts_.empty(); }
    // What the batch lacks so far: "Download incomplete: ..." or "Download failed: ...", then
    // "Download skipped: ..." for the posts skipped; "" when nothing.
    std::string gapsText() const;
    // What the end of the running batch says: "Download completed.", or gapsText(). Starts the
    // next batch afresh.
    std::string batchEndText();

private:
    struct Post {
        std::string name; // trimmed of blanks and tabs at its end
        int32_t total = 0;
        std::set<int32_t> missing;
        std::set<int32_t> unfetched;
        std::vector<std::string> notes;
        bool notesIncomplete = false; // a note tells of something missing or not fetched
        std::vector<std::string> skips; // why a decode stored nothing by the user's choice
        bool lacking() const { return !missing.empty() || !unfetched.empty() || !notes.empty(); }
    };
    static std::string trimmed(std::string name);
    Post& post(const std::string& baseName);
    void dropIfEmpty(const std::string& baseName);
    static std::string postText(const Post& post);

    std::vector<Post> posts_; // in the order their first gap was noted
};

} // namespace quarn
