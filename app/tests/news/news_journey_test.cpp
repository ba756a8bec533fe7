// Reading news from the main window against the private INN server: a session with a subscribed
// group, the News page's tree, the group's headers in the news list, the user marks the first
// part of a three-part uuencoded picture, the first part of a MIME partial picture and the parts
// of a post that lost its middle part, and downloads them. The two pictures come into the volume
// byte-identical and show their thumbnails under the group's index category; the incomplete post
// is shown so and adds nothing. After a restart the session, the group, its read marks and its
// cache are still there.
#include "app/tests/journey_support.h"

#include "catalogue/file_item_stream.h"
#include "news/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_commands.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/frame/pane_stand_ins.h"

#include <QImage>
#include <QLabel>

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
    session->addGroup(session->subscribedList(), std::make_unique<NNTPGroup>(session, groupName.c_str()));
    EXPECT_TRUE(session->saveGroupList(session->subscribedList(), false, false));
    EXPECT_TRUE(config.save());
    return session;
}

// The user chooses the News page and clicks the group in its tree.
void openGroupFromTree(CMainFrame* frame, const std::string& session, const std::string& group)
{
    frame->leftPane()->setCurrentIndex(LeftPaneStandIn::kNewsPage);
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
    frame->leftPane()->setCurrentIndex(LeftPaneStandIn::kCategoryPage);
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
    second.exit();
}

} // namespace
} // namespace quarn
