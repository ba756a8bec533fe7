// The Newsgroups dialog on its own: the boxes say what is to be subscribed, OK applies them to
// the session and stores both lists, Cancel changes nothing, and the filter counts what it left
// out.
#include "news/config_access/news_config.h"
#include "news/news_desk.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_dialogs.h"
#include "shell/tests/shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>

namespace quarn {
namespace {

namespace fs = std::filesystem;

using quarn::testing::QtApplicationEnvironment;
using quarn::testing::TestApplication;

// The tests drive a real NewsgroupsDlg on an offline session and then check what it left behind in
// two places: the session's groups, read through a NewsDesk, and the list files in the session's
// folder. The dialog is given only the session's name, so it and the desk meet in the global
// NewsConfig. That is shared by all the tests here, so the fixture must empty it before and after
// each one and build the session, the folder and one subscribed group in that order.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class NewsgroupsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Qt application has to exist before a test builds its first widget.
        TestApplication();
        NewsConfig& config = NewsConfig::global();
        config.removeAllSessions();
        ASSERT_TRUE(config.setStandardFolders(temp_.path().c_str()));
        config.setWorkOffline(true);
        SessionSettings settings;
        settings.name = "Offline";
        settings.server = "127.0.0.1";
        settings.port = 1;
        // Every later call finds the session by this name, so the setup stops here if it was
        // stored under another.
        ASSERT_EQ(desk_.addSession(settings).name, "Offline");
        // The folder carries the server's address, while the subscribed file inside it carries the
        // session's name.
        folder_ = temp_.path() / "news" / "127.0.0.1";
        // The server's list as a download leaves it; the session holds one of its groups.
        newstest::writeFile(folder_ / "All.dat",
            "alt.apples 0 0 40 1 y 1\nalt.bananas 0 0 40 1 y 1\ncomp.cherries 0 0 40 1 y 1\n");
        ASSERT_TRUE(desk_.readGroupLists("Offline"));
        ASSERT_EQ(desk_.addGroups("Offline", { GroupListEntry { "alt.bananas" } }), NewsDesk::Answer::kDone);
        ASSERT_EQ(
            desk_.applySubscriptions("Offline", { GroupChoice { GroupListEntry { "alt.bananas" }, true } }),
            NewsDesk::Answer::kDone);
        // Puts the three lines back with every mark at 1, whatever the steps above stored, so a
        // test that finds a 0 later knows the dialog wrote it.
        newstest::writeFile(folder_ / "All.dat",
            "alt.apples 0 0 40 1 y 1\nalt.bananas 0 0 40 1 y 1\ncomp.cherries 0 0 40 1 y 1\n");
    }
    bool holds(const std::string& group) const { return desk_.hasGroup({ "Offline", group }); }
    void TearDown() override
    {
        NewsConfig::global().removeAllSessions();
        NewsConfig::global().setWorkOffline(false);
    }
    std::string subscribedFile() const { return newstest::readFile(folder_ / "Offline_Sub.dat"); }

    // Declared first, so it is destroyed last, after the desk.
    newstest::TempFolder temp_;
    NewsDesk desk_;
    fs::path folder_;
};

TEST_F(NewsgroupsDlgTest, TicksAreAppliedOnOkOnlyAndStored)
{
    {
        NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
        ASSERT_NE(dialog.itemOf("alt.bananas"), nullptr);
        EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(0), Qt::Checked);
        // The file marks alt.apples with 1 too, yet its box is clear: the ticks follow the groups
        // the session holds, not the marks in the file.
        EXPECT_EQ(dialog.itemOf("alt.apples")->checkState(0), Qt::Unchecked);
        dialog.itemOf("alt.apples")->setCheckState(0, Qt::Checked);
        dialog.itemOf("alt.bananas")->setSelected(true);
        // Works on the selected rows, not on the ticked ones; false clears their boxes.
        dialog.subscribeSelected(false);
        EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(0), Qt::Unchecked);
        dialog.reject();
    }
    EXPECT_FALSE(holds("alt.apples"));
    EXPECT_TRUE(holds("alt.bananas"));

    // A fresh dialog starts from the session again, so both boxes have to be set anew.
    NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
    dialog.itemOf("alt.apples")->setCheckState(0, Qt::Checked);
    dialog.itemOf("alt.bananas")->setCheckState(0, Qt::Unchecked);
    // The subscribed tab lists the ticked groups.
    dialog.setListMode(NewsgroupsDlg::kSubscribedGroups);
    // Nothing is applied yet, so this one row comes from the pending ticks; the session still
    // holds alt.bananas instead.
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0).toStdString(), "alt.apples");
    EXPECT_FALSE(dialog.reloadButton()->isEnabled());
    dialog.accept();
    EXPECT_TRUE(holds("alt.apples"));
    EXPECT_FALSE(holds("alt.bananas"));
    EXPECT_NE(subscribedFile().find("alt.apples"), std::string::npos);
    EXPECT_EQ(subscribedFile().find("alt.bananas"), std::string::npos);
    // The server's list is stored with its subscribed marks.
    const std::string all = newstest::readFile(folder_ / "All.dat");
    EXPECT_NE(all.find("alt.apples 0 0 40 1 y 1"), std::string::npos) << all;
    // This is the line that proves the file was rewritten: the mark went from 1 to 0, while the
    // one of alt.apples was 1 from the start.
    EXPECT_NE(all.find("alt.bananas 0 0 40 1 y 0"), std::string::npos) << all;
}

TEST_F(NewsgroupsDlgTest, TheFilterCountsWhatItLeftOutAndGotoVisitsAGroup)
{
    NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "3 of 3");
    dialog.filterEdit()->setText(QStringLiteral("alt."));
    dialog.fillList();
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "2 of 3");
    // The filter minds case: "alt." keeps two of the three names, "ALT" none.
    dialog.filterEdit()->setText(QStringLiteral("ALT"));
    dialog.fillList();
    EXPECT_EQ(dialog.countLabel()->text().toStdString(), "0 of 3");
    // The rows used below must be in the list again, and the last filter left none.
    dialog.filterEdit()->clear();
    dialog.fillList();

    // A double click clears a ticked box.
    emit dialog.list()->itemDoubleClicked(dialog.itemOf("alt.bananas"), 0);
    EXPECT_EQ(dialog.itemOf("alt.bananas")->checkState(0), Qt::Unchecked);
    // A second double click ticks the box again, so alt.bananas is still wanted when Goto accepts
    // the dialog.
    emit dialog.list()->itemDoubleClicked(dialog.itemOf("alt.bananas"), 0);

    // Goto adds the group at once, visited only, and asks for it to be opened.
    dialog.itemOf("comp.cherries")->setSelected(true);
    dialog.gotoButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.groupToOpen(), "comp.cherries");
    const std::vector<GroupListEntry> held = desk_.subscribedGroups("Offline");
    const auto visited = std::find_if(
        held.begin(), held.end(), [](const GroupListEntry& g) { return g.name == "comp.cherries"; });
    // Guards the two reads below, which would otherwise go through the end iterator.
    ASSERT_NE(visited, held.end());
    // 2 marks a group as visited only: the session lists it, but the subscribed file leaves it
    // out.
    EXPECT_EQ(visited->subscribed, 2);
    // The 40 comes from the group's line in the server's list, so Goto took over the whole entry
    // and not just the name.
    EXPECT_EQ(visited->last, 40);
    EXPECT_TRUE(holds("alt.bananas"));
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
        // The list shown is remembered outside the dialog object, and Cancel records it as well as
        // OK.
        EXPECT_EQ(NewsgroupsDlg::lastListShown(), c.list) << c.start;
    }

    // The user moves to another list and closes: any other start value opens that list again.
    {
        NewsgroupsDlg dialog("Offline", NewsgroupsDlg::kStartAll, false);
        // Changing the tab must change the list mode with it, as a user's click would.
        dialog.tabs()->setCurrentIndex(NewsgroupsDlg::kSubscribedGroups);
        EXPECT_EQ(dialog.listMode(), NewsgroupsDlg::kSubscribedGroups);
        dialog.accept();
    }
    // 3 and 99 stand for values with no list of their own. The cast gives the braced list a single
    // element type, which the loop needs.
    for (int start : { int(NewsgroupsDlg::kStartLastShown), 3, 99 }) {
        NewsgroupsDlg dialog("Offline", start, false);
        EXPECT_EQ(dialog.listMode(), NewsgroupsDlg::kSubscribedGroups) << start;
        ASSERT_EQ(dialog.list()->topLevelItemCount(), 1) << start;
        EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0).toStdString(), "alt.bananas");
        // Closing records the subscribed list again, so the next start value meets the same
        // remembered list.
        dialog.reject();
    }
}

} // namespace
} // namespace quarn
