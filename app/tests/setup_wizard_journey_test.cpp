// The setup wizard: the first start on a fresh home runs it, and a user who walks through it ends
// with the volume they named, usable at once and again after a restart. From the Tools menu it
// offers an existing volume, also when its name is typed without ".vol": "No" to deleting its
// data keeps every file; "Yes" empties it, without asking a second time.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "options/ui/options_commands.h"
#include "options/ui/setup_wizard.h"

#include <QAbstractButton>
#include <QRadioButton>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

struct WizardAnswers {
    Answer overwrite = Answer::Cancel;
    int overwriteAsked = 0;
    std::vector<std::string> told;
};

// Walks through the wizard as a user: the volume and root folder typed in, no encryption, the
// news server left for later, a direct connection, and the box ticked before Finish.
void walkThrough(CSetupWizPropertySheet* w, const fs::path& volume, const fs::path& root,
    WizardAnswers& answers, bool& finishWaited)
{
    w->askOkCancel = [](const std::string&) { return true; };
    w->askYesNo = [](const std::string&) { return true; };
    w->askYesNoCancel = [&answers](const std::string&) {
        ++answers.overwriteAsked;
        return answers.overwrite;
    };
    w->tell = [&answers](const std::string& text, bool) { answers.told.push_back(text); };
    w->next();
    w->volumePage()->volumeEdit()->setText(QString::fromStdString(volume.string()));
    w->volumePage()->rootEdit()->setText(QString::fromStdString(root.string()));
    w->next();
    // A missing folder is made, and the user stays on the page until Next again.
    if (w->currentId() == CSetupWizPropertySheet::kVolume)
        w->next();
    w->next(); // no encryption
    w->newsPage()->laterBox()->setChecked(true);
    w->next();
    w->webPage()->directRadio()->setChecked(true);
    w->next();
    finishWaited
        = w->currentId() == CSetupWizPropertySheet::kDone && !w->button(QWizard::FinishButton)->isEnabled();
    w->lastPage()->saveBox()->click();
    w->button(QWizard::FinishButton)->click();
}

TEST(SetupWizardJourney, TheFirstStartRunsTheWizardAndEndsWithTheNamedVolumeUsableAlsoAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    prompts.okCancel = { true };
    InstallOptionsCommands(SpeechOutput::Buffer, true);
    const fs::path volumePath = fs::path(std::getenv("HOME")) / "Catalogues" / "family.vol";
    const fs::path root = fs::path(std::getenv("HOME")) / "QuarnFiles";
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures" / "beach";
    writePictures(pictures, 2);
    WizardAnswers answers;
    bool finishWaited = false;
    {
        Start first(prompts);
        WhenModal<CSetupWizPropertySheet> wizard(
            [&](CSetupWizPropertySheet* w) { walkThrough(w, volumePath, root, answers, finishWaited); });
        ASSERT_TRUE(first.init());
        ASSERT_TRUE(PumpUntil([&] { return wizard.done(); }));
        ASSERT_TRUE(PumpUntil([&] { return first.app().volume().get()->path() == volumePath.string(); }));
        EXPECT_TRUE(finishWaited);
        EXPECT_TRUE(fs::is_directory(root));
        EXPECT_NE(std::find(answers.told.begin(), answers.told.end(),
                      (volumePath.parent_path().string() + "\nCreated successfully.2")),
            answers.told.end());

        // The new volume takes files at once.
        CMainFrame* frame = first.app().mainFrame();
        Volume* volume = first.app().volume().get();
        const int target = volume->addCategory("Beach", volume->idArrayAt(CategoryKind::kUser));
        frame->categoryPage()->RebuildTree(true);
        ASSERT_TRUE(importFolder(frame, pictures, QStringLiteral("Keep original"), target));
        EXPECT_EQ(volume->findFileIndex(), 2);
        first.exit();
    }
    Start second(prompts);
    ASSERT_TRUE(second.init());
    EXPECT_EQ(second.app().volume().get()->path(), volumePath.string());
    EXPECT_EQ(second.app().volume().get()->findFileIndex(), 2);
    second.exit();
    ShutdownOptions();
}

struct ChoiceOutcome {
    int files = -1;
    int overwriteAsked = 0;
    // The questions asked by the program itself once the wizard had ended.
    std::vector<std::string> askedAfterWizard;
};

// The wizard from the Tools menu, offered a volume that already holds files, its name typed as
// `typed` (the volume's path, or that path without ".vol").
ChoiceOutcome afterChoosing(Answer answer, bool typedWithoutExtension = false)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    prompts.okCancel = { true, true };
    InstallOptionsCommands(SpeechOutput::Buffer, false);
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures" / "kept";
    writePictures(pictures, 3);
    const fs::path other = fs::path(std::getenv("HOME")) / "other.vol";
    ChoiceOutcome outcome;
    {
        Start start(prompts);
        EXPECT_TRUE(start.init());
        CMainFrame* frame = start.app().mainFrame();
        // A second volume with three files, then back to the first.
        const std::string first = start.app().volume().get()->path();
        EXPECT_TRUE(start.app().volumeCommands().CreateVolumeAt(other.string()));
        Volume* volume = start.app().volume().get();
        const int target = volume->addCategory("Kept", volume->idArrayAt(CategoryKind::kUser));
        frame->categoryPage()->RebuildTree(true);
        EXPECT_TRUE(importFolder(frame, pictures, QStringLiteral("Keep original"), target));
        EXPECT_EQ(start.app().volume().get()->findFileIndex(), 3);
        EXPECT_TRUE(start.app().volumeCommands().OpenVolumeAt(first));

        WizardAnswers answers;
        answers.overwrite = answer;
        bool finishWaited = false;
        const fs::path typed = typedWithoutExtension ? fs::path(other).replace_extension() : other;
        const std::size_t askedBefore = prompts.okCancelQuestions.size();
        WhenModal<CSetupWizPropertySheet> wizard([&](CSetupWizPropertySheet* w) {
            walkThrough(w, typed, fs::path(std::getenv("HOME")) / "QuarnFiles", answers, finishWaited);
        });
        QAction* command = menuAction(frame, res::kSetupWizard);
        EXPECT_NE(command, nullptr);
        if (command != nullptr)
            command->trigger();
        EXPECT_TRUE(wizard.done());
        if (start.app().volume().get()->path() == other.string())
            outcome.files = start.app().volume().get()->findFileIndex();
        outcome.overwriteAsked = answers.overwriteAsked;
        outcome.askedAfterWizard.assign(
            prompts.okCancelQuestions.begin() + static_cast<std::ptrdiff_t>(askedBefore),
            prompts.okCancelQuestions.end());
        start.exit();
    }
    ShutdownOptions();
    return outcome;
}

TEST(SetupWizardJourney, NoToDeletingAnExistingVolumesDataKeepsItsFilesAndYesEmptiesIt)
{
    EXPECT_EQ(afterChoosing(Answer::No).files, 3);
    const ChoiceOutcome yes = afterChoosing(Answer::Yes);
    EXPECT_EQ(yes.files, 0);
    // The wizard asked whether to delete the data: no second question about it comes after Finish.
    EXPECT_EQ(yes.overwriteAsked, 1);
    EXPECT_TRUE(yes.askedAfterWizard.empty()) << yes.askedAfterWizard.front();
}

TEST(SetupWizardJourney, AVolumeNameTypedWithoutItsExtensionIsTheExistingVolumeOfThatName)
{
    const ChoiceOutcome no = afterChoosing(Answer::No, true);
    EXPECT_EQ(no.overwriteAsked, 1);
    EXPECT_EQ(no.files, 3);
    EXPECT_TRUE(no.askedAfterWizard.empty()) << no.askedAfterWizard.front();
}

} // namespace
} // namespace quarn
