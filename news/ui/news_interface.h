// NewsInterface: the one controller between the news engine and the news list of the thumbnail
// view. It remembers by name which session and which group the list shows (never an engine
// object: every operation asks the engine's NewsDesk by those names, which answers with copies
// or says the object is gone), fills the list with a
// session's groups (group mode) or a group's article headers (article mode), observes the open
// group, and turns the group's events into news notices (NewsNotice) posted to the user-interface
// thread, where processNotice updates the rows, the news tab's status line and progress bar, and
// catalogues decoded files in the open volume.
//
// The relay only ever posts: an engine thread never waits for the user-interface thread, so the
// user-interface thread may stop a group (which waits for its worker) at any time without a
// deadlock. A notice carries no engine pointer: it names its article by session, group and number
// with copies of its row and progress, and where the article itself is needed (to show it after its
// download, to show and catalogue its decoded files) it is looked up again by those names on the
// user-interface thread; a notice that arrives after its article, group or session went finds
// nothing and does nothing more than its trace.
//
// Ownership: owns no engine object (the news configuration owns sessions and groups); the list
// control belongs to the thumbnail view, the tab to the left pane. Threads: Update runs on engine
// threads and only posts; everything else on the user-interface thread (checked: UiThreadOnly;
// the entries a worker's hop or the program's end reach assert it).
#pragma once

#include "catalogue/download_catalogue.h"
#include "core/events/subject.h"
#include "news/filter_set.h"
#include "news/news_desk.h"
#include "news/news_notice.h"
#include "news/nntp_article.h"
#include "platform/qt/ui_thread.h"
#include "shell/frame/frame_host.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QPoint;

namespace quarn {

struct ArticleRow;
class ListCtrlEx;
class NewsTab;
class Volume;

class NewsInterface : public QObject, public Observer, public Stoppable {
public:
    enum ListMode { kGroupMode = 0, kArticleMode = 1 };
    // Commands of the news list.
    static constexpr int kCmdOpenGroup = 10120;
    static constexpr int kCmdOpenAndDownloadAll = 10121;
    static constexpr int kCmdDeleteGroup = 10123;
    static constexpr int kCmdGroupProperties = 10125;
    static constexpr int kCmdDisplayAttachments = 10130;
    static constexpr int kCmdDisplayArticle = 10131;
    static constexpr int kCmdMark = 10132;
    static constexpr int kCmdUnmark = 10133;
    static constexpr int kCmdMarkAll = 10134;
    static constexpr int kCmdUnmarkAll = 10135;
    static constexpr int kCmdDownloadMarked = 10136;
    static constexpr int kCmdDownloadAll = 10137;
    static constexpr int kCmdCombineMarked = 10138;
    static constexpr int kCmdNextHeaders = 10139;
    static constexpr int kCmdResetArticle = 10140;
    static constexpr int kCmdResetAll = 10141;
    static constexpr int kCmdArticleProperties = 10142;
    // After-download actions.
    static constexpr int kActionDisplayArticle = 1;
    static constexpr int kActionOpen = 2;
    static constexpr int kActionAttachments = 3;
    static constexpr int kActionDownloadMarked = 4;
    static constexpr int kActionDownloadAll = 5;
    // Mark boxes of article rows (ListCtrlEx check states).
    static constexpr int kUnmarked = 1;
    static constexpr int kMarked = 2;

    NewsInterface();
    ~NewsInterface() override;

    // The one controller (null when none).
    static NewsInterface* instance();

    void setTab(NewsTab* tab) { tab_ = tab; }
    // Where decoded files are catalogued (null: nowhere).
    void setVolumeSource(std::function<Volume*()> volume) { volume_ = std::move(volume); }
    // Called after files were catalogued (the category tree follows at the next idle time).
    void setCatalogued(std::function<void()> done) { catalogued_ = std::move(done); }
    // Where decoded files go to be catalogued off this thread (the application's cataloguing
    // worker); false when they were not taken. Null (or a refusal): they are catalogued here, at
    // once, into the volume of setVolumeSource.
    using CatalogueQueue = std::function<bool(std::vector<DownloadedFile> files)>;
    void setCatalogueQueue(CatalogueQueue queue) { catalogueQueue_ = std::move(queue); }
    // How a decoded file is shown: its path and the display-mode record (kShowSingleClick, the
    // single-click display settings, or kShowDoubleClick). Null: files are not shown.
    void setFileShower(std::function<void(const std::string&, int)> show) { show_ = std::move(show); }
    // Whether the left pane shows its News page; decoded files are shown only then (null: always).
    void setNewsPageShown(std::function<bool()> shown) { newsPageShown_ = std::move(shown); }
    static constexpr int kShowSingleClick = 0;
    static constexpr int kShowDoubleClick = 1;

    // Column widths of the group list and the article list, as the settings keep them
    // (NewsListTexts::parseColumnWidths).
    void setColumnWidths(const std::string& groupWidths, const std::string& articleWidths);

    // --- the list ---
    void setupGroupList(ListCtrlEx* list);
    void showContextMenu(const QPoint& globalPoint);
    void setupArticleList(ListCtrlEx* list);
    // Shows the groups of the session named ("": none).
    void displayNewsGroups(const std::string& session);
    bool displayNewsArticles(const std::string& session, const std::string& groupName, int flag);
    void fillArticleList();
    void addArticleRow(const ArticleRow& article);
    // partDone: one part of a set came whole (shown as "100%"); otherwise the state as it is,
    // so a post that lost a part shows "Incomplete".
    void updateArticleRow(const ArticleRow& article, bool partDone);
    void showDownloadPercent(int32_t number, int percent);
    // Rows that show a download percentage show their article's state again (after a stop).
    void clearDownloadPercents();
    int listMode() const { return listMode_; }
    // Whether a row is drawn in the bold font (an article not yet downloaded).
    bool rowDrawnBold(int row) const;
    // The pictures of the rows, in the order of the news pictures: an article not yet read, one
    // read, one without a file, one with its file, one in error; a subscribed group, a visited one.
    enum RowPicture {
        kPictureNew = 0,
        kPictureRead = 1,
        kPictureNoFile = 2,
        kPictureFile = 3,
        kPictureError = 4,
        kPictureGroup = 5,
        kPictureVisitedGroup = 6,
        kPictureCount = 7
    };
    static int articlePicture(int state);
    static int groupPicture(int kind);
    // The picture a row is drawn with (-1: none).
    int rowPicture(int row) const;
    ListCtrlEx* list() const { return list_; }
    // The session the list shows ("" when none) and the group open in it (empty when none).
    const std::string& currentSession() const { return sessionName_; }
    // A session was renamed: the list follows it under its new name.
    void sessionRenamed(const std::string& from, const std::string& to);
    NewsGroupId currentGroup() const
    {
        return groupName_.empty() ? NewsGroupId() : NewsGroupId { sessionName_, groupName_ };
    }

    // --- the relay (6.141) ---
    void Update(Subject* subject, const char* className, const char* aspect) override;
    void processNotice(std::unique_ptr<NewsNotice> notice);

    // --- clicks, keys and commands on the list ---
    // A single click on a row; markClick: the click hit the row's mark box (which the list has
    // already toggled). A mark click gives every other selected row the same mark; any other
    // click opens the row's article (article mode) or, when the news options say so, its group.
    void onListClick(int row, bool markClick);
    // Enter on the list: opens the first selected row that has a text (a group or an article);
    // false when nothing was opened.
    bool openSelected();
    // Opens an article: one decoded before shows its file at once; any other is queued after
    // the multipart question (which may answer that nothing is fetched).
    void openArticle(int32_t number);
    // The multipart question's answers.
    enum MultipartAnswer {
        kFetchNothing = 0,
        kFetchArticle = 1, // the article in a plain batch
        kFetchArticleAlone = 2, // the article in a batch whose complete posts are not joined
        kFetchWholeSet = 3, // every part of the article's complete set, joined and decoded
    };
    MultipartAnswer askMultipart(int32_t number);
    // Queues every part of the article's multipart set as one batch that is joined and decoded
    // as one post; false when the article belongs to no set.
    bool queueWholeSet(int32_t number);
    // Asks whether the new groups of a session are to be shown, and shows them in the
    // Newsgroups dialog (when the news options announce new groups).
    void offerNewGroups(const std::string& session);
    void onArticleCommand(int id);
    void onGroupCommand(int id);
    bool stopDownload(bool restart);
    // The page's toolbar state follows the open group's worker: busy while it downloads
    // headers or articles, idle otherwise (no group open: idle). Called whenever the page is
    // shown again or a group opened, since the state is set idle while the page is away.
    void followGroupBusy();
    void leaveGroup();
    // The row of an article number (either sign), -1 when none.
    int findRow(int32_t number) const;
    // Article numbers of the marked rows, in row order.
    std::vector<int32_t> markedNumbers() const;
    // Display Attachment(s) of an article already decoded: each of its files, found again in
    // the group's download folder by its own name, is shown by the double-click settings; with
    // none there, the article's decoded file. The number of files shown.
    int showAttachments(const ArticleInfo& article);
    // Queues every multipart post of the open group whose parts are all known (the news page's
    // command 10179): its parts between a set's markers, with a decode request for them. A
    // post whose parts are all decoded already is left out. The number of posts queued.
    int queueCompleteSets();
    // Where a decoded file of a group is: its name's last component in the group's download
    // folder; "" when the name or the folder is not usable.
    static std::string downloadedPath(const std::string& groupName, const std::string& fileName);

    // Stoppable: the open group's worker ends with the program.
    void requestStop() override;
    void join() override { }
    // At the program's end, after requestStop(): lets go of the open group and writes its read
    // marks. Empty when they were written (or no group was open); else the sentence that tells
    // the user they were not.
    [[nodiscard]] std::string closeGroup();

    // Tells in the status line that the volume refused a downloaded file, kept on disk (why: the
    // volume's reason); the cataloguing worker's outcomes come here too. UI thread.
    void tellRefused(const std::string& path, const std::string& why);

private:
    void post(std::unique_ptr<NewsNotice> notice);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void attachList(ListCtrlEx* list);
    void showArticle(const ArticleInfo& article);
    // Double click on an article row: an article decoded before shows its files; any other
    // is queued to be opened.
    void openDecodedOrQueue(int32_t number);
    // The article of the first selected row, copied under the group's lock; none when none.
    std::optional<ArticleInfo> selectedArticle() const;
    // Shows a file when the News page is shown; false when it is not a plain file there.
    bool showFile(const std::string& path, int mode);
    void combineAndDecodeMarked();
    void showArticleProperties(int32_t number);
    // The articles between a batch's markers (a plain batch unless told otherwise).
    void queueBatch(const std::vector<int32_t>& numbers, int action, int begin = NNTPArticle::kBatchStart,
        int end = NNTPArticle::kBatchEnd);
    // The article a notice names, copied from its group as it is now; none when the session,
    // the group or the article is gone.
    std::optional<ArticleInfo> noticeArticle(const NewsNotice& notice) const;
    void catalogue(const NewsNotice& notice, const ArticleInfo& article);
    // The decoded files of the open group's articles noted decoded that lie in its download
    // folder are catalogued when the volume does not hold them yet: a run that ended after
    // noting them decoded and before its volume was saved left them outside it. Each file is
    // looked at once a run (those handed on by this run's downloads are not looked at).
    void catalogueFoundAgain();
    // Hands the files to the cataloguing worker, else catalogues them here.
    void catalogueFiles(std::vector<DownloadedFile> files);
    void refreshTreeLabel();
    void showFilterNotice();
    // The user asked for new work: what was told of the work before no longer holds the status
    // line, and its failure boxes may come again.
    void newWork();
    // A failure the engine tells in a box: shown once for the work the user asked for (a second
    // failure in the same words, such as the reconnect after a time-out, is not shown again).
    void failureBox(const std::string& text);

    UiThreadOnly uiThread_;
    NewsDesk desk_;
    std::string sessionName_; // the session shown ("" none)
    std::string groupName_; // the group open in it ("" none)
    // The session's filter as the list was last filled (rows that arrive one by one meet it too).
    FilterSet filters_;
    ListCtrlEx* list_ = nullptr;
    QPointer<NewsTab> tab_;
    std::function<Volume*()> volume_;
    std::function<void()> catalogued_;
    CatalogueQueue catalogueQueue_;
    std::function<void(const std::string&, int)> show_;
    std::function<bool()> newsPageShown_;
    QPointer<QDialog>
        articleWindow_; // the Article Contents window shown last (owned, with the list as parent)
    int listMode_ = kGroupMode;
    std::vector<int> groupWidths_;
    // Pictures of the rows shown: by article number (article mode) or group name (group mode).
    std::unordered_map<int32_t, int> articlePictures_;
    std::unordered_map<std::string, int> groupPictures_;
    std::vector<int> articleWidths_;
    // The mark of the row under the last press: a click that changed it hit the mark box.
    int pressedMark_ = -1;
    bool lastClickOnMark_ = false;
    std::vector<int> pressedSelection_;
    bool filtered_ = false;
    // The status line tells that an article did not come: the words of progress ("Retrieving
    // article...", "Article scanned.") do not replace it while the work goes on.
    bool failureShown_ = false;
    // The user stopped the work asked for last: percentages still on their way from the worker
    // are not shown (a stopped article shows its state, not how far it had come).
    bool stopped_ = false;
    // The texts of the failure boxes shown for the work asked for last.
    std::set<std::string> boxesShown_;
    // Downloaded files the volume refused, since the work asked for last, and the line that says
    // so: it stays in the status line until the user asks for new work, so that a file that
    // is on disk but not in the volume is never told only in the trace.
    int refusedFiles_ = 0;
    std::string refusedText_;
    // Decoded files handed to be catalogued in this run (by a download, or found again).
    std::set<std::string> filesHanded_;
};

} // namespace quarn
