#include "news/ui/news_interface.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/store_security.h"
#include "news/group_articles.h"
#include "news/news_config_desk.h"
#include "news/news_names.h"
#include "news/nntp_group.h"
#include "news/ui/article_contents_dlg.h"
#include "news/ui/article_view_files.h"
#include "news/ui/combine_dlg.h"
#include "news/ui/news_dialogs.h"
#include "news/ui/news_list_texts.h"
#include "news/ui/news_tab.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/list_ctrl_ex.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextBrowser>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quarn {

namespace fs = std::filesystem;

namespace {

NewsInterface* gInstance = nullptr;

// The aspects the controller observes on the open group.
const std::vector<const char*> kAspects = { NNTPGroup::kGroupEvent, NNTPGroup::kNewGroupsEvent,
    NNTPGroup::kListGroupEvent, NNTPGroup::kArticleEvent, NNTPArticle::kDownloadingEvent,
    NNTPArticle::kDownloadCompleteEvent, NNTPArticle::kPartDownloadCompleteEvent,
    NNTPGroup::kSessionErrorEvent, NNTPGroup::kErrorEvent, NNTPArticle::kErrorEvent, NNTPGroup::kStatusEvent,
    NNTPGroup::kListNotSavedEvent, NNTPGroup::kListKeptAsideEvent };

const std::vector<int> kGroupColumnWidths = { 200, 60, 60, 200 };
const std::vector<int> kArticleColumnWidths = { 300, 70, 70, 120, 200 };
constexpr const char* kGroupColumns[] = { "Name", "Total", "Unread", "Description" };
constexpr const char* kArticleColumns[] = { "Subject", "Size (KB)", "State", "Sent", "From" };
constexpr std::uint8_t kGroupTypes[]
    = { ListCtrlEx::kString, ListCtrlEx::kInteger, ListCtrlEx::kInteger, ListCtrlEx::kString };
constexpr std::uint8_t kArticleTypes[] = { ListCtrlEx::kNoCase, ListCtrlEx::kInteger, ListCtrlEx::kNoCase,
    ListCtrlEx::kDate, ListCtrlEx::kNoCase };
constexpr int kSizeColumn = 1;
constexpr int kStateColumn = 2;
constexpr int kSentColumn = 3;
constexpr int kFromColumn = 4;

std::uintptr_t rowData(int32_t number, int state)
{
    const int32_t n = state <= NNTPArticle::kEmpty ? -number : number;
    return static_cast<std::uintptr_t>(static_cast<intptr_t>(n));
}

// An article whose body has not been had: not yet fetched, or not in the cache offline.
bool notYetHad(int state)
{
    return state <= NNTPArticle::kEmpty || state == NNTPArticle::kNotCached;
}

// The rows copied from the group at a time when the list is filled.
constexpr size_t kRowsPerPage = 1000;

void resetColumns(ListCtrlEx* list)
{
    list->DeleteAllItems();
    while (list->DeleteColumn(0)) { }
}

} // namespace

NewsInterface::NewsInterface()
    : groupWidths_(kGroupColumnWidths)
    , articleWidths_(kArticleColumnWidths)
{
    gInstance = this;
}

void NewsInterface::setColumnWidths(const std::string& groupWidths, const std::string& articleWidths)
{
    groupWidths_ = NewsListTexts::parseColumnWidths(groupWidths, kGroupColumnWidths);
    articleWidths_ = NewsListTexts::parseColumnWidths(articleWidths, kArticleColumnWidths);
}

NewsInterface::~NewsInterface()
{
    delete articleWindow_.data();
    if (const NewsGroupId open = currentGroup(); !open.empty()) {
        (void)desk_.detach(open, this);
        // The group goes with the page: a worker that does not stop at once ends at its next step.
        (void)desk_.stop(open, false);
    }
    if (gInstance == this)
        gInstance = nullptr;
}

NewsInterface* NewsInterface::instance()
{
    return gInstance;
}

int NewsInterface::articlePicture(int state)
{
    switch (state) {
    case NNTPArticle::kUnknown:
    case NNTPArticle::kEmpty:
    case NNTPArticle::kNotCached:
        return kPictureNew;
    case NNTPArticle::kAttachment:
        return kPictureFile;
    case NNTPArticle::kNoAttachment:
    case NNTPArticle::kIncomplete:
    case NNTPArticle::kFailed:
        return kPictureNoFile;
    default:
        return kPictureError;
    }
}

int NewsInterface::groupPicture(int kind)
{
    return kind == 2 ? kPictureVisitedGroup : kPictureGroup;
}

int NewsInterface::rowPicture(int row) const
{
    if (list_ == nullptr || row < 0 || row >= list_->GetItemCount())
        return -1;
    if (listMode_ == kGroupMode) {
        const auto found = groupPictures_.find(list_->GetItemText(row, 0));
        return found != groupPictures_.end() ? found->second : -1;
    }
    const auto number = std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(row))));
    const auto found = articlePictures_.find(number);
    return found != articlePictures_.end() ? found->second : -1;
}

namespace {

// The news pictures, 16 by 16, drawn here: a sheet of paper (an article; filled while not read,
// with a picture corner when it brought a file, crossed when in error) and a stack of sheets (a
// group; in outline when only visited).
QIcon newsPicture(int which)
{
    static QIcon pictures[NewsInterface::kPictureCount];
    if (which < 0 || which >= NewsInterface::kPictureCount)
        return {};
    if (!pictures[which].isNull())
        return pictures[which];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (which == NewsInterface::kPictureGroup || which == NewsInterface::kPictureVisitedGroup) {
        const bool visited = which == NewsInterface::kPictureVisitedGroup;
        p.setPen(visited ? QColor(120, 120, 120) : QColor(120, 90, 20));
        p.setBrush(visited ? QColor(Qt::white) : QColor(250, 215, 90));
        p.drawRect(4, 1, 10, 11);
        p.drawRect(1, 4, 10, 11);
    } else {
        p.setPen(QColor(70, 70, 70));
        p.setBrush(which == NewsInterface::kPictureNew ? QColor(200, 220, 250) : QColor(Qt::white));
        p.drawRect(3, 1, 10, 14);
        p.setPen(QColor(150, 150, 150));
        for (int y : { 4, 6, 8 })
            p.drawLine(5, y, 11, y);
        if (which == NewsInterface::kPictureFile) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 150, 60));
            p.drawRect(5, 10, 7, 4);
        } else if (which == NewsInterface::kPictureError) {
            p.setPen(QPen(QColor(200, 30, 30), 2));
            p.drawLine(4, 9, 12, 15);
            p.drawLine(12, 9, 4, 15);
        }
    }
    p.end();
    pictures[which] = QIcon(pixmap);
    return pictures[which];
}

// Rows of articles not yet downloaded (negative item data) are drawn in a bold font; the first
// column shows the row's picture.
class NewsRowDelegate : public ListRowDelegate {
public:
    NewsRowDelegate(ListCtrlEx* list, const NewsInterface* news)
        : ListRowDelegate(list)
        , list_(list)
        , news_(news)
    { }
    QFont fontOf(const QModelIndex& index) const
    {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.font;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        ListRowDelegate::initStyleOption(option, index);
        if (static_cast<intptr_t>(list_->GetItemData(index.row())) < 0)
            option->font.setWeight(QFont::Bold);
        if (index.column() == 0)
            if (const QIcon picture = newsPicture(news_->rowPicture(index.row())); !picture.isNull()) {
                option->icon = picture;
                option->features |= QStyleOptionViewItem::HasDecoration;
                option->decorationSize = QSize(16, 16);
            }
    }

private:
    ListCtrlEx* list_;
    const NewsInterface* news_;
};

} // namespace

bool NewsInterface::rowDrawnBold(int row) const
{
    if (list_ == nullptr || row < 0 || row >= list_->GetItemCount())
        return false;
    auto* delegate = dynamic_cast<NewsRowDelegate*>(list_->reportView()->itemDelegate());
    return delegate != nullptr && delegate->fontOf(list_->model()->index(row, 0)).bold();
}

void NewsInterface::attachList(ListCtrlEx* list)
{
    if (list == nullptr || list == list_)
        return;
    list_ = list;
    QAbstractItemView* view = list->reportView();
    QAbstractItemDelegate* old = view->itemDelegate();
    view->setItemDelegate(new NewsRowDelegate(list, this));
    if (old != nullptr && old->parent() == list)
        old->deleteLater();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
        [this, view](const QPoint& at) { showContextMenu(view->viewport()->mapToGlobal(at)); });
    // A click that changed the row's mark (the list toggles it on release, before "clicked")
    // is a mark click; the press is seen first by the event filter (a press on the mark box
    // never reaches the view's "pressed").
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        const bool markClick = listMode_ == kArticleMode && pressedMark_ >= 0
            && list_->GetCheckState(index.row()) != pressedMark_;
        pressedMark_ = -1;
        lastClickOnMark_ = markClick;
        onListClick(index.row(), markClick);
    });
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if ((QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            != 0)
            return;
        if (lastClickOnMark_)
            return; // a double click on the mark box only marks
        if (listMode_ == kGroupMode && !sessionName_.empty() && tab_)
            tab_->openNewsGroup(list_->GetItemText(index.row(), 0), sessionName_);
        else if (listMode_ == kArticleMode)
            openDecodedOrQueue(
                std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(index.row())))));
    });
}

void NewsInterface::showContextMenu(const QPoint& globalPoint)
{
    QMenu menu;
    auto add = [&](int id, const char* text) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        action->setData(id);
    };
    if (listMode_ == kGroupMode) {
        add(kCmdOpenGroup, "&Open");
        menu.addSeparator();
        add(kCmdDeleteGroup, "&Delete Newsgroup");
        menu.addSeparator();
        add(kCmdGroupProperties, "&Properties");
    } else {
        add(kCmdDisplayAttachments, "&Display Attachment(s)");
        add(kCmdDisplayArticle, "D&isplay Article");
        menu.addSeparator();
        add(kCmdMark, "&Mark");
        add(kCmdMarkAll, "M&ark All");
        add(kCmdUnmark, "&Unmark");
        add(kCmdUnmarkAll, "U&nmark All");
        menu.addSeparator();
        add(kCmdDownloadMarked, "D&ownload Marked");
        add(kCmdDownloadAll, "Download &All");
        add(kCmdCombineMarked, "&Combine and Decode Marked");
        menu.addSeparator();
        const int n = NewsConfigDesk().options().headersPerDownload;
        const std::string headers = n >= 1 ? "Download Next " + std::to_string(n) + " &Headers"
                                           : std::string("Download All New &Headers");
        add(kCmdNextHeaders, headers.c_str());
        menu.addSeparator();
        add(kCmdResetArticle, "&Reset Article");
        add(kCmdResetAll, "R&eset All Articles");
        menu.addSeparator();
        add(kCmdArticleProperties, "&Properties");
    }
    QAction* chosen = menu.exec(globalPoint);
    if (chosen == nullptr)
        return;
    const int id = chosen->data().toInt();
    if (listMode_ == kGroupMode)
        onGroupCommand(id);
    else
        onArticleCommand(id);
}

void NewsInterface::setupGroupList(ListCtrlEx* list)
{
    if (list == nullptr)
        return;
    attachList(list);
    resetColumns(list);
    list->setViewStyle(ListCtrlEx::kReport);
    list->setHighlightMode(ListCtrlEx::kHighlightFullWidth);
    list->activeView()->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < 4; ++c)
        list->InsertColumn(c, kGroupColumns[c], groupWidths_[static_cast<size_t>(c)], Qt::AlignLeft);
    list->SetColumnTypes(kGroupTypes, 4);
    list->EnableSorting(true);
    listMode_ = kGroupMode;
}

void NewsInterface::setupArticleList(ListCtrlEx* list)
{
    if (list == nullptr)
        return;
    attachList(list);
    resetColumns(list);
    list->setViewStyle(ListCtrlEx::kReport);
    list->setHighlightMode(ListCtrlEx::kHighlightFullWidth);
    list->activeView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int c = 0; c < 5; ++c)
        list->InsertColumn(c, kArticleColumns[c], articleWidths_[static_cast<size_t>(c)],
            c == kSizeColumn ? Qt::AlignRight : Qt::AlignLeft);
    list->SetColumnTypes(kArticleTypes, 5);
    list->EnableSorting(true);
    listMode_ = kArticleMode;
}

void NewsInterface::displayNewsGroups(const std::string& session)
{
    uiThread_.AssertOn();
    if (!groupName_.empty() && !stopDownload(false)) {
        DebugPrintf("NewsInterface::displayNewsGroups - cannot stop download.\n");
        return;
    }
    if (!groupName_.empty())
        (void)desk_.detach(currentGroup(), this);
    groupName_.clear();
    sessionName_ = desk_.hasSession(session) ? session : std::string();
    setupGroupList(list_);
    groupPictures_.clear();
    if (list_ == nullptr || sessionName_.empty())
        return;
    for (const GroupListEntry& g : desk_.subscribedGroups(sessionName_)) {
        if (g.subscribed == 0)
            continue; // neither subscribed nor visited
        groupPictures_[g.name] = groupPicture(g.subscribed);
        const int row = list_->InsertItem(list_->GetItemCount(), g.name);
        list_->SetItemText(row, 1, std::to_string(g.articleCount));
        list_->SetItemText(row, 2, std::to_string(g.unreadCount));
    }
}

bool NewsInterface::displayNewsArticles(const std::string& session, const std::string& groupName, int)
{
    uiThread_.AssertOn();
    if (!groupName_.empty() && session == sessionName_ && groupName == groupName_) {
        DebugPrintf("NewsInterface::displaynewsArticles - newsgroup same.\n");
        return false;
    }
    if (!groupName_.empty()) {
        if (!stopDownload(false)) {
            DebugPrintf("NewsInterface::displayNewsArticles - cannot stop download.\n");
            return false;
        }
        leaveGroup();
        (void)desk_.detach(currentGroup(), this);
        groupName_.clear();
    }
    sessionName_ = desk_.hasSession(session) ? session : std::string();
    if (listMode_ != kArticleMode || list_ == nullptr || list_->GetColumnCount() != 5)
        setupArticleList(list_);
    if (list_ != nullptr)
        list_->DeleteAllItems();
    articlePictures_.clear();
    const NewsGroupId id { sessionName_, groupName };
    if (sessionName_.empty() || !desk_.hasGroup(id)) {
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"),
            QStringLiteral("Cannot find selected news group."));
        return false;
    }
    groupName_ = groupName;
    newWork();
    filters_ = desk_.sessionFilters(sessionName_).value_or(FilterSet());
    // Observed from now on; the worker starts on the group's headers unless one runs.
    (void)desk_.open(id, this, kAspects);
    return true;
}

void NewsInterface::sessionRenamed(const std::string& from, const std::string& to)
{
    if (!from.empty() && sessionName_ == from)
        sessionName_ = to;
}

void NewsInterface::fillArticleList()
{
    if (groupName_.empty() || list_ == nullptr)
        return;
    DebugPrintf("NewsInterface::displayNewsArticles() start\n");
    list_->DeleteAllItems();
    articlePictures_.clear();
    filtered_ = false;
    int visited = 0; // rows visited
    // The filter as the session has it now (its sheet may have changed it).
    filters_ = desk_.sessionFilters(sessionName_).value_or(FilterSet());
    // A page of rows at a time: the worker, which appends headers under the group's lock, waits
    // for one page at most, and only the columns of the rows are copied.
    const NewsGroupId id = currentGroup();
    for (size_t first = 0;; first += kRowsPerPage) {
        const std::vector<ArticleRow> page = desk_.rows(id, first, kRowsPerPage);
        for (const ArticleRow& row : page) {
            addArticleRow(row);
            ++visited;
        }
        if (page.size() < kRowsPerPage)
            break;
    }
    DebugPrintf("NewsInterface::displayNewsArticles() end - row_count = %d\n", visited);
    showFilterNotice();
    filtered_ = false;
}

void NewsInterface::addArticleRow(const ArticleRow& article)
{
    if (list_ == nullptr || groupName_.empty() || article.groupName != groupName_)
        return;
    if (filters_.enabled()
        && !filters_.matches(
            article.subject.c_str(), article.author.c_str(), std::max<int64_t>(article.bytes / 1024, 1))) {
        filtered_ = true;
        return;
    }
    articlePictures_[article.number] = articlePicture(article.state);
    const int row = list_->InsertItem(list_->GetItemCount(), article.subject);
    list_->SetItemData(row, rowData(article.number, article.state));
    list_->SetCheckState(row, kUnmarked);
    list_->SetItemText(row, kSizeColumn, NewsListTexts::sizeText(article.bytes));
    list_->SetItemText(row, kStateColumn, NewsListTexts::stateText(article.state, false));
    list_->SetItemText(
        row, kSentColumn, std::string(article.date.Format(0x11)) + " " + article.date.Format(0x20));
    list_->SetItemText(row, kFromColumn, article.author);
}

int NewsInterface::findRow(int32_t number) const
{
    if (list_ == nullptr)
        return -1;
    const int n = list_->GetItemCount();
    for (int i = 0; i < n; ++i) {
        const auto data = static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(i)));
        if (data == number || data == -number)
            return i;
    }
    return -1;
}

void NewsInterface::updateArticleRow(const ArticleRow& article, bool partDone)
{
    const int row = findRow(article.number);
    if (row < 0)
        return;
    articlePictures_[article.number] = articlePicture(partDone ? NNTPArticle::kIncomplete : article.state);
    list_->SetItemData(row, rowData(article.number, article.state));
    list_->SetItemText(row, kStateColumn, NewsListTexts::stateText(article.state, partDone));
    // The mark goes with an article that came; one still to be had keeps it, so that the marks
    // show what a download did not get.
    if (partDone || !notYetHad(article.state))
        list_->SetCheckState(row, kUnmarked);
}

void NewsInterface::showDownloadPercent(int32_t number, int percent)
{
    const int row = findRow(number);
    if (row >= 0)
        list_->SetItemText(row, kStateColumn, std::to_string(percent) + "%");
}

void NewsInterface::clearDownloadPercents()
{
    if (!list_ || groupName_.empty())
        return;
    const int n = list_->GetItemCount();
    for (int row = 0; row < n; ++row) {
        const std::string text = list_->GetItemText(row, kStateColumn);
        if (text.empty() || text.back() != '%')
            continue;
        const auto data = static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(row)));
        const int32_t number = data < 0 ? -data : data;
        // A part of a set that came whole keeps its "100%" until its set is decoded.
        if (const std::optional<ArticleInfo> article = desk_.article(currentGroup(), number)) {
            if (article->row.state != NNTPArticle::kIncomplete)
                updateArticleRow(article->row, false);
        } else
            list_->SetItemText(row, kStateColumn, NewsListTexts::stateText(NNTPArticle::kUnknown, false));
    }
}

void NewsInterface::showFilterNotice()
{
    if (filtered_ && NewsConfigDesk().options().notifyFilterApplied && tab_)
        tab_->setStatusText("The filter has been applied to this group.");
}

void NewsInterface::newWork()
{
    failureShown_ = false;
    stopped_ = false;
    boxesShown_.clear();
    refusedFiles_ = 0;
    refusedText_.clear();
}

void NewsInterface::failureBox(const std::string& text)
{
    if (!boxesShown_.insert(text).second) {
        DebugPrintf("news: told already: %s\n", text.c_str());
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"), QString::fromStdString(text));
}

void NewsInterface::refreshTreeLabel()
{
    if (tab_ && !groupName_.empty())
        tab_->updateGroupItem(sessionName_, groupName_);
}

// ---- the relay: engine threads ----

void NewsInterface::post(std::unique_ptr<NewsNotice> notice)
{
    // Queued to this object's thread; an engine thread never waits here. A notice that meets a
    // controller already gone is dropped with its copies.
    std::shared_ptr<NewsNotice> shared(notice.release());
    QMetaObject::invokeMethod(
        this,
        [this, shared]() mutable {
            AssertOnUiThread();
            processNotice(std::unique_ptr<NewsNotice>(new NewsNotice(std::move(*shared))));
        },
        Qt::QueuedConnection);
}

void NewsInterface::Update(Subject* subject, const char* className, const char* aspect)
{
    if (std::unique_ptr<NewsNotice> notice = NoticeOfGroupEvent(subject, className, aspect))
        post(std::move(notice));
}

// ---- the notice handler: user-interface thread ----

void NewsInterface::followGroupBusy()
{
    if (tab_ == nullptr)
        return;
    const std::optional<int> busy = desk_.busy(currentGroup());
    tab_->setToolbarState(busy && *busy > 0 ? 1 : 0);
}

void NewsInterface::processNotice(std::unique_ptr<NewsNotice> notice)
{
    uiThread_.AssertOn();
    namespace nn = news_notice;
    const bool forCurrent
        = !groupName_.empty() && notice->groupName == groupName_ && notice->sessionName == sessionName_;
    switch (notice->code) {
    case nn::kStatusText:
        // A file the volume refused stays told until the user asks for new work; a failure of
        // the group's own replaces it.
        if (tab_)
            tab_->setStatusText(notice->failure || refusedText_.empty() ? notice->text : refusedText_);
        failureShown_ = notice->failure || !refusedText_.empty();
        // The header list may have grown without a "group" event this page saw (the worker
        // moves on before the event is read): the rows follow the group's list.
        if (forCurrent && list_ != nullptr && listMode_ == kArticleMode) {
            const std::optional<size_t> held = desk_.articleCount(currentGroup());
            if (held && *held != static_cast<size_t>(list_->GetItemCount()) && !filtered_)
                fillArticleList();
        }
        if (desk_.busy(currentGroup()))
            followGroupBusy();
        // The group's unread count follows what the group holds (articles the server no longer
        // has leave it with a status of their own). A group gone meanwhile keeps its item until
        // the page itself deals with it.
        if (forCurrent && desk_.group(currentGroup()))
            refreshTreeLabel();
        break;
    case nn::kSessionError:
    case nn::kGroupError:
        // The user is told at once; the worker has ended its run, and the page's status follows
        // its end.
        DebugPrintf("news error: %s\n", notice->text.c_str());
        failureBox(notice->text);
        break;
    case nn::kDownloading:
        if (notice->number != 0 && forCurrent && !stopped_) {
            const int percent = notice->percent;
            if (percent % 2 == 0) {
                showDownloadPercent(notice->number, percent);
                if (tab_) {
                    if (!failureShown_)
                        tab_->setStatusText("Retrieving article...");
                    tab_->setProgress(0, 100, percent);
                }
            }
        }
        break;
    case nn::kDownloadComplete:
    case nn::kPartComplete:
        if (notice->number != 0 && forCurrent)
            updateArticleRow(notice->row, notice->code == nn::kPartComplete);
        if (notice->code == nn::kDownloadComplete && notice->number != 0
            && notice->action == kActionDisplayArticle) {
            if (const std::optional<ArticleInfo> article = noticeArticle(*notice))
                showArticle(*article);
            else
                DebugPrintf("news: article %d of %s went before it could be shown\n", notice->number,
                    notice->groupName.c_str());
        }
        if (tab_) {
            // An article whose body did not come was not scanned: the group says what is
            // lacking.
            if (!notice->notFetched && !failureShown_)
                tab_->setStatusText("Article scanned.");
            tab_->setProgress(0, 100, 0);
        }
        refreshTreeLabel();
        break;
    case nn::kHeadersBegin:
        filtered_ = false;
        if (tab_)
            tab_->setProgress(0, notice->count, 0);
        break;
    case nn::kHeaderArrived:
        // Rows and progress follow the headers one by one; the list is rebuilt in order once
        // the last one has come.
        if (forCurrent && notice->number != 0) {
            if (tab_)
                tab_->advanceProgress();
            if (listMode_ == kArticleMode && articlePictures_.count(notice->number) == 0)
                addArticleRow(notice->row);
        }
        break;
    case nn::kHeadersComplete:
    case nn::kHeadersEnded:
        if (tab_) {
            tab_->setStatusText(refusedText_.empty() ? notice->text : refusedText_);
            tab_->setProgress(0, 100, 0);
        }
        if (forCurrent) {
            fillArticleList();
            if (list_ != nullptr)
                list_->Resort();
            catalogueFoundAgain();
        }
        refreshTreeLabel();
        break;
    case nn::kNewGroups:
        // Only the open group is observed, so its session is the one shown.
        if (forCurrent)
            offerNewGroups(sessionName_);
        break;
    case nn::kDecodedReady:
        if (const std::optional<ArticleInfo> found = noticeArticle(*notice); !found) {
            // Its files stay in the download folder; nothing names them in the volume.
            DebugPrintf("news: article %d of %s went before its decoded files were taken\n", notice->number,
                notice->groupName.c_str());
        } else {
            const ArticleInfo& article = *found;
            // The decoded file is shown when the user opened the article or asked for
            // downloads to be shown, then it is catalogued.
            if (article.row.state == NNTPArticle::kAttachment
                && (NewsConfigDesk().options().autoDisplayAttachments || article.action == kActionOpen)) {
                std::string name = article.decodedFileName;
                if (name.empty() && !notice->files.empty())
                    name = notice->files.front();
                // A file that is not a plain file there is not shown: nothing to tell.
                (void)showFile(downloadedPath(notice->groupName, name), kShowSingleClick);
            }
            catalogue(*notice, article);
        }
        refreshTreeLabel();
        break;
    default:
        break;
    }
}

std::optional<ArticleInfo> NewsInterface::noticeArticle(const NewsNotice& notice) const
{
    if (notice.number == 0)
        return std::nullopt;
    return desk_.article({ notice.sessionName, notice.groupName }, notice.number);
}

void NewsInterface::catalogue(const NewsNotice& notice, const ArticleInfo& article)
{
    if (article.row.state != NNTPArticle::kAttachment || notice.files.empty())
        return; // nothing decoded: an incomplete, empty, failed or kept-out post adds nothing
    DownloadedFile download;
    download.kind = Volume::kSourceNews;
    download.host = desk_.sessionHost(notice.sessionName).value_or(std::string());
    download.group = notice.groupName;
    download.subject = article.row.subject;
    download.sender = article.row.author;
    std::vector<DownloadedFile> files;
    for (const std::string& path : notice.files) {
        download.path = path;
        // The post's own text, written beside its file, goes with the post's decoded file only.
        download.textPath
            = path == article.decodedFileName ? downloadedPath(notice.groupName, article.textFileName) : "";
        files.push_back(download);
        filesHanded_.insert(path);
    }
    catalogueFiles(std::move(files));
}

void NewsInterface::catalogueFoundAgain()
{
    const NewsGroupId open = currentGroup();
    if (open.group.empty())
        return;
    const std::string host = desk_.sessionHost(open.session).value_or(std::string());
    std::vector<DownloadedFile> files;
    for (const ArticleInfo& article : desk_.decodedOnDisk(open)) {
        DownloadedFile download;
        download.kind = Volume::kSourceNews;
        download.host = host;
        download.group = open.group;
        download.subject = article.row.subject;
        download.sender = article.row.author;
        download.onlyIfOutside = true;
        for (const std::string& path : article.decodedFiles) {
            if (!filesHanded_.insert(path).second)
                continue;
            download.path = path;
            download.textPath
                = path == article.decodedFileName ? downloadedPath(open.group, article.textFileName) : "";
            files.push_back(download);
        }
    }
    if (files.empty())
        return;
    DebugPrintf("news: %zu decoded files of %s looked for in the volume\n", files.size(), open.group.c_str());
    catalogueFiles(std::move(files));
}

void NewsInterface::catalogueFiles(std::vector<DownloadedFile> files)
{
    // The cataloguing worker takes them (it tells when they are in); else they are catalogued here.
    if (catalogueQueue_ && catalogueQueue_(files))
        return;
    Volume* volume = volume_ ? volume_() : nullptr;
    if (volume == nullptr)
        return;
    for (const DownloadedFile& each : files) {
        const std::string& path = each.path;
        const DownloadCatalogueResult result = catalogueDownload(*volume, each);
        if (result.outcome == DownloadCatalogued::kNotAdded) {
            tellRefused(path, result.error);
        } else if (result.text == DownloadText::kKept)
            DebugPrintf("news: the text of %s is kept beside it (not an annotation)\n", path.c_str());
    }
    if (catalogued_)
        catalogued_();
}

void NewsInterface::tellRefused(const std::string& path, const std::string& why)
{
    uiThread_.AssertOn();
    DebugPrintf("news: %s was not catalogued: %s\n", path.c_str(), why.c_str());
    // The volume's reason names the file; the line says the file itself is kept on disk.
    const std::string reason = why.empty() ? path : why;
    ++refusedFiles_;
    refusedText_ = refusedFiles_ == 1
        ? "A downloaded file could not be catalogued (it is kept on disk): " + reason
        : std::to_string(refusedFiles_)
            + " downloaded files could not be catalogued (they are kept on disk); the last: " + reason;
    failureShown_ = true;
    if (tab_)
        tab_->setStatusText(refusedText_);
}

// ---- commands ----

std::vector<int32_t> NewsInterface::markedNumbers() const
{
    std::vector<int32_t> numbers;
    if (list_ == nullptr || listMode_ != kArticleMode)
        return numbers;
    for (int i = 0; i < list_->GetItemCount(); ++i)
        if (list_->GetCheckState(i) == kMarked)
            numbers.push_back(std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(i)))));
    return numbers;
}

void NewsInterface::queueBatch(const std::vector<int32_t>& numbers, int action, int begin, int end)
{
    if (groupName_.empty() || numbers.empty())
        return;
    const size_t count = desk_.queueBatch(currentGroup(), numbers, action, begin, end);
    if (count == 0)
        return;
    newWork();
    if (tab_)
        tab_->setStatusText(count == 1 ? "Retrieving article..." : "Retrieving articles...");
}

void NewsInterface::onArticleCommand(int id)
{
    uiThread_.AssertOn();
    if (list_ == nullptr || listMode_ != kArticleMode || groupName_.empty())
        return;
    const NewsGroupId open = currentGroup();
    const int rows = list_->GetItemCount();
    switch (id) {
    case kCmdMarkAll:
    case kCmdUnmarkAll:
        for (int i = 0; i < rows; ++i)
            list_->SetCheckState(i, id == kCmdMarkAll ? kMarked : kUnmarked);
        break;
    case kCmdMark:
    case kCmdUnmark:
        if (QItemSelectionModel* selection = list_->selectionModel())
            for (const QModelIndex& index : selection->selectedRows())
                list_->SetCheckState(index.row(), id == kCmdMark ? kMarked : kUnmarked);
        break;
    case kCmdDownloadMarked: {
        const std::vector<int32_t> marked = markedNumbers();
        if (marked.empty()) {
            // Nothing is queued, and the user is told why nothing comes.
            QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"),
                QStringLiteral("No articles have been marked for download."));
            break;
        }
        queueBatch(marked, kActionDownloadMarked);
        break;
    }
    case kCmdDownloadAll: {
        std::vector<int32_t> numbers;
        for (int i = 0; i < rows; ++i) {
            const auto data = static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(i)));
            if (data < 0) {
                list_->SetCheckState(i, kMarked);
                numbers.push_back(-data);
            }
        }
        queueBatch(numbers, kActionDownloadAll);
        break;
    }
    case kCmdDisplayAttachments: {
        const std::optional<ArticleInfo> copy = selectedArticle();
        if (!copy)
            break;
        if (copy->row.state == NNTPArticle::kAttachment) {
            // How many files were shown: none is no failure. A post whose file was kept out by
            // the choice for duplicate names says so again.
            if (showAttachments(*copy) == 0 && !copy->errorText.empty() && tab_)
                tab_->setStatusText(copy->errorText);
            break;
        }
        // Queued alone: a part of a post whose parts are all known brings the others with it
        // and the post is joined and decoded.
        if (!desk_.queueAlone(open, copy->row.number, kActionAttachments))
            break;
        newWork();
        if (tab_)
            tab_->setStatusText("Retrieving article...");
        break;
    }
    case kCmdDisplayArticle: {
        QItemSelectionModel* selection = list_->selectionModel();
        if (selection == nullptr || selection->selectedRows().isEmpty())
            break;
        const int32_t number = std::abs(static_cast<int32_t>(
            static_cast<intptr_t>(list_->GetItemData(selection->selectedRows().first().row()))));
        const std::optional<ArticleInfo> copy = desk_.setAction(open, number, kActionDisplayArticle);
        if (copy && copy->row.state > NNTPArticle::kEmpty)
            showArticle(*copy);
        else
            queueBatch({ number }, kActionDisplayArticle);
        break;
    }
    case kCmdCombineMarked:
        combineAndDecodeMarked();
        break;
    case kCmdNextHeaders:
        if (desk_.queueMarker(open, NNTPArticle::kDownloadHeaders) != NewsDesk::Answer::kDone)
            break;
        newWork();
        if (tab_)
            tab_->setStatusText("Retrieving headers...");
        break;
    case kCmdResetArticle:
    case kCmdArticleProperties: {
        QItemSelectionModel* selection = list_->selectionModel();
        if (selection == nullptr || selection->selectedRows().isEmpty())
            break;
        const int32_t number = std::abs(static_cast<int32_t>(
            static_cast<intptr_t>(list_->GetItemData(selection->selectedRows().first().row()))));
        if (id == kCmdArticleProperties) {
            showArticleProperties(number);
            break;
        }
        if (desk_.resetArticle(open, number) != NewsDesk::Answer::kDone)
            break;
        if (const std::optional<ArticleInfo> copy = desk_.article(open, number))
            updateArticleRow(copy->row, false);
        refreshTreeLabel();
        break;
    }
    case kCmdResetAll:
        if (QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Quarn"),
                QStringLiteral("Are you sure you want to reset all articles?\r\nAll articles will be marked "
                               "unread requiring re-downloading."),
                QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            break;
        if (desk_.resetAllArticles(open) != NewsDesk::Answer::kDone)
            break;
        fillArticleList();
        refreshTreeLabel();
        break;
    default:
        break;
    }
}

// ---- clicks and keys on the list ----

bool NewsInterface::eventFilter(QObject* watched, QEvent* event)
{
    // The event's kind is asked first: the list's own widgets pass their last events (a child
    // removed, a hide) through here while the list is being destroyed, when it must not be called.
    if (event->type() == QEvent::MouseButtonPress && list_ != nullptr
        && watched == list_->reportView()->viewport()) {
        const QModelIndex index
            = list_->reportView()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        pressedMark_ = index.isValid() ? list_->GetCheckState(index.row()) : -1;
        // The rows selected with the pressed one (the list keeps only that row on release).
        pressedSelection_.clear();
        if (QItemSelectionModel* selection = list_->selectionModel();
            selection != nullptr && index.isValid() && selection->isRowSelected(index.row(), QModelIndex()))
            for (const QModelIndex& row : selection->selectedRows())
                pressedSelection_.push_back(row.row());
        return false;
    }
    if (event->type() == QEvent::KeyPress && list_ != nullptr && watched == list_->reportView()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && openSelected())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void NewsInterface::onListClick(int row, bool markClick)
{
    if (list_ == nullptr || row < 0 || row >= list_->GetItemCount())
        return;
    if (markClick) {
        // The other rows that were selected with it take the same mark and stay selected.
        const int mark = list_->GetCheckState(row);
        QItemSelectionModel* selection = list_->selectionModel();
        for (int other : pressedSelection_) {
            if (other == row || other >= list_->GetItemCount())
                continue;
            list_->SetCheckState(other, mark);
            if (selection != nullptr)
                selection->select(
                    list_->model()->index(other, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        pressedSelection_.clear();
        return;
    }
    pressedSelection_.clear();
    if ((QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        != 0)
        return;
    if (listMode_ == kGroupMode) {
        if (NewsConfigDesk().options().singleClickOpensGroup && !sessionName_.empty() && tab_)
            tab_->openNewsGroup(list_->GetItemText(row, 0), sessionName_);
        return;
    }
    openArticle(std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(row)))));
}

bool NewsInterface::openSelected()
{
    if (list_ == nullptr)
        return false;
    QItemSelectionModel* selection = list_->selectionModel();
    if (selection == nullptr)
        return false;
    QModelIndexList rows = selection->selectedRows();
    std::sort(rows.begin(), rows.end(),
        [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        const std::string text = list_->GetItemText(index.row(), 0);
        if (text.empty())
            continue;
        if (listMode_ == kGroupMode) {
            if (sessionName_.empty() || !tab_)
                return false;
            tab_->openNewsGroup(text, sessionName_);
        } else {
            openArticle(
                std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(index.row())))));
        }
        return true;
    }
    return false;
}

void NewsInterface::openArticle(int32_t number)
{
    if (groupName_.empty())
        return;
    const std::optional<ArticleInfo> decoded = desk_.setAction(currentGroup(), number, kActionOpen);
    if (!decoded)
        return;
    if (decoded->row.state == NNTPArticle::kAttachment) {
        // Here with its file already: it is shown by the single-click settings, no network.
        updateArticleRow(decoded->row, false);
        refreshTreeLabel();
        std::string name = decoded->decodedFileName;
        if (name.empty() && !decoded->decodedFiles.empty())
            name = decoded->decodedFiles.front();
        // A file that is not a plain file there is not shown: nothing to tell, unless the post's
        // file was kept out by the choice for duplicate names (its note says so).
        if (!showFile(downloadedPath(decoded->row.groupName, name), kShowSingleClick) && name.empty()
            && !decoded->errorText.empty() && tab_)
            tab_->setStatusText(decoded->errorText);
        return;
    }
    switch (askMultipart(number)) {
    case kFetchArticle:
        queueBatch({ number }, kActionOpen);
        break;
    case kFetchArticleAlone:
        queueBatch({ number }, kActionOpen, NNTPArticle::kBatchStartNoCombine, NNTPArticle::kBatchEndCombine);
        break;
    case kFetchWholeSet:
        if (!queueWholeSet(number))
            queueBatch({ number }, kActionOpen);
        break;
    default:
        break;
    }
}

bool NewsInterface::queueWholeSet(int32_t number)
{
    // One batch: the parts are fetched (those in the cache are taken from it), then joined and
    // decoded as one post, which is shown and catalogued once.
    if (groupName_.empty() || !desk_.queueWholePost(currentGroup(), number, kActionOpen))
        return false;
    newWork();
    if (tab_)
        tab_->setStatusText("Retrieving articles...");
    return true;
}

NewsInterface::MultipartAnswer NewsInterface::askMultipart(int32_t number)
{
    if (!NewsConfigDesk().options().combineDialogOnClick)
        return kFetchArticleAlone;
    if (groupName_.empty())
        return kFetchNothing;
    const int state = desk_.multipartState(currentGroup(), number);
    QWidget* parent = QApplication::activeWindow();
    if (state == 0)
        return QMessageBox::question(parent, QStringLiteral("Quarn"),
                   QStringLiteral("The article selected is from a multipart set, however not all parts are "
                                  "currently available.\nContinue with download?"),
                   QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes
            ? kFetchArticle
            : kFetchNothing;
    if (state == 2) {
        // Yes: the whole set, joined and decoded as one post; No: the article in a plain batch.
        switch (QMessageBox::question(parent, QStringLiteral("Quarn"),
            QStringLiteral("Article is in a complete set.  Download all articles?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return kFetchWholeSet;
        case QMessageBox::No:
            return kFetchArticle;
        default:
            return kFetchNothing;
        }
    }
    return kFetchArticle;
}

void NewsInterface::offerNewGroups(const std::string& session)
{
    if (session.empty() || !NewsConfigDesk().options().notifyNewGroups)
        return;
    if (QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Quarn"),
            QStringLiteral("There are new news groups.  Do you wish to display them now?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (tab_)
        tab_->showNewsgroups(session, NewsgroupsDlg::kStartNew, false);
}

std::optional<ArticleInfo> NewsInterface::selectedArticle() const
{
    if (list_ == nullptr || groupName_.empty() || listMode_ != kArticleMode)
        return std::nullopt;
    QItemSelectionModel* selection = list_->selectionModel();
    if (selection == nullptr || selection->selectedRows().isEmpty())
        return std::nullopt;
    const int32_t number = std::abs(static_cast<int32_t>(
        static_cast<intptr_t>(list_->GetItemData(selection->selectedRows().first().row()))));
    return desk_.article(currentGroup(), number);
}

void NewsInterface::openDecodedOrQueue(int32_t number)
{
    if (groupName_.empty())
        return;
    // An article already here with its files: they are shown without touching the network.
    const std::optional<ArticleInfo> copy
        = desk_.setActionIfDecoded(currentGroup(), number, kActionAttachments);
    if (!copy) {
        queueBatch({ number }, kActionOpen);
        return;
    }
    updateArticleRow(copy->row, false);
    // How many files were shown: none is no failure.
    (void)showAttachments(*copy);
}

std::string NewsInterface::downloadedPath(const std::string& groupName, const std::string& fileName)
{
    // A whole path is taken as it stands when it lies in the news download folder (the folder's
    // levels put a group's files into different folders); otherwise only the name's last
    // component counts, and the file is looked for inside the group's download folder.
    if (!fileName.empty() && fileName[0] == '/' && NewsConfigDesk().holdsDecodedPath(groupName, fileName))
        return fileName;
    const std::string name = NewsNames::attachmentName(fileName.c_str());
    const std::string folder = NewsConfigDesk().downloadFolderFor(groupName);
    if (name.empty() || folder.empty())
        return {};
    return NewsNames::joinPath(folder, name);
}

bool NewsInterface::showFile(const std::string& path, int mode)
{
    if (path.empty() || !show_ || (newsPageShown_ && !newsPageShown_()))
        return false;
    std::error_code ec;
    // A plain file of its own, not a link to somewhere else.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return false;
    show_(path, mode);
    return true;
}

int NewsInterface::showAttachments(const ArticleInfo& article)
{
    if (article.row.state == NNTPArticle::kError || article.row.state == NNTPArticle::kNotCached)
        return 0;
    refreshTreeLabel();
    const std::string& group = article.row.groupName;
    int shown = 0;
    for (const std::string& file : article.decodedFiles)
        if (showFile(downloadedPath(group, file), kShowDoubleClick))
            ++shown;
    if (shown == 0 && showFile(downloadedPath(group, article.decodedFileName), kShowDoubleClick))
        ++shown;
    return shown;
}

int NewsInterface::queueCompleteSets()
{
    if (groupName_.empty())
        return 0;
    const int queued = desk_.queueCompleteSets(currentGroup(), kActionOpen);
    if (queued > 0)
        newWork();
    return queued;
}

void NewsInterface::onGroupCommand(int id)
{
    uiThread_.AssertOn();
    if (list_ == nullptr || listMode_ != kGroupMode || sessionName_.empty())
        return;
    QItemSelectionModel* selection = list_->selectionModel();
    if (selection == nullptr || selection->selectedRows().isEmpty())
        return;
    const std::string name = list_->GetItemText(selection->selectedRows().first().row(), 0);
    if (id == kCmdOpenGroup || id == kCmdOpenAndDownloadAll) {
        if (!desk_.hasGroup({ sessionName_, name })) {
            QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"),
                QStringLiteral("Cannot find selected news group."));
            return;
        }
        if (tab_)
            tab_->openNewsGroup(name, sessionName_);
        else
            displayNewsArticles(sessionName_, name, 1);
        if (id == kCmdOpenAndDownloadAll)
            onArticleCommand(kCmdDownloadAll);
    } else if (id == kCmdDeleteGroup) {
        if (tab_ && tab_->confirmRemove(name))
            tab_->removeGroup(sessionName_, name);
    } else if (id == kCmdGroupProperties) {
        if (tab_)
            tab_->showGroupProperties(sessionName_, name);
    }
}

void NewsInterface::showArticleProperties(int32_t number)
{
    const std::optional<ArticleInfo> a = desk_.article(currentGroup(), number);
    if (!a)
        return;
    const std::vector<std::string> values = { a->row.subject, a->row.author, a->row.date.Format(201),
        std::to_string(a->row.bytes) + " bytes, " + std::to_string(a->lines) + " lines",
        std::to_string(a->row.number), a->row.groupName, "Unknown", a->decodedFileName, a->errorText };
    ArticlePropDlg dialog(values, list_);
    dialog.exec();
}

void NewsInterface::combineAndDecodeMarked()
{
    CombineDlg dialog(list_);
    std::vector<std::pair<int32_t, std::string>> lines;
    for (int i = 0; i < list_->GetItemCount(); ++i)
        if (list_->GetCheckState(i) == kMarked)
            lines.emplace_back(std::abs(static_cast<int32_t>(static_cast<intptr_t>(list_->GetItemData(i)))),
                list_->GetItemText(i, 0));
    if (lines.empty()) {
        // Nothing is queued, and the user is told why nothing comes.
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"),
            QStringLiteral("No articles have been marked to combine and decode."));
        return;
    }
    for (const auto& [number, subject] : NewsListTexts::inPartOrder(lines))
        dialog.addLine(number, subject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Queued as one set, joined and decoded as one post; the status names only work queued.
    if (desk_.queueSet(currentGroup(), dialog.numbers(), kActionOpen) == 0)
        return;
    newWork();
    if (tab_)
        tab_->setStatusText("Retrieving articles...");
}

void NewsInterface::showArticle(const ArticleInfo& article)
{
    std::error_code ec;
    if (!fs::is_regular_file(article.cacheFilePath, ec)) {
        if (tab_)
            tab_->setStatusText("Error: File does not exist.");
        return;
    }
    // One article window at a time, owned by the news list so that it goes with the main window
    // at the latest (a window left to the end of the process would outlive the application).
    delete articleWindow_.data();
    auto* window = new ArticleContentsDlg(list_);
    articleWindow_ = window;
    window->setField(ArticleContentsDlg::kFrom, article.row.author);
    window->setField(ArticleContentsDlg::kDate, article.row.date.Format(0x51));
    window->setField(ArticleContentsDlg::kNewsgroups, article.row.groupName);
    window->setField(ArticleContentsDlg::kSubject, article.row.subject);
    // A file that is there but cannot be read leaves the view empty, and the status says why.
    if (!window->showBodyFile(article.cacheFilePath) && tab_)
        tab_->setStatusText("Error: The article's file cannot be read.");
    window->show();
    window->centreOnScreen();
}

bool NewsInterface::stopDownload(bool restart)
{
    uiThread_.AssertOn();
    if (groupName_.empty())
        return true;
    newWork();
    if (tab_)
        tab_->setStatusText("Stopping download...");
    // A group that is gone has no worker left to stop.
    const bool stopped = desk_.stop(currentGroup(), restart) != NewsDesk::Answer::kRefused;
    if (stopped) {
        stopped_ = true;
        clearDownloadPercents();
    }
    if (tab_) {
        tab_->setStatusText(stopped ? "Download stopped." : "The download could not be stopped.");
        tab_->setProgress(0, 100, 0);
    }
    return stopped;
}

void NewsInterface::leaveGroup()
{
    uiThread_.AssertOn();
    if (groupName_.empty())
        return;
    // Without a cache only the left group's cached bodies go; other groups' caches and this
    // group's header list stay.
    const NewsOptionValues options = NewsConfigDesk().options();
    (void)desk_.leave(currentGroup(), options.markReadOnExit, options.cacheMode == NewsOptions::kNoCache);
    // The group list shows the left group's total and unread count at the next start too.
    if (desk_.keepGroupCounts(sessionName_) == NewsDesk::Answer::kRefused)
        failureBox(NewsDesk::groupCountsNotSavedText(sessionName_, desk_.groupListPath(sessionName_)));
}

void NewsInterface::requestStop()
{
    uiThread_.AssertOn();
    // The program ends: the group's worker stops first, so that closeGroup() writes read marks
    // that no longer change.
    if (!groupName_.empty() && desk_.stop(currentGroup(), false) == NewsDesk::Answer::kRefused)
        DebugPrintf("news: the worker of %s did not stop\n", groupName_.c_str());
}

std::string NewsInterface::closeGroup()
{
    uiThread_.AssertOn();
    // The controller lets go of the group, which the configuration may delete from now on.
    if (groupName_.empty())
        return {};
    const NewsGroupId group = currentGroup();
    (void)desk_.detach(group, this);
    groupName_.clear();
    sessionName_.clear();
    if (desk_.stop(group, false) == NewsDesk::Answer::kRefused)
        DebugPrintf("news: the worker of %s did not stop\n", group.group.c_str());
    // A group gone meanwhile wrote its marks as it went.
    if (desk_.saveReadMarks(group) != NewsDesk::Answer::kRefused)
        return {};
    return "The read marks of the news group \"" + group.group + "\" could not be saved.";
}

} // namespace quarn
