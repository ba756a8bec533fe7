#include "security/ui/security_commands.h"

#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "core/recursive_lock.h"
#include "core/security_key.h"
#include "resources/resource_ids.h"
#include "security/securing_job.h"
#include "security/security_options.h"
#include "security/ui/confirm_vol_security_dlg.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_dlg.h"
#include "shell/app/qel_app.h"
#include "shell/app/startup_password_asker.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/engine/node_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QMessageBox>

#include <memory>
#include <optional>
#include <tuple>

namespace quarn {

namespace {

Volume* openVolume()
{
    CQelApp* app = CQelApp::instance();
    return app != nullptr && app->volume().isOpen() ? app->volume().get() : nullptr;
}

void runSecuritySettings(CMainFrame& frame)
{
    if (Volume* volume = openVolume()) {
        SecurityDlg dialog(*volume, &frame);
        dialog.exec();
    }
}

void runListCommand(CMainFrame& frame, bool secure, bool browser)
{
    Volume* volume = openVolume();
    ThumbnailView* view = frame.fileView();
    if (volume == nullptr || view == nullptr)
        return;
    ThumbnailListCtrl* list = browser ? view->folderList() : view->volumeList();
    if (list != nullptr)
        SecureSelectedFiles(*volume, *list, secure, browser, &frame);
}

void warn(QWidget* parent, const char* caption, const QString& text)
{
    QMessageBox::warning(parent, QString::fromLatin1(caption), text);
}

// The category of the left pane the command is for: the one right-clicked, else the current one.
int commandCategory(LeftCat& page, std::string& path)
{
    QTreeWidgetItem* item = page.contextItem() != nullptr ? page.contextItem() : page.tree()->currentItem();
    CatTreeNode* node = item != nullptr ? page.nodeOf(item) : nullptr;
    if (node == nullptr)
        return -1;
    path = item->text(0).toStdString();
    return static_cast<int>(static_cast<uint16_t>(node->categoryId()));
}

void runCategoryCommand(CMainFrame& frame, bool secure)
{
    Volume* volume = openVolume();
    LeftCat* page = frame.categoryPage();
    if (volume == nullptr || page == nullptr)
        return;
    std::string categoryPath;
    const int categoryId = commandCategory(*page, categoryPath);
    if (categoryId < 0)
        return;

    bool internalOn = true;
    bool linkedOn = true;
    if (secure) {
        RecursiveLockGuard hold(volume->lock());
        const int access = volume->HasPassword() ? volume->securityOption(kAccessMode) : 0;
        internalOn = (access & kAccessInternal) != 0;
        linkedOn = (access & kAccessLinked) != 0;
        if (!internalOn && !linkedOn) {
            warn(&frame, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureAnyFiles));
            return;
        }
    }
    ConfirmVolSecurityDlg confirm(QString::fromLatin1(secure ? ConfirmVolSecurityDlg::kEnableTitle
                                                             : ConfirmVolSecurityDlg::kDisableTitle),
        categoryPath, &frame);
    if (confirm.exec() != QDialog::Accepted)
        return;
    // Securing goes only as far as the volume's options reach; unsecuring takes what was asked.
    const bool internal = confirm.applyToInternal() && internalOn;
    const bool linked = confirm.applyToLinked() && linkedOn;

    SecretText passPhrase;
    const char* phrase = nullptr;
    if (secure && linked && volume->securityOption(kLinkedFileOption) == kLinkedPromptedPassword) {
        PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, &frame);
        dialog.AllowVolumePassword(true);
        if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
            return;
        if (dialog.UsesVolumePassword()) {
            phrase = SecurityKey::kUseVolumeProtection;
        } else {
            passPhrase = dialog.takePassPhrase();
            phrase = passPhrase.c_str();
        }
    }

    ThumbnailListCtrl* list = frame.fileView() != nullptr ? frame.fileView()->volumeList() : nullptr;
    if (list != nullptr)
        list->StopThumbnails();
    VolumeSecurity secured(*volume);
    SecuringJob job;
    job.secure = secure;
    job.passPhrase = phrase;
    job.volume = &secured;
    {
        RecursiveLockGuard hold(volume->lock());
        FileQuery query(*volume);
        ShortList wanted;
        wanted.add(static_cast<uint16_t>(categoryId));
        query.setCategories(wanted, nullptr, 0);
        query.setCategoryMatch(FileQuery::kAny);
        query.setIncludeSubcategories(confirm.includeSubCategories());
        for (query.rewind(); query.record() != nullptr; query.next()) {
            auto item = std::make_unique<SecuredFileItem>(query.item());
            const FileKind kind = item->kind();
            if ((kind == FileKind::Linked && linked) || (kind == FileKind::Internal && internal))
                job.items.push_back(std::move(item));
        }
    }
    if (!job.items.empty()) {
        SecuringProgressDlg progress(&frame);
        progress.SetJob(&SecuringJob::Run, &job);
        progress.Run();
    }
    passPhrase.clear(); // every key is made: the pass phrase goes at once
    {
        RecursiveLockGuard hold(volume->lock());
        (void)volume->flush(0);
    }
    if (list != nullptr)
        list->Reload();
    const std::string failures = SecuringFailureText(secure, job.report.failures);
    if (!failures.empty())
        warn(&frame, kOperationFailed, QString::fromStdString(failures));
}

} // namespace

void SecureSelectedFiles(Volume& volume, ThumbnailListCtrl& list, bool secure, bool browser, QWidget* parent)
{
    list.StopThumbnails();
    // The selected files with their page indexes.
    std::vector<int> indexes;
    std::vector<FileItem> files;
    for (int index : list.selectedItems()) {
        std::vector<FileItem> one;
        if (list.CollectFiles(index, 1, one) == 1) {
            indexes.push_back(index);
            files.push_back(std::move(one.front()));
        }
    }
    auto kindOf = [](const SecuredFileItem& item) { return item.kind(); };
    int counts[3] = {}; // internal, linked, external
    std::vector<std::unique_ptr<SecuredFileItem>> items;
    for (const FileItem& file : files) {
        auto item = std::make_unique<SecuredFileItem>(file);
        ++counts[static_cast<int>(kindOf(*item))];
        items.push_back(std::move(item));
    }
    const int own = browser ? static_cast<int>(FileKind::External) : static_cast<int>(FileKind::Internal);
    const int linked = static_cast<int>(FileKind::Linked);
    if (counts[own] + counts[linked] == 0) {
        warn(parent, kOperationFailed, QString::fromLatin1(secure ? kNoFilesToEncrypt : kNoFilesToDecrypt));
        list.Refresh(true);
        return;
    }

    bool ownOn = true;
    bool linkedOn = true;
    if (secure) {
        RecursiveLockGuard hold(volume.lock());
        const int access = volume.HasPassword() ? volume.securityOption(kAccessMode) : 0;
        ownOn = (access & (browser ? kAccessExternal : kAccessInternal)) != 0;
        linkedOn = (access & kAccessLinked) != 0;
    }
    const char* ownName = browser ? "external" : "internal";
    if (!ownOn && !linkedOn) {
        warn(parent, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureFiles));
        return;
    }
    for (const auto& [on, count, otherCount, name] :
        { std::tuple { ownOn, counts[own], counts[linked], ownName },
            std::tuple { linkedOn, counts[linked], counts[own], "linked" } }) {
        if (on || count == 0)
            continue;
        if (otherCount == 0) {
            warn(parent, kSecurityNotEnabled,
                QStringLiteral("Cannot secure %1 files - check security options.")
                    .arg(QString::fromLatin1(name)));
            return;
        }
        if (QMessageBox::warning(parent, QString::fromLatin1(kCannotSecureAll),
                QStringLiteral("Security not enabled for %1 %2 files. Continue?")
                    .arg(count)
                    .arg(QString::fromLatin1(name)),
                QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }

    // A prompted pass phrase is asked once for the whole command.
    SecretText passPhrase;
    const char* phrase = nullptr;
    if (secure) {
        const bool askLinked = linkedOn && counts[linked] > 0
            && volume.securityOption(kLinkedFileOption) == kLinkedPromptedPassword;
        const bool askExternal = browser && ownOn && counts[own] > 0
            && volume.securityOption(kExternalFileOption) == kExternalPromptedPassword;
        if (askLinked || askExternal) {
            PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, parent);
            dialog.AllowVolumePassword(true);
            if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
                return;
            if (dialog.UsesVolumePassword()) {
                phrase = SecurityKey::kUseVolumeProtection;
            } else {
                passPhrase = dialog.takePassPhrase();
                phrase = passPhrase.c_str();
            }
        }
    }

    VolumeSecurity secured(volume);
    SecuringJob job;
    job.secure = secure;
    job.passPhrase = phrase;
    job.volume = &secured;
    std::vector<int> jobIndexes;
    for (size_t i = 0; i < items.size(); ++i) {
        const int kind = static_cast<int>(items[i]->kind());
        const bool enabled = kind == linked ? linkedOn : kind == own && ownOn;
        if (!enabled)
            continue;
        jobIndexes.push_back(indexes[i]);
        job.items.push_back(std::move(items[i]));
    }
    std::vector<std::string> before;
    for (const auto& item : job.items)
        before.push_back(item->path());
    {
        SecuringProgressDlg progress(parent);
        progress.SetJob(&SecuringJob::Run, &job);
        progress.Run();
    }
    passPhrase.clear(); // every key is made: the pass phrase goes at once
    // Every file whose name changed is shown under its new name.
    for (size_t i = 0; i < job.items.size(); ++i) {
        const std::string now = job.items[i]->path();
        if (now != before[i])
            list.SetItemText(jobIndexes[i], now);
    }
    {
        RecursiveLockGuard hold(volume.lock());
        (void)volume.flush(0);
    }
    list.Refresh(true);
    const std::string failures = SecuringFailureText(secure, job.report.failures);
    if (!failures.empty())
        warn(parent, kOperationFailed, QString::fromStdString(failures));
}

void InstallSecurityCommands()
{
    InstallFrameCommand(
        res::kSecuritySettings, { &runSecuritySettings, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(
        ThumbnailView::kSecureVolumeFiles, { [](CMainFrame& f) { runListCommand(f, true, false); }, {} });
    InstallFrameCommand(
        ThumbnailView::kUnsecureVolumeFiles, { [](CMainFrame& f) { runListCommand(f, false, false); }, {} });
    InstallFrameCommand(
        ThumbnailView::kSecureBrowsedFiles, { [](CMainFrame& f) { runListCommand(f, true, true); }, {} });
    InstallFrameCommand(
        ThumbnailView::kUnsecureBrowsedFiles, { [](CMainFrame& f) { runListCommand(f, false, true); }, {} });
    InstallFrameCommand(LeftCat::kCmdSecureAll,
        { [](CMainFrame& f) { runCategoryCommand(f, true); }, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(LeftCat::kCmdUnsecureAll,
        { [](CMainFrame& f) { runCategoryCommand(f, false); }, [] { return openVolume() != nullptr; } });
    // The start-up password, before any window: "Password" until the right one or Cancel. The
    // dialog lives only for this one question.
    SetStartupPasswordAsker([](const StartupPassword& password) {
        StartupPasswordDlg dialog(password);
        return dialog.exec() == QDialog::Accepted;
    });
}

} // namespace quarn
