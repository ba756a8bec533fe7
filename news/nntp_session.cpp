/*
 * Runs a session's talk with its news server: it opens and logs in connections, and turns the
 * replies to LIST, NEWGROUPS, DATE and AUTHINFO into group lists, dates and error texts. A caller
 * takes a connection's use lock, lets checkConnection open it, then sends a command; processReply
 * hands the reply lines to a handler chosen by the pending command. The full list is fetched on
 * connection 1, by a worker thread when startListDownload is used, and new groups on connection 0.
 * Counts and done flags sit under downloadMutex_, so another thread can poll them. Locks are taken
 * in the order use lock, then sessionMutex_; and list lock, then group lock.
 */
#include "news/nntp_session.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/threads/try_lock_for.h"
#include "news/config_access/news_config.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

#include <cstdlib>
#include <cstring>

namespace quarn {
namespace {

using ReplyText::leadingNumber;
using ReplyText::readChar;
using ReplyText::readNumber;
using ReplyText::readWord;

// Limits a text to n bytes; null gives an empty string.
std::string cut(const char* text, size_t n)
{
    std::string s = text ? text : "";
    return s.size() > n ? s.substr(0, n) : s;
}

// An article number of a group record: 0 (none) to 2^31-1; anything else is refused, never
// cut to fit.
bool readRecordNumber(const char*& p, int32_t* value)
{
    int64_t v = 0;
    if (!ReplyText::readWide(p, &v) || v < 0 || v > ReplyText::kMaxArticleNumber)
        return false;
    *value = static_cast<int32_t>(v);
    // The value is written only on success, so a refused number leaves the caller's variable as it
    // was.
    return true;
}

// One line of a LIST or NEWGROUPS reply: "name last first status".
bool parseActiveLine(const char* line, std::string* name, int32_t* last, int32_t* first, char* status)
{
    // Each reader moves p on, and the first that fails ends the chain, so after false some outputs
    // may already be filled and must not be used. "misc.test 5000 4200 y" gives last 5000 and
    // first 4200: the higher number comes first. The name is checked at the end because it may
    // later name a folder on disk.
    const char* p = line;
    return readWord(p, name, NewsNames::kMaxGroupName) && readRecordNumber(p, last)
        && readRecordNumber(p, first) && readChar(p, status) && NewsNames::isValidGroupName(*name);
}

} // namespace

// --- NNTPGroupList ------------------------------------------------------------------------

NNTPGroup* NNTPGroupList::find(const std::string& name) const
{
    // The lock covers only the search. The list still owns the group returned, and the pointer
    // stays good while other groups are appended, since the list holds pointers to groups; it ends
    // when the group is taken and destroyed or the list is cleared.
    MutexLock guard(mutex_);
    for (const auto& g : groups_)
        if (g->name() == name)
            return g.get();
    return nullptr;
}

size_t NNTPGroupList::size() const
{
    MutexLock guard(mutex_);
    return groups_.size();
}

std::vector<GroupListEntry> NNTPGroupList::entries() const
{
    // Gives a snapshot that can be used without any lock. Each group's values agree with one
    // another, but groups are locked one after another, so two entries may show slightly different
    // moments.
    std::vector<GroupListEntry> entries;
    MutexLock guard(mutex_);
    entries.reserve(groups_.size());
    for (const auto& g : groups_) {
        GroupListEntry& e = entries.emplace_back();
        e.name = g->name();
        // The worker changes the counts and the range under the group's lock (taken after the
        // list's, as everywhere).
        RecursiveLockGuard groupGuard(g->mutex());
        e.articleCount = g->record().articleCount();
        e.unreadCount = g->record().unreadCount();
        e.last = g->last();
        e.first = g->first();
        e.status = g->record().status();
        e.subscribed = g->record().subscribed();
    }
    return entries;
}

// Sets the mark of each group in the list, not just those named: with a ticked true and b ticked
// false, a becomes 1, b becomes 0, and a group c missing from the map becomes 0 too.
void NNTPGroupList::setSubscribedMarks(const std::unordered_map<std::string, bool>& ticked)
{
    MutexLock guard(mutex_);
    for (const auto& g : groups_) {
        const auto it = ticked.find(g->name());
        g->record().setSubscribed(it != ticked.end() && it->second ? 1 : 0);
    }
}

// Takes ownership and makes no check for a name already in the list; newGroupsReply calls find
// first for that reason.
NNTPGroup* NNTPGroupList::append(std::unique_ptr<NNTPGroup> group)
{
    MutexLock guard(mutex_);
    groups_.push_back(std::move(group));
    return groups_.back().get();
}

// Hands ownership back to the caller without destroying the group, so its worker is not stopped
// here. The comparison is by address, and a group that is not in this list gives null.
std::unique_ptr<NNTPGroup> NNTPGroupList::take(NNTPGroup* group)
{
    MutexLock guard(mutex_);
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
        if (it->get() == group) {
            std::unique_ptr<NNTPGroup> taken = std::move(*it);
            groups_.erase(it);
            return taken;
        }
    }
    return nullptr;
}

// The groups are moved out under the lock and destroyed after it is released. Destroying a group
// joins its worker, and holding the list lock meanwhile would block every other user of the list
// for that time.
void NNTPGroupList::clear()
{
    std::vector<std::unique_ptr<NNTPGroup>> old;
    {
        MutexLock guard(mutex_);
        old.swap(groups_);
    }
    old.clear(); // each group stops its worker
}

// --- NNTPSession --------------------------------------------------------------------------

NNTPSession::NNTPSession(NewsConfig* owner)
    : ObservingSubject("NNTPSession")
    , owner_(owner)
{
    setTimeout(kDefaultTimeoutMs);
}

NNTPSession::~NNTPSession()
{
    // The list thread uses this session's members, so it must have ended before any of them goes.
    // stop() may give up after its time limit, hence the join that follows without one.
    stop();
    if (listThread_.joinable())
        listThread_.join(); // its every wait is bounded, so it ends

    if (noCache() == 'Y' && owner_)
        owner_->clearHostCache(NewsNames::cacheFolderName(host(), port()), true);
    // Groups first: their workers use the connections.
    subscribedList_.clear();
    newList_.clear();
    allList_.clear();
    listFile_.reset();
}

std::string NNTPSession::name() const
{
    MutexLock guard(settingsMutex_);
    return name_;
}

void NNTPSession::setName(const char* name)
{
    // The copy is made before the lock and swapped in under it. As the guard is destroyed first,
    // the old text is freed after the lock is let go; setHost, setUserName and setPassword do the
    // same.
    std::string cutName = cut(name, kMaxText);
    MutexLock guard(settingsMutex_);
    name_.swap(cutName);
}

std::string NNTPSession::host() const
{
    MutexLock guard(settingsMutex_);
    return host_;
}

void NNTPSession::setHost(const char* host)
{
    std::string cutHost = cut(host, kMaxText);
    MutexLock guard(settingsMutex_);
    host_.swap(cutHost);
}

std::string NNTPSession::userName() const
{
    MutexLock guard(settingsMutex_);
    return userName_;
}

void NNTPSession::setUserName(const char* user)
{
    std::string cutUser = cut(user, kMaxText);
    MutexLock guard(settingsMutex_);
    userName_.swap(cutUser);
}

std::string NNTPSession::password() const
{
    MutexLock guard(settingsMutex_);
    return password_;
}

void NNTPSession::setPassword(const char* password)
{
    std::string cutPassword = cut(password, kMaxText);
    MutexLock guard(settingsMutex_);
    password_.swap(cutPassword);
}

std::string NNTPSession::serverDate() const
{
    MutexLock guard(downloadMutex_);
    return serverDate_;
}

void NNTPSession::setServerDate(const char* date)
{
    MutexLock guard(downloadMutex_);
    serverDate_ = cut(date, 19);
}

DateTime NNTPSession::lastNewGroupsCheck() const
{
    MutexLock guard(downloadMutex_);
    return lastNewGroupsCheck_;
}

void NNTPSession::setLastNewGroupsCheck(const DateTime& when)
{
    MutexLock guard(downloadMutex_);
    lastNewGroupsCheck_ = when;
}

void NNTPSession::setTimeout(int ms)
{
    assertOwnerThread();
    timeoutMs_ = ms;
    // The time-out bounds both the connect and every wait for the server: a server that stops
    // sending in the middle of a reply fails the command after it, as a closed one does.
    for (auto& c : connections_) {
        // A value of 0 or less is still given to the connect time-out, but leaves the reply
        // time-out as it was.
        c.setConnectTimeout(ms);
        if (ms > 0)
            c.setReplyTimeout(ms);
    }
}

NNTPClient* NNTPSession::connection(int n)
{
    return validConnection(n) ? &connections_[n] : nullptr;
}

// Takes the use lock of a connection chosen by number; ConnectionUse pairs it with
// releaseConnection. The checker does not follow a lock chosen by number: the use lock's own
// rules are proven in NNTPClient.
bool NNTPSession::acquireConnection(int n, const NNTPHandle* waiter, int maxWaitMs)
{
    // An invalid number gives false without touching a lock, and releaseConnection ignores such a
    // number likewise.
    return validConnection(n) && connections_[n].acquire(waiter, maxWaitMs);
}

// Lets go the use lock acquireConnection took.
void NNTPSession::releaseConnection(int n)
{
    if (validConnection(n))
        connections_[n].release();
}

bool NNTPSession::connect(int n)
{
    // Clears the flag of an earlier failure before anything is tried. The error text is not
    // cleared, so it has meaning only together with the flag.
    clearError();
    if (!validConnection(n)) {
        setError(true);
        setErrorText("Invalid connection number.  Connect failed.");
        return false;
    }
    // A local copy, because host() returns a temporary string and open() needs its characters for
    // the whole call.
    const std::string host = this->host();
    if (name().empty() || host.empty()) {
        setError(true);
        setErrorText("Session Name or Host Name invalid.  Connect failed.");
        return false;
    }
    return connections_[n].open(this, host.c_str(), port());
}

bool NNTPSession::disconnect(int n)
{
    if (!validConnection(n)) {
        setError(true);
        setErrorText("Invalid connection number.  Disconnect failed.");
        return false;
    }
    DebugPrintf("NNTPSession::disconnect() - Attempting to close %d.\n", n);
    connections_[n].disconnect();
    DebugPrintf("NNTPSession::disconnect() - Closed %d.\n", n);
    return true;
}

bool NNTPSession::isConnected(int n)
{
    return validConnection(n) && connections_[n].isOpen();
}

bool NNTPSession::login(int n)
{
    if (!validConnection(n)) {
        setError(true);
        setErrorText("Internal Error: Invalid connection number.  User Login failed.");
        return false;
    }
    // No login is sent when the server needs none or no user name is set; both count as success.
    const std::string user = userName();
    if (!loginRequired() || user.empty())
        return true;
    NNTPClient& client = connections_[n];
    if (client.authinfo(this, user.c_str(), password().c_str()))
        return true;
    // The server's own words, unless it refused the user name or password (481, or a second
    // request for the password) or the login could not be sent at all.
    const bool sent = client.pendingCommand() == "authinfo";
    // The status code belongs to the last command sent, so it is read only if that command was
    // authinfo; otherwise it could be a leftover from another one. 0 stands for no code.
    const int code = sent ? client.statusCode() : 0;
    std::string text;
    if (!sent || code == 481 || code == 381)
        text = kInvalidLoginText;
    else if (code != 0)
        text = "User Login failed.  Server Message is: " + client.statusLine().substr(0, 180);
    else
        text = getErrorText(); // the connection closed, timed out or was stopped
    if (text.empty())
        text = kInvalidLoginText;
    // The text was gathered above, while the connection still held its status line. Closing makes
    // the next checkConnection connect and log in again instead of going on with a connection that
    // is not logged in. The error is set last, so closing cannot replace it.
    disconnect(n);
    setError(true);
    setErrorText(text.c_str());
    return false;
}

// Returns connection n open and logged in, or null. The caller must hold the connection's use
// lock. With forceReconnect an open connection is closed first, so the command starts on a new
// one.
NNTPClient* NNTPSession::checkConnection(bool* wasClosed, bool forceReconnect, int n)
{
    if (!validConnection(n))
        return nullptr;
    NNTPClient& client = connections_[n];
    client.AssertUseHeld();
    // Another connection may be being set up; the wait watches the stop of this one's owner.
    const NNTPHandle* owner = client.owner();
    // Waits in steps of 100 ms rather than blocking, so that a stop asked of the session or of the
    // connection's owner is noticed while another thread holds the lock.
    while (!TryLockFor(sessionMutex_, 100)) {
        if (shouldStop() || (owner && owner->shouldStop()))
            return nullptr;
    }
    AdoptedMutexLock guard(sessionMutex_);
    if (wasClosed)
        *wasClosed = false;
    // The check stands first in the condition so that it runs even when the caller passes no
    // wasClosed. The flag turns true only if the check failed because the line was closed.
    if (!client.checkConnection(this) && client.replyState() == NNTPClient::kReplyClosed && wasClosed)
        *wasClosed = true;
    if (forceReconnect && !disconnect(n))
        return nullptr;
    // Reached with a closed connection when the check found it lost, when it was never opened, or
    // after a forced reconnect. A failed login has already closed it again.
    if (!client.isOpen()) {
        if (!connect(n) || !login(n))
            return nullptr;
    }
    return &client;
}

int NNTPSession::processReply(NNTPClient* client, const char* line, int)
{
    storeLastReply(line);
    // A reply to a command with no handler here is accepted.
    int result = 1;
    const std::string& command = client->pendingCommand();
    if (command == "list")
        result = listReply(client, line);
    else if (command == "newgroups")
        result = newGroupsReply(client, line);
    else if (command == "date")
        result = dateReply(client, line);
    else if (command == "authinfo")
        result = authinfoReply(client, line);
    // Tested after the handler has run, so a stop overrides its answer: -1 drops the connection
    // even if the line was accepted.
    if (kill_.load() || stopRequested())
        return -1;
    return result;
}

// The status line opens the file, each later line adds one group, and the final "." puts the file
// in place. Any refusal returns 0, which makes the command fail.
int NNTPSession::listReply(NNTPClient* client, const char* line)
{
    switch (client->replyState()) {
    case NNTPClient::kReplyStatus: {
        if (leadingNumber(line) != 215) {
            std::string text = std::string(kListFailureText) + "  Server Message is: ";
            text += cut(line, 180);
            setError(true);
            setErrorText(text.c_str());
            MutexLock guard(downloadMutex_);
            listDone_ = true;
            return 0;
        }
        {
            MutexLock guard(downloadMutex_);
            listCount_ = 0;
            listDone_ = false;
        }
        // Drops a file left unfinished by an earlier download before a new one is opened.
        listFile_.reset();
        const std::string folder = getFolder();
        if (folder.empty()) {
            setError(true);
            setErrorText("Cannot create article file.");
            return 0;
        }
        // Written aside and put in place when the list is complete, so that a broken
        // download leaves the previous list as it was.
        auto file = std::make_unique<AtomicFile>();
        if (!file->open(NewsNames::joinPath(folder, files_.groupListFileName(NNTPGroupList::kAll)),
                NewsNames::kListFile)) {
            setError(true);
            setErrorText("Cannot create article file.");
            return 0;
        }
        listFile_ = std::move(file);
        return 1;
    }
    case NNTPClient::kReplyMore: {
        std::string name;
        int32_t last = 0, first = 0;
        char status = 'y';
        // A line that cannot be parsed is skipped and not counted; refusing it would fail the
        // whole list for one bad entry.
        if (!parseActiveLine(line, &name, &last, &first, &status)) {
            DebugPrintf("Skipped group list line: %.80s\n", line);
            return 1;
        }
        // "misc.test 5000 4200 y" is written as "misc.test 0 0 5000 4200 y 0".
        if (listFile_)
            std::fprintf(
                listFile_->stream(), "%s %d %d %d %d %c %d\n", name.c_str(), 0, 0, last, first, status, 0);
        MutexLock guard(downloadMutex_);
        ++listCount_;
        return 1;
    }
    case NNTPClient::kReplyDone: {
        bool ok = true;
        if (listFile_) {
            // The commit comes before listDone_ is set, so a thread that polls for the end does
            // not look for the new list too early. A failed commit still sets listDone_, and the
            // error tells the difference.
            ok = listFile_->commit();
            listFile_.reset();
        }
        {
            MutexLock guard(downloadMutex_);
            listDone_ = true;
        }
        if (!ok) {
            setError(true);
            setErrorText("Cannot create article file.");
            return 0;
        }
        return 1;
    }
    // In any other reply state the unfinished file is dropped, which leaves the previous list in
    // place, and listDone_ is set so that a polling thread stops waiting.
    default: {
        listFile_.reset();
        DebugPrintf("Error = %s\n", line);
        MutexLock guard(downloadMutex_);
        listDone_ = true;
        return 1;
    }
    }
}

int NNTPSession::newGroupsReply(NNTPClient* client, const char* line)
{
    switch (client->replyState()) {
    case NNTPClient::kReplyStatus:
        if (leadingNumber(line) != 231) {
            DebugPrintf("*** processNewGroups(): %s\n", line);
            std::string text = "Download failure.  Server Message is: ";
            text += cut(line, 180);
            setError(true);
            setErrorText(text.c_str());
            MutexLock guard(downloadMutex_);
            newDone_ = true;
            return 0;
        }
        return 1;
    case NNTPClient::kReplyMore: {
        std::string name;
        int32_t last = 0, first = 0;
        char status = 'y';
        if (!parseActiveLine(line, &name, &last, &first, &status))
            return 1;
        // A group already in the list keeps its object and its numbers. newCount_ counts the valid
        // lines, so it goes up for such a group as well.
        if (!newList_.find(name))
            newList_.append(std::make_unique<NNTPGroup>(this, name.c_str(), last, first, status));
        MutexLock guard(downloadMutex_);
        ++newCount_;
        newDone_ = false;
        return 1;
    }
    case NNTPClient::kReplyDone: {
        // Saved before newDone_ turns true, so whoever waits for the flag does not read the list
        // file before the save was tried.
        files_.saveGroupList(newList_, false, false);
        MutexLock guard(downloadMutex_);
        newDone_ = true;
        return 1;
    }
    default: {
        DebugPrintf("Error = %s\n", line);
        MutexLock guard(downloadMutex_);
        newDone_ = true;
        return 1;
    }
    }
}

int NNTPSession::dateReply(NNTPClient* client, const char* line)
{
    if (client->replyState() != NNTPClient::kReplyStatus)
        return 1;
    if (leadingNumber(line) != 111)
        return 0;
    // Steps over the reply code; readWord then takes the time stamp that follows it.
    const char* p = line;
    while (*p >= '0' && *p <= '9')
        ++p;
    std::string word;
    // At least 14 characters are needed, as the fixed positions below rely on them; more are
    // accepted and ignored.
    if (!readWord(p, &word, 64) || word.size() < 14)
        return 0;
    for (size_t i = 0; i < 14; ++i)
        if (word[i] < '0' || word[i] > '9')
            return 0;
    // YYYYMMDDhhmmss: the century is dropped.
    const std::string date = word.substr(2, 6) + " " + word.substr(8, 6);
    // The server's date and the local time of the check change under one lock. The first is sent
    // to the server with NEWGROUPS, the second only measures the interval between checks.
    MutexLock guard(downloadMutex_);
    serverDate_ = date;
    lastNewGroupsCheck_.Now();
    return 1;
}

int NNTPSession::authinfoReply(NNTPClient* client, const char* line)
{
    if (client->replyState() != NNTPClient::kReplyStatus)
        return 1;
    const int code = leadingNumber(line);
    // 281 accepts the login and 381 asks for the password, so both let the exchange go on. Other
    // codes fail it, with the server's line as the error text.
    if (code == 281 || code == 381)
        return 1;
    DebugPrintf("*** processAuthinfo(): %s\n", line);
    setError(true);
    setErrorText(line);
    return 0;
}

bool NNTPSession::listNewGroups(NNTPGroup* statusGroup)
{
    // A session without an owner has neither an offline mode nor an interval, so it goes straight
    // to the server. Working offline counts as success; a check that is not yet due returns false,
    // as a failed one does.
    if (owner_) {
        if (owner_->workOffline())
            return true;
        const int interval = owner_->options().newGroupsIntervalMinutes();
        const DateTime last = lastNewGroupsCheck();
        DateTime now;
        now.Now();
        if (last.IsMoreThanADay() && now < last.Plus(interval))
            return false;
        std::string nowText = now.Format(81), lastText = last.Format(81),
                    nextText = last.Plus(interval).Format(81);
        DebugPrintf(
            "now = %s, newGrp = %s, next = %s\n", nowText.c_str(), lastText.c_str(), nextText.c_str());
    }
    if (statusGroup) {
        statusGroup->setStatusText("Checking for new groups...");
        statusGroup->notify(NNTPGroup::kStatusEvent, false);
    }
    // With a status group, the wait for the connection watches that group's stop; otherwise it
    // watches the session's own.
    const NNTPHandle* waiter = statusGroup ? static_cast<const NNTPHandle*>(statusGroup) : this;
    ConnectionUse use(this, 0, waiter);
    if (!use.held())
        return false;
    bool closed = false;
    NNTPClient* client = checkConnection(&closed, false, 0);
    if (!client)
        return false;
    // A connection the server let go while it lay idle is opened again once for a command that
    // met it closed before a word of its reply came.
    const auto send = [&](const std::function<bool(NNTPClient&)>& command) {
        if (command(*client))
            return true;
        if (!client->closedUnanswered() || shouldStop() || (waiter != nullptr && waiter->shouldStop()))
            return false;
        DebugPrintf(
            "NNTPSession: the server had let connection 0 go (%s); opened again.\n", client->lossText());
        client = checkConnection(&closed, false, 0);
        return client != nullptr && command(*client);
    };
    bool result = true;
    const std::string date = serverDate();
    // Without a stored date there is no starting point, so NEWGROUPS is left out and only DATE is
    // asked; its reply supplies the date for the next check.
    if (!date.empty()) {
        {
            MutexLock guard(downloadMutex_);
            newCount_ = 0;
            newDone_ = false;
        }
        const std::string since = date + " GMT";
        result = send([&](NNTPClient& on) { return on.newgroups(this, since.c_str()); });
    }
    // The next check starts from the server's current time.
    if (client != nullptr)
        (void)send([&](NNTPClient& on) { return on.date(this); });
    return result;
}

bool NNTPSession::downloadGroupList()
{
    // The use lock must be held before checkConnection, which asserts it. Connection 1 keeps a
    // long list from blocking the group work on connection 0.
    ConnectionUse use(this, 1, this);
    if (!use.held())
        return false;
    bool closed = false;
    NNTPClient* client = checkConnection(&closed, true, 1);
    if (!client) {
        MutexLock guard(downloadMutex_);
        listDone_ = true;
        return false;
    }
    const bool ok = client->list(this);
    if (!ok) {
        listFile_.reset(); // the previous list stays
        // A list cut off by the line says so as a refused one does.
        if (const std::string why = getErrorText(); why.rfind(kListFailureText, 0) != 0)
            setErrorText((std::string(kListFailureText) + "  " + why).c_str());
        MutexLock guard(downloadMutex_);
        listDone_ = true;
    }
    return ok;
}

void NNTPSession::listThreadMain()
{
    downloadGroupList();
    killedEvent_.set();
    listRunning_.store(false);
}

// Joins only a thread that has reported its end, so the call does not wait for a download. After
// the join the thread object can be started again.
void NNTPSession::joinListThread()
{
    if (listThread_.joinable() && !listRunning_.load())
        listThread_.join();
}

void NNTPSession::assertOwnerThread() const
{
    if (owner_ != nullptr)
        owner_->AssertOwnerThread();
    else
        madeOn_.AssertOn();
}

bool NNTPSession::startListDownload()
{
    assertOwnerThread();
    joinListThread();
    // Still joinable means that the last download has not reported its end, so no second one is
    // started beside it.
    if (listThread_.joinable())
        return false;
    {
        MutexLock guard(downloadMutex_);
        listCount_ = 0;
        listDone_ = false;
    }
    // The flags are set before the thread starts. Set afterwards, they could overwrite what a
    // quick thread had already reported, and listRunning_ would stay true with no thread at work.
    kill_.store(false);
    killedEvent_.reset();
    listRunning_.store(true);
    listThread_ = std::thread([this] { listThreadMain(); });
    return true;
}

bool NNTPSession::stop()
{
    assertOwnerThread();
    DebugPrintf("NNTPSession::stop - start\n");
    bool ended = true;
    if (listThread_.joinable()) {
        // The thread sees these flags in two places: processReply answers the next line with -1,
        // and the wait in checkConnection ends through shouldStop.
        kill_.store(true);
        setStopRequested(true);
        if (listRunning_.load()) {
            DebugPrintf("\tWaiting for 'threadKilled' message.\n");
            // The flag is read again after a time-out, so a thread that ended just then still
            // counts as ended. False means it was still running after kStopWaitMs.
            ended = killedEvent_.Wait(kStopWaitMs) || !listRunning_.load();
        }
        joinListThread();
        setStopRequested(false);
        kill_.store(false);
    }
    DebugPrintf("NNTPSession::stop - end\n");
    return ended;
}

int NNTPSession::getListCount(bool* done)
{
    // Count and flag are read under one lock, so they belong to the same moment; done may be null.
    // getNewGroupCount works alike.
    MutexLock guard(downloadMutex_);
    if (done)
        *done = listDone_;
    return listCount_;
}

int NNTPSession::getNewGroupCount(bool* done)
{
    MutexLock guard(downloadMutex_);
    if (done)
        *done = newDone_;
    return newCount_;
}

// Both folders are worked out afresh at each call rather than kept: the list thread, the group
// threads and the window's thread ask for them at once, and a kept string rewritten by one of them
// was freed under another's copy.
std::string NNTPSession::getFolder() const
{
    const std::string host = this->host();
    // The host becomes a folder name, so one that is not a valid host name gives an empty path, as
    // does a missing owner or news folder. Callers must test for empty: listReply refuses the list
    // then.
    if (!owner_ || owner_->newsFolder().empty() || !NewsNames::isValidHostName(host.c_str()))
        return {};
    return NewsNames::joinPath(owner_->newsFolder(), host);
}

std::string NNTPSession::cacheFolder() const
{
    // Built from host and port, unlike getFolder, which uses the host alone. The name or the root
    // being empty gives an empty path, so no path is built from one half.
    const std::string name = NewsNames::cacheFolderName(host(), port());
    const std::string root = owner_ ? owner_->cacheFolder() : std::string();
    if (root.empty() || name.empty())
        return {};
    return NewsNames::joinPath(root, name);
}

} // namespace quarn
