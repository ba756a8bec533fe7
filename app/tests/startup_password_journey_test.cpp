// Journeys through the start-up password: a user whose settings hold a start-up password starts
// the program, types it with the wrong case, is told "Incorrect password.", types it right and
// gets the main window on the volume; a user who cancels the question does not get the program.
#include "app/tests/journey_support.h"

#include "core/crypto/startup_password.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/security_commands.h"
#include "shell/controls/secret_line_edit.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <functional>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr const char* kPassword = "Blue Heron 7";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StartupPasswordJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSecurityCommands();
        // A first run stores the start-up password in the settings, as the user set it then.
        Start first(prompts);
        ASSERT_TRUE(first.init());
        ASSERT_TRUE(first.app().settings().volume.password.set(kPassword));
        volumePath = first.app().volume().path();
        first.exit();
        const std::string stored
            = readFile(Registry::settingsFolder() / Registry::fileName(RegistryRoot::CurrentUser));
        ASSERT_NE(stored.find("$argon2id$"), std::string::npos); // the hash is what is kept
        ASSERT_EQ(stored.find(kPassword), std::string::npos); // never the password
    }

    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    std::string volumePath;
};

TEST_F(StartupPasswordJourney, AWrongCaseIsRefusedAndTheRightPasswordOpensTheMainWindow)
{
    int step = 0;
    QString told;
    bool frameBeforeAnswer = true;
    ModalSteps steps([&](QWidget* window) {
        auto* dialog = dynamic_cast<StartupPasswordDlg*>(window);
        if (step == 0 && dialog != nullptr) {
            frameBeforeAnswer = CQelApp::instance()->mainFrame() != nullptr;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Password"));
            ++step;
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("blue heron 7"));
            QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
            return true;
        }
        auto* box = qobject_cast<QMessageBox*>(window);
        if (step == 1 && box != nullptr) {
            told = box->text();
            ++step;
            QTimer::singleShot(0, box, &QDialog::accept);
            return true;
        }
        if (step == 2 && dialog != nullptr) {
            EXPECT_TRUE(dialog->passwordEdit()->isEmpty()); // the wrong text is gone
            EXPECT_EQ(dialog->wrongTries(), 1);
            ++step;
            QTest::keyClicks(dialog->passwordEdit(), QString::fromLatin1(kPassword));
            QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
            return true;
        }
        return false;
    });

    Start second(prompts);
    ASSERT_TRUE(second.init());
    EXPECT_EQ(step, 3);
    EXPECT_FALSE(frameBeforeAnswer); // asked before any window of the program
    EXPECT_EQ(told, QString::fromLatin1(StartupPasswordDlg::kIncorrect));
    ASSERT_NE(second.app().mainFrame(), nullptr);
    EXPECT_TRUE(second.app().volume().isOpen());
    EXPECT_EQ(second.app().volume().path(), volumePath);
    EXPECT_TRUE(prompts.messages.empty());
    second.exit();
}

TEST_F(StartupPasswordJourney, CancelEndsTheProgramWithoutOpeningTheVolume)
{
    bool asked = false;
    ModalSteps steps([&](QWidget* window) {
        auto* dialog = dynamic_cast<StartupPasswordDlg*>(window);
        if (asked || dialog == nullptr)
            return false;
        asked = true;
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return true;
    });

    Start second(prompts);
    EXPECT_FALSE(second.init());
    EXPECT_TRUE(asked);
    EXPECT_EQ(second.app().mainFrame(), nullptr);
    EXPECT_FALSE(second.app().volume().isOpen());
}

} // namespace
} // namespace quarn
