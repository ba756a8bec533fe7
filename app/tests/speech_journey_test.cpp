// Journeys through speech: a user switches on the spoken template for pictures in Tools,
// Options, Speech, tries it with "T A L K", then looks at a picture from the file view and hears
// its name and size. The speech is made into a buffer (no sound card needed).
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/options_commands.h"
#include "options/ui/speech_opt_sheet.h"
#include "shell/controls/tag_edit.h"
#include "shell/frame/preview_view.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The speech front end and the menu commands are in place before the program builds its window.
struct SpeechInstalled {
    SpeechInstalled()
    {
        TalkSettings::ResetAll();
        InstallOptionsCommands(SpeechOutput::Buffer);
    }
    ~SpeechInstalled() { ShutdownOptions(); }
};

class SpeechJourney : public ::testing::Test {
protected:
    void TearDown() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        QCoreApplication::processEvents();
    }

    SpeechInstalled speech;
    StartedProgram program;
};

TEST_F(SpeechJourney, APicturesNameAndSizeAreSpokenWhenItIsShownFromTheFileView)
{
    // A picture whose name has a dash and an underscore, which are said as blanks.
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures";
    const std::vector<std::string> written = writePictures(folder, 1);
    const fs::path path = folder / "sea-side_view.bmp";
    fs::rename(written[0], path);
    const auto size = fs::file_size(path);
    Volume* volume = program.volume();
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    FileItem added;
    ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1);
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 1); }));

    // Out of the box nothing is said.
    QAction* command = menuAction(program.frame(), res::kOptionsSpeech);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    EXPECT_FALSE(TalkSettings::At(0).enabled);

    std::string sample;
    WhenModal<SpeechOptSheet> sheet([&](SpeechOptSheet* s) {
        s->tabs()->setCurrentIndex(1);
        SpeechOptTalk* page = s->advanced();
        page->templates()->setCurrentIndex(0); // "On Display of Image Files"
        page->enable()->click();
        page->text()->setPlainText(QStringLiteral("<Name/> is <Size/>"));
        page->talkButton()->click();
        sample = Talker::LastSpoken();
        s->okButton()->click();
    });
    command->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(sample, "file is 78.5 kilo bytes");
    EXPECT_TRUE(TalkSettings::At(0).enabled);
    EXPECT_EQ(TalkSettings::At(0).text, "<Name/> is <Size/>");
    ASSERT_NE(Talker::Engine(), nullptr);
    Talker::WaitUntilDone();
    (void)Talker::Engine()->TakeSamples();
    const size_t madeBefore = Talker::Engine()->SamplesMade();

    // The user looks at the picture in the preview pane.
    QAbstractItemView* view = list->activeView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(program.frame()->previewView()->host()) == 1; }));
    // The catalogue's name of the file, with '-' and '_' said as blanks.
    std::string name = added.name();
    ASSERT_EQ(name.rfind("sea-side_view", 0), 0u) << name;
    name.replace(3, 1, " ").replace(8, 1, " ");
    EXPECT_EQ(Talker::LastSpoken(), name + " is " + std::to_string(size));
    Talker::WaitUntilDone();
    EXPECT_FALSE(Talker::IsSpeaking());
    EXPECT_GT(Talker::Engine()->SamplesMade(), madeBefore + 1000);

    // The templates were written: a program started again reads them back.
    TalkSettings::ResetAll();
    TalkSettings::LoadAll(program.app().profile());
    EXPECT_TRUE(TalkSettings::At(0).enabled);
    EXPECT_EQ(TalkSettings::At(0).text, "<Name/> is <Size/>");
}

} // namespace
} // namespace quarn
