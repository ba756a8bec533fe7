#include "web/ui/web_file_list_pane.h"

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
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_tab.h"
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

WebFileListPane::WebFileListPane(
    CQelApp& app, SiteScanner& scanner, DownloadWorkers& workers, QWidget* page, PageHooks hooks)
    : app_(app)
    , scanner_(scanner)
    , workers_(workers)
    , page_(page)
    , hooks_(std::move(hooks))
{ }

WebFileListPane::~WebFileListPane()
{
    delete downloader_.data();
    // The file view keeps its web list; nothing of it may call this pane any more.
    if (ThumbnailView* view = ThumbnailView::instance(); view != nullptr && listReady_) {
        ThumbnailViewHooks& viewHooks = view->hooks();
        viewHooks.setWebListMode = nullptr;
        viewHooks.webListClick = nullptr;
        viewHooks.webListDblClick = nullptr;
        viewHooks.webListKey = nullptr;
        viewHooks.webListEnter = nullptr;
        viewHooks.selectedWebAddress = nullptr;
        list_->DeleteAllItems();
    }
    rows_.clear();
}

void WebFileListPane::SetupFileList()
{
    if (listReady_)
        return;
    ThumbnailView* view = ThumbnailView::instance();
    if (view == nullptr)
        return;
    list_ = view->webList();
    // The rows' marks are the page's own pictures, where a check box would be.
    QTreeView* report = list_->reportView();
    report->setStyle(new MarkStyle(ListMarkPicture(false), ListMarkPicture(true), report));
    static constexpr uint8_t kTypes[] = { ListCtrlEx::kNoCase, ListCtrlEx::kInteger, ListCtrlEx::kNoCase,
        ListCtrlEx::kNoCase, ListCtrlEx::kNoCase };
    // The list's own five columns: the types cannot be refused.
    (void)list_->SetColumnTypes(kTypes, static_cast<int>(std::size(kTypes)));
    // Switching sorting on has nothing to refuse.
    (void)list_->EnableSorting(true);
    if (list_->GetColumnCount() == 0) {
        list_->InsertColumn(ScanTab::kColumnFile, "File", 70, Qt::AlignLeft);
        list_->InsertColumn(ScanTab::kColumnSize, "Size", 60, Qt::AlignRight);
        list_->InsertColumn(ScanTab::kColumnState, "State", 60, Qt::AlignRight);
        list_->InsertColumn(ScanTab::kColumnType, "Type", 60, Qt::AlignRight);
        list_->InsertColumn(ScanTab::kColumnUrl, "URL", 300, Qt::AlignLeft);
    }
    ThumbnailViewHooks& hooks = view->hooks();
    hooks.setWebListMode = [this](int choice) { SetListMode(choice); };
    hooks.webListClick = [this](int row, bool onCheckBox, Qt::KeyboardModifiers modifiers) {
        OnFileListClick(row, onCheckBox, modifiers);
    };
    hooks.webListDblClick
        = [this](int row, Qt::KeyboardModifiers modifiers) { OnFileListDblClick(row, modifiers); };
    hooks.webListKey = [this] { OnFileListKey(); };
    // Enter in the list acts on the selected file as a click on its label does.
    hooks.webListEnter = [this] { OnFileListKey(); };
    hooks.selectedWebAddress = [this] { return SelectedFileAddress(); };
    listFilter_ = std::clamp(view->webChoice()->currentIndex(), 0, static_cast<int>(ScanTab::kTextOrOther));
    hooks_.listTaken();
    listReady_ = true;
}

void WebFileListPane::SetListMode(int choice)
{
    listFilter_ = std::clamp(choice, 0, static_cast<int>(ScanTab::kTextOrOther));
    RefreshFileList();
}

WebFileListPane::FileRow* WebFileListPane::rowRecord(int row) const
{
    if (list_ == nullptr || row < 0 || row >= list_->GetItemCount())
        return nullptr;
    return reinterpret_cast<FileRow*>(list_->GetItemData(row));
}

int WebFileListPane::rowOf(uint64_t entryId) const
{
    const auto listed = listed_.find(entryId);
    if (entryId == 0 || list_ == nullptr || listed == listed_.end())
        return -1;
    // The remembered index, unless a sort has moved the rows since.
    if (const FileRow* record = rowRecord(listed->second); record != nullptr && record->entryId == entryId)
        return listed->second;
    for (int row = 0; row < list_->GetItemCount(); ++row)
        if (const FileRow* record = rowRecord(row); record != nullptr && record->entryId == entryId)
            return row;
    return -1;
}

void WebFileListPane::clearRows()
{
    if (list_ != nullptr)
        // An empty list is what is wanted either way.
        (void)list_->DeleteAllItems();
    rows_.clear();
}

void WebFileListPane::UpdateFileRow(const WebEntryFields& entry)
{
    const int row = rowOf(entry.id);
    if (row < 0)
        return;
    const std::string size = std::to_string(entry.size);
    const std::string state = webRowStateText(entry);
    if (list_->GetItemText(row, ScanTab::kColumnSize) != size)
        list_->SetItemText(row, ScanTab::kColumnSize, size);
    if (list_->GetItemText(row, ScanTab::kColumnState) != state)
        list_->SetItemText(row, ScanTab::kColumnState, state);
}

int WebFileListPane::AddFileRows(uint64_t nodeId, bool scrollIntoView)
{
    if (list_ == nullptr)
        return 0;
    int added = 0;
    int last = -1;
    for (const WebEntryFields& found : view_.leafEntries(nodeId)) {
        const WebEntryFields* entry = &found;
        if (listed_.count(entry->id) > 0) {
            UpdateFileRow(*entry);
            continue;
        }
        listed_[entry->id] = -1;
        const int type = entry->type != 0 ? entry->type : ScanMediaTypes::Detect(entry->name.c_str());
        if (!passesListFilter(listFilter_, *entry, type))
            continue;
        auto record = std::make_unique<FileRow>();
        record->entryId = entry->id;
        const char* address = entry->url.getText() != nullptr ? entry->url.getText() : "";
        // The catalogued file is the entry's own place; its id is looked up when a command needs
        // it (a refresh of thousands of rows never waits for the volume).
        if (entry->done && entry->catalogued)
            record->path = entry->localPath;
        const int row = list_->InsertItem(list_->GetItemCount(), cut(webRowName(*entry)));
        // The row was just made or is listed: setting it cannot fail.
        (void)list_->SetItemData(row, reinterpret_cast<std::uintptr_t>(record.get()));
        (void)list_->SetCheckState(row, entry->flagged ? 2 : 1);
        (void)list_->SetItemText(row, ScanTab::kColumnSize, std::to_string(entry->size));
        (void)list_->SetItemText(row, ScanTab::kColumnState, webRowStateText(*entry));
        const std::string_view text(address);
        // A folder's row is typed as the address of the folder it is (its address taken with
        // its closing '/'), whatever its name would make of it: never "other".
        const bool link = entry->folder != 0
            || ((type == ScanMediaTypes::kPageType || type == 1)
                && ((!text.empty() && text.back() == '/') || Url::looksLikeAddress(entry->name)));
        const char* typeName = fileTypeName(type);
        // The row was just made or is listed: setting it cannot fail.
        (void)list_->SetItemText(
            row, ScanTab::kColumnType, link ? "URL" : (typeName != nullptr ? typeName : ""));
        // The row was just made or is listed: setting it cannot fail.
        (void)list_->SetItemText(row, ScanTab::kColumnUrl, cut(address));
        listed_[entry->id] = row;
        rows_.push_back(std::move(record));
        last = row;
        ++added;
    }
    if (scrollIntoView && last >= 0)
        list_->reportView()->scrollTo(list_->model()->index(last, 0), QAbstractItemView::EnsureVisible);
    return added;
}

bool WebFileListPane::refreshInPlace()
{
    if (list_ == nullptr || rows_.empty() || hooks_.treeEmpty())
        return false;
    // What a refresh would list: the entries of the marked nodes that pass the filter.
    std::vector<WebEntryFields> entries;
    std::unordered_map<uint64_t, size_t> wanted;
    for (uint64_t node : hooks_.markedNodes())
        for (WebEntryFields& entry : view_.leafEntries(node)) {
            const int type = entry.type != 0 ? entry.type : ScanMediaTypes::Detect(entry.name.c_str());
            if (wanted.count(entry.id) > 0 || !passesListFilter(listFilter_, entry, type))
                continue;
            wanted.emplace(entry.id, entries.size());
            entries.push_back(std::move(entry));
        }
    if (entries.size() != static_cast<size_t>(list_->GetItemCount()))
        return false;
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr || wanted.count(record->entryId) == 0)
            return false;
    }
    // The same rows: each shows its entry as it stands now.
    for (const WebEntryFields& entry : entries) {
        UpdateFileRow(entry);
        if (const int row = rowOf(entry.id);
            row >= 0 && list_->GetItemText(row, ScanTab::kColumnFile) != cut(webRowName(entry)))
            (void)list_->SetItemText(row, ScanTab::kColumnFile, cut(webRowName(entry)));
    }
    list_->Resort();
    for (int row = 0; row < list_->GetItemCount(); ++row)
        listed_[rowRecord(row)->entryId] = row;
    showStatus(QStringLiteral("Total %1 files").arg(list_->GetItemCount()));
    return true;
}

void WebFileListPane::RefreshFileList()
{
    if (list_ == nullptr)
        return;
    // A list that holds the rows a refresh would make (the end of a download of thousands of
    // files) is brought up to date where it stands, without being made again.
    if (refreshInPlace())
        return;
    QTreeView* view = list_->reportView();
    view->setUpdatesEnabled(false);
    const std::vector<int> selected = list_->selectedRows();
    const int mark = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    clearRows();
    if (hooks_.treeEmpty()) {
        view->setUpdatesEnabled(true);
        return;
    }
    int count = 0;
    listed_.clear();
    // Every marked node, in the tree's display order, collapsed branches included.
    for (uint64_t node : hooks_.markedNodes())
        count += AddFileRows(node, false);
    list_->Resort();
    for (int row = 0; row < list_->GetItemCount(); ++row)
        listed_[rowRecord(row)->entryId] = row;
    if (list_->WidthsChangedByUser())
        view->setUpdatesEnabled(true);
    else
        list_->FitColumns();
    view->setUpdatesEnabled(true);
    showStatus(QStringLiteral("Total %1 files").arg(count));
    for (int row : selected)
        list_->selectRow(row, true);
    if (mark >= 0 && mark < list_->GetItemCount())
        view->selectionModel()->setCurrentIndex(
            list_->model()->index(mark, 0), QItemSelectionModel::NoUpdate);
}

std::optional<WebFileListPane::RowState> WebFileListPane::rowState(const FileRow& record)
{
    const std::optional<WebEntryFields> entry = view_.entry(record.entryId);
    if (!entry)
        return std::nullopt;
    const char* address = entry->url.getText();
    return RowState { address != nullptr ? address : "", entry->type == ScanMediaTypes::kPageType,
        entry->done != 0 };
}

void WebFileListPane::actOnRow(int row, bool fromClick)
{
    const FileRow* record = rowRecord(row);
    if (record == nullptr)
        return;
    const std::optional<RowState> state = rowState(*record);
    if (!state)
        return;
    const auto& [address, page, done] = *state;
    if (page && !address.empty())
        return; // a page is only selected
    if (!done) {
        // False only when no thread can be made; the queued work then waits for the next start.
        (void)workers_.start();
        if (!address.empty() && !scanner_.downloads().queueDownload(address.c_str(), true))
            hooks_.failure(QStringLiteral("%1: cannot be downloaded").arg(fromUtf8(address)));
        hooks_.runningChanged();
    } else if (!record->path.empty()) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->opener().playByMode(record->path, 0);
    }
    if (fromClick)
        list_->reportView()->setFocus();
}

void WebFileListPane::OnFileListClick(int row, bool onCheckBox, Qt::KeyboardModifiers modifiers)
{
    FileRow* record = rowRecord(row);
    if (record == nullptr)
        return;
    if (onCheckBox) {
        // The row's mark flips; every other selected row takes the same mark.
        const bool mark = list_->GetCheckState(row) != 2;
        std::vector<int> rows = list_->selectedRows();
        if (rows.size() <= 1 || std::find(rows.begin(), rows.end(), row) == rows.end())
            rows = { row };
        for (int r : rows) {
            // The row was just made or is listed: setting it cannot fail.
            (void)list_->SetCheckState(r, mark ? 2 : 1);
            if (const FileRow* each = rowRecord(r); each != nullptr)
                // A row whose entry is gone keeps only its box.
                (void)view_.setFlagged(each->entryId, mark);
        }
        return;
    }
    if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
        return;
    actOnRow(row, true);
}

void WebFileListPane::OnFileListDblClick(int row, Qt::KeyboardModifiers modifiers)
{
    const FileRow* record = rowRecord(row);
    if (record == nullptr || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
        return;
    const std::optional<RowState> state = rowState(*record);
    if (!state)
        return;
    const auto& [address, page, done] = *state;
    if (page && !address.empty()) {
        if (done) {
            if (!ThumbnailFileCommands::openWebAddress(address))
                hooks_.failure(QStringLiteral("%1: cannot be opened").arg(fromUtf8(address)));
        } else {
            // False only when no thread can be made; the queued work then waits for the next start.
            (void)workers_.start();
            // A page already queued stays queued once.
            (void)scanner_.queuePage(address.c_str(), true);
            hooks_.runningChanged();
        }
    } else if (done && !record->path.empty()) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->opener().playByMode(record->path, 1);
    }
    list_->reportView()->setFocus();
}

void WebFileListPane::OnFileListKey()
{
    if ((QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        != 0)
        return;
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty())
        return;
    const int row = rows.front();
    actOnRow(row, false);
    list_->selectRow(row, true);
    list_->reportView()->selectionModel()->setCurrentIndex(
        list_->model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

std::string WebFileListPane::SelectedFileAddress() const
{
    if (list_ == nullptr)
        return {};
    for (int row : list_->selectedRows()) {
        const FileRow* record = rowRecord(row);
        const std::optional<WebEntryFields> entry
            = record != nullptr ? view_.entry(record->entryId) : std::nullopt;
        if (entry && entry->url.getText() != nullptr)
            return entry->url.getText();
    }
    return {};
}

void WebFileListPane::RunFileCommand(int id)
{
    switch (id) {
    case ThumbnailView::kWebMarkAllFiles:
        MarkAllFiles();
        break;
    case ThumbnailView::kWebUnmarkAllFiles:
        UnmarkAllFiles();
        break;
    case ThumbnailView::kWebMarkFiles:
    case ThumbnailView::kWebUnmarkFiles:
        ForSelectedFiles(id == ThumbnailView::kWebMarkFiles);
        break;
    case ThumbnailView::kWebDownloadMarked:
        DownloadMarked();
        break;
    case ThumbnailView::kWebDownloadAll:
        DownloadAll();
        break;
    case ThumbnailView::kWebDisplayFile:
        OpenSelectedFiles();
        break;
    case ThumbnailView::kWebFileProperties:
        ShowFileProperties();
        break;
    case ThumbnailView::kWebResetDownload:
        ResetSelectedDownloads();
        break;
    case ThumbnailView::kWebResetAllDownloads:
        ResetAllDownloads();
        break;
    case ThumbnailView::kWebDownloader:
        ShowDownloader();
        break;
    default:
        break;
    }
}

void WebFileListPane::MarkAllFiles()
{
    setAllFileMarks(true);
}

void WebFileListPane::UnmarkAllFiles()
{
    setAllFileMarks(false);
}

void WebFileListPane::setAllFileMarks(bool mark)
{
    view_.setAllFlagged(mark ? 1 : 0);
    view_.setAllKinds(0);
    if (list_ != nullptr)
        for (int row = 0; row < list_->GetItemCount(); ++row)
            // The row was just made or is listed: setting it cannot fail.
            (void)list_->SetCheckState(row, mark ? 2 : 1);
    showDownloaderLists();
}

void WebFileListPane::ForSelectedFiles(bool mark)
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    for (int row : rows) {
        // The row was just made or is listed: setting it cannot fail.
        (void)list_->SetCheckState(row, mark ? 2 : 1);
        if (const FileRow* record = rowRecord(row); record != nullptr)
            // A row whose entry is gone keeps only its box.
            (void)view_.setFlagged(record->entryId, mark);
    }
    showDownloaderLists();
}

void WebFileListPane::OpenSelectedFiles()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    for (int row : rows) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        const std::optional<RowState> state = rowState(*record);
        if (!state)
            continue;
        if (state->page && !state->address.empty())
            // Only pages listed from the scan, all http or https addresses.
            (void)ThumbnailFileCommands::openWebAddress(state->address);
        else
            actOnRow(row, false);
    }
}

void WebFileListPane::ShowFileProperties()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    for (int row : rows) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        const std::optional<WebEntryFields> entry = view_.entry(record->entryId);
        if (!entry)
            continue;
        // The page that links the file: its node's parent in the link tree.
        const std::string page = view_.linkTreePageOf(record->entryId);
        WebFilePropertiesDlg dialog(*entry, page.empty() ? nullptr : page.c_str(), page_);
        dialog.exec();
    }
}

void WebFileListPane::downloadRows(bool everyRow)
{
    workers_.stop();
    view_.setAllKinds(0);
    // The rows' entries are flagged and chosen in one pass over the scanner (thousands of rows
    // take one hold of its lock, not two each).
    std::vector<uint64_t> chosen;
    chosen.reserve(static_cast<size_t>(list_->GetItemCount()));
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        if (everyRow)
            // The row was just made or is listed: setting it cannot fail.
            (void)list_->SetCheckState(row, 2);
        if (list_->GetCheckState(row) == 2)
            chosen.push_back(record->entryId);
    }
    // Gone entries have nothing to download; the others are flagged (every row) and chosen.
    view_.chooseForDownload(chosen, everyRow);
    showStatus(QStringLiteral("Downloading selected files ..."));
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    // Exactly the chosen entries, whatever the size and kind filters say; those left out (in the
    // volume already, ...) are named with their reasons.
    DownloadPlan plan;
    const bool queued = scanner_.downloads().downloadFiles(nullptr, true, true, &plan);
    if (queued)
        hooks_.downloadStarted();
    hooks_.runningChanged();
    hooks_.planned(plan, queued);
}

int WebFileListPane::markedRowCount() const
{
    int marked = 0;
    for (int row = 0; list_ != nullptr && row < list_->GetItemCount(); ++row)
        marked += list_->GetCheckState(row) == 2;
    return marked;
}

void WebFileListPane::DownloadMarked()
{
    if (markedRowCount() == 0) {
        app_.prompts().message(MessageKind::Warning, "No files have been marked for download.");
        return;
    }
    downloadRows(false);
}

void WebFileListPane::DownloadAll()
{
    if (list_ == nullptr || list_->GetItemCount() == 0) {
        app_.prompts().message(MessageKind::Warning, "No files available for download.");
        return;
    }
    downloadRows(true);
}

void WebFileListPane::resetRows(const std::vector<int>& rows, const char* question)
{
    if (!app_.prompts().askYesNo(question))
        return;
    Volume* volume = app_.openVolume();
    std::vector<std::string> kept;
    for (int row : rows) {
        FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        // The files the reset gives up: the one catalogued from the row (when it lies outside
        // the volume) and the one the download made.
        std::vector<std::string> doomed;
        // The file catalogued from the row's address, when the row has not been told it yet.
        if (const std::optional<RowState> state = record->fileId < 0 ? rowState(*record) : std::nullopt;
            state && state->done && volume != nullptr)
            if (const std::optional<CataloguedFile> file = findCataloguedDownload(*volume, state->address))
                record->fileId = file->fileId;
        if (record->fileId >= 0 && volume != nullptr) {
            FileItem file = volume->fileItem(record->fileId);
            const bool linked = file.isLinked();
            const std::string path = file.recordText();
            if (!file.removeFromVolume())
                hooks_.failure(
                    QStringLiteral("%1: could not be removed from the volume").arg(fromUtf8(record->path)));
            else if (linked && !path.empty())
                doomed.push_back(path);
        }
        record->fileId = -1;
        record->path.clear();
        if (const std::optional<std::string> downloaded = view_.resetDownload(record->entryId); downloaded
            && !downloaded->empty() && std::find(doomed.begin(), doomed.end(), *downloaded) == doomed.end())
            doomed.push_back(*downloaded);
        for (const std::string& path : doomed) {
            std::string why;
            if (!deleteDownloadedFile(path, &why))
                kept.push_back(path + ": " + why);
        }
    }
    if (volume != nullptr)
        volume->flush(-1);
    RefreshFileList();
    app_.scheduleIdle();
    if (!kept.empty()) {
        std::string text = "Not deleted:";
        for (const std::string& line : kept)
            text += "\n" + line;
        app_.prompts().message(MessageKind::Warning, text);
    }
}

bool WebFileListPane::deleteDownloadedFile(const std::string& path, std::string* why)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return true; // gone already
    if (error) {
        *why = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *why = "not a file";
        return false;
    }
    if (!std::filesystem::remove(path, error) && error) {
        *why = error.message();
        return false;
    }
    return true;
}

void WebFileListPane::ResetSelectedDownloads()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    resetRows(rows,
        rows.size() == 1 ? "Confirm reset and deletion of selected file"
                         : "Confirm reset and deletion of selected files");
}

void WebFileListPane::ResetAllDownloads()
{
    if (list_ == nullptr || list_->GetItemCount() == 0)
        return;
    std::vector<int> rows(static_cast<size_t>(list_->GetItemCount()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    resetRows(rows, "Confirm reset and deletion of all listed files");
}

WebDownloaderDlg* WebFileListPane::downloader() const
{
    return downloader_.data();
}

void WebFileListPane::ShowDownloader()
{
    if (downloader_ == nullptr) {
        downloader_ = new WebDownloaderDlg([this] { DownloadMarked(); }, page_->window());
        downloader_->setObjectName(QStringLiteral("WebDownloader"));
    }
    showDownloaderLists();
    // Shown again where the user left it.
    downloader_->show();
    downloader_->raise();
}

void WebFileListPane::showDownloaderLists()
{
    if (downloader_ == nullptr || list_ == nullptr)
        return;
    std::vector<std::string> waiting;
    std::vector<std::string> downloaded;
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        const FileRow* record = rowRecord(row);
        const std::optional<WebEntryFields> entry
            = record != nullptr ? view_.entry(record->entryId) : std::nullopt;
        if (!entry || entry->url.getText() == nullptr)
            continue;
        if (record->fileId >= 0 || entry->catalogued)
            downloaded.emplace_back(entry->url.getText());
        else if (list_->GetCheckState(row) == 2)
            waiting.emplace_back(entry->url.getText());
    }
    downloader_->setAddresses(waiting, downloaded);
}

} // namespace quarn
