// The quarn program: a Qt application with the one application object. Usage: quarn [file], where
// a ".vol" file opens that volume and any other file is shown.
#include "shell/app/qel_app.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarn"));

    // QApplication has taken its own options out of argv; file names stay the bytes given.
    std::vector<std::string> arguments(argv + 1, argv + argc);

    quarn::CQelApp app;
    if (!app.InitInstance(arguments))
        return 0;
    const int result = QApplication::exec();
    const int exitCode = app.ExitInstance();
    return result != 0 ? result : exitCode;
}
