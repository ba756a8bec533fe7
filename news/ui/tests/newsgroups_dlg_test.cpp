// The Newsgroups dialog on its own: the boxes say what is to be subscribed, OK applies them to
// the session and stores both lists, Cancel changes nothing, and the filter counts what it left
// out.
#include "news/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_dialogs.h"
#include "shell/tests/shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

namespace quarn {
namespace {

namespace fs = std::filesystem;

using quarn::testing::QtApplicationEnvironment;
using quarn::testing::TestApplication;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class NewsgroupsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        NewsConfig& config = NewsConfig::global();
        config.removeAllSessions();
        ASSERT_TRUE(config.setStandardFolders(temp_.path().c_str()));
        config.setWorkOffline(true);
        session_ = config.addSession("Offline", "127.0.0.1", 1, true);
        ASSERT_NE(session_, nullptr);
        for (const char* name : { "alt.apples", "alt.bananas", "comp.cherries" })
            session_->files().addGroup(
                session_->allList(), std::make_unique<NNTPGroup>(session_, name, 40, 1));
        ASSERT_TRUE(session_->files().saveGroupList(session_->allList(), false, true));
        session_->files().addGroup(
            session_->subscribedList(), std::make_unique<NNTPGroup>(session_, "alt.bananas"));
        ASSERT_TRUE(session_->files().saveGroupList(session_->subscribedList(), false, false));
    }
    void TearDown() override
    {
        NewsConfig::global().removeAllSessions();
        NewsConfig::global().setWorkOffline(false);
    }
    std::string subscribedFile() const
    {
        return newstest::readFile(fs::path(session_->getFolder()) / "Offline_Sub.dat");
    }

    newstest::TempFolder temp_;
    NNTPSession* session_ = nullptr;
};

TEST_F(NewsgroupsDlgTest, TicksAreAppliedOnOkOnlyAndStored)
{
    {
        NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
        ASSERT_NE(dialog.itemOf("alt.bananas"), nullptr);
        EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(), Qt::Checked);
        EXPECT_EQ(dialog.itemOf("alt.apples")->checkState(), Qt::Unchecked);
        dialog.itemOf("alt.apples")->setCheckState(Qt::Checked);
        dialog.itemOf("alt.bananas")->setSelected(true);
        dialog.subscribeSelected(false);
        EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(), Qt::Unchecked);
        dialog.reject();
    }
    EXPECT_EQ(session_->subscribedList().find("alt.apples"), nullptr);
    EXPECT_NE(session_->subscribedList().find("alt.bananas"), nullptr);

    NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
    dialog.itemOf("alt.apples")->setCheckState(Qt::Checked);
    dialog.itemOf("alt.bananas")->setCheckState(Qt::Unchecked);
    // The subscribed tab lists the ticked groups.
    dialog.setListMode(NewsgroupsDlg::kSubscribedGroups);
    ASSERT_EQ(dialog.list()->count(), 1);
    EXPECT_EQ(dialog.list()->item(0)->text().toStdString(), "alt.apples");
    EXPECT_FALSE(dialog.reloadButton()->isEnabled());
    dialog.accept();
    EXPECT_NE(session_->subscribedList().find("alt.apples"), nullptr);
    EXPECT_EQ(session_->subscribedList().find("alt.bananas"), nullptr);
    EXPECT_NE(subscribedFile().find("alt.apples"), std::string::npos);
    EXPECT_EQ(subscribedFile().find("alt.bananas"), std::string::npos);
    // The server's list is stored with its subscribed marks.
    const std::string all = newstest::readFile(fs::path(session_->getFolder()) / "All.dat");
    EXPECT_NE(all.find("alt.apples 0 0 40 1 y 1"), std::string::npos) << all;
    EXPECT_NE(all.find("alt.bananas 0 0 40 1 y 0"), std::string::npos) << all;
}

TEST_F(NewsgroupsDlgTest, TheFilterCountsWhatItLeftOutAndGotoVisitsAGroup)
{
    NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "3 of 3");
    dialog.filterEdit()->setText(QStringLiteral("alt."));
    dialog.fillList();
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "2 of 3");
    dialog.filterEdit()->setText(QStringLiteral("ALT"));
    dialog.fillList();
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "0 of 3");
    dialog.filterEdit()->clear();
    dialog.fillList();

    // A double click clears a ticked box.
    emit dialog.list()->itemDoubleClicked(dialog.itemOf("alt.bananas"));
    EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(), Qt::Unchecked);
    emit dialog.list()->itemDoubleClicked(dialog.itemOf("alt.bananas"));

    // Goto adds the group at once, visited only, and asks for it to be opened.
    dialog.itemOf("comp.cherries")->setSelected(true);
    dialog.gotoButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.groupToOpen(), "comp.cherries");
    NNTPGroup* visited = session_->subscribedList().find("comp.cherries");
    ASSERT_NE(visited, nullptr);
    EXPECT_EQ(visited->record().subscribed(), 2);
    EXPECT_EQ(visited->last(), 40);
    EXPECT_NE(session_->subscribedList().find("alt.bananas"), nullptr);
    EXPECT_EQ(subscribedFile().find("comp.cherries"), std::string::npos);
}

TEST_F(NewsgroupsDlgTest, TheStartValueChoosesTheListAndTheListShownLastIsRemembered)
{
    const struct {
        int start;
        int list;
    } kStarts[] = { { NewsgroupsDlg::kStartSubscribed, NewsgroupsDlg::kSubscribedGroups },
        { NewsgroupsDlg::kStartAll, NewsgroupsDlg::kAllGroups },
        { NewsgroupsDlg::kStartNew, NewsgroupsDlg::kNewGroups } };
    for (const auto& c : kStarts) {
        NewsgroupsDlg dialog("Offline", c.start, false);
        EXPECT_EQ(dialog.listMode(), c.list) << c.start;
        EXPECT_EQ(dialog.tabs()->currentIndex(), c.list) << c.start;
        // Reload List belongs to the all-groups list only.
        EXPECT_EQ(dialog.reloadButton()->isEnabled(), c.list == NewsgroupsDlg::kAllGroups) << c.start;
        dialog.reject();
        EXPECT_EQ(NewsgroupsDlg::lastListShown(), c.list) << c.start;
    }

    // The user moves to another list and closes: any other start value opens that list again.
    {
        NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
        dialog.tabs()->setCurrentIndex(NewsgroupsDlg::kSubscribedGroups);
        EXPECT_EQ(dialog.listMode(), NewsgroupsDlg::kSubscribedGroups);
        dialog.accept();
    }
    for (int start : { int(NewsgroupsDlg::kStartLastShown), 3, 99 }) {
        NewsgroupsDlg dialog("Offline", start, false);
        EXPECT_EQ(dialog.listMode(), NewsgroupsDlg::kSubscribedGroups) << start;
        ASSERT_EQ(dialog.list()->count(), 1) << start;
        EXPECT_EQ(dialog.list()->item(0)->text().toStdString(), "alt.bananas");
        dialog.reject();
    }
}

} // namespace
} // namespace quarn
