#include "news/nntp_group.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/threads/try_lock_for.h"
#include "news/attachment_decoder.h"
#include "news/config_access/news_config.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/nntp_client.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quarn {
namespace {

using ReplyText::leadingNumber;

const DownloadPlace& noPlace()
{
    static const DownloadPlace place;
    return place;
}

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string numberRefusedText(const char* line)
{
    std::string text = "NNTP Server sent an article number outside 1 to 2147483647: ";
    text.append(line, std::min<size_t>(std::strlen(line), 120));
    return text;
}

} // namespace

NNTPGroup::NNTPGroup(NNTPSession* session, const char* name, int32_t last, int32_t first, char status)
    : ObservingSubject("NNTPGroup")
    , session_(session)
    , name_(name ? std::string(name).substr(0, NewsNames::kMaxGroupName) : std::string())
    , first_(first)
    , last_(last)
    , record_(status)
{ }

NNTPGroup::~NNTPGroup()
{
    // A group whose worker never ran may go on any thread (the list thread drops the groups of
    // a list it reads again); one whose worker ran is its controlling thread's to end.
    if (thread_.joinable())
        assertControlling();
    (void)stopWorker();
    if (thread_.joinable())
        thread_.join();
    for (NNTPArticle* entry : downloadQueue_)
        if (entry->isMarker())
            delete entry;
    downloadQueue_.clear();
}

// --- the worker ---------------------------------------------------------------------------

void NNTPGroup::joinFinishedWorker()
{
    if (thread_.joinable() && !running_.load())
        thread_.join();
}

void NNTPGroup::assertControlling() const
{
    if (session_ != nullptr)
        session_->assertOwnerThread();
    else
        madeOn_.AssertOn();
}

bool NNTPGroup::start(int mode)
{
    assertControlling();
    RecursiveLockGuard guard(groupMutex_);
    joinFinishedWorker();
    if (thread_.joinable()) {
        DebugPrintf("Existing thread ID for %s.\n", name_.c_str());
        return false;
    }
    if (state_.load() != kIdle)
        return false;
    // The cache is moving: the worker would read and write it halfway through the move.
    if (session_ != nullptr && session_->owner() != nullptr && session_->owner()->cacheMoving())
        return false;
    state_.store(kStarted);
    kill_.store(false);
    setStopRequested(false);
    endedEvent_.reset();
    running_.store(true);
    thread_ = std::thread([this, mode] { entry(mode); });
    return true;
}

void NNTPGroup::requestStop()
{
    kill_.store(true);
    setStopRequested(true);
    if (NNTPArticle* article = currentArticle_.load())
        article->requestStop();
    wakeEvent_.set();
}

bool NNTPGroup::stop()
{
    assertControlling();
    return stopWorker();
}

bool NNTPGroup::stopWorker()
{
    if (!thread_.joinable())
        return true;
    requestStop();
    if (running_.load())
        endedEvent_.Wait(kStopWaitMs);
    if (running_.load()) {
        DebugPrintf("Worker of %s did not stop in time.\n", name_.c_str());
        return false;
    }
    thread_.join();
    kill_.store(false); // the worker has gone: later calls notify again
    return true;
}

void NNTPGroup::queueDownload(NNTPArticle* entry)
{
    assertControlling();
    if (!entry)
        return;
    RecursiveLockGuard guard(groupMutex_);
    if (!running_.load())
        start(kWorkQueue);
    downloadQueue_.push_back(entry);
    wakeEvent_.set();
}

void NNTPGroup::queueMarker(int kind)
{
    queueDownload(NNTPArticle::makeMarker(kind).release());
}

void NNTPGroup::queueEntries(const std::vector<NNTPArticle*>& entries, const DecodeRequest* request)
{
    assertControlling();
    RecursiveLockGuard guard(groupMutex_);
    if (!running_.load())
        start(kWorkQueue);
    if (request != nullptr)
        decodeRequests_.push_back(*request);
    for (NNTPArticle* entry : entries)
        if (entry != nullptr)
            downloadQueue_.push_back(entry);
    wakeEvent_.set();
}

void NNTPGroup::dequeue(NNTPArticle* entry)
{
    RecursiveLockGuard guard(groupMutex_);
    const size_t before = downloadQueue_.size();
    downloadQueue_.erase(
        std::remove(downloadQueue_.begin(), downloadQueue_.end(), entry), downloadQueue_.end());
    if (downloadQueue_.size() != before && entry && entry->isMarker())
        delete entry;
}

bool NNTPGroup::queueDecodeRequest(const DecodeRequest& request)
{
    if (!TryLockFor(groupMutex_, 100))
        return false;
    decodeRequests_.push_back(request);
    groupMutex_.unlock();
    return true;
}

NNTPArticle* NNTPGroup::takeDecoded()
{
    RecursiveLockGuard guard(groupMutex_);
    if (decodedQueue_.empty())
        return nullptr;
    NNTPArticle* article = decodedQueue_.front();
    decodedQueue_.pop_front();
    return article;
}

GroupRecord NNTPGroup::recordNow() const
{
    RecursiveLockGuard guard(groupMutex_);
    return record_;
}

bool NNTPGroup::atRest() const
{
    if (!running_.load())
        return true;
    RecursiveLockGuard guard(groupMutex_);
    return downloadQueue_.empty() && decodeRequests_.empty() && currentArticle_.load() == nullptr
        && getBusy() == 0;
}

size_t NNTPGroup::queuedCount() const
{
    RecursiveLockGuard guard(groupMutex_);
    return downloadQueue_.size();
}

bool NNTPGroup::shouldStop() const
{
    return stopRequested() || kill_.load();
}

bool NNTPGroup::notify(const char* event, bool force)
{
    if (!force && kill_.load())
        return false;
    Notify(event);
    return true;
}

void NNTPGroup::sleepStep()
{
    wakeEvent_.Wait(100);
}

bool NNTPGroup::autoCombineOn() const
{
    NewsConfig* config = session_ ? session_->owner() : nullptr;
    return !config || config->options().autoCombineDecode();
}

void NNTPGroup::entry(int mode)
{
    RecursiveLockGuard run(workLock_);
    batchDepth_ = 0;
    lineLost_ = false;
    notCame_.clear();
    if (mode == kLoadAndCheck)
        loadArticles(true);
    // Started again after a stop, the worker waits for work before it connects: the page goes on
    // saying that the download stopped, and a server that cannot be had is told when something
    // is asked of it (the first command connects).
    const bool connected = mode == kWorkQueueToo ? true : connectToServer();
    if (connected) {
        if (mode == kLoadAndCheck) {
            notify(kStatusEvent, false);
            incBusy();
            if (session_->listNewGroups(this)) {
                bool done = false;
                int count = session_->getNewGroupCount(&done);
                if (done && count > 0)
                    notify(kNewGroupsEvent, false);
            }
            decBusy();
            notify(kStatusEvent, false);
        }
        if (!shouldStop()) {
            bool headers = true;
            if (mode == kLoadAndCheck) {
                incBusy();
                headers = loadArticles(false);
                decBusy();
                notify(kStatusEvent, false);
            }
            if (headers) {
                while (!shouldStop() && queueStep()) { }
                if (shouldStop())
                    DebugPrintf("scanGroup::killThread activated (in runLoop).\n");
                else
                    workWithoutLine();
                RecursiveLockGuard guard(groupMutex_);
                if (!downloadQueue_.empty())
                    DebugPrintf("mainThreadLoop() loop broken.  Popping unfinished articles...\n");
                for (NNTPArticle* entry : downloadQueue_)
                    if (entry->isMarker())
                        delete entry;
                downloadQueue_.clear();
                if (!decodedQueue_.empty())
                    DebugPrintf("mainThreadLoop() loop broken.  Popping unfinished decoded articles...\n");
                decodedQueue_.clear();
            }
        }
    }
    // A run that ends with a batch still open leaves the group at rest: its status no longer
    // says that a download is starting or running. Only a stop asked for is a stop, and its last
    // word is that the download stopped, whatever the run said before; any other end says what
    // the batch lacks.
    if (kill_.load())
        setStatusText(kStoppedText);
    else if (getBusy() > 0)
        setStatusText(batchGaps_.batchEndText().c_str());
    resetBusy();
    notify(kStatusEvent, true);
    currentArticle_.store(nullptr);
    state_.store(kIdle);
    setStopRequested(false);
    running_.store(false);
    endedEvent_.set();
}

void NNTPGroup::workWithoutLine()
{
    // The server could not be had again, so nothing more is fetched in this run. What is left in
    // the queue is worked without the network: every batch and set begun still ends, and says
    // what it lacks, rather than being dropped unsaid.
    lineLost_ = true;
    while (!shouldStop() && queuedCount() > 0 && queueStep()) { }
    lineLost_ = false;
}

bool NNTPGroup::queueStep()
{
    currentArticle_.store(nullptr);
    bool decoding = true;
    bool combine = true;
    bool changed = false;
    bool empty = false;
    {
        RecursiveLockGuard guard(groupMutex_);
        empty = downloadQueue_.empty();
    }
    if (empty) {
        sleepStep();
        return true;
    }
    for (;;) {
        if (shouldStop())
            return false;
        NNTPArticle* entry = nullptr;
        bool waitForMore = false;
        {
            RecursiveLockGuard guard(groupMutex_);
            if (!downloadQueue_.empty()) {
                entry = downloadQueue_.front();
                downloadQueue_.pop_front();
            } else if (!decoding) {
                // A set begun and not yet ended is still being queued: its parts are only
                // fetched until its end marker comes, never decoded one by one.
                waitForMore = true;
            }
        }
        if (waitForMore) {
            sleepStep();
            continue;
        }
        if (entry == nullptr)
            break;
        switch (entry->kind()) {
        case NNTPArticle::kSetBegin:
            delete entry;
            decoding = false;
            break;
        case NNTPArticle::kSetEnd:
            delete entry;
            return decodeStep(changed);
        case NNTPArticle::kBatchStart:
        case NNTPArticle::kBatchStartNoCombine:
            if (entry->kind() == NNTPArticle::kBatchStartNoCombine)
                combine = false;
            delete entry;
            if (batchDepth_++ == 0)
                batchGaps_.startBatch();
            incBusy();
            setStatusText("Starting download...");
            notify(kStatusEvent, true);
            break;
        case NNTPArticle::kBatchEnd:
        case NNTPArticle::kBatchEndCombine:
            if (entry->kind() == NNTPArticle::kBatchEndCombine)
                combine = true;
            delete entry;
            batchDepth_ = std::max(batchDepth_ - 1, 0);
            decBusy();
            setStatusText(batchGaps_.batchEndText().c_str());
            notify(kStatusEvent, true);
            break;
        case NNTPArticle::kDownloadHeaders:
            delete entry;
            // Without the server there are no headers to ask for.
            if (lineLost_)
                break;
            incBusy();
            downloadHeaders();
            decBusy();
            notify(kStatusEvent, true);
            break;
        default: {
            const int r = articleSteps(entry, decoding, combine, &changed);
            if (r < 0)
                return false;
            if (r > 0)
                return true;
            break;
        }
        }
    }
    if (changed)
        list_.keepArticleList();
    tellGaps(true);
    return true;
}

void NNTPGroup::dropNoCacheBody(NNTPArticle* article)
{
    if (article && session_ && session_->noCache() == 'Y') {
        const std::string path = article->cacheFilePath();
        if (!path.empty())
            std::remove(path.c_str());
    }
}

std::string NNTPGroup::noteNotFetched(NNTPArticle& article, bool asked)
{
    notCame_.insert(&article);
    // Its body did not come in this run, whatever came before.
    article.setKind(NNTPArticle::kNew);
    // A refusal says the server has not got it; a line cut or silent, or no line at all, that
    // it could not be fetched now.
    const bool refused = asked && article.state() == NNTPArticle::kError;
    SubjectParts parts;
    if (MultipartMap::parseSubject(article.header().subject().c_str(), &parts)) {
        if (refused)
            batchGaps_.partMissing(parts.baseName, parts.part, parts.count);
        else
            batchGaps_.partUnfetched(parts.baseName, parts.part, parts.count);
        const std::vector<int32_t> one { parts.part };
        return BatchGaps::postName(article) + ": "
            + (refused ? BatchGaps::missingNote(one, parts.count)
                       : BatchGaps::unfetchedNote(one, parts.count));
    }
    const std::string note = refused
        ? "The server refused the article: " + article.getErrorText().substr(0, 80)
        : std::string("The article could not be fetched.");
    batchGaps_.noteGap(article.header().subject(), note);
    return BatchGaps::postName(article) + ": " + note;
}

void NNTPGroup::tellGaps(bool end)
{
    if (batchGaps_.empty())
        return;
    // Outside a batch, the end of the work that lacked something is its last word; a batch says
    // it at its own end.
    if (end && batchDepth_ == 0) {
        setStatusText(batchGaps_.batchEndText().c_str());
        notify(kStatusEvent, false);
    }
}

void NNTPGroup::tellFailure(const std::string& what, const NNTPArticle& article)
{
    // Told the moment it happens, with how the line went; the work goes on, and what the
    // download lacks is said once everything has been tried.
    std::string text = what;
    std::string why = article.getErrorText();
    if (!why.empty() && text.find(why) == std::string::npos) {
        if (article.refusedCode() != 0)
            why = "The server said: " + why;
        if (why.back() != '.')
            why += '.';
        text += " " + why;
    }
    {
        MutexLock guard(failureMutex_);
        failureText_ = text;
    }
    setStatusText(text.c_str());
    notify(kStatusEvent, false);
}

bool NNTPGroup::statusTellsFailure(const std::string& status) const
{
    MutexLock guard(failureMutex_);
    return !status.empty() && status == failureText_;
}

void NNTPGroup::tellTimeOut(const NNTPArticle& article)
{
    // A server that stopped answering is told in a box at once, after the one time-out; the
    // rest of the work is still tried on a connection opened again.
    if (article.getErrorText() != NNTPClient::kTimedOutText)
        return;
    setError(true);
    setErrorText(NNTPClient::kTimedOutText);
    notify(kErrorEvent, false);
}

int NNTPGroup::articleSteps(NNTPArticle* article, bool decoding, bool combine, bool* changed)
{
    if (lineLost_) {
        // Not asked for: the server could not be had again in this run. One asked for before in
        // this run keeps the reason it did not come.
        if (notCame_.count(article) == 0) {
            article->setError(true);
            article->setErrorText(NNTPArticle::kNotAskedText);
        }
        (void)noteNotFetched(*article, false);
        return 0;
    }
    bool fresh = false;
    if (!downloadArticle(article, &fresh)) {
        // Noted first, so that what the page says follows what was had: the server refused the
        // article, or the line was cut or stayed silent.
        const std::string what = noteNotFetched(*article, true);
        if (!notify(NNTPArticle::kErrorEvent, false) || !notify(NNTPArticle::kDownloadCompleteEvent, false))
            return -1;
        if (shouldStop() || article->stopRequested()) {
            dropNoCacheBody(article);
            DebugPrintf("scanGroup::false - killThread activated (after download).\n");
            return -1;
        }
        tellFailure(what, *article);
        return 0;
    }
    notCame_.erase(article);
    batchGaps_.articleCame(*article);
    if (shouldStop()) {
        dropNoCacheBody(article);
        DebugPrintf("scanGroup::true - killThread activated (after download).\n");
        return -1;
    }
    if (!decoding) {
        *changed = true;
        return 0;
    }
    const int partState = list_.multipartState(article);
    if (autoCombineOn() && combine && partState == 2) {
        MultipartEntry* entry = nullptr;
        {
            RecursiveLockGuard guard(groupMutex_);
            multipartMap_.lookupComplete(article->header().subject().c_str(), &entry);
        }
        if (entry)
            return autoCombine(entry, article, *changed) ? 1 : -1;
    }
    if (fresh) {
        // One part of a multipart post decoded alone counts only when it holds a whole file
        // (a series of single files numbered like parts); a cut-off part leaves nothing.
        bool kept = false;
        const int decoded = article->decodeAttachment(&kept);
        if (decoded == 0 && kept)
            batchGaps_.noteArticleSkip(*article, article->stateNote());
        else if (decoded == 0 && article->state() == NNTPArticle::kFailed)
            batchGaps_.noteArticleGap(*article, article->stateNote(), false);
        if (decoded == 0 && partState != 1) {
            SubjectParts parts;
            MultipartMap::parseSubject(article->header().subject().c_str(), &parts);
            char text[200];
            std::snprintf(text, sizeof text, "Part %d of %d downloaded; the post is decoded when combined%s.",
                parts.part, parts.count, partState == 0 ? " (parts are missing)" : "");
            setStatusText(text);
            if (partState == 0) {
                // The article says so itself: its post lacks parts.
                std::vector<int32_t> missing;
                int32_t total = parts.count;
                {
                    RecursiveLockGuard guard(groupMutex_);
                    if (const MultipartEntry* entry = multipartMap_.find(parts.baseName)) {
                        missing = entry->missingParts(MultipartMap::kMaxParts);
                        total = entry->total;
                    }
                }
                article->setState(NNTPArticle::kIncomplete);
                article->setStateNote(BatchGaps::missingNote(missing, total));
                // The batch's end says what the post lacks, not that it completed.
                for (int32_t part : missing)
                    batchGaps_.partMissing(parts.baseName, part, total);
            }
        }
    }
    {
        RecursiveLockGuard guard(groupMutex_);
        decodedQueue_.push_back(article);
    }
    if (!notify(kArticleEvent, false) || !notify(NNTPArticle::kDownloadCompleteEvent, false))
        return -1;
    *changed = true;
    return 0;
}

bool NNTPGroup::downloadArticle(NNTPArticle* article, bool* fresh)
{
    currentArticle_.store(article);
    article->setGroup(this);
    article->setGroupName(name_.c_str());
    if (isAnalysed(article)) {
        DebugPrintf("Download: (%d, s = %s) - in cache.\n", article->header().number(),
            article->header().subject().c_str());
        article->setKind(NNTPArticle::kComplete);
        return true;
    }
    if (!article->groupAttached()) {
        article->Attach(this, NNTPArticle::kDownloadingEvent);
        article->Attach(this, NNTPArticle::kDownloadCompleteEvent);
        article->setGroupAttached(true);
    }
    DebugPrintf(
        "Download: (%d, s = %s) - start.\n", article->header().number(), article->header().subject().c_str());
    const bool ok = article->download();
    DebugPrintf("Download: (%d, s = %s) - complete.\n", article->header().number(),
        article->header().subject().c_str());
    if (article->state() != NNTPArticle::kError)
        *fresh = true;
    if (!ok && !shouldStop())
        tellTimeOut(*article);
    return ok;
}

bool NNTPGroup::isAnalysed(const NNTPArticle* article) const
{
    const int state = article->state();
    // Refused for good (5xx): not asked for again. Refused for now (4xx, such as 430 no such
    // article): asked for again by the next download.
    if (state == NNTPArticle::kError)
        return article->refusedCode() / 100 != 4;
    // Analysed before: its body is taken from the cache while it is there.
    if (state == NNTPArticle::kAttachment || state == NNTPArticle::kNoAttachment
        || state == NNTPArticle::kIncomplete)
        return article->isCached();
    return false;
}

bool NNTPGroup::autoCombine(MultipartEntry* entry, NNTPArticle* taken, bool changed)
{
    std::vector<MultipartEntry::Part> parts;
    int32_t total = 0;
    std::string baseName;
    {
        RecursiveLockGuard guard(groupMutex_);
        entry->complete = 1;
        parts = entry->parts;
        total = entry->total;
        baseName = entry->baseName;
    }
    // Every part in order; the post is decoded only when every one of them is here whole.
    DecodeRequest request;
    std::vector<NNTPArticle*> post;
    std::vector<int32_t> came;
    std::vector<int32_t> unfetched;
    // Once the server cannot be had again, the parts left are not asked for.
    bool lost = false;
    for (const auto& part : parts) {
        if (part.part > total)
            break;
        NNTPArticle* article = list_.findArticle(part.article);
        if (!article)
            continue;
        if (lost) {
            article->setError(true);
            article->setErrorText(NNTPArticle::kNotAskedText);
            (void)noteNotFetched(*article, false);
            unfetched.push_back(part.part);
            continue;
        }
        bool fresh = false;
        // The article taken from the queue has just been fetched.
        if (article == taken || downloadArticle(article, &fresh)) {
            notCame_.erase(article);
            batchGaps_.articleCame(*article);
            post.push_back(article);
            request.push_back(article);
            came.push_back(part.part);
            if (!notify(NNTPArticle::kPartDownloadCompleteEvent, false))
                return false;
            dequeue(article);
        } else {
            const bool refused = article->state() == NNTPArticle::kError;
            if (!refused) {
                notCame_.insert(article);
                unfetched.push_back(part.part); // the line was cut or stayed silent
                lost = article->stopRequested(); // no connection could be had
            }
            // Its row shows what it is now, not how far its body had come when it stopped.
            if (!notify(NNTPArticle::kDownloadCompleteEvent, false))
                return false;
            if (!lost && !shouldStop()) {
                const std::vector<int32_t> one { part.part };
                tellFailure(baseName + ": "
                        + (refused ? BatchGaps::missingNote(one, total)
                                   : BatchGaps::unfetchedNote(one, total)),
                    *article);
            }
        }
        if (shouldStop()) {
            dropNoCacheBody(taken);
            DebugPrintf("scanGroup::true - killThread activated (after download).\n");
            return false;
        }
    }
    // A part not held, or refused by the server, is missing: it has not got it.
    std::set<int32_t> asked(came.begin(), came.end());
    asked.insert(unfetched.begin(), unfetched.end());
    std::vector<int32_t> missing;
    for (int32_t part = 1; part <= total; ++part)
        if (asked.count(part) == 0)
            missing.push_back(part);
    if (!missing.empty() || !unfetched.empty()) {
        // Nothing is decoded: the post is incomplete, and each article that came says what
        // is missing or could not be fetched (a refused one keeps its error, to be asked for
        // again by the next download).
        std::string note = BatchGaps::missingNote(missing, total);
        if (!unfetched.empty())
            note += (note.empty() ? "" : " ") + BatchGaps::unfetchedNote(unfetched, total);
        DebugPrintf("Combine/Decode: %s\n", note.c_str());
        for (int32_t part : missing)
            batchGaps_.partMissing(baseName, part, total);
        for (int32_t part : unfetched)
            batchGaps_.partUnfetched(baseName, part, total);
        for (NNTPArticle* article : post) {
            article->clearDecodedFiles();
            article->setDecodedNames(std::string(), std::string());
            article->setState(NNTPArticle::kIncomplete);
            article->setStateNote(note);
        }
        // Without the server the run ends here; what is left is worked without it.
        return handOn(request, changed) && !lost;
    }
    // The combination decodes its own request at once; requests of the front end wait for
    // their end-of-set markers.
    return runDecode(request, changed, false);
}

bool NNTPGroup::decodeStep(bool changed)
{
    DecodeRequest request;
    bool have = false;
    {
        RecursiveLockGuard guard(groupMutex_);
        if (!decodeRequests_.empty()) {
            request = std::move(decodeRequests_.front());
            decodeRequests_.pop_front();
            have = true;
        }
    }
    if (!have) {
        DebugPrintf("Combine/Decode: no request waiting.\n");
        if (changed)
            list_.keepArticleList();
        return true;
    }
    // An article that did not come leaves nothing to decode: those that came say what the post
    // lacks, those that did not stay as they are (what was said of them stands).
    std::vector<int32_t> missing;
    std::vector<int32_t> unfetched;
    int32_t total = 0;
    size_t lacking = 0;
    bool allParts = true;
    for (NNTPArticle* article : request) {
        if (!article || (notCame_.count(article) == 0 && article->isCached()))
            continue;
        ++lacking;
        SubjectParts parts;
        if (!MultipartMap::parseSubject(article->header().subject().c_str(), &parts)
            || (total != 0 && parts.count != total))
            allParts = false;
        else
            total = parts.count;
        (article->state() == NNTPArticle::kError ? missing : unfetched).push_back(parts.part);
    }
    if (lacking == 0)
        return decodeGivenSet(request, changed);
    std::sort(missing.begin(), missing.end());
    std::sort(unfetched.begin(), unfetched.end());
    std::string note;
    if (allParts) {
        note = BatchGaps::missingNote(missing, total);
        if (!unfetched.empty())
            note += (note.empty() ? "" : " ") + BatchGaps::unfetchedNote(unfetched, total);
    } else {
        note = lacking == 1 ? std::string("An article of the post could not be fetched.")
                            : std::to_string(lacking) + " articles of the post could not be fetched.";
    }
    DebugPrintf("Combine/Decode: %s\n", note.c_str());
    for (NNTPArticle* article : request) {
        if (!article || notCame_.count(article) != 0 || !article->isCached())
            continue;
        article->clearDecodedFiles();
        article->setDecodedNames(std::string(), std::string());
        article->setState(NNTPArticle::kIncomplete);
        article->setStateNote(note);
    }
    return handOn(request, changed);
}

bool NNTPGroup::decodeGivenSet(const DecodeRequest& request, bool changed)
{
    // The parts of one post, by their part numbers; none when an article is no part of it.
    std::string post;
    int32_t total = 0;
    std::vector<std::pair<int32_t, NNTPArticle*>> parts;
    bool numbered = true;
    for (NNTPArticle* article : request) {
        if (!article)
            continue;
        SubjectParts subject;
        if (!MultipartMap::parseSubject(article->header().subject().c_str(), &subject) || subject.part < 1
            || subject.part > subject.count
            || (!parts.empty() && (subject.baseName != post || subject.count != total))) {
            numbered = false;
            break;
        }
        post = subject.baseName;
        total = subject.count;
        parts.emplace_back(subject.part, article);
    }
    if (!numbered || parts.empty())
        // Nothing says in which order these join: the order given is taken, and told.
        return runDecode(request, changed, request.size() > 1);
    // Joined out of their order, the parts would decode into a wrong file.
    // A part given twice (posted again, mostly because the first copy came out damaged) is
    // joined once, from its later copy: the one the server numbered higher.
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->header().number() > b.second->header().number();
    });
    parts.erase(std::unique(parts.begin(), parts.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first; }),
        parts.end());
    std::set<int32_t> given;
    DecodeRequest ordered;
    for (const auto& [part, article] : parts) {
        given.insert(part);
        ordered.push_back(article);
    }
    // A part not given is not decoded around: the file would be short. The group may hold it
    // (not marked) or not (missing).
    std::set<int32_t> held;
    {
        RecursiveLockGuard guard(groupMutex_);
        if (const MultipartEntry* entry = multipartMap_.find(post))
            for (const MultipartEntry::Part& part : entry->parts)
                if (list_.findArticle(part.article) != nullptr)
                    held.insert(part.part);
    }
    std::vector<int32_t> missing;
    std::vector<int32_t> notGiven;
    for (int32_t part = 1; part <= total; ++part)
        if (given.count(part) == 0)
            (held.count(part) != 0 ? notGiven : missing).push_back(part);
    if (missing.empty() && notGiven.empty())
        return runDecode(ordered, changed, false);
    // Nothing is decoded and the articles stay as they were; the page says what the set lacks.
    for (int32_t part : missing)
        batchGaps_.partMissing(post, part, total);
    batchGaps_.noteGap(post, BatchGaps::partsNote(notGiven, total, "is not marked.", "are not marked."));
    DebugPrintf("Combine/Decode: %s lacks parts; nothing decoded.\n", post.c_str());
    return handOn(request, changed);
}

bool NNTPGroup::runDecode(const DecodeRequest& request, bool changed, bool orderUnknown)
{
    NewsConfig* config = session_ ? session_->owner() : nullptr;
    AttachmentDecoder decoder(config ? config->downloadPlace() : noPlace());
    for (NNTPArticle* article : request)
        if (article)
            decoder.addArticle(article);
    DebugPrintf("Combine/Decode: Decode start.\n");
    const int decoded = decoder.decode();
    DebugPrintf("Combine/Decode: Decode complete.\n");
    NNTPArticle* last = request.empty() ? nullptr : request.back();
    if (last != nullptr && decoded > 0)
        batchGaps_.postDecoded(BatchGaps::postName(*last));
    else if (last != nullptr && decoder.outcome() == AttachmentDecoder::kKeptExisting)
        batchGaps_.noteArticleSkip(*last, decoder.note()); // the user's choice, not a failure
    else if (last != nullptr && !decoder.note().empty())
        batchGaps_.noteArticleGap(*last, decoder.note(), decoder.outcome() == AttachmentDecoder::kCutOff);
    const bool goOn = handOn(request, changed);
    if (last != nullptr && decoded > 0 && orderUnknown) {
        // A file was made, but whether it is the one posted depends on an order that nothing
        // confirms: no success is claimed.
        std::string file = last->decodedFileName();
        if (const std::vector<std::string> files = last->decodedFiles(); file.empty() && !files.empty())
            file = files.front();
        setStatusText((file
            + ": the articles were joined in the order given, which their subjects do not confirm; the file "
              "may be wrong.")
                          .c_str());
        notify(kStatusEvent, false);
    }
    return goOn;
}

bool NNTPGroup::handOn(const DecodeRequest& request, bool)
{
    NNTPArticle* last = nullptr;
    for (NNTPArticle* article : request) {
        if (!article)
            continue;
        last = article;
        currentArticle_.store(article);
        if (!notify(NNTPArticle::kDownloadCompleteEvent, false))
            return false;
    }
    if (last) {
        {
            RecursiveLockGuard guard(groupMutex_);
            decodedQueue_.push_back(last);
        }
        if (!notify(kArticleEvent, false))
            return false;
    }
    // The decoded states go to "article.list" at once.
    list_.keepArticleList();
    tellGaps(true);
    return true;
}

// --- server work --------------------------------------------------------------------------

NNTPClient* NNTPGroup::getConnection(bool* ok)
{
    *ok = false;
    if (shouldStop() || !session_)
        return nullptr;
    NewsConfig* config = session_->owner();
    if (config && config->workOffline()) {
        *ok = true;
        return nullptr;
    }
    // The server may let an idle connection go the moment the group is selected on it (its idle
    // time ran out between the check and the command): that selection is sent once more on a
    // connection opened anew before anything is called failed.
    for (int attempt = 0;; ++attempt) {
        bool closed = false;
        NNTPClient* client = session_->checkConnection(&closed, false, 0);
        if (!client) {
            setError(true);
            setErrorText(session_->getErrorText().c_str());
            notify(kSessionErrorEvent, false);
            return nullptr;
        }
        // The connection serves every group of the session: select this one when another is.
        if (!closed && client->selectedGroup() == name_) {
            *ok = true;
            return client;
        }
        if (client->group(this, name_.c_str())) {
            *ok = true;
            return client;
        }
        if (attempt == 0 && client->closedUnanswered() && !shouldStop()) {
            DebugPrintf("news: %s: the server let the connection go as the group was selected (%s); "
                        "opened again.\n",
                name_.c_str(), client->lossText());
            clearError();
            setErrorText("");
            continue;
        }
        // A closed connection or a refusal (the group is gone): the user is told.
        if (client->replyState() == NNTPClient::kReplyClosed || getError())
            notify(kErrorEvent, false);
        return nullptr;
    }
}

NNTPGroup::ServerWork NNTPGroup::sendOnServer(
    NNTPHandle& handler, const std::function<bool(NNTPClient&)>& command, bool* ok)
{
    NNTPClient* client = getConnection(ok);
    if (!client)
        return ServerWork::kNoConnection;
    if (command(*client))
        return ServerWork::kDone;
    if (!client->closedUnanswered() || shouldStop())
        return ServerWork::kFailed;
    DebugPrintf("news: %s: the server had let the connection go (%s); opened again for \"%s\".\n",
        name_.c_str(), client->lossText(), client->pendingCommand().c_str());
    handler.clearError();
    handler.setErrorText("");
    client = getConnection(ok);
    if (!client)
        return ServerWork::kNoConnection;
    return command(*client) ? ServerWork::kDone : ServerWork::kFailed;
}

bool NNTPGroup::connectToServer()
{
    RecursiveLockGuard run(workLock_);
    incBusy();
    notify(kStatusEvent, true);
    clearError();
    bool result = false;
    NewsConfig* config = session_ ? session_->owner() : nullptr;
    if (config && config->workOffline()) {
        setStatusText("Working Offline.");
        result = true;
    } else if (!session_) {
        setError(true);
        setErrorText("Internal Error: connectToServer() - no Session, Contact Support.");
        notify(kErrorEvent, false);
    } else {
        setStatusText("Connecting to News Server...");
        notify(kStatusEvent, false);
        ConnectionUse use(session_, 0, this);
        bool ok = false;
        NNTPClient* closedOn = nullptr;
        const ServerWork selected = !use.held() ? ServerWork::kNoConnection
                                                : sendOnServer(
                                                    *this,
                                                    [&](NNTPClient& client) {
                                                        closedOn = &client;
                                                        return client.group(this, name_.c_str());
                                                    },
                                                    &ok);
        if (selected == ServerWork::kDone && !shouldStop()) {
            setStatusText("Connected to News Server.");
            result = true;
        } else if (selected == ServerWork::kFailed && closedOn != nullptr
            && closedOn->replyState() == NNTPClient::kReplyClosed) {
            notify(kErrorEvent, false);
        }
    }
    // A failure leaves its reason in the status line rather than a bare "Ready".
    if (!result)
        setStatusText(getError() && !getErrorText().empty() ? getErrorText().c_str() : "Ready");
    notify(kStatusEvent, true);
    decBusy();
    return result;
}

bool NNTPGroup::downloadHeaders()
{
    RecursiveLockGuard run(workLock_);
    if (!session_)
        return false;
    ConnectionUse use(session_, 0, this);
    if (!use.held())
        return false;
    bool ok = false;
    NNTPClient* client = nullptr;
    const ServerWork selected = sendOnServer(
        *this,
        [&](NNTPClient& on) {
            client = &on;
            return on.group(this, name_.c_str());
        },
        &ok);
    if (selected == ServerWork::kNoConnection)
        return ok;
    if (selected == ServerWork::kFailed) {
        if (client->replyState() == NNTPClient::kReplyClosed)
            notify(kErrorEvent, false);
        return false;
    }
    if (shouldStop())
        return false;
    dropVanished();
    int64_t low = 0, high = 0;
    {
        RecursiveLockGuard guard(groupMutex_);
        if (highestHeld_ == -1) {
            low = first_;
            high = last_;
        } else if (last_ > highestHeld_) {
            low = static_cast<int64_t>(highestHeld_) + 1;
            high = last_;
        } else if (last_ == highestHeld_) {
            low = static_cast<int64_t>(first_) - 1;
            high = static_cast<int64_t>(lowestHeld_) - 1;
        } else {
            low = 0;
            high = last_;
        }
    }
    NewsConfig* config = session_->owner();
    const int64_t most = config ? config->options().headersPerDownload() : 300;
    if (most > 0 && high - low > most)
        low = high - most + 1;
    if (high < low)
        high = low;
    low = std::max<int64_t>(low, 0);
    high = std::max<int64_t>(high, 0);
    xoverLow_ = clamp32(low);
    xoverHigh_ = clamp32(high);
    if (xoverLow_ == 0 && xoverHigh_ == 0)
        return true;
    const int64_t count = static_cast<int64_t>(xoverHigh_) - xoverLow_ + 1;
    char text[64];
    std::snprintf(text, sizeof text, count == 1 ? "Downloading %d header..." : "Downloading %d headers...",
        static_cast<int>(count));
    setStatusText(text);
    notify(kStatusEvent, true);
    char range[32];
    std::snprintf(range, sizeof range, "%d-%d", xoverLow_, xoverHigh_);
    const ServerWork listed = sendOnServer(
        *this, [&](NNTPClient& on) { return on.xover(this, range); }, &ok);
    if (listed != ServerWork::kDone) {
        if (shouldStop())
            stoppedHeaders();
        else if (state_.load() != kHeadersEnded)
            endCutHeaders();
        return false;
    }
    if (shouldStop()) {
        stoppedHeaders();
        return false;
    }
    list_.keepArticleList();
    return true;
}

void NNTPGroup::dropVanished()
{
    vanishedNote_.clear();
    int32_t count = 0;
    int32_t first = 0;
    {
        RecursiveLockGuard guard(groupMutex_);
        count = record_.articleCount();
        first = first_;
    }
    // A server says a group is empty with a count of 0; otherwise no article numbered below its
    // lowest is there any more.
    const bool empty = count <= 0;
    const int dropped = list_.dropBelow(empty ? INT32_MAX : first);
    if (dropped == 0)
        return;
    char text[300];
    if (empty)
        std::snprintf(text, sizeof text,
            dropped == 1 ? "The group %s is empty on the server: the article listed is no longer there."
                         : "The group %s is empty on the server: the %d articles listed are no longer there.",
            name_.c_str(), dropped);
    else
        std::snprintf(text, sizeof text,
            dropped == 1 ? "%d article is no longer on the server and was taken off the list."
                         : "%d articles are no longer on the server and were taken off the list.",
            dropped);
    DebugPrintf("%s\n", text);
    vanishedNote_ = text;
    (void)list_.keepArticleList();
    setStatusText(text);
    notify(kStatusEvent, true);
}

void NNTPGroup::stoppedHeaders()
{
    // The run's last word (told when it ends) no longer says that headers are downloading: the
    // page that stopped it is told it after its own word, even once it let go of the group.
    setStatusText(kStoppedText);
}

void NNTPGroup::endCutHeaders()
{
    const int64_t asked = static_cast<int64_t>(xoverHigh_) - xoverLow_ + 1;
    // Why it was cut off comes first: the connection's own words (reset, closed, no reply in
    // time), or the server's refusal.
    std::string why = getErrorText();
    if (!why.empty() && why.back() != '.')
        why += '.';
    char counts[120];
    std::snprintf(counts, sizeof counts,
        "%d of %lld headers arrived. Download Next Headers fetches the rest.", headersReceived_,
        static_cast<long long>(asked));
    const std::string text
        = "The header download was cut off: " + (why.empty() ? std::string() : why + " ") + counts;
    DebugPrintf("%s\n", text.c_str());
    // What arrived is kept; a list that cannot be written is told by its own notice.
    (void)list_.keepArticleList();
    setStatusText(text.c_str());
    state_.store(kHeadersEnded);
    notify(kListGroupEvent, true);
}

bool NNTPGroup::loadArticles(bool fromCache)
{
    RecursiveLockGuard run(workLock_);
    clearError();
    if (name_.empty()) {
        setError(true);
        return false;
    }
    if (fromCache) {
        size_t held = 0;
        {
            RecursiveLockGuard guard(groupMutex_);
            held = articles_.size();
        }
        if (held > 0) {
            DebugPrintf("listGroup::loadArticles() not required.\n");
            setStatusText("Ready.");
            state_.store(kHeadersFromCache);
            notify(kListGroupEvent, false);
            return true;
        }
        const int n = list_.loadArticleList();
        char text[64];
        if (n < 0)
            std::snprintf(text, sizeof text, "Article cache unavailable.");
        else
            std::snprintf(text, sizeof text,
                n == 1 ? "%d article loaded from cache." : "%d articles loaded from cache.", n);
        setStatusText(text);
        state_.store(kHeadersFromCache);
        notify(kListGroupEvent, false);
        if (n >= 0)
            list_.keepArticleList(); // headers dropped for their age leave the file
        return true;
    }
    if (shouldStop())
        return false;
    return downloadHeaders();
}

// --- replies ------------------------------------------------------------------------------

int NNTPGroup::processReply(NNTPClient* client, const char* line, int)
{
    storeLastReply(line);
    int result = 1;
    const std::string& command = client->pendingCommand();
    // The group's own commands are sent by its worker or by a direct server step, each holding
    // the work lock that their replies change the run's state under.
    if (command == "group") {
        workLock_.AssertHeld();
        result = groupReply(client, line);
    } else if (command == "xover") {
        workLock_.AssertHeld();
        result = xoverReply(client, line);
    } else if (command == "checkconnection") {
        if (client->replyState() == NNTPClient::kReplyStatus) {
            DebugPrintf("Checked connection - data '%s'.\n", line);
            setError(true);
            result = 0;
        }
    }
    result = result > 0 ? 1 : 0;
    if (shouldStop())
        return -1;
    return result;
}

int NNTPGroup::groupReply(NNTPClient* client, const char* line)
{
    if (client->replyState() != NNTPClient::kReplyStatus)
        return 0;
    const char* p = line;
    int32_t code = 0, count = 0;
    int64_t first = 0, last = 0;
    bool read = ReplyText::readNumber(p, &code) && ReplyText::readNumber(p, &count)
        && ReplyText::readWide(p, &first) && ReplyText::readWide(p, &last);
    if (!read || code != 211) {
        setError(true);
        setErrorText(line);
        return 0;
    }
    // 0 stands for "none" in an empty group; anything beyond the article numbers is refused.
    if (first < 0 || first > ReplyText::kMaxArticleNumber || last < 0
        || last > ReplyText::kMaxArticleNumber) {
        setError(true);
        setErrorText(numberRefusedText(line).c_str());
        return 0;
    }
    clearError();
    {
        RecursiveLockGuard guard(groupMutex_);
        record_.setArticleCount(count);
        first_ = static_cast<int32_t>(first);
        last_ = static_cast<int32_t>(last);
    }
    state_.store(kAccepted);
    client->setSelectedGroup(name_);
    notify(kGroupEvent, false);
    return 1;
}

int NNTPGroup::xoverReply(NNTPClient* client, const char* line)
{
    switch (client->replyState()) {
    case NNTPClient::kReplyStatus: {
        headersReceived_ = 0;
        const int code = leadingNumber(line);
        if (code == 420 || code == 423) {
            // No articles in the range: the header list is complete as it is.
            state_.store(kHeadersEnded);
            setStatusText(vanishedNote_.empty() ? "0 article headers downloaded."
                                                : ("0 article headers downloaded. " + vanishedNote_).c_str());
            notify(kListGroupEvent, false);
            return 1;
        }
        if (code != 224) {
            DebugPrintf("XOVER refused: %s\n", line);
            setError(true);
            setErrorText(line);
            state_.store(kHeadersEnded);
            notify(kListGroupEvent, false);
            return 0;
        }
        state_.store(kAccepted);
        notify(kListGroupEvent, false);
        return 1;
    }
    case NNTPClient::kReplyMore: {
        // Fields separated by TAB: number, subject, from, date, message id, references,
        // bytes, lines; an empty field between two TABs stays empty.
        // The field buffers keep their room from line to line.
        std::string* fields = overviewFields_;
        for (int i = 0; i < kOverviewFields; ++i)
            fields[i].clear();
        int index = 0;
        const char* p = line;
        while (index < kOverviewFields) {
            const char* tab = std::strchr(p, '\t');
            const size_t length = tab ? static_cast<size_t>(tab - p) : std::strlen(p);
            fields[index++].assign(p, std::min(length, kMaxFieldLength));
            if (!tab)
                break;
            p = tab + 1;
        }
        int64_t wide = 0;
        if (!ReplyText::wholeWide(fields[0], &wide) || !ReplyText::isArticleNumber(wide)) {
            // Refused, not cut to fit: numbers beyond the range would fall onto others.
            DebugPrintf("Refused overview line: %.80s\n", line);
            setError(true);
            setErrorText(numberRefusedText(line).c_str());
            return 1;
        }
        const int32_t number = static_cast<int32_t>(wide);
        lastSeen_ = number;
        state_.store(kReceivingHeaders);
        bool added = false;
        {
            RecursiveLockGuard guard(groupMutex_);
            NNTPArticle* article = list_.findArticle(number);
            if (article) {
                article->header().setSubject(fields[1]);
                article->header().setAuthor(list_.internAuthor(fields[2]));
                article->header().setDateText(fields[3].c_str());
                article->header().setBytes(ReplyText::toNumber(fields[6]));
                article->header().setLines(ReplyText::toNumber(fields[7]));
                if (article->state() == NNTPArticle::kUnknown)
                    article->setState(NNTPArticle::kEmpty);
            } else {
                auto fresh = std::make_unique<NNTPArticle>(session_);
                fresh->header().setNumber(number);
                fresh->header().setSubject(fields[1]);
                fresh->header().setAuthor(list_.internAuthor(fields[2]));
                fresh->header().setDateText(fields[3].c_str());
                fresh->header().setBytes(ReplyText::toNumber(fields[6]));
                fresh->header().setLines(ReplyText::toNumber(fields[7]));
                fresh->setState(NNTPArticle::kEmpty);
                list_.addArticle(std::move(fresh), false);
                ++headersReceived_;
                added = true;
            }
        }
        if (added)
            notify(kListGroupEvent, false);
        return 1;
    }
    case NNTPClient::kReplyDone: {
        char text[64];
        std::snprintf(text, sizeof text,
            headersReceived_ == 1 ? "%d article header downloaded." : "%d article headers downloaded.",
            headersReceived_);
        // What vanished from the server is told with what came.
        setStatusText(
            (vanishedNote_.empty() ? std::string(text) : std::string(text) + " " + vanishedNote_).c_str());
        state_.store(kHeadersEnded);
        notify(kListGroupEvent, false);
        return 1;
    }
    default:
        DebugPrintf("Error = %s\n", line);
        return 1;
    }
}

void NNTPGroup::Update(Subject*, const char* className, const char* aspect)
{
    if (!className || !aspect || std::strcmp(className, "NNTPArticle") != 0)
        return;
    if (std::strcmp(aspect, NNTPArticle::kDownloadingEvent) == 0)
        notify(NNTPArticle::kDownloadingEvent, false);
    else if (std::strcmp(aspect, NNTPArticle::kDownloadCompleteEvent) == 0)
        notify(NNTPArticle::kDownloadCompleteEvent, false);
}

// --- the article list ---------------------------------------------------------------------

void NNTPGroup::setRange(int32_t first, int32_t last)
{
    RecursiveLockGuard guard(groupMutex_);
    first_ = first;
    last_ = last;
}

int NNTPGroup::getState() const
{
    return state_.load();
}

void NNTPGroup::setState(int state)
{
    state_.store(state);
}

void NNTPGroup::clearArticles()
{
    assertControlling();
    (void)stopWorker();
    RecursiveLockGuard guard(groupMutex_);
    std::deque<NNTPArticle*> markers;
    for (NNTPArticle* entry : downloadQueue_)
        if (entry->isMarker())
            markers.push_back(entry);
    downloadQueue_ = std::move(markers);
    decodedQueue_.clear();
    decodeRequests_.clear();
    currentArticle_.store(nullptr);
    byNumber_.clear();
    authors_.clear();
    articles_.clear();
    record_.setArticleCount(0);
}

std::string NNTPGroup::cacheFolder() const
{
    if (!session_ || !NewsNames::isValidGroupName(name_))
        return {};
    const std::string root = session_->cacheFolder();
    return root.empty() ? std::string() : NewsNames::joinPath(root, name_);
}

} // namespace quarn
