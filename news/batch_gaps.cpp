/*
 * Collects what the posts of a batch lack or had skipped, one entry per post, and words it as a
 * single message. Missing and unfetched parts, notes and skip reasons are filed under the post's
 * trimmed name; articleCame() and postDecoded() take entries away again when the data arrives
 * after all. gapsText() words what remains, and batchEndText() also empties the list for the next
 * batch. The methods share posts_ and take no lock.
 */
#include "news/batch_gaps.h"

#include "news/multipart_map.h"
#include "news/nntp_article.h"

#include <algorithm>

namespace quarn {

// Names at most ten parts. Parts 2, 4 and 5 with a total of 9 become "Parts 2, 4 and 5 of 9 are
// missing."; with twelve parts, the first ten are joined by commas alone and " and more" follows.
std::string BatchGaps::partsNote(
    const std::vector<int32_t>& parts, int32_t total, const char* singular, const char* plural)
{
    constexpr size_t kNamed = 10;
    if (parts.empty())
        return {};
    std::string list;
    const size_t named = std::min(parts.size(), kNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            list += i + 1 == named && parts.size() <= kNamed ? " and " : ", ";
        list += std::to_string(parts[i]);
    }
    if (parts.size() > kNamed)
        list += " and more";
    const bool one = parts.size() == 1;
    return std::string(one ? "Part " : "Parts ") + list + " of " + std::to_string(total) + " "
        + (one ? singular : plural);
}

std::string BatchGaps::missingNote(const std::vector<int32_t>& parts, int32_t total)
{
    return partsNote(parts, total, "is missing.", "are missing.");
}

std::string BatchGaps::unfetchedNote(const std::vector<int32_t>& parts, int32_t total)
{
    return partsNote(parts, total, "could not be fetched.", "could not be fetched.");
}

std::string BatchGaps::trimmed(std::string name)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

// Finds the entry by its trimmed name or adds an empty one. The reference is for use at once:
// adding or erasing another entry can make it invalid.
BatchGaps::Post& BatchGaps::post(const std::string& baseName)
{
    const std::string name = trimmed(baseName);
    for (Post& p : posts_)
        if (p.name == name)
            return p;
    Post added;
    added.name = name;
    posts_.push_back(std::move(added));
    return posts_.back();
}

// A post with a skip reason stays, so gapsText() can still report the skip once the gaps are
// closed.
void BatchGaps::dropIfEmpty(const std::string& baseName)
{
    const std::string name = trimmed(baseName);
    posts_.erase(std::remove_if(posts_.begin(), posts_.end(),
                     [&](const Post& p) { return p.name == name && !p.lacking() && p.skips.empty(); }),
        posts_.end());
}

void BatchGaps::noteGap(std::string baseName, const std::string& note, bool incomplete)
{
    if (note.empty())
        return;
    Post& p = post(baseName);
    if (std::find(p.notes.begin(), p.notes.end(), note) == p.notes.end())
        p.notes.push_back(note);
    // Once true it stays true: a single note of an incomplete download decides for the post.
    p.notesIncomplete = p.notesIncomplete || incomplete;
}

// Parts whose subjects share a base name get the same result, so their notes meet in one entry; a
// subject that does not parse as multipart serves whole.
std::string BatchGaps::postName(const NNTPArticle& article)
{
    SubjectParts parts;
    if (MultipartMap::parseSubject(article.header().subject().c_str(), &parts))
        return trimmed(parts.baseName);
    return trimmed(article.header().subject());
}

void BatchGaps::noteArticleGap(const NNTPArticle& article, const std::string& note, bool incomplete)
{
    noteGap(postName(article), note, incomplete);
}

void BatchGaps::noteSkip(std::string baseName, const std::string& reason)
{
    if (reason.empty())
        return;
    Post& p = post(baseName);
    if (std::find(p.skips.begin(), p.skips.end(), reason) == p.skips.end())
        p.skips.push_back(reason);
}

void BatchGaps::noteArticleSkip(const NNTPArticle& article, const std::string& reason)
{
    noteSkip(postName(article), reason);
}

void BatchGaps::partMissing(const std::string& baseName, int32_t part, int32_t total)
{
    Post& p = post(baseName);
    p.total = total;
    // The latest report decides which of the two sets holds the part, so the text does not name it
    // twice.
    p.unfetched.erase(part);
    p.missing.insert(part);
}

void BatchGaps::partUnfetched(const std::string& baseName, int32_t part, int32_t total)
{
    Post& p = post(baseName);
    p.total = total;
    p.missing.erase(part);
    p.unfetched.insert(part);
}

// Takes the part out of both sets but leaves the post's notes and skip reasons. A subject that
// does not parse as multipart drops its whole entry, notes and skips included.
void BatchGaps::articleCame(const NNTPArticle& article)
{
    SubjectParts parts;
    if (!MultipartMap::parseSubject(article.header().subject().c_str(), &parts)) {
        // A single article that came has nothing lacking any more.
        postDecoded(article.header().subject());
        return;
    }
    const std::string name = trimmed(parts.baseName);
    for (Post& p : posts_)
        if (p.name == name) {
            p.missing.erase(parts.part);
            p.unfetched.erase(parts.part);
        }
    dropIfEmpty(name);
}

void BatchGaps::postDecoded(const std::string& baseName)
{
    const std::string name = trimmed(baseName);
    posts_.erase(std::remove_if(posts_.begin(), posts_.end(), [&](const Post& p) { return p.name == name; }),
        posts_.end());
}

std::string BatchGaps::postText(const Post& post)
{
    std::string text;
    const auto add = [&](const std::string& sentence) {
        if (!sentence.empty())
            text += (text.empty() ? "" : " ") + sentence;
    };
    add(missingNote(std::vector<int32_t>(post.missing.begin(), post.missing.end()), post.total));
    add(unfetchedNote(std::vector<int32_t>(post.unfetched.begin(), post.unfetched.end()), post.total));
    for (const std::string& note : post.notes)
        add(note);
    return (post.name.empty() ? std::string() : post.name + ": ") + text;
}

// Lacking posts come first, skipped ones after; a post can appear in both. One incomplete post is
// enough to head all the lacking ones with "Download incomplete". A post "trip" with part 2 of 3
// missing gives "Download incomplete: trip: Part 2 of 3 is missing."
std::string BatchGaps::gapsText() const
{
    if (posts_.empty())
        return {};
    bool incomplete = false;
    std::string lacking;
    std::string skipped;
    for (const Post& p : posts_) {
        if (p.lacking()) {
            incomplete = incomplete || !p.missing.empty() || !p.unfetched.empty() || p.notesIncomplete;
            lacking += (lacking.empty() ? "" : " ") + postText(p);
        }
        if (!p.skips.empty()) {
            std::string reasons;
            for (const std::string& reason : p.skips)
                reasons += (reasons.empty() ? "" : " ") + reason;
            skipped
                += (skipped.empty() ? "" : " ") + (p.name.empty() ? std::string() : p.name + ": ") + reasons;
        }
    }
    std::string text;
    if (!lacking.empty())
        text = (incomplete ? "Download incomplete: " : "Download failed: ") + lacking;
    if (!skipped.empty())
        text += (text.empty() ? "" : " ") + std::string("Download skipped: ") + skipped;
    return text;
}

std::string BatchGaps::batchEndText()
{
    std::string text = gapsText();
    posts_.clear();
    return text.empty() ? std::string("Download completed.") : text;
}

} // namespace quarn
