// The volume commands of the File menu, the toolbars' Volume buttons and the recent volumes:
// replacing the open volume by a new or an existing one.
#include "shell/app/volume_commands.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/volume_store_sentences.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/frame/main_frame.h"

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
            + "\"?\nA copy of it as it is now is kept beside it first; then every file that can be "
              "read whole is kept, and the rest is dropped."))
        return;
    (void)SwitchVolume([&] { return app_.volume_.repairHeld(app_.prompts_); });
}

bool VolumeCommands::OnSaveReplacedVolume(ClosingReplaced closing)
{
    const bool exiting = closing == ClosingReplaced::Exit;
    const bool reopen = closing == ClosingReplaced::OpenWhatIsThere;
    if (askingReplaced_)
        return true;
    askingReplaced_ = true;
    struct Asked {
        bool& flag;
        ~Asked() { flag = false; }
    } asked { askingReplaced_ };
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
        if (volume->movedIn().empty() && volume->nothingUnsaved()) {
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
            const int choice = app_.prompts_->askChoice(MessageKind::Warning,
                volume->sentences().replacedText(), { kSaveToNewVolume, closeButton }, 0);
            if (choice == 1) {
                // What goes with the volume is named once more before it goes.
                const std::string lost = volume->sentences().closingLosesText();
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

std::string VolumeCommands::KeepReplacedVolumeUnasked()
{
    Volume* volume = app_.volume_.get();
    if (volume == nullptr || !volume->replaced())
        return {};
    const std::string old = app_.volume_.path();
    if (volume->overwritten())
        return volume->sentences().replacedText();
    const std::vector<std::string> moved = volume->movedIn();
    const fs::path base = fs::path(old).parent_path() / fs::path(old).stem();
    std::string problem;
    for (int n = 1; n < 100; ++n) {
        const std::string path = base.string() + (n == 1 ? " (kept)" : " (kept " + std::to_string(n) + ")")
            + std::string(kVolumeExtension);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)))
            continue;
        if (app_.volume_.saveAs(path, problem)) {
            app_.settings_.volume.volumeLocation = app_.volume_.path();
            RememberRecentVolume(app_.volume_.path());
            std::string text = "The volume \"" + old
                + "\" was replaced by another file while the program ran. The volume as the program had it, "
                  "with its changes";
            if (!moved.empty())
                text += moved.size() == 1
                    ? std::string(" and the file moved into it")
                    : " and the " + std::to_string(moved.size()) + " files moved into it";
            return text + ", was saved as \"" + path + "\".";
        }
        break;
    }
    return volume->sentences().replacedText() + "\n" + problem;
}

void VolumeCommands::ReopenReplacedVolume()
{
    const std::string path = app_.volume_.path();
    if (!SwitchVolume([&] { return app_.volume_.open(path, app_.prompts_); }))
        app_.prompts_->message(MessageKind::Warning,
            "The volume \"" + path + "\" stays open as it is: nothing is written to it.");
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
    if (Volume* held = app_.volume_.get(); held != nullptr && (held->replaced() || !held->confirmOwnFile())
        && !OnSaveReplacedVolume(ClosingReplaced::OpenAnother))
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
        if (result.problem != VolumeProblem::PasswordCancelled && !result.message.empty())
            app_.prompts_->message(MessageKind::Warning, result.message);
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
