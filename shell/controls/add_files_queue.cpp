#include "shell/controls/add_files_queue.h"

#include "catalogue/category_tree_changes.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "shell/controls/add_files_to_volume_dlg.h"
#include "shell/controls/adding_files_dlg.h"

#include <QApplication>

namespace quarn {

namespace {

AddFilesEnvironment& environment()
{
    static AddFilesEnvironment env;
    return env;
}

} // namespace

void SetAddFilesEnvironment(const AddFilesEnvironment& env)
{
    environment() = env;
}

const AddFilesEnvironment& GetAddFilesEnvironment()
{
    return environment();
}

void AddFilesQueue::AddPath(const std::string& path)
{
    paths_.push_back(path);
    ++added_;
}

std::optional<std::string> AddFilesQueue::TakeHead()
{
    if (paths_.empty())
        return std::nullopt;
    std::string head = std::move(paths_.front());
    paths_.pop_front();
    return head;
}

bool AddFilesQueue::Run(bool ask)
{
    const AddFilesEnvironment& env = GetAddFilesEnvironment();
    Volume* volume = env.volume ? env.volume() : nullptr;
    if (volume == nullptr)
        return false;
    QWidget* parent = env.parent != nullptr ? env.parent : QApplication::activeWindow();
    AddFilesToVolumeDlg ask_dialog(volume, env.settings, env.profile, parent);
    // When the dialog was asked, its "Use Automatic Categorisation" box decides whether this add
    // makes path and sequence categories: the category manager takes the box's state for this run
    // and gets its own back afterwards, unless the volume was let go of meanwhile. Without the
    // dialog the manager's flag stays as it is.
    struct RestoreImportFlag {
        const AddFilesEnvironment& env;
        Volume* volume;
        std::optional<bool> was;
        ~RestoreImportFlag()
        {
            if (was && env.volume && env.volume() == volume)
                SetCategoryImportFlag(*volume, *was);
        }
    } restore { env, volume, std::nullopt };
    if (ask) {
        volume->clearSelectedCategories();
        if (ask_dialog.DoModal() != QDialog::Accepted)
            return false;
        const int first = ask_dialog.GetNextCategory(true);
        for (int id = first; id >= 1; id = ask_dialog.GetNextCategory(false))
            volume->selectCategory(id);
        restore.was = ExchangeCategoryImportFlag(*volume, first == AddFilesToVolumeDlg::kAutomaticMarker);
    }
    const Volume::AddMethod method = env.settings != nullptr
        ? Volume::addMethodOfSetting(env.settings->volume.copyFiles)
        : Volume::kAddLink;
    const int sizeX = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeX : 64;
    const int sizeY = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeY : 64;
    AddingFilesDlg adding(volume, method, sizeX, sizeY, parent);
    while (auto path = TakeHead())
        if (adding.AddPath(*path))
            return false;
    adding.DoModal();
    return true;
}

} // namespace quarn
