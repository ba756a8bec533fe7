#include "core/store/volume_store_password.h"
#include "shell_test_support.h"

#include "shell/controls/list_ctrl_ex.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include "catalogue/capture_store.h"
#include "catalogue/volume.h"
#include "platform/capture_hand_over.h"
#include "resources/resource_ids.h"
#include "shell/frame/about_dialog.h"
#include "shell/frame/access_lock.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/preview_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <cstring>
#include <deque>
#include <future>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class MainFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    void startApp(bool handOver = false)
    {
        start_ = std::make_unique<Start>(prompts_, handOver);
        ASSERT_TRUE(start_->init());
        frame_ = start_->app().mainFrame();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override { start_.reset(); }

    // Hands an address over as another program of the same user would. The frame answers once it
    // has stored the address, so the conversation runs beside this thread's event loop.
    std::string handOver(const std::string& bytes) const
    {
        std::future<std::string> answer = handOverLater(bytes);
        PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }
    std::future<std::string> handOverLater(const std::string& bytes) const
    {
        return std::async(std::launch::async, [path = frame_->handOver().handOverSocketPath(), bytes] {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return std::string("connect failed");
            }
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            std::string text;
            char c;
            while (recv(fd, &c, 1, 0) == 1 && c != '\n')
                text += c;
            close(fd);
            return text;
        });
    }

    FreshHome home_;
    ScriptedPrompts prompts_;
    std::unique_ptr<Start> start_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, ThreeColumnsToolbarMenuAndStatusPane)
{
    startApp();
    ASSERT_EQ(frame_->splitter()->count(), 3);
    EXPECT_EQ(frame_->splitter()->widget(0), frame_->leftPane());
    EXPECT_EQ(frame_->splitter()->widget(1), frame_->fileView());
    EXPECT_EQ(frame_->splitter()->widget(2), frame_->previewView());
    EXPECT_EQ(PreviewView::instance(), frame_->previewView());
    EXPECT_EQ(CMainFrame::instance(), frame_);

    // The tabs show their texts (with the blank written back on sizing) or, narrow, their
    // pictures alone; their tips name them. The program starts on the category tree.
    const char* const tabs[] = { "Volume ", "Files ", "News ", "Web " };
    const char* const tips[] = { "Volume", "Files ", "News ", "Web " };
    ASSERT_EQ(frame_->leftPane()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const std::string text = frame_->leftPane()->tabText(i).toStdString();
        EXPECT_TRUE(text == tabs[i] || text.empty()) << text;
        EXPECT_EQ(frame_->leftPane()->tabToolTip(i).toStdString(), tips[i]);
        EXPECT_FALSE(frame_->leftPane()->tabIcon(i).isNull()) << i;
    }
    EXPECT_EQ(frame_->leftPane()->currentIndex(), LeftCtrl::kCategoryPage);

    EXPECT_TRUE(frame_->bars().paneToolbar(1)->isVisible());
    for (int n : { 2, 3, 4 })
        EXPECT_FALSE(frame_->bars().paneToolbar(n)->isVisible()) << n;
    EXPECT_EQ(frame_->bars().paneToolbar(1)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(frame_->inactivityPane()->text(), "OFF ");
    EXPECT_EQ(
        frame_->handOver().trayIcon(), nullptr); // no notification area on this platform: no icon, no fault
}

TEST_F(MainFrameTest, ToolbarLabelsFollowTheCommandAndTheSetting)
{
    startApp();
    // Command 35004 (View, Toolbar Labels): all four bars toggle; the setting follows bar 1.
    QAction* labels = nullptr;
    for (QAction* action : frame_->findChildren<QAction*>())
        if (action->data().toInt() == res::kToggleLabels)
            labels = action;
    ASSERT_NE(labels, nullptr);
    ASSERT_TRUE(labels->isEnabled());
    labels->trigger();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(frame_->bars().paneToolbar(n)->labels()) << n;
        EXPECT_EQ(frame_->bars().paneToolbar(n)->GetButtonSize(), MOToolBar::kPlainButton);
    }
    EXPECT_EQ(start_->app().settings().thumbnails.showToolbarLabels, 0);
    // The bar's own context menu reaches the same command.
    emit frame_->bars().paneToolbar(1)->command(res::kToggleLabels);
    EXPECT_TRUE(frame_->bars().paneToolbar(3)->labels());
    EXPECT_EQ(start_->app().settings().thumbnails.showToolbarLabels, 1);
}

TEST_F(MainFrameTest, SchemeColoursReachTheTreesListsThumbnailsAndPreview)
{
    startApp();
    ListCtrlEx report; // any other list of the program, in report view
    report.setViewStyle(ListCtrlEx::kReport);
    QTreeWidget* tree = frame_->leftPane()->tree(0);
    ThumbnailListCtrl* thumbnails = frame_->fileView()->volumeList();

    // First start: the built-in "monochrome-3" is the working scheme.
    EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(0xFE, 0xFA, 0xED));
    EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(ThumbPainter::colourScheme(), 1);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kCaptionTextSlot), 0xF0FBFFu);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kBackgroundSlot), 0x808080u);
    EXPECT_EQ(ThumbPainter::windowColour(), 0x808080u);
    EXPECT_EQ(thumbnails->appliedText(), 0xF0FBFFu); // the icon view: the thumbnails' pair
    EXPECT_EQ(thumbnails->appliedBack(), 0x808080u);

    // "paper": painter preset 0, black captions on cream.
    ColorSchemes& schemes = start_->app().colourSchemes();
    schemes.SetCurrent(schemes.Find("paper"));
    frame_->ApplyColourScheme();
    EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(0xFE, 0xFA, 0xED));
    EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(0x4D, 0x4D, 0x4D));
    EXPECT_EQ(ThumbPainter::colourScheme(), 0);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kCaptionTextSlot), 0x000000u);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kBackgroundSlot), 0xEDFAFEu);
    EXPECT_EQ(ThumbPainter::windowColour(), 0xEDFAFEu);
    EXPECT_EQ(thumbnails->appliedBack(), 0xEDFAFEu);
    // A painter made now (as the engine's are) starts from the scheme's look.
    ThumbPainter painter;
    painter.reset();
    EXPECT_EQ(painter.look().colour(ThumbPainter::kBackgroundSlot), 0xEDFAFEu);
    EXPECT_EQ(painter.look().colour(ThumbPainter::kCaptionTextSlot), 0x000000u);

    // "medium-gray": the report views take the list pair, the icon views the thumbnails' pair.
    schemes.SetCurrent(schemes.Find("medium-gray"));
    frame_->ApplyColourScheme();
    EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(0xD4, 0xD4, 0xD4));
    EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(0, 0, 0x80));
    EXPECT_EQ(report.appliedText(), 0x000000u);
    EXPECT_EQ(report.appliedBack(), 0xA4A0A0u);
    EXPECT_EQ(thumbnails->appliedText(), 0xF0FBFFu);
    EXPECT_EQ(thumbnails->appliedBack(), 0xA4A0A0u);
}

TEST_F(MainFrameTest, MessagesAreRoutedToTheirReceivers)
{
    startApp();
    std::vector<std::pair<WParam, LParam>> percents, scans, news;
    int pickers = 0;
    AppHooks& hooks = start_->app().hooks();
    hooks.downloadPercent = [&](WParam w, LParam l) { percents.emplace_back(w, l); };
    hooks.scanProgress = [&](WParam w, LParam l) { scans.emplace_back(w, l); };
    hooks.newsEvent = [&](WParam w, LParam l) { news.emplace_back(w, l); };
    hooks.startWindowPicker = [&] { ++pickers; };

    MessageTarget& frame = frame_->messageTarget();
    EXPECT_EQ(frame.send(kMsgFrameUser1, 1, 2), 0);
    EXPECT_EQ(frame.send(kMsgDownloadPercent, 7, 55), 0);
    EXPECT_EQ(
        frame.send(kMsgTrayIcon, 0, 0x201), 1); // another mouse message (WM_LBUTTONDOWN): nothing starts
    EXPECT_EQ(frame.send(kMsgTrayIcon, 0, kTrayLeftButtonUp), 1);
    EXPECT_EQ(frame.send(kMsgReadHandOver1, 0, 0), 1);

    // Engines' threads post; the answers arrive on the user-interface thread.
    std::thread worker([&] {
        start_->app().threadTarget().post(kMsgScanNotice, 2, 99);
        start_->app().threadTarget().post(kMsgNewsEvent, 3, 4);
        frame_->messageTarget().post(kMsgDownloadPercent, 8, 60);
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return scans.size() == 1 && news.size() == 1 && percents.size() == 2; }));
    EXPECT_EQ(percents, (std::vector<std::pair<WParam, LParam>> { { 7, 55 }, { 8, 60 } }));
    EXPECT_EQ(scans, (std::vector<std::pair<WParam, LParam>> { { 2, 99 } }));
    EXPECT_EQ(news, (std::vector<std::pair<WParam, LParam>> { { 3, 4 } }));
    EXPECT_EQ(pickers, 1);

    // Hot key 3 starts the picker through the same message.
    start_->app().OnHotKey(CQelApp::kHotKeyBookmark);
    ASSERT_TRUE(PumpUntil([&] { return pickers == 2; }));
}

TEST_F(MainFrameTest, HandOverFromTheSocketIsAnnouncedAsABookmark)
{
    startApp(true);
    ASSERT_TRUE(frame_->handOver().handOverListening());
    EXPECT_EQ(frame_->handOver().handOverSocketPath(), HandOverListener::defaultSocketPath().string());
    // Other programs find the socket through the "Active Window" value.
    EXPECT_EQ(start_->user().readString("Software\\Morvane Software\\Quarn", "Active Window", ""),
        frame_->handOver().handOverSocketPath());

    EXPECT_EQ(handOver("https://example.org/gallery/\n"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !prompts_.messages.empty(); }));
    EXPECT_EQ(prompts_.messages, std::vector<std::string> { "Adding bookmark https://example.org/gallery/" });
    EXPECT_EQ(frame_->handOver().handOverBuffer(), "https://example.org/gallery/");

    // Refused addresses never reach the frame.
    EXPECT_EQ(handOver("file:///etc/passwd\n"), "ERR only http and https addresses are taken");
    EXPECT_EQ(handOver(std::string(5000, 'h')), "ERR address too long");
    EXPECT_EQ(handOver("ftp://example.org/\n"), "ERR only http and https addresses are taken");
    // The listener serves one peer after the other: once a later good address is announced,
    // anything the refused ones might have posted would have arrived before it.
    EXPECT_EQ(handOver("http://example.net/next\n"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return prompts_.messages.size() >= 2; }));
    EXPECT_EQ(prompts_.messages,
        (std::vector<std::string> {
            "Adding bookmark https://example.org/gallery/", "Adding bookmark http://example.net/next" }));
}

TEST_F(MainFrameTest, HandOversInQuickSuccessionAreEachStoredBeforeTheyAreAcknowledged)
{
    startApp(true);
    ASSERT_TRUE(frame_->handOver().handOverListening());
    std::future<std::string> first = handOverLater("http://example.org/one\n");
    std::future<std::string> second = handOverLater("http://example.org/two\n");
    // Each peer hears "OK" only with its address in the volume.
    const auto stored = [&](const char* address) {
        return CaptureStore::findBookmark(*start_->app().openVolume(), address) != CaptureStore::kNoBookmark;
    };
    bool firstStored = false;
    bool secondStored = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (first.valid() && first.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            EXPECT_EQ(first.get(), "OK");
            firstStored = stored("http://example.org/one");
        }
        if (second.valid() && second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            EXPECT_EQ(second.get(), "OK");
            secondStored = stored("http://example.org/two");
        }
        return !first.valid() && !second.valid();
    }));
    EXPECT_TRUE(firstStored);
    EXPECT_TRUE(secondStored);
    ASSERT_TRUE(PumpUntil([&] { return prompts_.messages.size() >= 2; }));
    EXPECT_EQ(std::set<std::string>(prompts_.messages.begin(), prompts_.messages.end()),
        (std::set<std::string> {
            "Adding bookmark http://example.org/one", "Adding bookmark http://example.org/two" }));
}

TEST_F(MainFrameTest, HandOverValueIsCheckedAndBoundedWhenRead)
{
    startApp();
    Registry& store = start_->user();
    const std::string key = "Software\\Morvane Software\\Quarn\\Active Window Xfer";

    // Written by something else than the listener: still only an http(s) address is announced.
    store.writeString(key, "", "javascript:alert(1)");
    EXPECT_EQ(frame_->messageTarget().send(kMsgCaptureHandOver, 0, 0), 1);
    EXPECT_TRUE(prompts_.messages.empty());

    store.writeString(key, "", "http://example.org/" + std::string(400, 'a'));
    EXPECT_EQ(frame_->messageTarget().send(kMsgReadHandOver2, 0, 0), 1);
    EXPECT_EQ(frame_->handOver().handOverBuffer().size(), CMainFrame::kHandOverBytes - 1);

    store.writeString(key, "", "http://example.org/ok");
    EXPECT_EQ(frame_->messageTarget().send(kMsgCaptureHandOver, 0, 0), 1);
    EXPECT_EQ(prompts_.messages, std::vector<std::string> { "Adding bookmark http://example.org/ok" });
}

TEST_F(MainFrameTest, AToolbarButtonIsCheckedOnlyWhenItsStateDiffers)
{
    startApp();
    QAction* scan = nullptr;
    for (QAction* action : frame_->bars().paneToolbar(4)->actions())
        if (action->data().toInt() == 17162)
            scan = action;
    ASSERT_NE(scan, nullptr);
    QSignalSpy changes(scan, &QAction::changed);
    frame_->bars().SetToolbarButtonCheck(4, 17162, false); // already up: nothing changes
    EXPECT_EQ(changes.count(), 0);
    frame_->bars().SetToolbarButtonCheck(4, 17162, true);
    EXPECT_TRUE(scan->isChecked());
    const int afterCheck = changes.count();
    EXPECT_GT(afterCheck, 0);
    frame_->bars().SetToolbarButtonCheck(4, 17162, true); // already down
    EXPECT_EQ(changes.count(), afterCheck);
    // Another toolbar number, or a button the bar lacks, does nothing.
    for (int toolbar : { 0, 5, 3 })
        frame_->bars().SetToolbarButtonCheck(toolbar, 17162, false);
    EXPECT_TRUE(scan->isChecked());
    frame_->bars().SetToolbarButtonCheck(4, 17162, false);
    EXPECT_FALSE(scan->isChecked());
}

TEST_F(MainFrameTest, F5RefreshesTheLeftPageAndIsTakenByTheApplication)
{
    startApp();
    QWindow* window = frame_->windowHandle();
    ASSERT_NE(window, nullptr);
    int slideShowKeys = 0;
    start_->app().hooks().slideShowKey = [&](int virtualKey) {
        ++slideShowKeys;
        return virtualKey == 0x22; // the show takes Page Down
    };
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(frame_->leftPane()->refreshCount(), 1);
    EXPECT_EQ(slideShowKeys, 0); // F5 is the application's

    frame_->leftPane()->setCurrentIndex(LeftCtrl::kNewsPage);
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(frame_->leftPane()->refreshCount(), 1); // only the category and folder pages refresh

    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_EQ(slideShowKeys, 2);
}

TEST_F(MainFrameTest, PreviewHidesItsHostWhenNarrowAndIgnoresKeys)
{
    startApp();
    PreviewView* preview = frame_->previewView();
    preview->resize(200, 150);
    EXPECT_TRUE(preview->host()->isVisibleTo(preview));
    EXPECT_EQ(preview->host()->geometry(), QRect(5, 5, 190, 140));
    QWidget* host = nullptr;
    EXPECT_EQ(preview->GetCurrentItem(&host), 1);
    EXPECT_EQ(host, preview->host());

    preview->resize(19, 150);
    EXPECT_FALSE(preview->host()->isVisibleTo(preview));
    EXPECT_EQ(preview->GetCurrentItem(&host), 0);
    preview->resize(300, 150);
    EXPECT_TRUE(preview->host()->isVisibleTo(preview));
    EXPECT_EQ(preview->host()->geometry(), QRect(5, 5, 290, 140));

    preview->SetMode(3);
    EXPECT_TRUE(preview->edit()->isVisibleTo(preview));
    EXPECT_FALSE(preview->host()->isVisibleTo(preview));
    preview->SetMode(7); // unknown: nothing changes
    EXPECT_TRUE(preview->edit()->isVisibleTo(preview));
    preview->SetMode(2);
    EXPECT_FALSE(preview->edit()->isVisibleTo(preview));
    EXPECT_FALSE(preview->host()->isVisibleTo(preview));

    // Keys typed into the preview's controls do nothing there.
    preview->SetMode(3);
    QTest::keyClicks(preview->edit(), "abc");
    EXPECT_TRUE(preview->edit()->toPlainText().isEmpty());
}

// No layout is in use at the start: the Layout button's first press brings layout 1, and each
// press after it the next one, from layout 3 back to layout 1.
TEST_F(MainFrameTest, TheLayoutButtonStartsAtTheFirstLayout)
{
    startApp();
    AppSettings& settings = start_->app().settings();
    // Layouts that fill the splitter's room, told apart by their first column.
    const QList<int> room = frame_->splitter()->sizes();
    const int total = room.value(0) + room.value(1) + room.value(2);
    settings.layouts[0] = { 300, 200, total - 500, 300, 100 };
    settings.layouts[1] = { 260, 300, total - 560, 300, 100 };
    settings.layouts[2] = { 340, 150, total - 490, 300, 100 };
    EXPECT_EQ(frame_->placement().currentLayout(), -1);
    for (int expected : { 0, 1, 2, 0 }) {
        frame_->OnCommand(res::kButtonLayout);
        EXPECT_EQ(frame_->placement().currentLayout(), expected);
        const QList<int> sizes = frame_->splitter()->sizes();
        EXPECT_EQ(sizes.value(0), settings.layouts[static_cast<size_t>(expected)][0]) << expected;
    }
}

// The news and web lists start as reports, and their toolbars' Views button goes between list
// and report, never to thumbnails; the categories' and folders' lists start as thumbnails.
TEST_F(MainFrameTest, ViewsButtonsStartFromEachPanesOwnStyle)
{
    startApp();
    const struct {
        int mode;
        int button;
        std::vector<int> styles; // at the start, then after each press
    } cases[] = {
        { 1, 17104, { 0, 1, 2, 0 } },
        { 2, 17126, { 0, 1, 2, 0 } },
        { 3, 17147, { 2, 1, 2, 1 } },
        { 4, 17164, { 2, 1, 2, 1 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_->bars().GetViewStyle(c.mode), c.styles.front()) << c.mode;
        for (size_t press = 1; press < c.styles.size(); ++press) {
            frame_->OnCommand(c.button);
            EXPECT_EQ(frame_->bars().GetViewStyle(c.mode), c.styles[press]) << c.mode << " press " << press;
        }
    }
}

TEST_F(MainFrameTest, AboutBoxShowsTheVersionAndBuildTime)
{
    AboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Quarn");
    EXPECT_EQ(about.versionLabel()->objectName(), "control12004");
    const std::string version = about.versionLabel()->text().toStdString();
    // "Version 1.2a, built on " + the build date + ", " + the build time.
    const QRegularExpression pattern(
        QStringLiteral(R"(^Version 1\.2a, built on [A-Z][a-z]{2} [ 0-9]\d \d{4}, \d\d:\d\d:\d\d$)"));
    EXPECT_TRUE(pattern.match(QString::fromStdString(version)).hasMatch()) << version;
}

TEST_F(MainFrameTest, PanesAreFoundByScreenPointUntilTheFrameCloses)
{
    startApp();
    frame_->showNormal();
    frame_->setGeometry(10, 10, 900, 600);
    ASSERT_TRUE(PumpUntil([&] { return frame_->geometry() == QRect(10, 10, 900, 600); }));
    QWidget* preview = frame_->previewView();
    QPoint middle = preview->mapToGlobal(QPoint(preview->width() / 2, preview->height() / 2));
    EXPECT_EQ(frame_->placement().FindPaneWindowAt(middle), preview);
    QPoint leftEdge = frame_->leftPane()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(frame_->placement().FindPaneWindowAt(leftEdge), frame_->leftPane());
    EXPECT_EQ(frame_->placement().FindPaneWindowAt(QPoint(-500, -500)), nullptr);
    frame_->close();
    EXPECT_TRUE(frame_->closing());
    EXPECT_EQ(frame_->placement().FindPaneWindowAt(middle), nullptr);
}

TEST_F(MainFrameTest, InactivityCountsDownAndMinimisesTheWindow)
{
    startApp();
    frame_->showNormal();
    frame_->OnInactivityTick();
    EXPECT_EQ(frame_->inactivityPane()->text(), "OFF ");

    start_->app().volume().get()->options().setAccessLevel(5);
    std::vector<std::string> shown;
    for (int tick = 0; tick < 3; ++tick) {
        frame_->OnInactivityTick();
        shown.push_back(frame_->inactivityPane()->text().toStdString());
    }
    EXPECT_EQ(frame_->inactivityPane()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Input starts the count again.
    QTest::keyClick(frame_->windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(frame_->inactivityCounter(), 0);
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_FALSE(frame_->isMinimized()) << tick;
        frame_->OnInactivityTick();
        shown.push_back(frame_->inactivityPane()->text().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "4", "3", "2", "4", "3", "2", "1", "0" }));
    EXPECT_TRUE(PumpUntil([&] { return frame_->isMinimized(); }));
    EXPECT_EQ(frame_->inactivityCounter(), 0);
}

TEST_F(MainFrameTest, TheVolumesViewStaysLockedWhileMinimisedUntilItsPasswordIsGiven)
{
    startApp();
    Volume* volume = start_->app().volume().get();
    ASSERT_TRUE(volume->password().SetPassword("harbour lights", 0, nullptr));
    // The password asked when the window comes back: answers given by the test.
    std::deque<bool> answers;
    int asked = 0;
    SetRestorePasswordAsker([&](QWidget*) {
        ++asked;
        const bool right = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.pop_front();
        return right;
    });
    frame_->showNormal();
    QWidget viewer; // a picture window of the program
    viewer.show();
    ASSERT_TRUE(PumpUntil([&] { return viewer.isVisible() && !frame_->isMinimized(); }));

    // Minimised by hand without the password-on-restore option: nothing is locked.
    frame_->showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return frame_->isMinimized(); }));
    EXPECT_FALSE(frame_->accessLock().locked());
    frame_->showNormal();
    QTest::qWait(AccessLock::kSettleMs * 2);
    EXPECT_EQ(asked, 0);

    // The idle count: locked on its way down, the panes and the viewer hidden.
    volume->options().setAccessLevel(2);
    frame_->OnInactivityTick();
    frame_->OnInactivityTick();
    ASSERT_TRUE(PumpUntil([&] { return frame_->isMinimized(); }));
    EXPECT_TRUE(frame_->accessLock().locked());
    EXPECT_FALSE(frame_->centralWidget()->isVisible());
    EXPECT_FALSE(viewer.isVisible());
    // Back: asked until the right password; nothing shows before it.
    answers = { true };
    frame_->showNormal();
    ASSERT_TRUE(PumpUntil([&] { return asked == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !frame_->accessLock().locked(); }));
    EXPECT_TRUE(frame_->centralWidget()->isVisible());
    EXPECT_TRUE(viewer.isVisible());

    // With the password-on-restore option any minimising locks; Cancel ends the program.
    volume->options().setAccessLevel(0);
    volume->options().setAccessMode(volume->options().accessMode() | 16);
    frame_->showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return frame_->accessLock().locked(); }));
    answers = { false };
    frame_->showNormal();
    ASSERT_TRUE(PumpUntil([&] { return asked == 2; }));
    EXPECT_TRUE(frame_->closing());
    EXPECT_FALSE(frame_->centralWidget()->isVisible());
    SetRestorePasswordAsker(nullptr);
}

TEST_F(MainFrameTest, PendingMessagesGetThroughALongOperation)
{
    startApp();
    std::vector<LParam> seen;
    start_->app().hooks().downloadPercent = [&](WParam, LParam l) { seen.push_back(l); };
    for (LParam i = 0; i < 20; ++i)
        frame_->messageTarget().post(kMsgDownloadPercent, 0, i);
    CQelApp::PumpPendingMessages(0);
    EXPECT_EQ(seen.size(), 20u);
    CQelApp::PumpPendingMessages(0); // nothing pending: returns at once
}

TEST_F(MainFrameTest, HotKeysAreReportedUnavailableOffX11)
{
    startApp();
    EXPECT_EQ(start_->app().DefineHotKeys(), 0);
    EXPECT_FALSE(start_->app().hotKeysAvailable());
}

} // namespace
} // namespace quarn
