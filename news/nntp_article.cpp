#include "news/nntp_article.h"

#include "core/debug_printf.h"
#include "core/file_util.h"
#include "news/attachment_decoder.h"
#include "news/line_reader.h"
#include "news/news_config.h"
#include "news/news_names.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"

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

NNTPArticle::NNTPArticle(const NNTPArticle& other)
    : NNTPHandle()
    , ObservingSubject("NNTPArticle")
    , session_(other.session_)
    , number_(other.number_)
    , subject_(other.subject_)
    , author_(other.author_)
    , date_(other.date_)
    , bytes_(other.bytes_)
    , lines_(other.lines_)
    , cachePath_(other.cachePath_)
    , cacheFileName_(other.cacheFileName_)
    , groupName_(other.groupName_)
    , afterDownloadAction_(other.afterDownloadAction_)
{
    state_.store(other.state());
    read_.store(other.isRead());
    decodedFileName_ = other.decodedFileName();
    textFileName_ = other.textFileName();
}

NNTPArticle::~NNTPArticle()
{
    closeBodyFile();
}

std::unique_ptr<NNTPArticle> NNTPArticle::makeMarker(int kind)
{
    auto marker = std::make_unique<NNTPArticle>();
    marker->setKind(kind);
    return marker;
}

void NNTPArticle::closeBodyFile()
{
    if (bodyFile_) {
        CloseDataFile(bodyFile_);
        bodyFile_ = nullptr;
    }
}

bool NNTPArticle::shouldStop() const
{
    return stopRequested() || (group_ && group_->checkForKillThread());
}

bool NNTPArticle::download()
{
    bodyText_.clear();
    setStopRequested(false);
    clearError();
    if (!group_ || !session_) {
        setError(true);
        setErrorText("Internal Error: download() - no Group, Contact Support.");
        return false;
    }
    bool ok = true;
    {
        ConnectionUse use(session_, 0, this);
        if (!use.held()) {
            requestStop();
            return false;
        }
        NNTPClient* client = group_->getConnection(&ok);
        if (client)
            return client->article(this, number_);
    }
    if (!ok) {
        requestStop();
        return false;
    }
    if (!loadFromCache()) {
        setState(kNotCached);
        return false;
    }
    return true;
}

int NNTPArticle::processReply(NNTPClient* client, const char* line, int)
{
    storeLastReply(line);
    if (shouldStop()) {
        closeBodyFile();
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
        if (leadingNumber(line) != 220) {
            setState(kError);
            setError(true);
            setErrorText(line);
            setRead(true);
            return 0;
        }
        closeBodyFile();
        cachePath_ = cacheFilePath();
        if (cachePath_.empty()) {
            setError(true);
            setErrorText("Invalid cache.  Cannot create article file.");
            return 0;
        }
        bodyFile_ = OpenDataFile(cachePath_.c_str(), "w", true);
        if (!bodyFile_) {
            setError(true);
            setErrorText("Cannot create article file.");
            return 0;
        }
        return 1;
    }
    case NNTPClient::kReplyMore: {
        setKind(kReceiving);
        if (!bodyFile_ || std::fputs(line, bodyFile_) < 0 || std::fputc('\n', bodyFile_) == EOF) {
            setError(true);
            setErrorText("Cannot write to article file.");
            return 0;
        }
        const int32_t received = linesReceived_.fetch_add(1) + 1;
        const double now = GetTimeSeconds();
        if (received == 1 || now - lastProgressTime_ >= 1.0) {
            lastProgressTime_ = now;
            Notify(kDownloadingEvent);
            if (shouldStop())
                return -1;
        }
        return 1;
    }
    case NNTPClient::kReplyDone: {
        const bool written = !bodyFile_ || CloseDataFile(bodyFile_);
        bodyFile_ = nullptr;
        if (!written) {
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

bool NNTPArticle::loadFromCache()
{
    const std::string path = cacheFilePath();
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    bodyText_.clear();
    std::string line;
    bool first = true;
    while (LineReader::readPiece(f, line, 1000)) {
        LineReader::chomp(line);
        if (!first)
            bodyText_ += "\r\n";
        bodyText_ += line;
        first = false;
    }
    std::fclose(f);
    return true;
}

int NNTPArticle::decodeAttachment(bool requireComplete)
{
    if (!session_ || !session_->owner())
        return 0;
    AttachmentDecoder decoder(session_->owner()->downloadPlace());
    decoder.setRequireComplete(requireComplete);
    decoder.addArticle(this);
    return decoder.decode();
}

void NNTPArticle::addDecodedFile(const std::string& path)
{
    NamedMutexGuard guard(handleMutex_);
    decodedFiles_.push_back(path);
}

std::vector<std::string> NNTPArticle::decodedFiles() const
{
    NamedMutexGuard guard(handleMutex_);
    return decodedFiles_;
}

void NNTPArticle::clearDecodedFiles()
{
    NamedMutexGuard guard(handleMutex_);
    decodedFiles_.clear();
}

std::string NNTPArticle::decodedFileName() const
{
    NamedMutexGuard guard(handleMutex_);
    return decodedFileName_;
}

std::string NNTPArticle::textFileName() const
{
    NamedMutexGuard guard(handleMutex_);
    return textFileName_;
}

void NNTPArticle::setDecodedNames(const std::string& decoded, const std::string& text)
{
    NamedMutexGuard guard(handleMutex_);
    decodedFileName_ = decoded;
    textFileName_ = text;
}

int NNTPArticle::progressPercent() const
{
    if (lines_ <= 0)
        return 0;
    const int64_t percent = static_cast<int64_t>(linesReceived()) * 100 / lines_;
    return percent >= 98 ? 100 : static_cast<int>(percent);
}

std::string NNTPArticle::groupFolder() const
{
    if (!session_ || !NewsNames::isValidGroupName(groupName_))
        return {};
    const std::string cache = session_->cacheFolder();
    if (cache.empty())
        return {};
    return NewsNames::joinPath(cache, groupName_);
}

std::string NNTPArticle::cacheFilePath() const
{
    const std::string folder = groupFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, numberText());
}

std::string NNTPArticle::getDownloadFolder() const
{
    if (!session_ || !session_->owner() || !NewsNames::isValidGroupName(groupName_))
        return {};
    return session_->owner()->downloadPlace().folderFor(groupName_.c_str());
}

const char* NNTPArticle::stateText(int state)
{
    static const char* const kTexts[]
        = { "Unknown", "Empty", "Attachment", "No Attachment", "Error", "The article is not cached." };
    return state >= 0 && state <= 5 ? kTexts[state] : kTexts[0];
}

char NNTPArticle::stateLetter(int state)
{
    static const char kLetters[] = { 'U', 'E', 'A', 'N', 'X', 'U' };
    return state >= 0 && state <= 5 ? kLetters[state] : 'U';
}

int NNTPArticle::stateFromLetter(char letter)
{
    switch (letter) {
    case 'A':
        return kAttachment;
    case 'E':
        return kEmpty;
    case 'N':
        return kNoAttachment;
    case 'X':
        return kError;
    default:
        return kUnknown;
    }
}

void NNTPArticle::setDateText(const char* text)
{
    if (!text || !*text) {
        date_ = DateTime();
        return;
    }
    DateTime parsed;
    parsed.Parse(text, 201);
    date_ = parsed;
}

void NNTPArticle::setHeaderText(const char* text, bool append)
{
    if (!append)
        headerText_.clear();
    else if (!headerText_.empty())
        headerText_ += "\r\n";
    headerText_ += text ? text : "";
}

void NNTPArticle::setBodyText(const char* text, bool append)
{
    if (!append)
        bodyText_.clear();
    else if (!bodyText_.empty())
        bodyText_ += "\r\n";
    bodyText_ += text ? text : "";
}

void NNTPArticle::setCacheFileName(const char* name)
{
    cacheFileName_ = name ? std::string(name).substr(0, kMaxNameLength) : std::string();
}

void NNTPArticle::setGroupName(const char* name)
{
    groupName_ = name ? std::string(name).substr(0, kMaxNameLength) : std::string();
}

void NNTPArticle::clear()
{
    number_ = 0;
    subject_.clear();
    author_.clear();
    headerText_.clear();
    bodyText_.clear();
    cacheFileName_.clear();
    groupName_.clear();
    cachePath_.clear();
}

} // namespace quarn
