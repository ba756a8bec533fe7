// The security windows and commands are the user-interface thread's: a dialog destroyed on a
// worker, or a command run there, stops the program where assertions are on, before it races the
// event loop, and the report names what was reached.
#include "shell/tests/shell_test_support.h"

#include "catalogue/volume.h"
#include "core/crypto/startup_password.h"
#include "security/ui/confirm_dir_security_dlg.h"
#include "security/ui/confirm_vol_security_dlg.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/sec_prop_sheet.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_commands.h"
#include "security/ui/security_dlg.h"
#include "security/ui/security_tool_dlg.h"
#include "security/ui/volume_password_job.h"
#include "testing/needs_assertions.h"
#include "testing/worker_death_table.h"

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

// Checks that the security windows and commands stop the program when a worker thread reaches
// them. One table lists every case: seven rows make a window and let a worker destroy it, four run
// a command or make a guard object on the worker. Each row carries the report it expects, so a
// stop for some other reason does not pass for the right one.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(SecurityUiThreadRules, ADialogOrCommandReachedFromAWorkerStopsTheProgramNamingIt)
{
    // The stops looked for here exist only where assertions are on, so this comes before any
    // set-up.
    QUARN_NEEDS_ASSERTIONS();
    TestApplication();
    FreshHome home;
    Volume volume((home.root() / "home" / "rules.vol").string());
    ASSERT_TRUE(volume.isOpen());
    // Holds no password; it is here only because StartupPasswordDlg needs one to refer to.
    const StartupPassword startup;
    // The shared action of the window rows; the command rows give their own instead.
    const auto destroy = test::destroyOnWorker;
    // A row holds its description, a maker (nullptr when the action needs no object), the action
    // for the worker and the report expected. The object travels as shared_ptr<void>, which still
    // runs the real type's destructor. The report names the class that holds the check, so the
    // StartupPasswordDlg row expects CheckedPasswordDlg. Wording differs too ("destroyed", "used"
    // or "made"), so a new row needs the exact text of its own check.
    const test::WorkerDeathCase cases[] = {
        { "the directory confirmation destroyed on a worker",
            [] { return std::make_shared<ConfirmDirSecurityDlg>(QStringLiteral("t"), "/tmp"); }, destroy,
            "ConfirmDirSecurityDlg: destroyed off the user-interface thread" },
        { "the category confirmation destroyed on a worker",
            [] { return std::make_shared<ConfirmVolSecurityDlg>(QStringLiteral("t"), "Root"); }, destroy,
            "ConfirmVolSecurityDlg: destroyed off the user-interface thread" },
        { "a password dialog destroyed on a worker",
            [&startup] { return std::make_shared<StartupPasswordDlg>(startup); }, destroy,
            "CheckedPasswordDlg: destroyed off the user-interface thread" },
        { "the options sheet destroyed on a worker",
            [&volume] { return std::make_shared<SecPropSheet>(volume); }, destroy,
            "SecPropSheet: destroyed off the user-interface thread" },
        { "the Security dialog destroyed on a worker",
            [&volume] { return std::make_shared<SecurityDlg>(volume); }, destroy,
            "SecurityDlg: destroyed off the user-interface thread" },
        { "the security tool destroyed on a worker",
            [&volume] { return std::make_shared<SecurityToolDlg>(volume); }, destroy,
            "SecurityToolDlg: destroyed off the user-interface thread" },
        { "the progress window destroyed on a worker", [] { return std::make_shared<SecuringProgressDlg>(); },
            destroy, "~SecuringProgressDlg: used off the user-interface thread" },
        { "the main lists paused from a worker", nullptr,
            [](std::shared_ptr<void>&) { MainListsPaused paused; },
            "MainListsPaused: made off the user-interface thread" },
        { "a volume password job run from a worker", nullptr,
            [&volume](std::shared_ptr<void>&) { (void)RunVolumePasswordJob(volume, nullptr, nullptr); },
            "RunVolumePasswordJob: used off the user-interface thread" },
        { "the volume's files secured from a worker", nullptr,
            [&volume](std::shared_ptr<void>&) { (void)SecureVolumeFiles(volume, true, true, true, nullptr); },
            "SecureVolumeFiles: used off the user-interface thread" },
        { "the commands installed from a worker", nullptr,
            [](std::shared_ptr<void>&) { InstallSecurityCommands(); },
            "InstallSecurityCommands: used off the user-interface thread" },
    };
    // Several rows capture volume or startup by reference, so the table must be run while both are
    // still alive.
    test::expectEachStopsTheProgramOnAWorker(cases);
}

} // namespace
} // namespace quarn
