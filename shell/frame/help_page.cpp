#include "shell/frame/help_page.h"

#include "platform/atomic_file.h"
#include "resources/icons.h"
#include "shell/controls/pane_prompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <string_view>

namespace quarn {

namespace {

constexpr const char* kShippedPage = ":/help/help_quarn_pro.htm";
constexpr const char* kFolder = "help";
constexpr const char* kName = "help_quarn_pro.htm";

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
    const HelpPage page = PlaceHelpPage(installationFolder);
    if (!page.ok()) {
        GetPanePrompts().Message("Help Topics",
            "The help page cannot be written to " + page.path + ": " + page.error, PanePrompts::Icon::Stop);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.path))))
        GetPanePrompts().Message("", "Error: Cannot run default browser.", PanePrompts::Icon::Exclamation);
}

} // namespace quarn
