// One article of a newsgroup: the overview fields, its download and analysis state, and its
// body, fetched with ARTICLE into one cache file per article ((session cache)/(group)/(number))
// and read back from there when working offline. The body is written under a temporary name
// and takes its own name only once the reply has ended with its terminating line, so a cache
// file is always a whole body. The same class serves as a marker in a group's download queue
// (kinds 5 to 11).
//
// Ownership: articles belong to their NNTPGroup (markers to the queue that holds them); the
// front end works on copies. The session and group must outlive the article.
// Threads: the group's worker downloads and decodes; header fields are changed under the
// group's mutex, and readers on other threads take it too (NNTPGroup::mutex). state, kind and
// the read flag may be read from any thread; the decoded-file names and the state note are
// copied out under the article's own mutex. requestStop may be called from any thread.
#pragma once

#include "core/events/subject.h"
#include "news/article_header.h"
#include "news/nntp_handle.h"
#include "platform/atomic_file.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class NNTPGroup;
class NNTPSession;

class NNTPArticle : public NNTPHandle, public ObservingSubject {
public:
    enum State {
        kUnknown = 0,
        kEmpty = 1,
        kAttachment = 2,
        kNoAttachment = 3,
        kError = 4,
        kNotCached = 5,
        // The article belongs to a post that could not be decoded whole: parts missing, or data
        // cut off. The state note says what is missing. Kept as 'E' in "article.list", so
        // the next download looks at the post again.
        kIncomplete = 6,
        // The post was fetched whole but could not be decoded: its encoding is not one this
        // program reads (yEnc), or its file could not be written. The state note says why. Kept
        // as 'E' in "article.list", as the incomplete state is.
        kFailed = 7,
    };
    enum Kind {
        kNew = 0,
        kReceiving = 3,
        kComplete = 4,
        kSetBegin = 5,
        kSetEnd = 6,
        kDownloadHeaders = 7,
        kBatchStart = 8,
        kBatchEnd = 9,
        kBatchStartNoCombine = 10,
        kBatchEndCombine = 11,
    };
    static constexpr const char* kDownloadingEvent = "NNTPArticle_Downloading";
    static constexpr const char* kDownloadCompleteEvent = "NNTPArticle_DownloadComplete";
    // The reason an article keeps when the server could not be had for it (followed by the
    // session's own reason).
    static constexpr const char* kUnreachedText = "The NNTP server could not be reached for this article";
    // The reason of an article left unasked once the server could not be had again.
    static constexpr const char* kNotAskedText
        = "Not fetched: the NNTP server could not be reached again during this download.";
    static constexpr const char* kPartDownloadCompleteEvent = "NNTPArticle_PartDownloadComplete";
    static constexpr const char* kErrorEvent = "NNTPArticle_Error";
    static constexpr size_t kMaxNameLength = 99;

    NNTPArticle();
    explicit NNTPArticle(NNTPSession* session);
    // The front end's copy: session, number, subject, author, date, bytes, lines, state, read
    // flag, the names, the paths and the after-download action.
    NNTPArticle(const NNTPArticle& other);
    ~NNTPArticle() override;

    // A queue marker of the given kind (5 to 11).
    static std::unique_ptr<NNTPArticle> makeMarker(int kind);
    bool isMarker() const { return kind() >= kSetBegin && kind() <= kBatchEndCombine; }

    // Fetches the body into the cache file (offline: reads the cache file). Runs on the
    // group's worker. A reply that does not end with its terminating line leaves no cache file.
    bool download();
    int processReply(NNTPClient* client, const char* line, int flags) override;
    bool shouldStop() const override;
    // Reads the cache file into bodyText (lines joined with CR LF).
    bool loadFromCache();
    void requestStop() { setStopRequested(true); }
    // Runs the attachment decoder over this article alone; the number of files recorded. With
    // keptExisting, whether nothing was stored because the download folder keeps a file of the
    // name (the user's choice for duplicate names).
    int decodeAttachment(bool* keptExisting = nullptr);
    void addDecodedFile(const std::string& path) EXCLUDES(handleMutex_);
    int progressPercent() const;

    // (session cache folder)/(group name); "" without session, group name or cache folder.
    std::string groupFolder() const;
    // groupFolder()/(number).
    std::string cacheFilePath() const;
    std::string numberText() const { return std::to_string(header_.number()); }
    // (download folder)/(group name); "" without session or group name.
    std::string getDownloadFolder() const;

    // Why the state is what it is, beyond its text ("Part 2 of 3 is missing.", "yEnc encoding
    // is not decoded."); "" when there is nothing to add. Not kept in "article.list".
    std::string stateNote() const EXCLUDES(handleMutex_);
    void setStateNote(const std::string& note) EXCLUDES(handleMutex_);
    // The state text, followed by the note when there is one.
    std::string stateDescription() const;
    // The status code of the last refused ARTICLE reply (0 when none). An article refused
    // with a 4xx code (for example 430, no such article) is asked for again by the next
    // download; one refused with a 5xx code is not.
    int refusedCode() const { return refusedCode_.load(); }
    // Whether a body file of this article is in the cache.
    bool isCached() const;

    int kind() const { return kind_.load(); }
    void setKind(int kind) { kind_.store(kind); }
    int state() const { return state_.load(); }
    void setState(int state) { state_.store(state); }
    bool isRead() const { return read_.load(); }
    void setRead(bool read) { read_.store(read); }
    // The overview fields: number, subject, author, date, bytes and lines.
    ArticleHeader& header() { return header_; }
    const ArticleHeader& header() const { return header_; }
    int32_t linesReceived() const { return linesReceived_.load(); }
    const std::string& headerText() const { return extra_ ? extra_->headerText : noText(); }
    void setHeaderText(const char* text, bool append);
    const std::string& bodyText() const { return extra_ ? extra_->bodyText : noText(); }
    void setBodyText(const char* text, bool append);
    const std::string& cacheFileName() const { return extra_ ? extra_->cacheFileName : noText(); }
    void setCacheFileName(const char* name);
    // The group's own name while the article is in a group under that name.
    const std::string& groupName() const;
    void setGroupName(const char* name);
    int afterDownloadAction() const { return afterDownloadAction_; }
    void setAfterDownloadAction(int action) { afterDownloadAction_ = action; }
    NNTPSession* session() const { return session_; }
    void setSession(NNTPSession* session) { session_ = session; }
    NNTPGroup* group() const { return group_; }
    void setGroup(NNTPGroup* group) { group_ = group; }

    // Decode results (copies, under the article's mutex).
    std::vector<std::string> decodedFiles() const EXCLUDES(handleMutex_);
    void clearDecodedFiles() EXCLUDES(handleMutex_);
    std::string decodedFileName() const EXCLUDES(handleMutex_);
    std::string textFileName() const EXCLUDES(handleMutex_);
    void setDecodedNames(const std::string& decoded, const std::string& text) EXCLUDES(handleMutex_);
    // Empties number, texts and names.
    void clear();

    // Whether the group has attached itself for the relayed events.
    bool groupAttached() const { return groupAttached_; }
    void setGroupAttached(bool on) { groupAttached_ = on; }

private:
    // What only some articles need (bodies read, downloads, decode results), made on first
    // use: a group holds hundreds of thousands of headers.
    struct Extra {
        std::vector<std::string> decodedFiles;
        std::string decodedFileName;
        std::string textFileName;
        std::string stateNote;
        std::string headerText;
        std::string bodyText;
        std::string cacheFileName;
        std::string groupName; // when not its group's name
        std::unique_ptr<AtomicFile> body; // the body file being written
        double lastProgressTime = 0;
    };
    static const std::string& noText();
    Extra& extra();
    int articleReply(NNTPClient* client, const char* line);
    // Closes the body file being written; keeps it as the cache file when keep is set and it
    // was written whole, else removes it. False when the file could not be kept.
    bool finishBodyFile(bool keep);

    std::unique_ptr<Extra> extra_;
    NNTPSession* session_ = nullptr;
    NNTPGroup* group_ = nullptr;
    ArticleHeader header_;
    std::atomic<int> kind_ { kNew };
    std::atomic<int> state_ { kUnknown };
    std::atomic<int32_t> linesReceived_ { 0 };
    std::atomic<int> refusedCode_ { 0 };
    int afterDownloadAction_ = 0;
    std::atomic<bool> read_ { false };
    bool groupAttached_ = false;
};

// The texts and the "article.list" letters of the article states (NNTPArticle::State).
namespace ArticleStates {

const char* stateText(int state);
char stateLetter(int state);
int stateFromLetter(char letter);

} // namespace ArticleStates

} // namespace quarn
