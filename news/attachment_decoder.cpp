/*
 * Finds the files carried by a post's body texts, stores them and marks the post's articles with
 * the result. decode() hands the body names to decodeFiles(), which runs a second
 * AttachmentDecoder over a staging folder; its detectAttachment() tries MIME first and uuencode
 * after, and records staged paths. decodeFiles() publishes those files and records their final
 * paths instead. The outcome and note travel the same way, and decode() turns them into the
 * articles' state, error and file list.
 */
#include "news/attachment_decoder.h"

#include "core/debug_printf.h"
#include "news/mime_message.h"
#include "news/nntp_article.h"
#include "news/uu_decoder.h"

#include <filesystem>
#include <map>
#include <strings.h>
#include <sys/stat.h>

namespace quarn {
namespace {

bool equalsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// A text part in one of these encodings counts as an attachment too, since the callers test this
// before the type text.
bool isEncodedFile(const MimeHeader& header)
{
    return equalsNoCase(header.encoding(), "base64") || equalsNoCase(header.encoding(), "x-uuencode");
}

// False also when stat fails. decodeFiles() leans on that: a shared text file already moved is
// gone from its staged path, counts as not empty, and so reaches publish(), which knows where it
// went.
bool isEmptyFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

std::string refusedNote(const std::string& name)
{
    return "The file name \"" + name.substr(0, 120) + "\" was refused.";
}

std::string keptNote(const std::string& name)
{
    return "\"" + name.substr(0, 120) + AttachmentDecoder::kKeptNoteEnd;
}

// A private folder for one decode, removed with everything left in it.
class StagingFolder {
public:
    explicit StagingFolder(const DownloadPlace& place)
        : path_(place.makeStagingFolder())
    { }
    ~StagingFolder()
    {
        if (!path_.empty()) {
            std::error_code ec;
            // The error_code form reports a failure in ec instead of throwing out of the
            // destructor; the failure is then ignored.
            std::filesystem::remove_all(path_, ec);
        }
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

void AttachmentDecoder::addArticle(NNTPArticle* article)
{
    if (article)
        articles_.push_back(article);
}

void AttachmentDecoder::setOutcome(Outcome outcome, const std::string& note)
{
    outcome_ = outcome;
    note_ = note;
}

// Walks the parts in order and records each encoded part that was written to a file. textName is
// shared with the nested calls and holds the last text file met so far: for text t, file a and a
// nested multipart with file b, both a and b are recorded with t. A text after a file goes with
// the files that follow it.
void AttachmentDecoder::collect(const MimeEntity* entity, std::string* textName, int depth)
{
    MimePartIterator parts(entity->body());
    while (const MimeEntity* child = parts.next()) {
        const MimeHeader& header = child->header();
        if (equalsNoCase(header.type(), "multipart")) {
            // Multiparts nested deeper than kMaxDepth are passed over, which bounds the recursion.
            if (depth < MimeEntity::kMaxDepth && child->body())
                collect(child, textName, depth + 1);
            continue;
        }
        if (isEncodedFile(header)) {
            if (!header.writtenPath().empty()) {
                DebugPrintf("%s\n", header.writtenPath().c_str());
                results_.push_back({ header.writtenPath(), *textName });
            } else {
                DebugPrintf("No filename for attachment!\n");
            }
        } else if (equalsNoCase(header.type(), "text") && !header.writtenPath().empty()) {
            *textName = header.writtenPath();
        }
    }
}

// Returns the number of records, 0 on failure. The MIME parse leads three ways: a parsed message
// with files, or without a plain text root, ends here; a text that is not MIME, or a plain text
// message without files, goes on to the uuencode decoder; any other parse result sets an outcome
// where one fits and ends without trying uuencode.
int AttachmentDecoder::detectAttachment(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, const std::string& downloadFolder)
{
    results_.clear();
    setOutcome(kNothing, std::string());
    MimeMessage message(place_);
    const int parsed = message.parse(group, cacheFolder, bodyFiles, downloadFolder);
    if (parsed == kMimeParsed) {
        bool plainText = false;
        auto walk = [&](const MimeEntity* root) {
            if (!root)
                return;
            const MimeHeader& header = root->header();
            if (equalsNoCase(header.type(), "multipart")) {
                std::string textName;
                if (root->body())
                    collect(root, &textName, 0);
            } else if (isEncodedFile(header)) {
                // A message of one encoded part: its file is the attachment.
                if (!header.writtenPath().empty()) {
                    DebugPrintf("%s\n", header.writtenPath().c_str());
                    results_.push_back({ header.writtenPath(), std::string() });
                } else {
                    DebugPrintf("No filename for attachment!\n");
                }
            } else if (equalsNoCase(header.type(), "text")) {
                plainText = true;
            }
        };
        for (const auto& earlier : message.earlierRoots())
            walk(earlier.get());
        walk(message.root());
        // A plain text message with nothing else may still carry uuencoded data.
        if (!results_.empty() || !plainText) {
            if (!results_.empty())
                setOutcome(kDecodedFiles, std::string());
            return static_cast<int>(results_.size());
        }
    } else if (parsed != kMimeNotMimeBlank && parsed != kMimeNotMimeEnd) {
        // Tested first, so a refused name is reported even when the parse result alone would read
        // as cut off or as a file error.
        if (!message.refusedName().empty())
            setOutcome(kNameRefused, refusedNote(message.refusedName()));
        else if (parsed == kMimeUnterminated || parsed == kMimeCutPart)
            setOutcome(kCutOff, "The MIME message is cut off.");
        else if (parsed == kMimeIncomplete)
            setOutcome(kCutOff, "Fragments of the MIME message are missing.");
        else if (parsed == kMimeFileError)
            setOutcome(kCannotWrite, "The decoded file could not be written.");
        return 0;
    }
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    const int result = decoder.extract(group, cacheFolder, bodyFiles, &preamble, &decoded);
    if (result == UUDecoder::kDecoded && !decoded.empty()) {
        DebugPrintf("%s\n", decoded.c_str());
        results_.push_back({ decoded, preamble });
        setOutcome(kDecodedFiles, std::string());
        return 1;
    }
    switch (decoder.failure()) {
    case UUDecoder::kNoEnd:
        setOutcome(kCutOff, "The uuencoded data stops before its end line.");
        break;
    case UUDecoder::kBrokenEnd:
        setOutcome(kCutOff, "The uuencoded data does not end with its end line.");
        break;
    case UUDecoder::kNameRefused:
        setOutcome(kNameRefused, refusedNote(decoder.refusedName()));
        break;
    case UUDecoder::kCannotWrite:
        setOutcome(kCannotWrite, "The decoded file could not be written.");
        break;
    default:
        // yEnc is named only when none of the failures above was found, as each of those sets its
        // own outcome.
        if (decoder.sawYenc())
            setOutcome(kNotDecoded, kYencNote);
        break;
    }
    return 0;
}

// results_ is filled only at the very end, so every early return leaves it empty, with outcome_
// telling why. The staging folder goes when this function returns, so the files must be published
// before that.
int AttachmentDecoder::decodeFiles(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, const std::string& downloadFolder)
{
    results_.clear();
    setOutcome(kNothing, std::string());
    StagingFolder staging(place_);
    if (staging.path().empty()) {
        setOutcome(kCannotWrite, "The download folder cannot be written.");
        return 0;
    }
    const DownloadPlace stagingPlace = DownloadPlace::staging(staging.path());
    AttachmentDecoder inner(stagingPlace);
    const int count = inner.detectAttachment(group, cacheFolder, bodyFiles, downloadFolder);
    setOutcome(inner.outcome(), inner.note());
    if (count == 0)
        return 0;
    // Only the reported files leave the staging folder; a text file shared by several
    // attachments moves once, and an empty one stays behind.
    // moved: files this decode put in place (removed again when the decode fails); taken: files
    // already there with the same bytes, which stay whatever happens.
    std::map<std::string, std::string> moved;
    std::map<std::string, std::string> taken;
    // Publishes one staged file once and gives its final path. A staged path seen before is
    // answered from the maps, because its file may have left the folder. kSame becomes kMoved, so
    // callers test one value for success. When files a and b share text t, the first round moves a
    // and t; the second moves b and finds t in moved, so both records name the same text file.
    auto publish = [&](const std::string& staged, std::string* final) {
        for (const auto* done : { &moved, &taken })
            if (auto found = done->find(staged); found != done->end()) {
                *final = found->second;
                return DownloadPlace::Published::kMoved;
            }
        const DownloadPlace::Published result = place_.publish(group.c_str(), staged, final);
        if (result == DownloadPlace::Published::kMoved)
            moved.emplace(staged, *final);
        if (result != DownloadPlace::Published::kSame)
            return result;
        taken.emplace(staged, *final);
        return DownloadPlace::Published::kMoved;
    };
    std::vector<DecodedFile> published;
    DownloadPlace::Published failed = DownloadPlace::Published::kMoved;
    std::string keptName;
    for (const auto& record : inner.results()) {
        DecodedFile file;
        failed = publish(record.name, &file.name);
        if (failed != DownloadPlace::Published::kMoved) {
            const size_t slash = record.name.find_last_of('/');
            keptName = slash == std::string::npos ? record.name : record.name.substr(slash + 1);
            break;
        }
        // The text file is an extra: when it cannot be published, the record goes on without it
        // and failed keeps its value, so the attachment still counts.
        if (!record.textName.empty() && !isEmptyFile(record.textName)
            && publish(record.textName, &file.textName) != DownloadPlace::Published::kMoved)
            file.textName.clear();
        published.push_back(file);
    }
    if (failed != DownloadPlace::Published::kMoved) {
        // All or nothing: what was moved already goes again.
        for (const auto& entry : moved)
            std::remove(entry.second.c_str());
        if (failed == DownloadPlace::Published::kKept)
            setOutcome(kKeptExisting, keptNote(keptName));
        else
            setOutcome(kCannotWrite, "The decoded file could not be moved into the download folder.");
        return 0;
    }
    results_ = std::move(published);
    return static_cast<int>(results_.size());
}

// Every article gets the outcome of the whole post, not of its own part. The group and folders
// come from the last article added, so the articles are expected to share them; the body names
// keep the order of the addArticle() calls.
int AttachmentDecoder::decode()
{
    if (articles_.empty())
        return 0;
    std::vector<std::string> bodyFiles;
    bodyFiles.reserve(articles_.size());
    for (NNTPArticle* article : articles_)
        bodyFiles.push_back(article->numberText());
    const NNTPArticle* last = articles_.back();
    const int count
        = decodeFiles(last->groupName(), last->groupFolder(), bodyFiles, last->getDownloadFolder());
    // Stays so for kNothing, and also for kNameRefused and kCannotWrite, which the error flag
    // below sets apart.
    int state = NNTPArticle::kNoAttachment;
    // A file kept in place of the post's by the user's choice for duplicate names: the post is
    // an attachment all the same (never an empty article); its note says nothing was stored.
    if (count > 0 || outcome_ == kKeptExisting)
        state = NNTPArticle::kAttachment;
    else if (outcome_ == kCutOff)
        state = NNTPArticle::kIncomplete;
    else if (outcome_ == kNotDecoded)
        state = NNTPArticle::kFailed;
    for (NNTPArticle* article : articles_) {
        if (outcome_ == kKeptExisting && article->state() == NNTPArticle::kAttachment) {
            // Decoded before: its files are still there and stay its own; only why this decode
            // stored nothing is added.
            article->setStateNote(note_);
            continue;
        }
        // The earlier results go first, so that a repeated decode which fails does not leave the
        // names of old files on the article.
        article->clearDecodedFiles();
        article->setDecodedNames(std::string(), std::string());
        article->setState(state);
        article->setStateNote(note_);
        if (outcome_ == kNameRefused || outcome_ == kCannotWrite || outcome_ == kKeptExisting) {
            article->setError(true);
            article->setErrorText(note_.c_str());
        }
        for (const auto& record : results_) {
            article->addDecodedFile(record.name);
            // Called once for each record, so the last record's pair is the one set at the end,
            // while addDecodedFile() is given all of them.
            article->setDecodedNames(record.name, record.textName);
        }
    }
    return count;
}

} // namespace quarn
