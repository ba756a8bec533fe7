#include "shell/frame/help_page.h"

#include "platform/atomic_file.h"
#include "platform/qt/ui_thread.h"
#include "resources/icons.h"
#include "shell/controls/pane_prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <set>
#include <string_view>

namespace quarn {

namespace {

constexpr const char* kShippedPage = ":/help/help_quarn_pro.htm";
constexpr const char* kFolder = "help";
constexpr const char* kName = "help_quarn_pro.htm";
// The desktop's opener of files and addresses.
constexpr const char* kOpener = "xdg-open";

// The openers still running.
std::set<QProcess*>& runningOpeners()
{
    static std::set<QProcess*> openers;
    return openers;
}

} // namespace

HelpPage PlaceHelpPage(const std::string& installationFolder)
{
    InitResources();
    const QString folder
        = QDir(QString::fromStdString(installationFolder)).filePath(QString::fromLatin1(kFolder));
    const QString path = QDir(folder).filePath(QString::fromLatin1(kName));
    HelpPage page { path.toStdString(), {} };
    QFile shipped(QString::fromLatin1(kShippedPage));
    if (!shipped.open(QIODevice::ReadOnly)) {
        page.error = "the program holds no help page";
        return page;
    }
    const QByteArray bytes = shipped.readAll();
    QFile present(path);
    if (present.open(QIODevice::ReadOnly) && present.readAll() == bytes)
        return page;
    present.close();
    // A page any browser the desktop starts may read, put in place whole.
    AtomicFile::Options options;
    options.access = AtomicFile::Access::Shared;
    options.createFolders = true;
    if (!WriteFileAtomically(page.path,
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), options, &page.error)
        && page.error.empty())
        page.error = "it could not be written";
    return page;
}

void ShowHelpTopics(const std::string& installationFolder)
{
    AssertOnUiThread();
    const HelpPage page = PlaceHelpPage(installationFolder);
    if (!page.ok()) {
        GetPanePrompts().Message("Help Topics",
            "The help page cannot be written to " + page.path + ": " + page.error, PanePrompts::Icon::Stop);
        return;
    }
    // Without a desktop (the program drawn off the screen) nothing could show a browser.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        ShowOwnHelpWindow(page.path, "There is no desktop to open the help page in, so it is shown here.");
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QString::fromLatin1(kOpener));
    if (opener.isEmpty()) {
        ShowOwnHelpWindow(page.path,
            "The desktop has no program that opens web pages (" + std::string(kOpener)
                + " is missing), so the help page is shown here.");
        return;
    }
    // The opener's end tells whether a browser took the page: a failure (no browser installed)
    // brings the page up here instead. A browser that stays open keeps the opener running;
    // nothing more is asked of it then.
    // Owned by no window: a browser the opener still runs when the program ends is left running
    // (it is the user's now), never ended with the program. Each opener is let go when it ends.
    auto* process = new QProcess;
    runningOpeners().insert(process);
    process->setProgram(opener);
    process->setArguments({ QUrl::fromLocalFile(QString::fromStdString(page.path)).toString() });
    process->setStandardInputFile(QProcess::nullDevice());
    const std::string path = page.path;
    QObject::connect(
        process, &QProcess::finished, process, [process, path](int exitCode, QProcess::ExitStatus status) {
            runningOpeners().erase(process);
            process->deleteLater();
            if (status == QProcess::NormalExit && exitCode == 0)
                return;
            const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
            ShowOwnHelpWindow(path,
                "No web browser could open the help page"
                    + (said.isEmpty() ? std::string() : " (" + said.toStdString() + ")")
                    + ", so it is shown here.");
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            runningOpeners().erase(process);
            process->deleteLater();
            ShowOwnHelpWindow(path,
                "The desktop's program that opens web pages could not be started, so the help page is shown "
                "here.");
        });
    process->start();
}

void ShowOwnHelpWindow(const std::string& path, const std::string& reason)
{
    AssertOnUiThread();
    static QPointer<QDialog> shown;
    const QString file = QString::fromStdString(path);
    if (shown == nullptr) {
        auto* window = new QDialog(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("HelpWindow"));
        window->setWindowTitle(QStringLiteral("Quarn Help"));
        auto* layout = new QVBoxLayout(window);
        auto* why = new QLabel(window);
        why->setObjectName(QStringLiteral("HelpWhere"));
        why->setWordWrap(true);
        why->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(why);
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("HelpPage"));
        // Links to the web go to the desktop (where there may be nothing to take them); links
        // inside the page move within it.
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        layout->addWidget(buttons);
        window->resize(720, 640);
        shown = window;
    }
    if (auto* why = shown->findChild<QLabel*>(QStringLiteral("HelpWhere")))
        why->setText(QString::fromStdString(reason) + QStringLiteral("\nThe help page is ") + file);
    if (auto* browser = shown->findChild<QTextBrowser*>(QStringLiteral("HelpPage")))
        browser->setSource(QUrl::fromLocalFile(file));
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace quarn
