#include "news/nntp_group.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "news/attachment_decoder.h"
#include "news/line_reader.h"
#include "news/news_config.h"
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

// "Part 2 of 3 is missing." or "Parts 2, 5 and 7 of 10 are missing." (the first ten named).
std::string missingPartsNote(const MultipartEntry& entry)
{
    constexpr size_t kNamed = 10;
    const std::vector<int32_t> missing = entry.missingParts(kNamed + 1);
    if (missing.empty())
        return {};
    std::string list;
    const size_t named = std::min(missing.size(), kNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            list += i + 1 == named && missing.size() <= kNamed ? " and " : ", ";
        list += std::to_string(missing[i]);
    }
    if (missing.size() > kNamed)
        list += " and more";
    const bool one = missing.size() == 1;
    return std::string(one ? "Part " : "Parts ") + list + " of " + std::to_string(entry.total)
        + (one ? " is missing." : " are missing.");
}

// "Part 1 of 4 could not be fetched." or "Parts 1 and 3 of 4 could not be fetched.".
std::string unfetchedPartsNote(const std::vector<int32_t>& parts, int32_t total)
{
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            list += i + 1 == parts.size() ? " and " : ", ";
        list += std::to_string(parts[i]);
    }
    return std::string(parts.size() == 1 ? "Part " : "Parts ") + list + " of " + std::to_string(total)
        + " could not be fetched.";
}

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
    stop();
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

bool NNTPGroup::start(int mode)
{
    NamedMutexGuard guard(groupMutex_);
    joinFinishedWorker();
    if (thread_.joinable()) {
        DebugPrintf("Existing thread ID for %s.\n", name_.c_str());
        return false;
    }
    if (state_.load() != kIdle)
        return false;
    state_.store(kStarted);
    kill_.store(false);
    setStopRequested(false);
    endedEvent_.reset();
    running_.store(true);
    thread_ = std::thread([this, mode] { entry(mode); });
    return true;
}

bool NNTPGroup::stop()
{
    if (!thread_.joinable())
        return true;
    kill_.store(true);
    setStopRequested(true);
    if (NNTPArticle* article = currentArticle_.load())
        article->requestStop();
    wakeEvent_.set();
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
    if (!entry)
        return;
    NamedMutexGuard guard(groupMutex_);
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
    NamedMutexGuard guard(groupMutex_);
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
    NamedMutexGuard guard(groupMutex_);
    const size_t before = downloadQueue_.size();
    downloadQueue_.erase(
        std::remove(downloadQueue_.begin(), downloadQueue_.end(), entry), downloadQueue_.end());
    if (downloadQueue_.size() != before && entry && entry->isMarker())
        delete entry;
}

bool NNTPGroup::queueDecodeRequest(const DecodeRequest& request)
{
    if (!groupMutex_.lockFor(100))
        return false;
    decodeRequests_.push_back(request);
    groupMutex_.unlock();
    return true;
}

NNTPArticle* NNTPGroup::takeDecoded()
{
    NamedMutexGuard guard(groupMutex_);
    if (decodedQueue_.empty())
        return nullptr;
    NNTPArticle* article = decodedQueue_.front();
    decodedQueue_.pop_front();
    return article;
}

size_t NNTPGroup::queuedCount() const
{
    NamedMutexGuard guard(groupMutex_);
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
    if (mode == kLoadAndCheck)
        loadArticles(true);
    if (connectToServer()) {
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
                NamedMutexGuard guard(groupMutex_);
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
    // A run that ends with a batch still open (a stop, a lost server) leaves the group at rest:
    // its status no longer says that a download is starting or running.
    if (getBusy() > 0)
        setStatusText("Download stopped.");
    resetBusy();
    notify(kStatusEvent, true);
    currentArticle_.store(nullptr);
    state_.store(kIdle);
    setStopRequested(false);
    running_.store(false);
    endedEvent_.set();
}

bool NNTPGroup::queueStep()
{
    currentArticle_.store(nullptr);
    bool decoding = true;
    bool combine = true;
    bool changed = false;
    bool empty = false;
    {
        NamedMutexGuard guard(groupMutex_);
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
            NamedMutexGuard guard(groupMutex_);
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
            decBusy();
            setStatusText(batchGaps_.batchEndText().c_str());
            notify(kStatusEvent, true);
            break;
        case NNTPArticle::kDownloadHeaders:
            delete entry;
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

int NNTPGroup::articleSteps(NNTPArticle* article, bool decoding, bool combine, bool* changed)
{
    bool fresh = false;
    if (!downloadArticle(article, &fresh)) {
        if (!notify(NNTPArticle::kErrorEvent, false) || !notify(NNTPArticle::kDownloadCompleteEvent, false))
            return -1;
        if (shouldStop() || article->stopRequested()) {
            dropNoCacheBody(article);
            DebugPrintf("scanGroup::false - killThread activated (after download).\n");
            return -1;
        }
        // The batch's end says that the article could not be had, not that it completed: the
        // server refused it, or the line was cut or stayed silent.
        const bool refused = article->state() == NNTPArticle::kError;
        SubjectParts parts;
        if (MultipartMap::parseSubject(article->header().subject().c_str(), &parts)) {
            const std::string part
                = "Part " + std::to_string(parts.part) + " of " + std::to_string(parts.count);
            batchGaps_.noteGap(parts.baseName, part + (refused ? " is missing." : " could not be fetched."));
        } else {
            batchGaps_.noteGap(article->header().subject(),
                refused ? "The server refused the article: " + article->getErrorText().substr(0, 80)
                        : std::string("The article could not be fetched."));
        }
        return 0;
    }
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
            NamedMutexGuard guard(groupMutex_);
            multipartMap_.lookupComplete(article->header().subject().c_str(), &entry);
        }
        if (entry)
            return autoCombine(entry, article, *changed) ? 1 : -1;
    }
    if (fresh) {
        // One part of a multipart post decoded alone counts only when it holds a whole file
        // (a series of single files numbered like parts); a cut-off part leaves nothing.
        const int decoded = article->decodeAttachment();
        if (decoded == 0 && article->state() == NNTPArticle::kFailed)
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
                std::string note;
                {
                    NamedMutexGuard guard(groupMutex_);
                    if (const MultipartEntry* entry = multipartMap_.find(parts.baseName))
                        note = missingPartsNote(*entry);
                }
                article->setState(NNTPArticle::kIncomplete);
                article->setStateNote(note);
                // The batch's end says what the post lacks, not that it completed.
                batchGaps_.noteGap(parts.baseName, note);
            }
        }
    }
    {
        NamedMutexGuard guard(groupMutex_);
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
    std::string note;
    {
        NamedMutexGuard guard(groupMutex_);
        entry->complete = 1;
        parts = entry->parts;
        total = entry->total;
    }
    // Every part in order; the post is decoded only when every one of them is here whole.
    DecodeRequest request;
    std::vector<NNTPArticle*> post;
    std::vector<int32_t> missing;
    std::vector<int32_t> unfetched;
    for (const auto& part : parts) {
        if (part.part > total)
            break;
        NNTPArticle* article = list_.findArticle(part.article);
        if (!article) {
            missing.push_back(part.part);
            continue;
        }
        bool fresh = false;
        // The article taken from the queue has just been fetched.
        if (article == taken || downloadArticle(article, &fresh)) {
            post.push_back(article);
            request.push_back(article);
            if (!notify(NNTPArticle::kPartDownloadCompleteEvent, false))
                return false;
            dequeue(article);
        } else if (article->state() == NNTPArticle::kError) {
            missing.push_back(part.part); // the server refused it: it has not got it
        } else {
            unfetched.push_back(part.part); // the line was cut or stayed silent
        }
        if (shouldStop()) {
            dropNoCacheBody(taken);
            DebugPrintf("scanGroup::true - killThread activated (after download).\n");
            return false;
        }
    }
    if (!missing.empty() || !unfetched.empty()) {
        // Nothing is decoded: the post is incomplete, and each article that came says what
        // is missing or could not be fetched (a refused one keeps its error, to be asked for
        // again by the next download).
        MultipartEntry gaps;
        gaps.total = total;
        for (const auto& part : parts)
            if (std::find(missing.begin(), missing.end(), part.part) == missing.end())
                gaps.record(part.part, part.article);
        note = missingPartsNote(gaps);
        if (!unfetched.empty())
            note += (note.empty() ? "" : " ") + unfetchedPartsNote(unfetched, total);
        DebugPrintf("Combine/Decode: %s\n", note.c_str());
        {
            NamedMutexGuard guard(groupMutex_);
            batchGaps_.noteGap(entry->baseName, note);
        }
        for (NNTPArticle* article : post) {
            article->clearDecodedFiles();
            article->setDecodedNames(std::string(), std::string());
            article->setState(NNTPArticle::kIncomplete);
            article->setStateNote(note);
        }
        return handOn(request, changed);
    }
    // The combination decodes its own request at once; requests of the front end wait for
    // their end-of-set markers.
    return runDecode(request, changed);
}

bool NNTPGroup::decodeStep(bool changed)
{
    DecodeRequest request;
    bool have = false;
    {
        NamedMutexGuard guard(groupMutex_);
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
    return runDecode(request, changed);
}

bool NNTPGroup::runDecode(const DecodeRequest& request, bool changed)
{
    NewsConfig* config = session_ ? session_->owner() : nullptr;
    AttachmentDecoder decoder(config ? config->downloadPlace() : noPlace());
    for (NNTPArticle* article : request)
        if (article)
            decoder.addArticle(article);
    DebugPrintf("Combine/Decode: Decode start.\n");
    const int decoded = decoder.decode();
    DebugPrintf("Combine/Decode: Decode complete.\n");
    if (decoded == 0 && !request.empty() && request.back() != nullptr && !decoder.note().empty())
        batchGaps_.noteArticleGap(
            *request.back(), decoder.note(), decoder.outcome() == AttachmentDecoder::kCutOff);
    return handOn(request, changed);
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
            NamedMutexGuard guard(groupMutex_);
            decodedQueue_.push_back(last);
        }
        if (!notify(kArticleEvent, false))
            return false;
    }
    // The decoded states go to "article.list" at once.
    list_.keepArticleList();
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
    bool closed = false;
    NNTPClient* client = session_->checkConnection(&closed, false, 0);
    if (!client) {
        setError(true);
        setErrorText(session_->getErrorText().c_str());
        notify(kSessionErrorEvent, false);
        return nullptr;
    }
    // The connection serves every group of the session: select this one when another is.
    if (closed || client->selectedGroup() != name_) {
        if (!client->group(this, name_.c_str())) {
            // A closed connection or a refusal (the group is gone): the user is told.
            if (client->replyState() == NNTPClient::kReplyClosed || getError())
                notify(kErrorEvent, false);
            return nullptr;
        }
    }
    *ok = true;
    return client;
}

bool NNTPGroup::connectToServer()
{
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
        NNTPClient* client = use.held() ? getConnection(&ok) : nullptr;
        if (client) {
            if (client->group(this, name_.c_str()) && !shouldStop()) {
                setStatusText("Connected to News Server.");
                result = true;
            } else if (client->replyState() == NNTPClient::kReplyClosed) {
                notify(kErrorEvent, false);
            }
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
    if (!session_)
        return false;
    ConnectionUse use(session_, 0, this);
    if (!use.held())
        return false;
    bool ok = false;
    NNTPClient* client = getConnection(&ok);
    if (!client)
        return ok;
    if (!client->group(this, name_.c_str())) {
        if (client->replyState() == NNTPClient::kReplyClosed)
            notify(kErrorEvent, false);
        return false;
    }
    if (shouldStop())
        return false;
    int64_t low = 0, high = 0;
    {
        NamedMutexGuard guard(groupMutex_);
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
    if (!client->xover(this, range)) {
        if (!shouldStop() && state_.load() != kHeadersEnded)
            endCutHeaders();
        return false;
    }
    if (shouldStop())
        return false;
    list_.keepArticleList();
    return true;
}

void NNTPGroup::endCutHeaders()
{
    const int64_t asked = static_cast<int64_t>(xoverHigh_) - xoverLow_ + 1;
    char text[160];
    std::snprintf(text, sizeof text,
        "The header download was cut off: %d of %lld headers arrived. Download Next Headers fetches the "
        "rest.",
        headersReceived_, static_cast<long long>(asked));
    DebugPrintf("%s (%s)\n", text, getErrorText().c_str());
    // What arrived is kept; a list that cannot be written is told by its own notice.
    (void)list_.keepArticleList();
    setStatusText(text);
    state_.store(kHeadersEnded);
    notify(kListGroupEvent, true);
}

bool NNTPGroup::loadArticles(bool fromCache)
{
    clearError();
    if (name_.empty()) {
        setError(true);
        return false;
    }
    if (fromCache) {
        size_t held = 0;
        {
            NamedMutexGuard guard(groupMutex_);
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
    if (command == "group") {
        result = groupReply(client, line);
    } else if (command == "xover") {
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
        NamedMutexGuard guard(groupMutex_);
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
            setStatusText("0 article headers downloaded.");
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
            NamedMutexGuard guard(groupMutex_);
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
        setStatusText(text);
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
    NamedMutexGuard guard(groupMutex_);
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
    stop();
    NamedMutexGuard guard(groupMutex_);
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
