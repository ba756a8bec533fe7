// The web scan page's file list as the page's callers see it: each command goes to the page's
// WebFileListPane, which does the work.
#include "web/ui/scan_tab.h"

#include "web/ui/web_file_list_pane.h"

namespace quarn {

// files_ is dereferenced unchecked here and in each forwarder below, so the pane has to exist
// before the first call.
void ScanTab::SetupFileList()
{
    files_->SetupFileList();
}

void ScanTab::SetListMode(int choice)
{
    files_->SetListMode(choice);
}

// The pane alone keeps the mode; the page holds no copy that could fall out of step with it.
int ScanTab::listMode() const
{
    return files_->listMode();
}

void ScanTab::RefreshFileList()
{
    files_->RefreshFileList();
}

// The row, the check box flag and the modifier keys pass through unchanged, so what a click means
// is decided in the pane alone.
void ScanTab::OnFileListClick(int row, bool onCheckBox, Qt::KeyboardModifiers modifiers)
{
    files_->OnFileListClick(row, onCheckBox, modifiers);
}

void ScanTab::OnFileListDblClick(int row, Qt::KeyboardModifiers modifiers)
{
    files_->OnFileListDblClick(row, modifiers);
}

void ScanTab::OnFileListKey()
{
    files_->OnFileListKey();
}

void ScanTab::RunFileCommand(int id)
{
    files_->RunFileCommand(id);
}

void ScanTab::MarkAllFiles()
{
    files_->MarkAllFiles();
}

void ScanTab::UnmarkAllFiles()
{
    files_->UnmarkAllFiles();
}

void ScanTab::ForSelectedFiles(bool mark)
{
    files_->ForSelectedFiles(mark);
}

void ScanTab::OpenSelectedFiles()
{
    files_->OpenSelectedFiles();
}

void ScanTab::ShowFileProperties()
{
    files_->ShowFileProperties();
}

void ScanTab::DownloadMarked()
{
    files_->DownloadMarked();
}

void ScanTab::DownloadAll()
{
    files_->DownloadAll();
}

void ScanTab::ResetSelectedDownloads()
{
    files_->ResetSelectedDownloads();
}

void ScanTab::ResetAllDownloads()
{
    files_->ResetAllDownloads();
}

void ScanTab::ShowDownloader()
{
    files_->ShowDownloader();
}

// Const covers the unique_ptr and not the pane behind it, so a const page can still call the
// pane's non-const methods.
std::string ScanTab::SelectedFileAddress() const
{
    return files_->SelectedFileAddress();
}

WebListCtrl* ScanTab::fileList() const
{
    return files_->list();
}

WebDownloaderDlg* ScanTab::downloader() const
{
    return files_->downloader();
}

} // namespace quarn
