// Reading news from the main window against the private INN server: a session with a subscribed
// group, the News page's tree, the group's headers in the news list, the user marks the first
// part of a three-part uuencoded picture, the first part of a MIME partial picture and the parts
// of a post that lost its middle part, and downloads them. The two pictures come into the volume
// byte-identical and show their thumbnails under the group's index category; the incomplete post
// is shown so and adds nothing. After a restart the session, the group, its read marks and its
// cache are still there.
#include "app/tests/journey_support.h"

#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "core/date_time.h"
#include "core/store/volume_store_sentences.h"
#include "media/show/viewer_file.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "news/config_access/news_config.h"
#include "news/news_desk.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_commands.h"
#include "news/ui/news_dialogs.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_options_dlg.h"
#include "news/ui/news_tab.h"
#include "resources/resource_ids.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/frame/left_ctrl.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;
namespace nt = quarn::newstest;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string bytesInVolume(Volume* volume, const std::string& path)
{
    FileItem item(volume, path.c_str());
    if (item.resolve() != 1)
        return "not catalogued";
    FileItemStream stream(&item);
    if (!stream.open("rb"))
        return "cannot be opened";
    std::string bytes(static_cast<size_t>(stream.size()), '\0');
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.read(bytes.data(), stream.size()), 0)));
    return bytes;
}

// Runs the event loop until the condition holds; the bound only keeps a fault from hanging the
// test (the server and the decoding run on the group's own thread).
template <typename Condition> bool waitUntil(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

bool catalogued(Volume* volume, const std::string& path)
{
    FileItem item(volume, path.c_str());
    return item.resolve() == 1;
}

// A PNG picture of noise (so that it does not shrink below a few parts), made by Qt.
std::string pngPicture(const fs::path& path, int side, unsigned seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random() & 0xFFFFFF);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return nt::readFile(path);
}

// The uuencoded text of a file cut into parts of whole lines (uuencode makes it).
std::vector<std::string> uuencodedParts(const fs::path& file, const std::string& name, int parts)
{
    const fs::path out = file.string() + ".uu";
    EXPECT_EQ(nt::run("uuencode " + nt::shellQuote(file.string()) + " " + name + " > "
                  + nt::shellQuote(out.string())),
        0);
    const auto lines = nt::splitLines(nt::readFile(out));
    std::vector<std::string> pieces(static_cast<size_t>(parts));
    const size_t each = (lines.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
    for (size_t i = 0; i < lines.size(); ++i)
        pieces[i / each] += lines[i] + "\n";
    return pieces;
}

void installNewsOnce()
{
    static const bool installed = [] {
        InstallNewsCommands();
        return true;
    }();
    (void)installed;
}

// The session the user set up, with one subscribed group, written as the program keeps it.
NNTPSession* subscribe(const nt::InnPeer& peer, const std::string& groupName)
{
    NewsConfig& config = NewsConfig::global();
    NNTPSession* session = config.addSession("Test server", "127.0.0.1", peer.port, true);
    EXPECT_NE(session, nullptr);
    if (session == nullptr)
        return nullptr;
    session->setLoginRequired(true);
    session->setUserName(peer.user.c_str());
    session->setPassword(peer.password.c_str());
    config.setDefaultSession(session);
    session->files().addGroup(
        session->subscribedList(), std::make_unique<NNTPGroup>(session, groupName.c_str()));
    EXPECT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
    EXPECT_TRUE(config.save());
    return session;
}

// The user chooses the News page and clicks the group in its tree.
void openGroupFromTree(CMainFrame* frame, const std::string& session, const std::string& group)
{
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    NewsTab* tab = NewsTab::instance();
    ASSERT_NE(tab, nullptr);
    QTreeWidgetItem* item = tab->groupItem(session, group);
    ASSERT_NE(item, nullptr) << "the group is not in the News page's tree";
    tab->tree()->scrollToItem(item);
    const QRect rect = tab->tree()->visualItemRect(item);
    QTest::mouseClick(
        tab->tree()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
}

int rowOfSubject(ListCtrlEx* list, const std::string& subject)
{
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, 0) == subject)
            return i;
    return -1;
}

// The items of the category tree whose text starts with the text.
std::vector<QTreeWidgetItem*> categoriesNamed(CMainFrame* frame, const std::string& text)
{
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(frame->categoryPage()->tree()); *it != nullptr; ++it)
        if ((*it)->text(0).toStdString().rfind(text, 0) == 0)
            items.push_back(*it);
    return items;
}

// The news toolbar's button of an id, null when none.
QAction* toolButton(CMainFrame* frame, int id)
{
    for (QToolBar* bar : frame->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->data().isValid() && action->data().toInt() == id)
                return action;
    return nullptr;
}

// Runs `act` once on the first visible window of type T (modal or not), from a timer of the
// event loop that runs meanwhile.
template <typename T> class WhenShown {
public:
    explicit WhenShown(std::function<void(T*)> act)
        : act_(std::move(act))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<T*>(window);
                    shown != nullptr && shown->isVisible() && !done_) {
                    done_ = true;
                    timer_.stop();
                    act_(shown);
                }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    std::function<void(T*)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Answers the next question box with Yes and remembers its text.
class AnswerYes {
public:
    AnswerYes()
        : box_([this](QMessageBox* box) {
            text = box->text().toStdString();
            box->button(QMessageBox::Yes)->click();
        })
    { }
    bool done() const { return box_.done(); }
    std::string text;

private:
    WhenModal<QMessageBox> box_;
};

// The user selects a tree item (the commands of its pop-up menu act on the selected item).
void selectItem(QTreeWidgetItem* item)
{
    item->treeWidget()->scrollToItem(item);
    item->treeWidget()->setCurrentItem(item);
}

// The user picks a command from a pop-up menu that `open` brings up (it runs the menu).
bool chooseFromMenu(const std::function<void()>& open, int commandId)
{
    bool chosen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        timer.stop();
        for (QAction* action : menu->actions())
            if (action->data().isValid() && action->data().toInt() == commandId) {
                chosen = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
    timer.start();
    open();
    return chosen;
}

// The user picks a command from the news list's pop-up menu (opened at the list's first row).
bool chooseFromListMenu(ListCtrlEx* list, int commandId)
{
    QAbstractItemView* view = list->reportView();
    return chooseFromMenu(
        [&] { emit view->customContextMenuRequested(view->visualRect(list->model()->index(0, 0)).center()); },
        commandId);
}

// Whether a picture viewer shows the file; full screen: only the full-screen viewer counts.
bool viewerShows(const std::string& path, bool fullScreen)
{
    for (ShowPicObject* viewer : ViewerList::All()) {
        if (viewer->file() == nullptr || viewer->file()->fullPath() != path)
            continue;
        if (!fullScreen || (FullScreen::IsShown() && ViewerList::CountFor(FullScreen::Window()) > 0))
            return true;
    }
    return false;
}

// Answers the next question box with a button and remembers its text.
class Answer {
public:
    explicit Answer(QMessageBox::StandardButton button)
        : box_([this, button](QMessageBox* box) {
            text = box->text().toStdString();
            box->button(button)->click();
        })
    { }
    bool done() const { return box_.done(); }
    std::string text;

private:
    WhenModal<QMessageBox> box_;
};

// Where the user clicks on a row of the news list: its mark box, or its subject's text.
QPoint markBoxOf(ListCtrlEx* list, int row)
{
    QTreeView* view = list->reportView();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(list->model()->index(row, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.widget = view;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
}

QPoint subjectOf(ListCtrlEx* list, int row)
{
    const QRect rect = list->reportView()->visualRect(list->model()->index(row, 0));
    return QPoint(rect.left() + rect.width() / 2, rect.center().y());
}

void clickRow(ListCtrlEx* list, const QPoint& at)
{
    QTest::mouseClick(list->reportView()->viewport(), Qt::LeftButton, {}, at);
}

void selectRow(ListCtrlEx* list, int row)
{
    list->selectionModel()->select(
        list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Collects the text of every message box that comes up (answered with its default button).
class MessageWatch {
public:
    MessageWatch()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    std::vector<std::string> texts;

private:
    QTimer timer_;
};

class NewsJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer_ = nt::innPeer();
        ASSERT_GT(peer_.port, 0) << "QUARN_INN_PEER is not set";
        poster_ = std::make_unique<nt::RawNntp>(peer_.port);
        ASSERT_TRUE(poster_->login(peer_));
        installNewsOnce();
        tool_ = home_.root() / "tool";
        fs::create_directories(tool_);
    }
    // After the program is gone: the next journey starts from its own stored configuration.
    void TearDown() override { NewsConfig::global().removeAllSessions(); }

    nt::InnPeer peer_;
    std::unique_ptr<nt::RawNntp> poster_;
    EnvironmentKeeper environment_;
    FreshHome home_;
    ScriptedPrompts prompts_;
    ScriptedPanePrompts panePrompts_;
    fs::path tool_;
};

TEST_F(NewsJourney, PicturesFromAGroupComeIntoTheVolumeAndAnIncompletePostDoesNot)
{
    const std::string group = "quarn.journey.pictures";
    const std::string uuPicture = pngPicture(tool_ / "harbour.png", 90, 7);
    const auto uuParts = uuencodedParts(tool_ / "harbour.png", "harbour.png", 3);
    for (int part : { 2, 3, 1 })
        ASSERT_TRUE(poster_->post(group, "harbour.png (" + std::to_string(part) + "/3)", uuParts[part - 1]));
    const std::string mimePicture = pngPicture(tool_ / "lighthouse.png", 70, 8);
    ASSERT_EQ(nt::run("cd " + nt::shellQuote(tool_.string())
                  + " && mpack -s lighthouse -m 7000 -o part lighthouse.png"),
        0);
    int mimeParts = 0;
    for (int i = 1; fs::exists(tool_ / ("part.0" + std::to_string(i))); ++i, ++mimeParts)
        ASSERT_TRUE(poster_->postMessage(group, nt::readFile(tool_ / ("part.0" + std::to_string(i)))));
    ASSERT_GE(mimeParts, 3);
    pngPicture(tool_ / "gap.png", 90, 9);
    const auto gapParts = uuencodedParts(tool_ / "gap.png", "gap.png", 3);
    ASSERT_TRUE(poster_->post(group, "gap.png (1/3)", gapParts[0]));
    ASSERT_TRUE(poster_->post(group, "gap.png (3/3)", gapParts[2]));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    Volume* volume = program.app().openVolume();
    ASSERT_NE(subscribe(peer_, group), nullptr);
    NewsTab::instance()->fillTree();

    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_EQ(frame->fileView()->GetListMode(), ThumbnailView::kNewsMode);
    const int expectedRows = 3 + mimeParts + 2;
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == expectedRows; }))
        << list->GetItemCount() << " rows; status: " << NewsTab::instance()->status()->text().toStdString();
    EXPECT_EQ(list->GetColumnCount(), 5);
    const std::string mimeFirst = "lighthouse (01/0" + std::to_string(mimeParts) + ")";
    for (const std::string& subject : { std::string("harbour.png (1/3)"), mimeFirst,
             std::string("gap.png (1/3)"), std::string("gap.png (3/3)") }) {
        const int row = rowOfSubject(list, subject);
        ASSERT_GE(row, 0) << subject;
        EXPECT_EQ(list->GetItemText(row, 2), "-");
        list->SetCheckState(row, NewsInterface::kMarked);
    }
    NewsTab::instance()->onCommand(NewsTab::kCmdDownloadArticles);

    const std::string downloads = NewsConfig::global().downloadFolder();
    const std::string harbour = (fs::path(downloads) / group / "harbour.png").string();
    const std::string lighthouse = (fs::path(downloads) / group / "lighthouse.png").string();
    ASSERT_TRUE(waitUntil([&] {
        return catalogued(volume, harbour) && catalogued(volume, lighthouse)
            && list->GetItemText(rowOfSubject(list, "gap.png (1/3)"), 2) == "Incomplete"
            && list->GetItemText(rowOfSubject(list, "gap.png (3/3)"), 2) == "Incomplete";
    })) << NewsTab::instance()->status()->text().toStdString();
    EXPECT_EQ(bytesInVolume(volume, harbour), uuPicture);
    EXPECT_EQ(bytesInVolume(volume, lighthouse), mimePicture);
    // The post without its middle part: shown as incomplete, nothing written or catalogued.
    for (const char* subject : { "gap.png (1/3)", "gap.png (3/3)" })
        EXPECT_EQ(list->GetItemText(rowOfSubject(list, subject), 2), "Incomplete") << subject;
    EXPECT_FALSE(fs::exists(fs::path(downloads) / group / "gap.png"));
    EXPECT_EQ(list->GetItemText(rowOfSubject(list, "harbour.png (1/3)"), 2), "Attachment");

    // Both pictures with their thumbnails under the group's index category.
    ASSERT_TRUE(settle(program.app()));
    frame->leftPane()->setCurrentIndex(LeftCtrl::kCategoryPage);
    const auto candidates = categoriesNamed(frame, group);
    ASSERT_FALSE(candidates.empty()) << "no category of the group";
    const ListedPage wanted = pageOf(volume, { harbour, lighthouse });
    bool shown = false;
    for (QTreeWidgetItem* item : candidates) {
        clickCategory(frame, item);
        if (PumpUntil([&] { return listedPage(frame) == wanted; })) {
            shown = true;
            break;
        }
    }
    EXPECT_TRUE(shown) << "the group's category does not show both pictures with their thumbnails";
    program.exit();
}

TEST_F(NewsJourney, TheGroupItsReadMarksAndItsCacheComeBackAfterARestart)
{
    const std::string group = "quarn.journey.restart";
    const std::string picture = pngPicture(tool_ / "quay.png", 60, 11);
    const auto parts = uuencodedParts(tool_ / "quay.png", "quay.png", 2);
    ASSERT_TRUE(poster_->post(group, "quay.png (1/2)", parts[0]));
    ASSERT_TRUE(poster_->post(group, "quay.png (2/2)", parts[1]));
    ASSERT_TRUE(poster_->post(group, "a note", "Just text.\n"));
    std::string cacheFolder;
    {
        Start first(prompts_);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->show();
        ASSERT_NE(subscribe(peer_, group), nullptr);
        NewsTab::instance()->fillTree();
        openGroupFromTree(frame, "Test server", group);
        ListCtrlEx* list = frame->fileView()->newsList();
        ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 3; }));
        list->SetCheckState(rowOfSubject(list, "quay.png (1/2)"), NewsInterface::kMarked);
        NewsTab::instance()->onCommand(NewsTab::kCmdDownloadArticles);
        const std::string quay
            = (fs::path(NewsConfig::global().downloadFolder()) / group / "quay.png").string();
        ASSERT_TRUE(waitUntil([&] { return catalogued(first.app().openVolume(), quay); }));
        EXPECT_EQ(bytesInVolume(first.app().openVolume(), quay), picture);
        NNTPGroup* g = NewsConfig::global().getDefaultSession()->subscribedList().find(group);
        ASSERT_NE(g, nullptr);
        cacheFolder = g->cacheFolder();
        first.exit();
    }
    // Nothing of the first run stays in memory: the second run reads what was stored.
    NewsConfig::global().removeAllSessions();
    ASSERT_TRUE(fs::exists(fs::path(cacheFolder) / "article.list"));
    const auto cachedBefore = nt::filesBelow(cacheFolder);

    Start second(prompts_);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = second.app().mainFrame();
    frame->show();
    ASSERT_EQ(NewsConfig::global().sessionCount(), 1);
    NewsTab* tab = NewsTab::instance();
    ASSERT_NE(tab->groupItem("Test server", group), nullptr);
    EXPECT_EQ(tab->groupItem("Test server", group)->text(0).toStdString().rfind(group + " (", 0), 0u);
    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 3; }));
    for (const char* subject : { "quay.png (1/2)", "quay.png (2/2)" }) {
        const int row = rowOfSubject(list, subject);
        EXPECT_EQ(list->GetItemText(row, 2), "Attachment") << subject;
        EXPECT_GT(static_cast<intptr_t>(list->GetItemData(row)), 0) << subject;
    }
    EXPECT_LT(static_cast<intptr_t>(list->GetItemData(rowOfSubject(list, "a note"))), 0);
    EXPECT_EQ(nt::filesBelow(cacheFolder), cachedBefore);
    // Read articles are drawn in the normal font, unread ones bold; Reset Article makes a read
    // one unread (bold) again.
    NewsInterface* news = NewsInterface::instance();
    const int quayRow = rowOfSubject(list, "quay.png (1/2)");
    EXPECT_FALSE(news->rowDrawnBold(quayRow));
    EXPECT_TRUE(news->rowDrawnBold(rowOfSubject(list, "a note")));
    list->selectionModel()->select(
        list->model()->index(quayRow, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    news->onArticleCommand(NewsInterface::kCmdResetArticle);
    EXPECT_TRUE(news->rowDrawnBold(rowOfSubject(list, "quay.png (1/2)")));
    EXPECT_EQ(list->GetItemText(rowOfSubject(list, "quay.png (1/2)"), 2), "-");
    second.exit();
}

TEST_F(NewsJourney, TheSessionSheetRenamesTheSessionAndItsFilterHidesArticles)
{
    const std::string group = "quarn.journey.filter";
    ASSERT_TRUE(poster_->post(group, "keep this one", "Plain text.\n"));
    ASSERT_TRUE(poster_->post(group, "spam offer", "Plain text.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    NNTPSession* session = subscribe(peer_, group);
    ASSERT_NE(session, nullptr);
    const std::string folder = session->getFolder();
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);

    // The news toolbar: the group list is shown, so the article buttons are grey.
    ASSERT_EQ(frame->bars().toolbarMode(), 3);
    ASSERT_NE(toolButton(frame, NewsTab::kToolNextHeaders), nullptr);
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolAddSession)->isEnabled());
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolNewsgroups)->isEnabled());
    EXPECT_FALSE(toolButton(frame, NewsTab::kToolNextHeaders)->isEnabled());
    EXPECT_FALSE(toolButton(frame, NewsTab::kToolMarkRead)->isEnabled());
    EXPECT_FALSE(toolButton(frame, NewsTab::kToolStop)->isEnabled());

    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 2; }));
    // Once the headers are in, the group is idle: Stop greys and the article buttons come back.
    ASSERT_TRUE(waitUntil([&] { return !toolButton(frame, NewsTab::kToolStop)->isEnabled(); }))
        << NewsTab::instance()->status()->text().toStdString();
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolNextHeaders)->isEnabled());
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolDownloadArticles)->isEnabled());
    // Articles not read yet are drawn bold.
    EXPECT_TRUE(NewsInterface::instance()->rowDrawnBold(0));
    EXPECT_TRUE(NewsInterface::instance()->rowDrawnBold(1));

    // The article's properties.
    list->selectionModel()->select(list->model()->index(rowOfSubject(list, "spam offer"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::vector<std::string> shown;
    {
        WhenModal<ArticlePropDlg> properties([&](ArticlePropDlg* dialog) {
            for (int i = 0; i < ArticlePropDlg::kFieldCount; ++i)
                shown.push_back(dialog->field(i)->text().toStdString());
            dialog->accept();
        });
        NewsInterface::instance()->onArticleCommand(NewsInterface::kCmdArticleProperties);
        ASSERT_TRUE(properties.done());
    }
    EXPECT_EQ(shown[ArticlePropDlg::kSubject], "spam offer");
    EXPECT_EQ(shown[ArticlePropDlg::kNewsgroup], group);
    EXPECT_EQ(shown[ArticlePropDlg::kFormat], "Unknown");

    // The session's Filter command opens the sheet on its filter page; the user renames the
    // session and filters out "spam".
    selectItem(tab->tree()->topLevelItem(0));
    bool onFilterPage = false;
    WhenModal<SessionDlg> sheet([&](SessionDlg* dialog) {
        onFilterPage = dialog->pages()->currentIndex() == SessionDlg::kFilterPage;
        EXPECT_TRUE(dialog->filterEdit(SessionDlg::kSubjectExclude)->isReadOnly());
        dialog->filterCheck()->click();
        EXPECT_FALSE(dialog->filterEdit(SessionDlg::kSubjectExclude)->isReadOnly());
        dialog->filterEdit(SessionDlg::kSubjectExclude)->setText(QStringLiteral("spam"));
        EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
        dialog->nameEdit()->setText(QStringLiteral("Renamed server"));
        dialog->accept();
    });
    tab->onCommand(NewsTab::kCmdSessionFilter);
    ASSERT_TRUE(sheet.done());
    EXPECT_TRUE(onFilterPage);
    EXPECT_EQ(NewsConfig::global().findSession("Test server"), nullptr);
    ASSERT_EQ(NewsConfig::global().findSession("Renamed server"), session);
    EXPECT_EQ(tab->tree()->topLevelItem(0)->text(0).toStdString(), "Renamed server");
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Renamed server_Sub.dat"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Renamed server_Filter.dat"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Test server_Sub.dat"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Test server_Filter.dat"));
    // The open group's list is refilled through the filter.
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; }));
    EXPECT_EQ(list->GetItemText(0, 0), "keep this one");
    EXPECT_EQ(tab->status()->text().toStdString(), "The filter has been applied to this group.");

    // A name that climbs out of the session's folder is refused and changes nothing.
    WhenModal<SessionDlg> climbing([&](SessionDlg* dialog) {
        dialog->nameEdit()->setText(QStringLiteral("../outside"));
        dialog->accept();
    });
    std::string refusal;
    WhenModal<QMessageBox> refused([&](QMessageBox* box) {
        refusal = box->text().toStdString();
        box->accept();
    });
    tab->onCommand(NewsTab::kCmdSessionProperties);
    ASSERT_TRUE(climbing.done());
    ASSERT_TRUE(refused.done());
    EXPECT_EQ(refusal, "The session name is invalid.  Operation cancelled.");
    EXPECT_EQ(session->name(), "Renamed server");
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Renamed server_Sub.dat"));
    program.exit();
}

TEST_F(NewsJourney, GroupPropertiesThenDeletingTheGroupAndTheLastSessionLeavesThePlaceholder)
{
    const std::string group = "quarn.journey.delete";
    ASSERT_TRUE(poster_->post(group, "first", "One.\n"));
    ASSERT_TRUE(poster_->post(group, "second", "Two.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    NNTPSession* session = subscribe(peer_, group);
    ASSERT_NE(session, nullptr);
    session->files().addGroup(
        session->subscribedList(), std::make_unique<NNTPGroup>(session, "quarn.journey.other"));
    ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 2; }));

    // The group's properties from its tree item.
    selectItem(tab->groupItem("Test server", group));
    std::vector<std::string> shown;
    {
        WhenModal<GroupPropDlg> properties([&](GroupPropDlg* dialog) {
            for (int i = 0; i < GroupPropDlg::kFieldCount; ++i)
                shown.push_back(dialog->field(i)->text().toStdString());
            dialog->accept();
        });
        tab->onCommand(NewsTab::kCmdGroupProperties);
        ASSERT_TRUE(properties.done());
    }
    EXPECT_EQ(shown[GroupPropDlg::kName], group);
    EXPECT_EQ(shown[GroupPropDlg::kUnread], "2");
    EXPECT_FALSE(shown[GroupPropDlg::kCacheSize].empty());

    // Delete Newsgroup, confirmed: the item and the subscription go, the session's groups show.
    {
        AnswerYes yes;
        tab->onCommand(NewsTab::kCmdDeleteGroup);
        ASSERT_TRUE(yes.done());
        EXPECT_EQ(yes.text, "Are you sure you want to remove '" + group + "'?");
    }
    EXPECT_EQ(tab->groupItem("Test server", group), nullptr);
    EXPECT_EQ(session->subscribedList().find(group), nullptr);
    EXPECT_EQ(NewsInterface::instance()->listMode(), NewsInterface::kGroupMode);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(
        nt::readFile(fs::path(session->getFolder()) / "Test server_Sub.dat").find(group), std::string::npos);

    // The Delete key on the session item, confirmed: the placeholder comes back, the news list
    // is empty, and only Add News Session stays on the toolbar.
    selectItem(tab->tree()->topLevelItem(0));
    tab->tree()->setFocus();
    {
        AnswerYes yes;
        QTest::keyClick(tab->tree(), Qt::Key_Delete);
        ASSERT_TRUE(yes.done());
        EXPECT_EQ(yes.text, "Are you sure you want to remove 'Test server'?");
    }
    EXPECT_EQ(NewsConfig::global().sessionCount(), 0);
    ASSERT_EQ(tab->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tab->tree()->topLevelItem(0)->text(0).toStdString(), NewsTab::kPlaceholderText);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolAddSession)->isEnabled());
    EXPECT_FALSE(toolButton(frame, NewsTab::kToolNewsgroups)->isEnabled());
    // The removal is stored.
    NewsConfig::global().removeAllSessions();
    ASSERT_TRUE(NewsConfig::global().load());
    EXPECT_EQ(NewsConfig::global().sessionCount(), 0);
    program.exit();
}

TEST_F(NewsJourney, TheNewsgroupsButtonAsksWhichSessionWhenThereAreSeveral)
{
    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    ASSERT_NE(subscribe(peer_, "quarn.journey.first"), nullptr);
    ASSERT_NE(NewsConfig::global().addSession("Second server", "127.0.0.1", peer_.port, true), nullptr);
    NewsTab::instance()->fillTree();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    QAction* button = toolButton(frame, NewsTab::kToolNewsgroups);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    std::vector<std::string> offered;
    WhenModal<SelectNewsSessionDlg> chooser([&](SelectNewsSessionDlg* dialog) {
        for (int i = 0; i < dialog->combo()->count(); ++i)
            offered.push_back(dialog->combo()->itemText(i).toStdString());
        dialog->combo()->setCurrentIndex(1);
        dialog->accept();
    });
    std::string title;
    WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
        title = dialog->windowTitle().toStdString();
        dialog->reject();
    });
    button->trigger();
    ASSERT_TRUE(chooser.done());
    EXPECT_EQ(offered, (std::vector<std::string> { "Test server", "Second server" }));
    ASSERT_TRUE(newsgroups.done());
    EXPECT_EQ(title, "Newsgroups for Second server");
    program.exit();
}

TEST_F(NewsJourney, AddingASessionDownloadsTheGroupListAndSubscribesToAGroup)
{
    const std::string group = "quarn.journey.first";
    ASSERT_TRUE(poster_->post(group, "hello from the server", "Plain text.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    NewsTab* tab = NewsTab::instance();
    ASSERT_EQ(tab->tree()->topLevelItem(0)->text(0).toStdString(), NewsTab::kPlaceholderText);
    QAction* add = toolButton(frame, NewsTab::kToolAddSession);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    EXPECT_FALSE(toolButton(frame, NewsTab::kToolNewsgroups)->isEnabled());

    int presetPort = 0;
    WhenModal<SessionDlg> sheet([&](SessionDlg* dialog) {
        presetPort = dialog->portEdit()->value();
        dialog->nameEdit()->setText(QStringLiteral("Journey server"));
        dialog->serverEdit()->setText(QStringLiteral("127.0.0.1"));
        dialog->portEdit()->setValue(peer_.port);
        dialog->loginCheck()->click();
        dialog->userEdit()->setText(QString::fromStdString(peer_.user));
        dialog->passwordEdit()->setText(QString::fromStdString(peer_.password));
        dialog->accept();
    });
    AnswerYes downloadList;
    bool subscribed = false;
    std::string progressText;
    // The list download runs with its progress window over the Newsgroups dialog; once it is
    // complete the user closes it, looks for the group and subscribes.
    WhenShown<GroupListProgressDlg> progress([&](GroupListProgressDlg* window) {
        if (!waitUntil([&] { return window->button()->text() == QStringLiteral("OK"); }))
            return;
        progressText = window->status()->text().toStdString();
        window->button()->click();
        auto* dialog = qobject_cast<NewsgroupsDlg*>(window->parentWidget());
        if (dialog == nullptr)
            return;
        dialog->filterEdit()->setText(QString::fromStdString(group));
        dialog->fillList();
        const auto found = dialog->list()->findItems(QString::fromStdString(group), Qt::MatchExactly, 0);
        if (found.size() != 1)
            return;
        found.front()->setSelected(true);
        dialog->subscribeSelected(true);
        subscribed = true;
        dialog->accept();
    });
    add->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(presetPort, 119);
    ASSERT_TRUE(downloadList.done());
    EXPECT_EQ(downloadList.text, "Would you like to download a list of newsgroups\n\rfor the new session?");
    ASSERT_TRUE(progress.done());
    EXPECT_EQ(progressText.rfind("Download complete.  ", 0), 0u) << progressText;
    ASSERT_TRUE(subscribed) << "the group is not in the server's list";

    NNTPSession* session = NewsConfig::global().findSession("Journey server");
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session->subscribedList().find(group), nullptr);
    EXPECT_NE(nt::readFile(fs::path(session->getFolder()) / "Journey server_Sub.dat").find(group),
        std::string::npos);
    ASSERT_NE(tab->groupItem("Journey server", group), nullptr);
    EXPECT_TRUE(toolButton(frame, NewsTab::kToolNewsgroups)->isEnabled());

    // The group's headers come in the news list.
    openGroupFromTree(frame, "Journey server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; })) << tab->status()->text().toStdString();
    EXPECT_EQ(list->GetItemText(0, 0), "hello from the server");
    program.exit();
}

TEST_F(NewsJourney, TheNewsgroupsDialogSubscribesToTheTickedGroupsOnOkAndGotoOpensAGroup)
{
    const std::string ticked = "quarn.journey.ticked";
    const std::string visited = "quarn.journey.visit";
    const std::string dropped = "quarn.journey.dropped";
    ASSERT_TRUE(poster_->post(visited, "worth a look", "Plain text.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    NNTPSession* session = subscribe(peer_, dropped);
    ASSERT_NE(session, nullptr);
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    // The tree's pictures: the session and its subscribed group.
    EXPECT_EQ(NewsTab::imageOfItem(tab->tree()->topLevelItem(0)), NewsTab::kSessionImage);
    EXPECT_FALSE(tab->tree()->topLevelItem(0)->icon(0).isNull());
    ASSERT_NE(tab->groupItem("Test server", dropped), nullptr);
    EXPECT_EQ(NewsTab::imageOfItem(tab->groupItem("Test server", dropped)), NewsTab::kGroupImage);
    const fs::path subFile = fs::path(session->getFolder()) / "Test server_Sub.dat";

    // The user fetches the server's list, ticks a group and cancels: nothing changes.
    selectItem(tab->tree()->topLevelItem(0));
    bool listed = false;
    {
        WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
            AnswerYes sure;
            dialog->reloadButton()->click();
            if (!sure.done() || !waitUntil([&] { return dialog->progress()->button()->text() == "OK"; }))
                return;
            dialog->progress()->button()->click();
            QTreeWidgetItem* item = dialog->itemOf(ticked);
            listed = item != nullptr;
            if (listed)
                item->setCheckState(0, Qt::Checked);
            EXPECT_EQ(session->subscribedList().find(ticked), nullptr) << "subscribed before OK";
            dialog->reject();
        });
        tab->onCommand(NewsTab::kCmdSessionNewsgroups);
        ASSERT_TRUE(newsgroups.done());
    }
    ASSERT_TRUE(listed) << "the group is not in the server's list";
    EXPECT_EQ(session->subscribedList().find(ticked), nullptr);
    EXPECT_EQ(tab->groupItem("Test server", ticked), nullptr);

    // Again from the stored list: the user ticks one group, clears the other and presses OK.
    {
        WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
            QTreeWidgetItem* add = dialog->itemOf(ticked);
            QTreeWidgetItem* drop = dialog->itemOf(dropped);
            if (add == nullptr || drop == nullptr) {
                dialog->reject();
                return;
            }
            EXPECT_EQ(drop->checkState(0), Qt::Checked);
            add->setCheckState(0, Qt::Checked);
            drop->setCheckState(0, Qt::Unchecked);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        tab->onCommand(NewsTab::kCmdSessionNewsgroups);
        ASSERT_TRUE(newsgroups.done());
    }
    EXPECT_NE(session->subscribedList().find(ticked), nullptr);
    EXPECT_EQ(session->subscribedList().find(dropped), nullptr);
    EXPECT_NE(nt::readFile(subFile).find(ticked), std::string::npos);
    EXPECT_EQ(nt::readFile(subFile).find(dropped), std::string::npos);
    ASSERT_NE(tab->groupItem("Test server", ticked), nullptr);
    EXPECT_EQ(NewsTab::imageOfItem(tab->groupItem("Test server", ticked)), NewsTab::kGroupImage);
    EXPECT_EQ(tab->groupItem("Test server", dropped), nullptr);

    // Goto on a group not subscribed to: it opens at once and is only visited.
    {
        WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
            QTreeWidgetItem* item = dialog->itemOf(visited);
            if (item == nullptr) {
                dialog->reject();
                return;
            }
            item->setSelected(true);
            dialog->gotoButton()->click();
        });
        tab->onCommand(NewsTab::kCmdSessionNewsgroups);
        ASSERT_TRUE(newsgroups.done());
    }
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; })) << tab->status()->text().toStdString();
    EXPECT_EQ(list->GetItemText(0, 0), "worth a look");
    EXPECT_EQ(NewsInterface::instance()->currentGroup(), (NewsGroupId { "Test server", visited }));
    ASSERT_NE(tab->groupItem("Test server", visited), nullptr);
    EXPECT_EQ(tab->tree()->currentItem(), tab->groupItem("Test server", visited));
    EXPECT_EQ(NewsTab::imageOfItem(tab->groupItem("Test server", visited)), NewsTab::kVisitedGroupImage);
    EXPECT_EQ(nt::readFile(subFile).find(visited), std::string::npos) << "a visited group is not stored";
    program.exit();
}

TEST_F(NewsJourney, DisplayAttachmentsJoinsAMultiPartPostAndShowsItsPicture)
{
    const std::string group = "quarn.journey.attach";
    const std::string pier = pngPicture(tool_ / "pier.png", 90, 21);
    const auto pierParts = uuencodedParts(tool_ / "pier.png", "pier.png", 3);
    for (int part : { 3, 1, 2 })
        ASSERT_TRUE(poster_->post(group, "pier.png (" + std::to_string(part) + "/3)", pierParts[part - 1]));
    // A post whose file name climbs out of the download folder.
    const std::string buoy = pngPicture(tool_ / "buoy.png", 40, 22);
    ASSERT_TRUE(poster_->post(group, "buoy", uuencodedParts(tool_ / "buoy.png", "../../../buoy.png", 1)[0]));
    const std::string mast = pngPicture(tool_ / "mast.png", 80, 23);
    const auto mastParts = uuencodedParts(tool_ / "mast.png", "mast.png", 2);
    for (int part : { 1, 2 })
        ASSERT_TRUE(poster_->post(group, "mast.png (" + std::to_string(part) + "/2)", mastParts[part - 1]));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    Volume* volume = program.app().openVolume();
    ASSERT_NE(subscribe(peer_, group), nullptr);
    NewsTab::instance()->fillTree();
    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 6; }))
        << list->GetItemCount() << " rows; status: " << NewsTab::instance()->status()->text().toStdString();

    // Display Attachment(s) from the list's menu on the first part: the three parts are fetched,
    // joined and decoded into the group's download folder, shown and catalogued.
    const fs::path downloads = fs::path(NewsConfig::global().downloadFolder()) / group;
    const std::string pierPath = (downloads / "pier.png").string();
    selectRow(list, rowOfSubject(list, "pier.png (1/3)"));
    ASSERT_TRUE(chooseFromListMenu(list, NewsInterface::kCmdDisplayAttachments));
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, pierPath) && viewerShows(pierPath, false); }))
        << NewsTab::instance()->status()->text().toStdString();
    EXPECT_EQ(nt::readFile(pierPath), pier);
    EXPECT_EQ(bytesInVolume(volume, pierPath), pier);
    for (int part = 1; part <= 3; ++part)
        EXPECT_EQ(list->GetItemText(rowOfSubject(list, "pier.png (" + std::to_string(part) + "/3)"), 2),
            "Attachment");

    // Once decoded, Display Attachment(s) shows the file by the double-click settings (full
    // screen) without asking the server again; so does a double click on its row.
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();
    selectRow(list, rowOfSubject(list, "pier.png (2/3)"));
    NewsInterface::instance()->onArticleCommand(NewsInterface::kCmdDisplayAttachments);
    ASSERT_TRUE(waitUntil([&] { return viewerShows(pierPath, true); }));
    EXPECT_FALSE(fs::exists(downloads / "pier2.png"));
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();

    // The climbing name: the file is kept inside the group's download folder.
    selectRow(list, rowOfSubject(list, "buoy"));
    NewsInterface::instance()->onArticleCommand(NewsInterface::kCmdDisplayAttachments);
    const std::string buoyPath = (downloads / "buoy.png").string();
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, buoyPath); }))
        << NewsTab::instance()->status()->text().toStdString();
    EXPECT_EQ(nt::readFile(buoyPath), buoy);
    for (const fs::path& outside :
        { downloads.parent_path() / "buoy.png", downloads.parent_path().parent_path() / "buoy.png",
            downloads.parent_path().parent_path().parent_path() / "buoy.png" })
        EXPECT_FALSE(fs::exists(outside)) << outside;

    // The page's command 10179 queues the complete post not yet decoded; the decoded one is
    // not written again.
    NewsTab::instance()->onCommand(NewsTab::kCmdQueueCompleteSets);
    const std::string mastPath = (downloads / "mast.png").string();
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, mastPath); }))
        << NewsTab::instance()->status()->text().toStdString();
    EXPECT_EQ(bytesInVolume(volume, mastPath), mast);
    EXPECT_FALSE(fs::exists(downloads / "pier2.png"));
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();
    program.exit();
}

TEST_F(NewsJourney, TheNewsgroupsDialogOpensOnTheListShownLastAndNewGroupsOnTheirOwnList)
{
    const std::string group = "quarn.journey.lists";
    ASSERT_TRUE(poster_->post(group, "a list of lists", "Plain text.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    NNTPSession* session = subscribe(peer_, group);
    ASSERT_NE(session, nullptr);
    // The session last asked the server for new groups long ago: every group since then is new.
    session->setServerDate("000101 000000");
    session->setLastNewGroupsCheck(DateTime());
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);

    // The page's "Newsgroups" button: the first dialog shows all groups; the user moves to the
    // subscribed groups and cancels.
    int firstList = -1;
    {
        WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
            firstList = dialog->tabs()->currentIndex();
            dialog->tabs()->setCurrentIndex(NewsgroupsDlg::kSubscribedGroups);
            dialog->reject();
        });
        ASSERT_NE(tab->button(NewsTab::kCmdNewsgroups), nullptr);
        tab->button(NewsTab::kCmdNewsgroups)->click();
        ASSERT_TRUE(newsgroups.done());
    }
    EXPECT_EQ(firstList, NewsgroupsDlg::kAllGroups);

    // The session's "&Newsgroups" opens on the list shown last: the subscribed group alone.
    int secondList = -1;
    std::vector<std::string> shown;
    {
        WhenModal<NewsgroupsDlg> newsgroups([&](NewsgroupsDlg* dialog) {
            secondList = dialog->tabs()->currentIndex();
            for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i)
                shown.push_back(dialog->list()->topLevelItem(i)->text(0).toStdString());
            dialog->reject();
        });
        QTreeWidgetItem* item = tab->tree()->topLevelItem(0);
        selectItem(item);
        const QRect rect = tab->tree()->visualItemRect(item);
        ASSERT_TRUE(chooseFromMenu([&] { emit tab->tree()->customContextMenuRequested(rect.center()); },
            NewsTab::kCmdSessionNewsgroups));
        ASSERT_TRUE(newsgroups.done());
    }
    EXPECT_EQ(secondList, NewsgroupsDlg::kSubscribedGroups);
    EXPECT_EQ(shown, std::vector<std::string> { group });

    // Opening the group asks the server for groups made since the stored date; the user is told
    // and, answering Yes, sees them on the new groups' list.
    Answer offer(QMessageBox::Yes);
    int offeredList = -1;
    bool newGroupListed = false;
    WhenModal<NewsgroupsDlg> newGroups([&](NewsgroupsDlg* dialog) {
        offeredList = dialog->tabs()->currentIndex();
        newGroupListed = dialog->itemOf("quarn.test.lists") != nullptr;
        dialog->reject();
    });
    openGroupFromTree(frame, "Test server", group);
    ASSERT_TRUE(waitUntil([&] { return offer.done() && newGroups.done(); }))
        << tab->status()->text().toStdString();
    EXPECT_EQ(offer.text, "There are new news groups.  Do you wish to display them now?");
    EXPECT_EQ(offeredList, NewsgroupsDlg::kNewGroups);
    EXPECT_TRUE(newGroupListed);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; })) << tab->status()->text().toStdString();
    program.exit();
}

TEST_F(NewsJourney, AClickOpensAnArticleTheMarkBoxOnlyMarksAndEnterOpensAGroup)
{
    const std::string group = "quarn.journey.click";
    const std::string anchor = pngPicture(tool_ / "anchor.png", 40, 31);
    ASSERT_TRUE(poster_->post(group, "anchor", uuencodedParts(tool_ / "anchor.png", "anchor.png", 1)[0]));
    const std::string rope = pngPicture(tool_ / "rope.png", 80, 32);
    const auto ropeParts = uuencodedParts(tool_ / "rope.png", "rope.png", 2);
    for (int part : { 1, 2 })
        ASSERT_TRUE(poster_->post(group, "rope.png (" + std::to_string(part) + "/2)", ropeParts[part - 1]));
    // A MIME post with a few words before its file: the words become the file's annotation.
    const std::string flag = pngPicture(tool_ / "flag.png", 30, 33);
    nt::writeFile(tool_ / "flag.txt", "Harbour flag, raised at dawn.\n");
    ASSERT_EQ(nt::run("cd " + nt::shellQuote(tool_.string())
                  + " && mpack -s flag -d flag.txt -o flag.msg flag.png"),
        0);
    ASSERT_TRUE(poster_->postMessage(group, nt::readFile(tool_ / "flag.msg")));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    Volume* volume = program.app().openVolume();
    ASSERT_NE(subscribe(peer_, group), nullptr);
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);

    // A click on the session lists its groups; Enter on the selected group opens it.
    QTreeWidgetItem* sessionItem = tab->tree()->topLevelItem(0);
    const QRect sessionRect = tab->tree()->visualItemRect(sessionItem);
    QTest::mouseClick(tab->tree()->viewport(), Qt::LeftButton, {},
        QPoint(sessionRect.left() + 8, sessionRect.center().y()));
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_EQ(NewsInterface::instance()->listMode(), NewsInterface::kGroupMode);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), group);
    selectRow(list, 0);
    list->reportView()->setFocus();
    QTest::keyClick(list->reportView(), Qt::Key_Return);
    ASSERT_EQ(NewsInterface::instance()->listMode(), NewsInterface::kArticleMode);
    ASSERT_FALSE(NewsInterface::instance()->currentGroup().empty());
    EXPECT_EQ(NewsInterface::instance()->currentGroup().group, group);
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 4; }))
        << list->GetItemCount() << " rows; status: " << tab->status()->text().toStdString();

    // A click on a row's mark box marks it and fetches nothing.
    const int anchorRow = rowOfSubject(list, "anchor");
    ASSERT_GE(anchorRow, 0);
    clickRow(list, markBoxOf(list, anchorRow));
    EXPECT_EQ(list->GetCheckState(anchorRow), NewsInterface::kMarked);
    EXPECT_EQ(list->GetItemText(anchorRow, 2), "-");
    EXPECT_EQ(NewsDesk().queuedCount(NewsInterface::instance()->currentGroup()), 0u);

    // A click on its subject opens it: fetched, decoded, shown and catalogued.
    const fs::path downloads = fs::path(NewsConfig::global().downloadFolder()) / group;
    const std::string anchorPath = (downloads / "anchor.png").string();
    clickRow(list, subjectOf(list, rowOfSubject(list, "anchor")));
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, anchorPath) && viewerShows(anchorPath, false); }))
        << tab->status()->text().toStdString();
    EXPECT_EQ(bytesInVolume(volume, anchorPath), anchor);
    EXPECT_EQ(list->GetItemText(rowOfSubject(list, "anchor"), 2), "Attachment");
    // Its row's picture says it brought its file; a post not read yet has the unread picture.
    EXPECT_EQ(
        NewsInterface::instance()->rowPicture(rowOfSubject(list, "anchor")), NewsInterface::kPictureFile);
    EXPECT_EQ(NewsInterface::instance()->rowPicture(rowOfSubject(list, "flag")), NewsInterface::kPictureNew);
    ViewerList::CloseAllFor(nullptr, nullptr);

    // Clicked again, the picture is shown from the download folder without fetching it again.
    clickRow(list, subjectOf(list, rowOfSubject(list, "anchor")));
    EXPECT_EQ(NewsDesk().queuedCount(NewsInterface::instance()->currentGroup()), 0u);
    EXPECT_TRUE(waitUntil([&] { return viewerShows(anchorPath, false); }));
    EXPECT_FALSE(fs::exists(downloads / "anchor2.png"));
    ViewerList::CloseAllFor(nullptr, nullptr);

    // A part of a complete post: the user is asked, and "No" fetches the part, which brings the
    // whole post with it.
    const std::string ropePath = (downloads / "rope.png").string();
    {
        Answer question(QMessageBox::No);
        clickRow(list, subjectOf(list, rowOfSubject(list, "rope.png (1/2)")));
        ASSERT_TRUE(question.done());
        EXPECT_EQ(question.text, "Article is in a complete set.  Download all articles?");
    }
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, ropePath); }))
        << tab->status()->text().toStdString();
    EXPECT_EQ(bytesInVolume(volume, ropePath), rope);
    ViewerList::CloseAllFor(nullptr, nullptr);

    // The MIME post: its picture with the words before it as its annotation; the words' file
    // is wiped from the download folder once taken.
    const std::string flagPath = (downloads / "flag.png").string();
    clickRow(list, subjectOf(list, rowOfSubject(list, "flag")));
    ASSERT_TRUE(waitUntil([&] { return catalogued(volume, flagPath); }))
        << tab->status()->text().toStdString();
    EXPECT_EQ(bytesInVolume(volume, flagPath), flag);
    FileItem flagItem(volume, flagPath.c_str());
    ASSERT_EQ(flagItem.resolve(), 1);
    EXPECT_EQ(flagItem.properties().annotationTitle(), "flag");
    EXPECT_NE(flagItem.properties().annotationDescription().find("Harbour flag, raised at dawn."),
        std::string::npos)
        << flagItem.properties().annotationDescription();
    for (const auto& entry : fs::directory_iterator(downloads)) {
        if (entry.is_regular_file()) {
            EXPECT_NE(nt::readFile(entry.path()).find("Harbour flag"), 0u) << entry.path();
        }
    }
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();

    // Display Article from the list's menu: the post's text in the Article Contents window, its
    // page written as a view file beside the post's body.
    selectRow(list, rowOfSubject(list, "anchor"));
    ASSERT_TRUE(chooseFromListMenu(list, NewsInterface::kCmdDisplayArticle));
    QTextBrowser* articleText = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QStringLiteral("Article Contents"))
                articleText = window->findChild<QTextBrowser*>();
        return articleText != nullptr;
    }));
    EXPECT_TRUE(articleText->toPlainText().contains(QStringLiteral("Subject:")))
        << articleText->toPlainText().toStdString();
    EXPECT_TRUE(articleText->toPlainText().contains(QStringLiteral(" anchor.png")))
        << articleText->toPlainText().toStdString();
    program.exit();
}

TEST_F(NewsJourney, AGroupTheServerLacksAndAWrongLoginAreToldInAMessageAndKeepWhatWasGot)
{
    const std::string group = "quarn.journey.login";
    const std::string gone = "quarn.journey.gone"; // never made on the server
    ASSERT_TRUE(poster_->post(group, "kept from before", "Plain text.\n"));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    NNTPSession* session = subscribe(peer_, group);
    ASSERT_NE(session, nullptr);
    session->files().addGroup(session->subscribedList(), std::make_unique<NNTPGroup>(session, gone.c_str()));
    ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    ListCtrlEx* list = frame->fileView()->newsList();
    MessageWatch messages;
    const auto told = [&](const std::function<bool(const std::string&)>& match) {
        return std::any_of(messages.texts.begin(), messages.texts.end(), match);
    };

    // The group the server does not have: its refusal is told in a message box.
    openGroupFromTree(frame, "Test server", gone);
    ASSERT_TRUE(waitUntil([&] { return told([](const std::string& t) { return t.rfind("411", 0) == 0; }); }))
        << tab->status()->text().toStdString();
    EXPECT_EQ(list->GetItemCount(), 0);

    openGroupFromTree(frame, "Test server", group);
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; })) << tab->status()->text().toStdString();
    NNTPGroup* opened = session->subscribedList().find(group);
    ASSERT_NE(opened, nullptr);
    const std::string cacheFolder = opened->cacheFolder();

    // The password went wrong meanwhile: opening the group again shows the server's refusal,
    // and the headers got before stay in the list and the cache.
    tab->openSession(session->name());
    ASSERT_EQ(NewsInterface::instance()->listMode(), NewsInterface::kGroupMode);
    const auto cachedBefore = nt::filesBelow(cacheFolder);
    session->setPassword("not-the-password");
    for (int n = 0; n < NNTPSession::kConnectionCount; ++n)
        (void)session->disconnect(n);
    openGroupFromTree(frame, "Test server", group);
    ASSERT_TRUE(waitUntil([&] {
        return told([](const std::string& t) { return t == NNTPSession::kInvalidLoginText; });
    })) << tab->status()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 1; }));
    EXPECT_EQ(list->GetItemText(0, 0), "kept from before");
    EXPECT_EQ(nt::filesBelow(cacheFolder), cachedBefore);
    // The password is not shown in the page nor in a message.
    EXPECT_FALSE(tab->status()->text().contains(QStringLiteral("not-the-password")));
    EXPECT_FALSE(told([](const std::string& t) { return t.find("not-the-password") != std::string::npos; }));
    program.exit();
}

// A volume that refuses what is downloaded (its file was replaced by another program's since it
// was opened): each decoded file stays on disk, and the News page's status line says that it
// could not be catalogued, through the words of progress that follow, until new work is asked.
TEST_F(NewsJourney, ADownloadTheVolumeRefusesIsToldOnTheNewsPageAndTheFileIsKept)
{
    const std::string group = "quarn.journey.refused";
    pngPicture(tool_ / "jetty.png", 60, 11);
    pngPicture(tool_ / "slipway.png", 60, 12);
    pngPicture(tool_ / "bollard.png", 60, 13);
    for (const char* name : { "jetty.png", "slipway.png", "bollard.png" })
        ASSERT_TRUE(
            poster_->post(group, std::string(name) + " (1/1)", uuencodedParts(tool_ / name, name, 1)[0]));

    Start program(prompts_);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->show();
    ASSERT_NE(subscribe(peer_, group), nullptr);
    NewsTab* tab = NewsTab::instance();
    tab->fillTree();
    MessageWatch messages;
    openGroupFromTree(frame, "Test server", group);
    ListCtrlEx* list = frame->fileView()->newsList();
    ASSERT_TRUE(waitUntil([&] { return list->GetItemCount() == 3; })) << tab->status()->text().toStdString();

    // The volume's disk turns read-only under it (as a removable disk remounted so, or a folder
    // made unwritable, leaves it): nothing more is written to it.
    Volume* volume = program.app().openVolume();
    storeOf(*volume).file().markReadOnly(EROFS, false);
    ASSERT_FALSE(volume->canWrite());

    const std::string downloads = NewsConfig::global().downloadFolder();
    const std::string jetty = (fs::path(downloads) / group / "jetty.png").string();
    const std::string slipway = (fs::path(downloads) / group / "slipway.png").string();
    list->SetCheckState(rowOfSubject(list, "jetty.png (1/1)"), NewsInterface::kMarked);
    tab->onCommand(NewsTab::kCmdDownloadArticles);
    const auto statusHas = [&](const char* words) {
        return tab->status()->text().toStdString().find(words) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] {
        return list->GetItemText(rowOfSubject(list, "jetty.png (1/1)"), 2) == "Attachment"
            && statusHas("could not be catalogued");
    })) << tab->status()->text().toStdString();
    EXPECT_TRUE(fs::is_regular_file(jetty));
    EXPECT_FALSE(catalogued(volume, jetty));
    // The line names the file and keeps its words after the article is scanned and the group's
    // worker has ended.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(tab->status()->text().toStdString(),
        "A downloaded file could not be catalogued (it is kept on disk): " + jetty + ": "
            + volume->sentences().writeRefusal());

    // The next download is new work, told on its own: two files refused, counted.
    const std::string bollard = (fs::path(downloads) / group / "bollard.png").string();
    list->SetCheckState(rowOfSubject(list, "jetty.png (1/1)"), NewsInterface::kUnmarked);
    list->SetCheckState(rowOfSubject(list, "slipway.png (1/1)"), NewsInterface::kMarked);
    list->SetCheckState(rowOfSubject(list, "bollard.png (1/1)"), NewsInterface::kMarked);
    tab->onCommand(NewsTab::kCmdDownloadArticles);
    ASSERT_TRUE(waitUntil([&] {
        return list->GetItemText(rowOfSubject(list, "slipway.png (1/1)"), 2) == "Attachment"
            && list->GetItemText(rowOfSubject(list, "bollard.png (1/1)"), 2) == "Attachment"
            && statusHas("2 downloaded files could not be catalogued (they are kept on disk); the last: ");
    })) << tab->status()->text().toStdString();
    for (const std::string& path : { slipway, bollard }) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_FALSE(catalogued(volume, path)) << path;
    }
    program.exit();
}

TEST_F(NewsJourney, AServerSetOnTheServersPageIsKeptAfterARestart)
{
    const std::string secret = peer_.password;
    std::string newsFolder;
    std::string trace;
    MessageWatch messages;
    {
        Start first(prompts_);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->show();
        frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
        NewsTab* tab = NewsTab::instance();
        ScopedTraceToStandardError toStandardError;
        ::testing::internal::CaptureStderr();
        std::vector<std::string> row;
        WhenModal<NewsOptionsDlg> options([&](NewsOptionsDlg* dialog) {
            dialog->pages()->setCurrentIndex(NewsOptionsDlg::kServersPage);
            EXPECT_EQ(dialog->pages()->tabText(NewsOptionsDlg::kServersPage), "Servers");
            EXPECT_EQ(dialog->serverList()->topLevelItemCount(), 0);
            WhenModal<SessionDlg> sheet([&](SessionDlg* session) {
                EXPECT_EQ(session->windowTitle(), "Add News Session");
                session->nameEdit()->setText(QStringLiteral("Options server"));
                session->serverEdit()->setText(QStringLiteral("127.0.0.1"));
                session->portEdit()->setValue(peer_.port);
                session->loginCheck()->click();
                session->userEdit()->setText(QString::fromStdString(peer_.user));
                session->passwordEdit()->setText(QString::fromStdString(secret));
                session->accept();
            });
            dialog->addServerButton()->click();
            EXPECT_TRUE(sheet.done());
            if (QTreeWidgetItem* item = dialog->serverList()->topLevelItem(0))
                for (int c = 0; c < 4; ++c)
                    row.push_back(item->text(c).toStdString());
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        // Tools, Options, News.
        QAction* menuItem = nullptr;
        for (QAction* action : frame->findChildren<QAction*>())
            if (action->data().isValid() && action->data().toInt() == res::kOptionsNews)
                menuItem = action;
        ASSERT_NE(menuItem, nullptr);
        frame->UpdateCommandStates();
        ASSERT_TRUE(menuItem->isEnabled());
        menuItem->trigger();
        ASSERT_TRUE(options.done());
        EXPECT_EQ(row,
            (std::vector<std::string> { "Options server", "127.0.0.1", std::to_string(peer_.port), "Yes" }));
        ASSERT_NE(tab->tree()->topLevelItem(0), nullptr);
        EXPECT_EQ(tab->tree()->topLevelItem(0)->text(0).toStdString(), "Options server");
        newsFolder = NewsConfig::global().newsFolder();
        first.exit();
        trace = ::testing::internal::GetCapturedStderr();
    }
    // The password is kept in an owner-only file, never in a trace or a message.
    const fs::path config = fs::path(newsFolder) / NewsConfig::kConfigFileName;
    struct stat info { };
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(trace.find(secret), std::string::npos);
    for (const std::string& text : messages.texts)
        EXPECT_EQ(text.find(secret), std::string::npos) << text;

    NewsConfig::global().removeAllSessions();
    Start second(prompts_);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = second.app().mainFrame();
    frame->show();
    NNTPSession* session = NewsConfig::global().findSession("Options server");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->host(), "127.0.0.1");
    EXPECT_EQ(session->port(), peer_.port);
    EXPECT_TRUE(session->loginRequired());
    EXPECT_EQ(session->userName(), peer_.user);
    EXPECT_EQ(session->password(), secret);
    EXPECT_EQ(NewsConfig::global().getDefaultSession(), session);
    // The Servers page lists it again; its properties keep the password hidden.
    frame->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    bool hidden = false;
    int rows = 0;
    WhenModal<NewsOptionsDlg> options([&](NewsOptionsDlg* dialog) {
        rows = dialog->serverList()->topLevelItemCount();
        dialog->pages()->setCurrentIndex(NewsOptionsDlg::kServersPage);
        dialog->serverList()->setCurrentItem(dialog->serverList()->topLevelItem(0));
        WhenModal<SessionDlg> sheet([&](SessionDlg* properties) {
            hidden = properties->passwordEdit()->echoMode() == QLineEdit::Password;
            properties->reject();
        });
        dialog->serverPropertiesButton()->click();
        dialog->reject();
    });
    NewsTab::instance()->onCommand(NewsTab::kCmdOptions);
    ASSERT_TRUE(options.done());
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(hidden);
    second.exit();
}

} // namespace
} // namespace quarn
