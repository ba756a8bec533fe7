// The volume commands of the File menu, the toolbars' Volume buttons and the recent volumes:
// replacing the open volume by a new or an existing one.
#include "shell/app/volume_commands.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/volume_store_sentences.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/engine/progress_state.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/frame/main_frame.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace quarn {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVolumeFilter = "Quarn Volumes (*.vol)";
// The buttons of the question about a volume whose file was replaced.
constexpr const char* kSaveToNewVolume = "Save to New Volume ...";
constexpr const char* kCloseVolume = "Close Volume";
constexpr const char* kExitWithoutSaving = "Exit Without Saving";
constexpr const char* kExit = "Exit";
// The buttons of the question about a volume kept beside its replaced file.
constexpr const char* kWorkInKeptVolume = "Go On With Kept Volume";
constexpr const char* kOpenFileAtOldName = "Open File Now at Its Name";
constexpr const char* kOk = "OK";
// The progress window of the keeping.
constexpr const char* kKeepingTitle = "Keeping the volume";
constexpr const char* kKeepingText = "Saving it beside its name";
constexpr std::string_view kVolumeExtension = ".vol";

bool endsWithVolumeExtension(const std::string& path)
{
    return path.size() >= kVolumeExtension.size()
        && path.compare(path.size() - kVolumeExtension.size(), kVolumeExtension.size(), kVolumeExtension)
        == 0;
}

bool isRecentCommand(int id)
{
    return id >= res::kRecentFile1 && id < res::kRecentFile1 + res::kRecentFileCount;
}

// Whether two paths name one file (a link or another spelling of the path included).
bool sameFileOnDisk(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

} // namespace

bool CQelApp::handlesCommand(int id) const
{
    if (isRecentCommand(id))
        return !settings_.framework.recentFiles[static_cast<size_t>(id - res::kRecentFile1)].empty();
    if (id == res::kRepairVolume) {
        // A volume that opened damaged, whose file and folder can be written.
        const Volume* volume = volume_.get();
        return volume != nullptr && volume->damaged() && !volume->readOnly();
    }
    return id == res::kNewVolume || id == res::kOpenVolume;
}

void CQelApp::runCommand(int id)
{
    if (id == res::kNewVolume)
        volumeCommands_.OnNewVolume();
    else if (id == res::kOpenVolume)
        volumeCommands_.OnOpenVolume();
    else if (id == res::kRepairVolume)
        volumeCommands_.OnRepairVolume();
    else if (isRecentCommand(id))
        volumeCommands_.OnOpenRecentVolume(id - res::kRecentFile1);
}

void VolumeCommands::OnNewVolume()
{
    std::optional<fs::path> chosen
        = app_.prompts_->chooseFile(FileDialogKind::Save, "New Volume", kVolumeFilter);
    if (!chosen || chosen->empty())
        return;
    // A refusal is told by the command itself (a cancel needs no word).
    (void)CreateVolumeAt(chosen->string());
}

void VolumeCommands::OnOpenVolume()
{
    std::optional<fs::path> chosen
        = app_.prompts_->chooseFile(FileDialogKind::Open, "Open Volume", kVolumeFilter);
    if (!chosen || chosen->empty())
        return;
    // A refusal is told by the command itself (a cancel needs no word).
    (void)OpenVolumeAt(chosen->string());
}

void VolumeCommands::OnRepairVolume()
{
    if (!app_.handlesCommand(res::kRepairVolume))
        return;
    if (!app_.prompts_->askYesNo("Repair the volume \"" + app_.volume_.path()
            + "\"?\nIt is repaired in a copy beside it, which takes its place once it is whole; the damaged "
              "file is kept beside it. Every file whose bytes can be read whole is kept, and the rest is "
              "dropped."))
        return;
    (void)SwitchVolume([&] { return app_.volume_.repairHeld(app_.prompts_); });
}

bool VolumeCommands::OnSaveReplacedVolume(ClosingReplaced closing)
{
    const bool exiting = closing == ClosingReplaced::Exit;
    const bool reopen = closing == ClosingReplaced::OpenWhatIsThere;
    // The question is being handled already (a keep under way, its question up): Exit, from a
    // signal while it is, waits for its answer (see CQelApp::confirmExit).
    if (askingReplaced_)
        return !exiting;
    askingReplaced_ = true;
    struct Asked {
        bool& flag;
        CQelApp& app;
        ~Asked()
        {
            flag = false;
            app.EndIfSessionEnded();
        }
    } asked { askingReplaced_, app_ };
    // What only this program holds of the volume (changes not saved, files moved in whose
    // originals are gone) is saved beside it before anything is asked: a kill, a crash or a
    // question left open loses none of it.
    std::optional<KeptCopy> failed;
    if (Volume* volume = app_.volume_.get();
        volume != nullptr && volume->replaced() && !volume->overwritten()) {
        const KeptCopy kept = KeepReplacedAtOnce();
        if (kept.kept())
            return TellKeptVolume(kept, closing);
        if (kept.outcome == KeptCopy::Outcome::Failed)
            failed = kept;
    }
    // Asked until the changes are saved to a new volume or the user closes the volume.
    for (;;) {
        Volume* volume = app_.volume_.get();
        if (volume == nullptr || !volume->replaced())
            return true;
        const std::string closeButton = exiting ? kExitWithoutSaving : kCloseVolume;
        if (volume->overwritten()) {
            // Nothing of the volume as it was can be kept: what is there now takes its place.
            const int choice = app_.prompts_->askChoice(MessageKind::Warning,
                volume->sentences().replacedText(), { exiting ? kExit : kCloseVolume }, 0);
            if (choice != 0) {
                if (!reopen)
                    return false;
                continue;
            }
            if (reopen)
                ReopenReplacedVolume();
            return true;
        }
        if (!failed && volume->nothingHeldOnlyHere()) {
            // Nothing of the session waits in memory: closing is the default, and saving is offered
            // only while the file it was saved in is gone from the disk (its only copy is here).
            std::vector<std::string> buttons { exiting ? kExit : kCloseVolume };
            if (volume->fileGoneFromDisk())
                buttons.emplace_back(kSaveToNewVolume);
            const int choice = app_.prompts_->askChoice(
                MessageKind::Warning, volume->sentences().replacedNothingUnsavedText(), buttons, 0);
            if (choice == 0) {
                if (reopen)
                    ReopenReplacedVolume();
                return true;
            }
            if (choice != 1) {
                if (!reopen)
                    return false;
                continue;
            }
        } else {
            // Files moved in whose only copies are in the replaced file, which has its hidden
            // second name, are not lost by a close: the close gives that file a kept name.
            const bool movedInOnDisk = volume->movedInKeptOnDisk();
            const std::string text = failed ? KeptVolumes::keepFailedText(*failed, movedInOnDisk)
                                            : volume->sentences().replacedText();
            const int choice
                = app_.prompts_->askChoice(MessageKind::Warning, text, { kSaveToNewVolume, closeButton }, 0);
            if (choice == 1) {
                // What goes with the volume is named once more before it goes.
                const std::string lost
                    = movedInOnDisk ? std::string() : volume->sentences().closingLosesText();
                if (!lost.empty() && !app_.prompts_->askYesNo(lost))
                    continue;
                if (reopen)
                    ReopenReplacedVolume();
                return true;
            }
            if (choice != 0) {
                if (!reopen)
                    return false;
                continue;
            }
        }
        std::optional<fs::path> chosen
            = app_.prompts_->chooseFile(FileDialogKind::Save, "Save Volume As", kVolumeFilter);
        if (!chosen || chosen->empty())
            continue;
        std::string path = chosen->string();
        if (!endsWithVolumeExtension(path))
            path += kVolumeExtension;
        std::error_code ec;
        path = fs::absolute(path, ec).lexically_normal().string();
        std::string problem;
        if (!app_.volume_.saveAs(path, problem)) {
            app_.prompts_->message(MessageKind::Warning, problem);
            continue;
        }
        app_.settings_.volume.volumeLocation = app_.volume_.path();
        RememberRecentVolume(app_.volume_.path());
        app_.SaveSettings();
        app_.UpdateTitle();
        return true;
    }
}

KeptCopy VolumeCommands::KeepReplacedAtOnce()
{
    // As long as copying the volume takes: on a worker, with the progress window up.
    return app_.volume_.keepReplaced([](const std::function<void()>& work) {
        RunWithProgress(kKeepingTitle, [&work](ProgressState& state) {
            state.SetText(kKeepingText);
            work();
        });
    });
}

bool VolumeCommands::TellKeptVolume(const KeptCopy& kept, ClosingReplaced closing)
{
    // The kept volume is the one open now: a start after a crash opens it.
    app_.settings_.volume.volumeLocation = app_.volume_.path();
    RememberRecentVolume(app_.volume_.path());
    app_.SaveSettings();
    app_.UpdateTitle();
    std::string text = KeptVolumes::keptText(kept);
    std::vector<std::string> buttons;
    switch (closing) {
    case ClosingReplaced::OpenWhatIsThere:
        text += "\nGo on with it, or open the file now at \"" + kept.from
            + "\" in its place (the kept volume stays where it is).";
        buttons = { kWorkInKeptVolume, kOpenFileAtOldName };
        break;
    case ClosingReplaced::Exit:
        buttons = { kExit };
        break;
    case ClosingReplaced::OpenAnother:
        buttons = { kOk };
        break;
    }
    const int choice = app_.prompts_->askChoice(MessageKind::Warning, text, buttons, 0);
    // Only a question answered was read: one that closed otherwise (the program ending under it)
    // leaves the hidden names, so that the next start tells where the volume is.
    if (Volume* volume = app_.volume_.get(); volume != nullptr && choice >= 0)
        volume->keptTold();
    // Nothing waits to be saved any more: whatever the answer, the caller goes on.
    if (closing == ClosingReplaced::OpenWhatIsThere && choice == 1) {
        const std::string old = kept.from;
        WhenAddsHaveEnded(
            [this, old] { (void)SwitchVolume([&] { return app_.volume_.open(old, app_.prompts_); }); });
    }
    return true;
}

std::string VolumeCommands::KeepReplacedVolumeUnasked()
{
    Volume* volume = app_.volume_.get();
    if (volume == nullptr || !volume->replaced())
        return {};
    if (volume->overwritten())
        return volume->sentences().replacedText();
    const KeptCopy kept = app_.volume_.keepReplaced();
    if (kept.kept()) {
        app_.settings_.volume.volumeLocation = app_.volume_.path();
        RememberRecentVolume(app_.volume_.path());
        return KeptVolumes::keptText(kept);
    }
    if (kept.outcome == KeptCopy::Outcome::Failed)
        return KeptVolumes::keepFailedText(kept, volume->movedInKeptOnDisk());
    // Nothing of this session waits, but the file the volume was saved in has no name left:
    // the volume as it was last saved would end with the program.
    if (!volume->fileGoneFromDisk())
        return volume->sentences().replacedNothingUnsavedText();
    const std::string old = app_.volume_.path();
    const std::string path = KeptVolumes::nextKeptPath(old);
    std::string problem = "Every kept name beside it is taken.";
    if (!path.empty() && app_.volume_.saveAs(path, problem)) {
        app_.settings_.volume.volumeLocation = app_.volume_.path();
        RememberRecentVolume(app_.volume_.path());
        return "The volume \"" + old
            + "\" was replaced by another file while the program ran, and its file had no name left on the "
              "disk. "
              "The volume as the program had it was saved as \""
            + path + "\".";
    }
    return volume->sentences().replacedNothingUnsavedText() + "\n" + problem;
}

void VolumeCommands::ReopenReplacedVolume()
{
    const std::string path = app_.volume_.path();
    WhenAddsHaveEnded([this, path] {
        if (!SwitchVolume([&] { return app_.volume_.open(path, app_.prompts_); }))
            app_.prompts_->message(MessageKind::Warning,
                "The volume \"" + path + "\" stays open as it is: nothing is written to it.");
    });
}

void VolumeCommands::WhenAddsHaveEnded(std::function<void()> then)
{
    // An add still running works on the volume held (the question may come in the middle of an
    // import): it is stopped as its close box stops it, and the volume goes once it has ended.
    bool adding = false;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<AddingFilesDlg*>(widget); dialog != nullptr && dialog->adding()) {
            dialog->close();
            adding = true;
        }
    if (!adding) {
        then();
        return;
    }
    constexpr int kLookAgainMs = 50;
    QTimer::singleShot(kLookAgainMs, &app_,
        [this, then = std::move(then)]() mutable { WhenAddsHaveEnded(std::move(then)); });
}

void VolumeCommands::OnOpenRecentVolume(int index)
{
    if (index < 0 || index >= res::kRecentFileCount)
        return;
    const std::string path = app_.settings_.framework.recentFiles[static_cast<size_t>(index)];
    if (!path.empty())
        // A refusal is told by the command itself (a cancel needs no word).
        (void)OpenVolumeAt(path);
}

bool VolumeCommands::CreateVolumeAt(std::string path, Replacing replacing)
{
    if (path.empty())
        return false;
    if (replacing == Replacing::Ask && !endsWithVolumeExtension(path))
        path += kVolumeExtension;
    std::error_code ec;
    path = fs::absolute(path, ec).lexically_normal().string();
    if (fs::exists(path, ec)) {
        if (sameFileOnDisk(path, app_.volume_.path())) {
            app_.prompts_->message(MessageKind::Warning, "Error: You cannot overwrite the current volume.");
            return false;
        }
        if (replacing == Replacing::Ask
            && !app_.prompts_->askOkCancel("Replace the existing file:\n\"" + path + "\"?"))
            return false;
        if (!fs::remove(path, ec) || ec) {
            app_.prompts_->message(
                MessageKind::Warning, ec ? ec.message() : "The file could not be removed.");
            return false;
        }
    } else if (!app_.prompts_->askOkCancel("Confirm creation of new volume:\n\"" + path + "\".")) {
        return false;
    }
    return SwitchVolume([&] { return app_.volume_.create(path); });
}

std::string VolumeCommands::VolumeFileFor(std::string typed)
{
    std::error_code ec;
    if (!typed.empty() && !fs::exists(typed, ec) && !endsWithVolumeExtension(typed))
        typed += kVolumeExtension;
    return typed;
}

bool VolumeCommands::OpenVolumeAt(std::string path)
{
    if (path.empty())
        return false;
    path = VolumeFileFor(std::move(path));
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        app_.prompts_->message(MessageKind::Warning, path + " does not exist!\n");
        return false;
    }
    // The same file under another spelling would be opened twice: it counts as the open one.
    if (sameFileOnDisk(path, app_.volume_.path())) {
        app_.prompts_->message(MessageKind::Information, "Selected Volume is already open.");
        return false;
    }
    return SwitchVolume([&] { return app_.volume_.open(path, app_.prompts_); });
}

bool VolumeCommands::SwitchVolume(const std::function<VolumeOpenResult()>& make)
{
    // The volume held is let go: should its file have been replaced, what only memory holds of it
    // would go with it unasked.
    if (Volume* held = app_.volume_.get();
        held != nullptr && held->ownFileLost() && !OnSaveReplacedVolume(ClosingReplaced::OpenAnother))
        return false;
    if (app_.frame_)
        app_.frame_->VolumeClosing();
    app_.CloseAllPlayers();
    // The scanner's look-ups and the cataloguing of downloads let go of the volume first (the
    // downloads queued for it are catalogued into it).
    app_.volumeForWorkers(nullptr);
    VolumeOpenResult result = make();
    app_.volumeForWorkers(app_.volume_.get());
    if (!result.ok()) {
        // What was kept of the volume asked for (by a program that ended before it could say
        // where) is told with why it did not open.
        std::string text
            = result.problem != VolumeProblem::PasswordCancelled ? result.message : std::string();
        for (const std::string& notice : app_.volume_.takeKeptNotices())
            text += (text.empty() ? "" : "\n\n") + notice;
        if (!text.empty())
            app_.prompts_->message(MessageKind::Warning, text);
        app_.volume_.keptNoticesShown();
        if (app_.frame_)
            app_.frame_->VolumeOpened(); // the volume open before comes back into the panes
        return false;
    }
    Volume* volume = app_.volume_.get();
    volume->options().setThumbnailSize(
        app_.settings_.thumbnails.defaultThumbnailSizeX, app_.settings_.thumbnails.defaultThumbnailSizeY);
    if (volume->selection().categoryIdList(true) == 0) {
        const int all = volume->addCategory("All Categories", -1);
        if (all >= 0)
            volume->addCategory("New Addition", all);
    }
    app_.settings_.volume.volumeLocation = app_.volume_.path();
    RememberRecentVolume(app_.volume_.path());
    app_.SaveSettings();
    app_.UpdateTitle();
    if (app_.frame_)
        app_.frame_->VolumeOpened();
    DebugPrintf("volume: now %s\n", app_.volume_.path().c_str());
    app_.TellOpenNotices();
    return true;
}

void VolumeCommands::RememberRecentVolume(const std::string& path)
{
    auto& recent = app_.settings_.framework.recentFiles;
    auto found = std::find(recent.begin(), recent.end(), path);
    if (found == recent.end())
        found = recent.end() - 1;
    // Move the entries before it down by one and put the path first.
    std::rotate(recent.begin(), found, found + 1);
    recent.front() = path;
}

} // namespace quarn
