// The volume commands of the File menu, the toolbars' Volume buttons and the recent volumes:
// replacing the open volume by a new or an existing one.
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/frame/main_frame.h"

#include <algorithm>
#include <optional>

namespace quarn {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVolumeFilter = "Quarn Volumes (*.vol)";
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
        OnNewVolume();
    else if (id == res::kOpenVolume)
        OnOpenVolume();
    else if (id == res::kRepairVolume)
        OnRepairVolume();
    else if (isRecentCommand(id))
        OnOpenRecentVolume(id - res::kRecentFile1);
}

void CQelApp::OnNewVolume()
{
    std::optional<fs::path> chosen = prompts_->chooseFile(FileDialogKind::Save, "New Volume", kVolumeFilter);
    if (!chosen || chosen->empty())
        return;
    // A refusal is told by the command itself (a cancel needs no word).
    (void)CreateVolumeAt(chosen->string());
}

void CQelApp::OnOpenVolume()
{
    std::optional<fs::path> chosen = prompts_->chooseFile(FileDialogKind::Open, "Open Volume", kVolumeFilter);
    if (!chosen || chosen->empty())
        return;
    // A refusal is told by the command itself (a cancel needs no word).
    (void)OpenVolumeAt(chosen->string());
}

void CQelApp::OnRepairVolume()
{
    if (!handlesCommand(res::kRepairVolume))
        return;
    if (!prompts_->askYesNo("Repair the volume \"" + volume_.path()
            + "\"?\nA copy of it as it is now is kept beside it first; then every file that can be "
              "read whole is kept, and the rest is dropped."))
        return;
    (void)SwitchVolume([&] { return volume_.repairHeld(prompts_); });
}

void CQelApp::OnSaveReplacedVolume()
{
    // Asked until the changes are saved to a new volume or the user closes the volume.
    for (;;) {
        Volume* volume = volume_.get();
        if (volume == nullptr || !volume->replaced())
            return;
        const int choice = prompts_->askChoice(
            MessageKind::Warning, volume->replacedText(), { "Save to New Volume ...", "Close Volume" }, 0);
        if (choice == 1) {
            // The file now at the volume's name is opened in its place; the changes go.
            const std::string path = volume_.path();
            if (!SwitchVolume([&] { return volume_.open(path, prompts_); }))
                prompts_->message(MessageKind::Warning,
                    "The volume \"" + path + "\" stays open as it is: nothing is written to it.");
            return;
        }
        if (choice != 0)
            continue;
        std::optional<fs::path> chosen
            = prompts_->chooseFile(FileDialogKind::Save, "Save Volume As", kVolumeFilter);
        if (!chosen || chosen->empty())
            continue;
        std::string path = chosen->string();
        if (!endsWithVolumeExtension(path))
            path += kVolumeExtension;
        std::error_code ec;
        path = fs::absolute(path, ec).lexically_normal().string();
        std::string problem;
        if (!volume_.saveAs(path, problem)) {
            prompts_->message(MessageKind::Warning, problem);
            continue;
        }
        settings_.volume.volumeLocation = volume_.path();
        RememberRecentVolume(volume_.path());
        SaveSettings();
        UpdateTitle();
        return;
    }
}

void CQelApp::OnOpenRecentVolume(int index)
{
    if (index < 0 || index >= res::kRecentFileCount)
        return;
    const std::string path = settings_.framework.recentFiles[static_cast<size_t>(index)];
    if (!path.empty())
        // A refusal is told by the command itself (a cancel needs no word).
        (void)OpenVolumeAt(path);
}

bool CQelApp::CreateVolumeAt(std::string path)
{
    if (path.empty())
        return false;
    if (!endsWithVolumeExtension(path))
        path += kVolumeExtension;
    std::error_code ec;
    path = fs::absolute(path, ec).lexically_normal().string();
    if (fs::exists(path, ec)) {
        if (sameFileOnDisk(path, volume_.path())) {
            prompts_->message(MessageKind::Warning, "Error: You cannot overwrite the current volume.");
            return false;
        }
        if (!prompts_->askOkCancel("Replace the existing file:\n\"" + path + "\"?"))
            return false;
        if (!fs::remove(path, ec) || ec) {
            prompts_->message(MessageKind::Warning, ec ? ec.message() : "The file could not be removed.");
            return false;
        }
    } else if (!prompts_->askOkCancel("Confirm creation of new volume:\n\"" + path + "\".")) {
        return false;
    }
    return SwitchVolume([&] { return volume_.create(path); });
}

bool CQelApp::OpenVolumeAt(std::string path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    if (!fs::exists(path, ec) && !endsWithVolumeExtension(path))
        path += kVolumeExtension;
    if (!fs::exists(path, ec)) {
        prompts_->message(MessageKind::Warning, path + " does not exist!\n");
        return false;
    }
    // The same file under another spelling would be opened twice: it counts as the open one.
    if (sameFileOnDisk(path, volume_.path())) {
        prompts_->message(MessageKind::Information, "Selected Volume is already open.");
        return false;
    }
    return SwitchVolume([&] { return volume_.open(path, prompts_); });
}

bool CQelApp::SwitchVolume(const std::function<VolumeOpenResult()>& make)
{
    if (frame_)
        frame_->VolumeClosing();
    CloseAllPlayers();
    VolumeOpenResult result = make();
    if (!result.ok()) {
        if (result.problem != VolumeProblem::PasswordCancelled && !result.message.empty())
            prompts_->message(MessageKind::Warning, result.message);
        if (frame_)
            frame_->VolumeOpened(); // the volume open before comes back into the panes
        return false;
    }
    Volume* volume = volume_.get();
    volume->options().setThumbnailSize(
        settings_.thumbnails.defaultThumbnailSizeX, settings_.thumbnails.defaultThumbnailSizeY);
    if (volume->selection().categoryIdList(true) == 0) {
        const int all = volume->addCategory("All Categories", -1);
        if (all >= 0)
            volume->addCategory("New Addition", all);
    }
    settings_.volume.volumeLocation = volume_.path();
    RememberRecentVolume(volume_.path());
    SaveSettings();
    UpdateTitle();
    if (frame_)
        frame_->VolumeOpened();
    DebugPrintf("volume: now %s\n", volume_.path().c_str());
    TellOpenNotices();
    return true;
}

void CQelApp::RememberRecentVolume(const std::string& path)
{
    auto& recent = settings_.framework.recentFiles;
    auto found = std::find(recent.begin(), recent.end(), path);
    if (found == recent.end())
        found = recent.end() - 1;
    // Move the entries before it down by one and put the path first.
    std::rotate(recent.begin(), found, found + 1);
    recent.front() = path;
}

} // namespace quarn
