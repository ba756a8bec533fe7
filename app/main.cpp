// The quarn program: a Qt application with the one application object. Usage: quarn [file], where
// a ".vol" file opens that volume and any other file is shown.
#include "app/program_commands.h"
#include "app/ui_probe.h"
#include "core/debug_printf.h"
#include "platform/heap_release.h"
#include "shell/app/qel_app.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Qt's own diagnostics are the developers' business, as the program's trace is: they go to the
// trace. Only critical and fatal messages still reach standard error.
void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.constData());
    else
        quarn::DebugPrintf("Qt: %s\n", text.constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: the memory of large pictures goes back to the system when they are freed.
    quarn::KeepHeapThresholdsFixed();
    qInstallMessageHandler(routeQtMessage);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarn"));
    // Only for the tests that use the program as a user does: where things are on the screen.
    const std::unique_ptr<quarn::UiProbe> probe = quarn::UiProbe::FromEnvironment();

    // QApplication has taken its own options out of argv; file names stay the bytes given.
    std::vector<std::string> arguments(argv + 1, argv + argc);

    quarn::InstallProgramCommands(quarn::SpeechOutput::Speaker, true);
    quarn::CQelApp app;
    if (!app.InitInstance(arguments)) {
        // A file the user only wanted to look at stays on the screen until it is closed.
        app.WaitForShownFile();
        quarn::ShutdownProgramCommands();
        return 0;
    }
    // The end of the desktop session ends the program as Exit does, what it keeps saved first.
    app.EndOnSessionEnd();
    const int result = app.Run();
    const int exitCode = app.ExitInstance();
    quarn::ShutdownProgramCommands();
    return result != 0 ? result : exitCode;
}
