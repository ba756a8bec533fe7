// NewsDesk: the news engine as the user interface asks it. Every request names its session, its
// group and its article by id (the session's name, the group's name, the article's number); the
// desk finds them in the configuration and the session's group list (under the list's own lock),
// does the work under the engine's own locks, and answers with plain copies, or says the object
// is gone. Nothing it answers holds an engine pointer, so the interface keeps only ids and
// copies and never names an engine lock.
//
// Ownership: refers to a configuration it does not own (the program's one unless told).
// Threads: the configuration's owner thread (the user-interface thread in the program), the one
// thread that adds and removes sessions and groups, so an object found stays for the request that
// found it (checked: every request but the static text asserts NewsConfig::AssertOwnerThread as it
// finds its session or asks the configuration).
#pragma once

#include "news/filter_set.h"
#include "news/group_articles.h"
#include "news/nntp_article.h"
#include "news/nntp_session.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class NewsConfig;
class Observer;

// A group named by its session's name and its own.
struct NewsGroupId {
    std::string session;
    std::string group;
    bool empty() const { return group.empty(); }
    bool operator==(const NewsGroupId&) const = default;
};

// What the news tab shows of a group (its tree label, its properties), copied under its lock.
struct GroupSummary {
    std::string session;
    std::string name;
    int32_t articleCount = 0;
    int32_t unreadCount = 0;
    int32_t subscribed = 0; // 0 neither, 1 subscribed, 2 visited
    std::string cacheFolder; // "" when it cannot be built
};

// A session's settings as its sheet shows and edits them, copied out of the session and given
// back to it whole. makeDefault: read from the session, it says the session is the default one
// now (the sheet shows its default button pressed); given back set, it makes the session the
// default one. Given back clear it changes nothing: some session is always the default one while
// there are any.
struct SessionSettings {
    std::string name;
    std::string server;
    int port = 119;
    int timeoutMs = 10000;
    bool loginRequired = false;
    std::string user;
    std::string password;
    bool makeDefault = false;
    FilterSet filters;
};

// How renaming a session ended.
enum class RenameResult { kRenamed, kUnchanged, kInvalidName, kNameInUse, kFileError, kGone };

// How storing a session's settings ended: the rename's answer (kRenamed or kUnchanged when the
// rest was stored), the session's name now, and whether its subscribed list and its filter
// could be written.
struct SettingsStored {
    RenameResult rename = RenameResult::kGone;
    std::string name;
    bool groupsSaved = true;
    bool filterSaved = true;
};

// A new session: its name as it was stored (empty when it was refused, errorText says why) and
// whether its filter file could be written.
struct SessionAdded {
    std::string name;
    std::string errorText;
    bool filterSaved = true;
};

// The group lists of a session for the subscription dialog, read from their files: the server's
// groups, its new groups and the session's own list (subscribed and visited groups).
struct SessionGroupLists {
    std::vector<GroupListEntry> all;
    std::vector<GroupListEntry> fresh;
    std::vector<GroupListEntry> subscribed;
};

// One group of the subscription dialog and whether its box is ticked.
struct GroupChoice {
    GroupListEntry group;
    bool ticked = false;
};

// The session's group list download as a poll sees it.
struct ListDownloadState {
    int received = 0;
    bool done = false;
    bool running = false;
    bool failed = false;
    std::string errorText;
};

class NewsDesk {
public:
    // How a request on a named object ended.
    enum class Answer {
        kDone = 0,
        kGone = 1, // the session or the group is no longer there
        kRefused = 2, // it is there and would not (a worker that did not stop or start)
    };

    NewsDesk();
    explicit NewsDesk(NewsConfig& config)
        : config_(config)
    { }

    // --- sessions ---
    bool hasSession(const std::string& session) const;
    // The session's host; none when the session is gone.
    std::optional<std::string> sessionHost(const std::string& session) const;
    // A copy of the session's article filter; none when the session is gone.
    std::optional<FilterSet> sessionFilters(const std::string& session) const;
    // The session's subscribed list, copied; empty when the session is gone.
    std::vector<GroupListEntry> subscribedGroups(const std::string& session) const;
    // The default session's name ("" when none).
    std::string defaultSession() const;
    // The names of the sessions in their order.
    std::vector<std::string> sessionNames() const;
    // A copy of the session's settings (makeDefault set for the default session); none when the
    // session is gone.
    std::optional<SessionSettings> sessionSettings(const std::string& session) const;
    // Adds a session with its folders, its login, time-out and filter (the filter written), and
    // makes it the default one when asked or when there is none. The configuration is not saved.
    SessionAdded addSession(const SessionSettings& settings);
    // Removes the session (its workers stopped): kGone when there is none of that name.
    Answer removeSession(const std::string& session);
    // Renames the session: its subscribed list and filter files in its folder take the new name
    // with it, under the list's lock, so that a worker never writes or names the list halfway
    // through. Refuses a name that is not a plain file name or longer than a session's name may
    // be, and one another session has; nothing changes then.
    RenameResult renameSession(const std::string& session, const std::string& newName);
    // Stores checked settings in the session: a new name through renameSession (its files
    // follow), then server, port, time-out, login, filter and the default choice; the subscribed
    // list and the filter are written again. When the rename is refused nothing else is stored.
    SettingsStored applySessionSettings(const std::string& session, const SessionSettings& settings);

    // --- the subscription dialog's lists ---
    // Reads the server's list and the new groups again from their files (a list not downloaded
    // yet reads empty) and copies the three lists; none when the session is gone.
    std::optional<SessionGroupLists> readGroupLists(const std::string& session);
    // Adds each group the session's list lacks, with the group's counts, range and subscribed
    // mark as given; groups already there are left as they are.
    Answer addGroups(const std::string& session, const std::vector<GroupListEntry>& groups);
    // Applies the boxes: a ticked group is subscribed (added when missing), a cleared one that
    // was subscribed is removed (its files kept); the session's list is written, and the server's
    // list with every group's mark. kRefused when a list could not be written.
    Answer applySubscriptions(const std::string& session, const std::vector<GroupChoice>& choices);
    // The server's group list download on the session's list thread: kRefused when one runs.
    Answer startListDownload(const std::string& session);
    // How far it came; none when the session is gone.
    std::optional<ListDownloadState> listDownload(const std::string& session) const;
    // Stops the download's thread: kRefused when it did not end in time.
    Answer stopListDownload(const std::string& session);

    // --- groups ---
    bool hasGroup(const NewsGroupId& id) const;
    // The group's counts (its unread articles counted now) and subscription; none when gone.
    std::optional<GroupSummary> group(const NewsGroupId& id) const;
    // Has the observer told the group's events (the aspects given), and starts the worker that
    // loads and checks its headers unless one runs; a worker that cannot start leaves the group
    // as it was loaded.
    Answer open(const NewsGroupId& id, Observer* observer, const std::vector<const char*>& aspects);
    // The observer is no longer told the group's events.
    Answer detach(const NewsGroupId& id, Observer* observer);
    // Stops the group's worker (waiting as NNTPGroup::stop does); restart then starts it again on
    // what is left in its queue. kRefused when the worker did not stop.
    Answer stop(const NewsGroupId& id, bool restart);
    // The group's busy count; none when gone.
    std::optional<int> busy(const NewsGroupId& id) const;
    // How many entries wait in the group's download queue; none when gone.
    std::optional<size_t> queuedCount(const NewsGroupId& id) const;
    // Writes the group's read marks: kRefused when they could not be written.
    Answer saveReadMarks(const NewsGroupId& id);
    // Writes the session's subscribed list with its groups' present totals and unread counts,
    // which the group list shows at the next start: kRefused when it could not be written. A
    // session whose port lies outside 1 to 65535 never connected: its file stays (kDone).
    Answer keepGroupCounts(const std::string& session);
    // The file keepGroupCounts writes for the session ("" when it has none).
    std::string groupListPath(const std::string& session) const;
    // What the user is told when keepGroupCounts was refused.
    static std::string groupCountsNotSavedText(const std::string& session, const std::string& path);
    // Leaving a shown group: marks read what has no attachment when markRead, keeps its article
    // list, and with dropBodies deletes its cached bodies (only this group's; its header list
    // stays).
    Answer leave(const NewsGroupId& id, bool markRead, bool dropBodies);
    // Removes the group from its session's subscribed list (its worker stopped, its files kept)
    // and writes the list: kRefused when the list could not be written (the group is gone).
    Answer removeGroup(const NewsGroupId& id);
    // Marks every article read (those without an attachment also take the state of articles
    // read) and writes the group's article list: kRefused when it could not be written (the
    // group then tells it, once); the marks stay in memory either way.
    Answer markAllRead(const NewsGroupId& id);

    // --- articles (GroupArticles, ArticleOrders by id) ---
    // How many articles the group holds; none when gone.
    std::optional<size_t> articleCount(const NewsGroupId& id) const;
    // The rows from first on, at most count of them (none when the group is gone).
    std::vector<ArticleRow> rows(const NewsGroupId& id, size_t first, size_t count) const;
    // A copy of the article; none when the group or the article is gone.
    std::optional<ArticleInfo> article(const NewsGroupId& id, int32_t number) const;
    // The articles noted decoded whose files lie in the download folder now (GroupArticles::
    // decodedOnDisk); none when the group is gone.
    std::vector<ArticleInfo> decodedOnDisk(const NewsGroupId& id) const;
    // 1 a single article (or none), 2 a post whose parts are all known, 0 parts missing.
    int multipartState(const NewsGroupId& id, int32_t number) const;
    // ArticleOrders::setAction and setActionIfDecoded: the article's copy, none when gone (or
    // not decoded).
    std::optional<ArticleInfo> setAction(const NewsGroupId& id, int32_t number, int action);
    std::optional<ArticleInfo> setActionIfDecoded(const NewsGroupId& id, int32_t number, int action);
    // The orders of ArticleOrders; a gone group queues nothing.
    size_t queueBatch(const NewsGroupId& id, const std::vector<int32_t>& numbers, int action,
        int begin = NNTPArticle::kBatchStart, int end = NNTPArticle::kBatchEnd);
    bool queueAlone(const NewsGroupId& id, int32_t number, int action);
    size_t queueSet(const NewsGroupId& id, const std::vector<int32_t>& numbers, int action);
    bool queueWholePost(const NewsGroupId& id, int32_t number, int action);
    int queueCompleteSets(const NewsGroupId& id, int action);
    // Queues a marker of the kind (NNTPArticle::kDownloadHeaders, ...).
    Answer queueMarker(const NewsGroupId& id, int kind);
    // Makes the article to be had again; kRefused when the group's lock was not had in time or
    // the group has no such article.
    Answer resetArticle(const NewsGroupId& id, int32_t number);
    Answer resetAllArticles(const NewsGroupId& id);

private:
    NNTPSession* findSession(const std::string& name) const;
    NNTPGroup* findGroup(const NewsGroupId& id) const;

    NewsConfig& config_;
};

} // namespace quarn
