#include "security/ui/security_commands.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "core/recursive_lock.h"
#include "core/security_key.h"
#include "resources/resource_ids.h"
#include "security/securing_job.h"
#include "security/security_options.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_dlg.h"
#include "shell/app/qel_app.h"
#include "shell/app/startup_password_asker.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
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
    // The start-up password, before any window: "Password" until the right one or Cancel. The
    // dialog lives only for this one question.
    SetStartupPasswordAsker([](const StartupPassword& password) {
        StartupPasswordDlg dialog(password);
        return dialog.exec() == QDialog::Accepted;
    });
}

} // namespace quarn
