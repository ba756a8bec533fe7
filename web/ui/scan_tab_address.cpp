// The web scan page's address box: typed and picked addresses, the address history kept in the
// profile, and bookmarks dropped on the page.
#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/file_pictures.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_address.h"
#include "web/ui/scan_tab_parts.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_file_rows.h"
#include "web/ui/web_pictures.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {

using namespace scan_tab_parts;

// Gives CompleteUrl's result with a message box for a failure. The user has been told by the time
// an empty string comes back, so a caller only has to test for empty.
std::string ScanTab::NormalizeUrl(const std::string& input)
{
    std::string address = CompleteUrl(input);
    if (address.empty())
        app_.prompts().message(MessageKind::Information, "Invalid URL, please re-enter.");
    return address;
}

// Stays silent so that LoadUrlHistory can try each stored text without raising a message box.
std::string ScanTab::CompleteUrl(const std::string& input)
{
    return completeScanAddress(input, view_.pageTypes());
}

// OnScan runs even for an empty box, which adds nothing to the history and leaves pageState_ as it
// was. The history is saved once OnScan returns, whatever came of the scan.
void ScanTab::OnOk()
{
    const QString text = address_->currentText().trimmed();
    if (!text.isEmpty()) {
        // MatchFixedString ignores case, so an address typed again in other capitals is not added
        // twice. A new address goes to the top; a listed one keeps its place.
        if (address_->findText(text, Qt::MatchFixedString) < 0)
            address_->insertItem(0, text);
        pageState_ = kAddressEntered;
    }
    OnScan();
    SaveUrlHistory();
}

// An index outside the list leaves the box's text alone, and that text is scanned.
void ScanTab::OnUrlSelected(int index)
{
    pageState_ = kAddressEntered;
    if (index >= 0 && index < address_->count())
        address_->setEditText(address_->itemText(index));
    OnScan();
}

// Writes all 20 slots every time, blank past the end of the list, so that removed addresses do not
// return at the next load: with 3 addresses, slots 03 to 19 are emptied. Entries below the
// twentieth are not kept.
void ScanTab::SaveUrlHistory()
{
    Profile& profile = app_.profile();
    for (int slot = 0; slot < kMaxHistory; ++slot) {
        char key[16];
        std::snprintf(key, sizeof key, "WebScanURL%02d", slot);
        const std::string text
            = slot < address_->count() ? address_->itemText(slot).toStdString() : std::string();
        // In memory: the next settings save writes it, and tells a failure.
        (void)profile.WriteProfileString("Settings", key, text);
    }
}

// Appends without clearing the box first, so it expects an empty one. Blank slots are skipped, and
// a text that cannot be completed is still listed but gets no root in the tree.
void ScanTab::LoadUrlHistory()
{
    Profile& profile = app_.profile();
    for (int slot = 0; slot < kMaxHistory; ++slot) {
        char key[16];
        std::snprintf(key, sizeof key, "WebScanURL%02d", slot);
        const std::string text = profile.GetProfileString("Settings", key, "");
        if (text.empty())
            continue;
        address_->addItem(fromUtf8(text));
        // Each site scanned before is a root of the tree again (not fetched until asked).
        if (const std::string address = CompleteUrl(text); !address.empty())
            // An address listed already keeps its node.
            (void)scanner_.addLinkText(address.c_str(), nullptr);
    }
    // Qt makes the first item added to an empty box current and shows its text; this blanks it
    // again.
    address_->setEditText(QString());
    siteTree_.RebuildTree();
}

void ScanTab::forgetUrlHistory(const std::string& address)
{
    Url target;
    const bool hasHost = !address.empty() && target.set(address.c_str());
    // Runs from the end because removeItem shifts the later entries down by one.
    for (int i = address_->count() - 1; i >= 0; --i)
        if (!hasHost || historyEntryOfHost(address_->itemText(i).toStdString(), address))
            address_->removeItem(i);
    SaveUrlHistory();
}

// Only fills the box; no scan starts. Data without text is ignored silently, while blank text gets
// a warning.
void ScanTab::DropBookmark(const QMimeData* data)
{
    if (data == nullptr || !data->hasText())
        return;
    const QString text = data->text().trimmed();
    if (text.isEmpty()) {
        app_.prompts().message(MessageKind::Warning, "Failed to get bookmark");
        return;
    }
    // Plain text that is not in the encoding of text on this system cannot be read as an address.
    if (const QString plain = QStringLiteral("text/plain"); data->hasFormat(plain)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // QStringDecoder decodes only when its result is converted to a string, so without this
        // discarded conversion hasError() would have nothing to report.
        static_cast<void>(QString(utf8(data->data(plain))));
        if (utf8.hasError()) {
            app_.prompts().message(MessageKind::Warning, "Failed to get bookmark(2)");
            return;
        }
    }
    address_->setEditText(text);
}

void ScanTab::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScanTab::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScanTab::dropEvent(QDropEvent* event)
{
    DropBookmark(event->mimeData());
    event->acceptProposedAction();
}

} // namespace quarn
