/*
 * Fetches one article's body into a cache file and keeps what is known of the article: its state,
 * texts, decoded files and names. download() sends the request through the group; the reply comes
 * back line by line through processReply and articleReply, which write to an AtomicFile that is
 * committed only at the end of the reply. Without a connection the cached body is loaded instead.
 * Less common fields live in an Extra made on first write, so readers must test extra_ first;
 * handleMutex_ guards the decoded files, decoded names and state note in it.
 */
#include "news/nntp_article.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "news/attachment_decoder.h"
#include "news/config_access/news_config.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"

#include <unistd.h>

namespace quarn {
namespace {

using ReplyText::leadingNumber;

} // namespace

NNTPArticle::NNTPArticle()
    : ObservingSubject("NNTPArticle")
{ }

NNTPArticle::NNTPArticle(NNTPSession* session)
    : ObservingSubject("NNTPArticle")
    , session_(session)
{ }

// The copy takes over neither the open body file, which has a single owner, nor the header text,
// body text and list of decoded files. The group is not carried over either, only its name as
// text.
NNTPArticle::NNTPArticle(const NNTPArticle& other)
    : NNTPHandle()
    , ObservingSubject("NNTPArticle")
    , session_(other.session_)
    , header_(other.header_)
    , afterDownloadAction_(other.afterDownloadAction_)
{
    state_.store(other.state());
    read_.store(other.isRead());
    // A notice's copy tells how far the body has come.
    linesReceived_.store(other.linesReceived());
    refusedCode_.store(other.refusedCode());
    setGroupName(other.groupName().c_str());
    // Only the other article's lock is needed: no other thread can know this object while it is
    // being built.
    MutexLock guard(other.handleMutex_);
    if (other.extra_) {
        Extra& mine = extra();
        mine.cacheFileName = other.extra_->cacheFileName;
        mine.decodedFileName = other.extra_->decodedFileName;
        mine.textFileName = other.extra_->textFileName;
        mine.stateNote = other.extra_->stateNote;
    }
}

NNTPArticle::~NNTPArticle()
{
    // A body still being received is dropped, never committed.
    finishBodyFile(false);
}

// Lives until the program ends, so groupName() can return a reference even when there is no group.
const std::string& NNTPArticle::noText()
{
    static const std::string empty;
    return empty;
}

NNTPArticle::Extra& NNTPArticle::extra()
{
    if (!extra_)
        extra_ = std::make_unique<Extra>();
    return *extra_;
}

std::unique_ptr<NNTPArticle> NNTPArticle::makeMarker(int kind)
{
    auto marker = std::make_unique<NNTPArticle>();
    marker->setKind(kind);
    return marker;
}

bool NNTPArticle::finishBodyFile(bool keep)
{
    // With no body open, keeping fails and discarding answers true. Discarding an open body
    // answers false, so the result tells something only when keep is true.
    if (!extra_ || !extra_->body)
        return !keep;
    // Synced before it takes the body's name: a cache file is a whole body.
    const std::unique_ptr<AtomicFile> body = std::move(extra_->body);
    return keep && body->commit();
}

// Two sources can end the work: a stop asked of this article, or the end of the group's worker.
bool NNTPArticle::shouldStop() const
{
    return stopRequested() || (group_ && group_->checkForKillThread());
}

bool NNTPArticle::download()
{
    if (extra_)
        extra_->bodyText.clear();
    // A stop left from an earlier run would otherwise end this one at its first reply line.
    setStopRequested(false);
    clearError();
    // Complete again only once this body has come whole.
    setKind(kNew);
    if (!group_ || !session_) {
        setError(true);
        setErrorText("Internal Error: download() - no Group, Contact Support.");
        return false;
    }
    bool ok = true;
    {
        // The connection is held only inside this block, so it is given back before the cache is
        // read below.
        ConnectionUse use(session_, 0, this);
        if (!use.held()) {
            requestStop();
            return false;
        }
        const NNTPGroup::ServerWork fetched = group_->sendOnServer(
            *this,
            [this](NNTPClient& client) {
                // After a whole reply articleReply has already committed the body, and the discard
                // that follows finds nothing open.
                const bool whole = client.article(this, header_.number());
                // A reply that was refused, cut off or stopped keeps nothing of the body.
                finishBodyFile(false);
                return whole;
            },
            &ok);
        // Any outcome with a connection ends here, and only kDone counts as success. Without one,
        // the ok flag decides between an error and the cache.
        if (fetched != NNTPGroup::ServerWork::kNoConnection)
            return fetched == NNTPGroup::ServerWork::kDone;
    }
    if (!ok) {
        // The article keeps its own reason: the server could not be had for it.
        const std::string why = group_->getErrorText();
        setError(true);
        setErrorText((std::string(kUnreachedText) + (why.empty() ? "." : ": " + why)).c_str());
        requestStop();
        return false;
    }
    // Reached when there was no connection but no failure either: a body cached earlier serves,
    // and otherwise the article is marked as not cached.
    if (!loadFromCache()) {
        setState(kNotCached);
        return false;
    }
    setKind(kComplete);
    return true;
}

// Answers 1 to go on, 0 after a failure and -1 after a stop.
int NNTPArticle::processReply(NNTPClient* client, const char* line, int)
{
    storeLastReply(line);
    // Checked on each reply line, so a stop takes effect in the middle of a body and the partial
    // file is dropped.
    if (shouldStop()) {
        finishBodyFile(false);
        return -1;
    }
    if (client && client->pendingCommand() == "article")
        return articleReply(client, line);
    return 1;
}

int NNTPArticle::articleReply(NNTPClient* client, const char* line)
{
    switch (client->replyState()) {
    case NNTPClient::kReplyStatus: {
        linesReceived_.store(0);
        const int code = leadingNumber(line);
        // 220 is the NNTP code for an article that follows. Any other reply keeps its code and its
        // line as the error, and marks the article read.
        if (code != 220) {
            refusedCode_.store(code);
            setState(kError);
            setError(true);
            setErrorText(line);
            setRead(true);
            return 0;
        }
        refusedCode_.store(0);
        finishBodyFile(false);
        const std::string path = cacheFilePath();
        // Empty when the session or its cache folder is missing, or when the group name is not
        // valid as a folder name.
        if (path.empty()) {
            setError(true);
            setErrorText("Invalid cache.  Cannot create article file.");
            return 0;
        }
        Extra& e = extra();
        e.body = std::make_unique<AtomicFile>();
        if (!e.body->open(path, NewsNames::kListFile)) {
            // Without this reset a later body line would find a file object that was never opened.
            e.body.reset();
            setError(true);
            setErrorText("Cannot create article file.");
            return 0;
        }
        return 1;
    }
    case NNTPClient::kReplyMore: {
        setKind(kReceiving);
        // A null stream ends the reply here; past this check extra_ is known to exist, which the
        // progress time below relies on.
        std::FILE* f = extra_ && extra_->body ? extra_->body->stream() : nullptr;
        if (!f || std::fputs(line, f) < 0 || std::fputc('\n', f) == EOF) {
            setError(true);
            setErrorText("Cannot write to article file.");
            return 0;
        }
        const int32_t received = linesReceived_.fetch_add(1) + 1;
        const double now = GetTimeSeconds();
        // Observers are told of the first line and then at most once a second: lines at 0.0, 0.4
        // and 1.1 seconds notify at 0.0 and 1.1.
        if (received == 1 || now - extra_->lastProgressTime >= 1.0) {
            extra_->lastProgressTime = now;
            Notify(kDownloadingEvent);
            // Asked again because a stop may have been requested while the observers ran.
            if (shouldStop())
                return -1;
        }
        return 1;
    }
    case NNTPClient::kReplyDone: {
        // The commit comes before the state changes: if it fails, the article is neither complete
        // nor read.
        if (!finishBodyFile(true)) {
            setError(true);
            setErrorText("Cannot write to article file.");
            return 0;
        }
        setKind(kComplete);
        setRead(true);
        return 1;
    }
    default:
        return 1;
    }
}

bool NNTPArticle::isCached() const
{
    const std::string path = cacheFilePath();
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

bool NNTPArticle::loadFromCache()
{
    const std::string path = cacheFilePath();
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    std::string& body = extra().bodyText;
    body.clear();
    std::string line;
    // A flag and not body.empty(), so that a blank first line survives: the lines "" and "a" give
    // "\r\na".
    bool first = true;
    while (LineReader::readPiece(f, line, 1000)) {
        LineReader::chomp(line);
        if (!first)
            body += "\r\n";
        body += line;
        first = false;
    }
    std::fclose(f);
    return true;
}

int NNTPArticle::decodeAttachment(bool* keptExisting)
{
    // Cleared before the early return, so the caller's flag is set on every path.
    if (keptExisting != nullptr)
        *keptExisting = false;
    if (!session_ || !session_->owner())
        return 0;
    // The download place is asked for at each decode, so a changed folder applies from the next
    // decode on.
    AttachmentDecoder decoder(session_->owner()->downloadPlace());
    decoder.addArticle(this);
    const int decoded = decoder.decode();
    if (keptExisting != nullptr)
        *keptExisting = decoder.outcome() == AttachmentDecoder::kKeptExisting;
    return decoded;
}

void NNTPArticle::addDecodedFile(const std::string& path)
{
    MutexLock guard(handleMutex_);
    extra().decodedFiles.push_back(path);
}

std::vector<std::string> NNTPArticle::decodedFiles() const
{
    // A copy is returned, so the caller can walk it while another thread adds files.
    MutexLock guard(handleMutex_);
    return extra_ ? extra_->decodedFiles : std::vector<std::string>();
}

void NNTPArticle::clearDecodedFiles()
{
    MutexLock guard(handleMutex_);
    if (extra_)
        extra_->decodedFiles.clear();
}

std::string NNTPArticle::decodedFileName() const
{
    MutexLock guard(handleMutex_);
    return extra_ ? extra_->decodedFileName : std::string();
}

std::string NNTPArticle::textFileName() const
{
    MutexLock guard(handleMutex_);
    return extra_ ? extra_->textFileName : std::string();
}

void NNTPArticle::setDecodedNames(const std::string& decoded, const std::string& text)
{
    MutexLock guard(handleMutex_);
    // Clearing names that were never set must not create an Extra.
    if (!extra_ && decoded.empty() && text.empty())
        return;
    extra().decodedFileName = decoded;
    extra_->textFileName = text;
}

std::string NNTPArticle::stateNote() const
{
    MutexLock guard(handleMutex_);
    return extra_ ? extra_->stateNote : std::string();
}

void NNTPArticle::setStateNote(const std::string& note)
{
    MutexLock guard(handleMutex_);
    if (!extra_ && note.empty())
        return;
    extra().stateNote = note;
}

std::string NNTPArticle::stateDescription() const
{
    std::string text = ArticleStates::stateText(state());
    const std::string note = stateNote();
    if (!note.empty())
        text += " - " + note;
    // The text "Error" with the note "timeout" reads "Error - timeout".
    return text;
}

int NNTPArticle::progressPercent() const
{
    if (header_.lines() <= 0)
        return 0;
    // Widened to 64 bits, since a large line count times 100 would overflow 32.
    const int64_t percent = static_cast<int64_t>(linesReceived()) * 100 / header_.lines();
    // From 98 on it reads as 100, which also caps counts above the header's: 197 of 200 lines
    // gives 98 and shows 100, while 195 gives 97 and stays.
    return percent >= 98 ? 100 : static_cast<int>(percent);
}

std::string NNTPArticle::groupFolder() const
{
    // The name is checked before it becomes part of a path: "../x" fails on its leading dot.
    if (!session_ || !NewsNames::isValidGroupName(groupName()))
        return {};
    const std::string cache = session_->cacheFolder();
    if (cache.empty())
        return {};
    return NewsNames::joinPath(cache, groupName());
}

std::string NNTPArticle::cacheFilePath() const
{
    const std::string folder = groupFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, numberText());
}

std::string NNTPArticle::getDownloadFolder() const
{
    if (!session_ || !session_->owner() || !NewsNames::isValidGroupName(groupName()))
        return {};
    return session_->owner()->downloadPlace().folderFor(groupName().c_str());
}

// The break goes only between texts, so a blank line appended to an empty header leaves it empty.
// A null text counts as empty.
void NNTPArticle::setHeaderText(const char* text, bool append)
{
    std::string& header = extra().headerText;
    if (!append)
        header.clear();
    else if (!header.empty())
        header += "\r\n";
    header += text ? text : "";
}

void NNTPArticle::setBodyText(const char* text, bool append)
{
    std::string& body = extra().bodyText;
    if (!append)
        body.clear();
    else if (!body.empty())
        body += "\r\n";
    body += text ? text : "";
}

void NNTPArticle::setCacheFileName(const char* name)
{
    // An empty name needs no Extra when none exists.
    if (!extra_ && (!name || !*name))
        return;
    extra().cacheFileName = name ? std::string(name).substr(0, kMaxNameLength) : std::string();
}

const std::string& NNTPArticle::groupName() const
{
    // A name of the article's own wins over that of its group.
    if (extra_ && !extra_->groupName.empty())
        return extra_->groupName;
    return group_ ? group_->name() : noText();
}

void NNTPArticle::setGroupName(const char* name)
{
    const std::string text = name ? std::string(name).substr(0, kMaxNameLength) : std::string();
    // Nothing kept for the usual case: the name of the group the article is in.
    if (group_ && text == group_->name()) {
        // Emptying the own name makes groupName() fall back to the group's.
        if (extra_)
            extra_->groupName.clear();
        return;
    }
    if (!extra_ && text.empty())
        return;
    extra().groupName = text;
}

namespace ArticleStates {

const char* stateText(int state)
{
    // Indexed by the state's value, so the order must follow the state enum up to kFailed; a state
    // added there needs an entry here and in the letter table.
    static const char* const kTexts[] = { "Unknown", "Empty", "Attachment", "No Attachment", "Error",
        "The article is not cached.", "Incomplete", "Failed" };
    return state >= 0 && state <= NNTPArticle::kFailed ? kTexts[state] : kTexts[0];
}

char stateLetter(int state)
{
    // Several states share a letter, so the way back through stateFromLetter loses detail:
    // incomplete and failed are written as 'E' and return as empty, and not cached is written as
    // 'U' and returns as unknown.
    static const char kLetters[] = { 'U', 'E', 'A', 'N', 'X', 'U', 'E', 'E' };
    return state >= 0 && state <= NNTPArticle::kFailed ? kLetters[state] : 'U';
}

int stateFromLetter(char letter)
{
    switch (letter) {
    case 'A':
        return NNTPArticle::kAttachment;
    case 'E':
        return NNTPArticle::kEmpty;
    case 'N':
        return NNTPArticle::kNoAttachment;
    case 'X':
        return NNTPArticle::kError;
    default:
        return NNTPArticle::kUnknown;
    }
}

} // namespace ArticleStates

// Resets the header's number, subject and author and the texts below; the state, read mark,
// decoded files and state note stay.
void NNTPArticle::clear()
{
    header_.setNumber(0);
    header_.setSubject("");
    header_.setAuthor(std::shared_ptr<const std::string>());
    if (extra_) {
        extra_->groupName.clear();
        extra_->headerText.clear();
        extra_->bodyText.clear();
        extra_->cacheFileName.clear();
    }
}

} // namespace quarn
