/*
 * Accepts or rejects files from the download categories, singly or as a run over a list. The run
 * passes each file to one of the two single-file functions, whose result decides whether its list
 * index is returned. Accepting rewrites the file's category list; rejecting leaves the work to the
 * file's own removal.
 */
#include "shell/engine/download_review.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/debug_printf.h"
#include "core/store/category_table.h"
#include "core/store/short_list.h"
#include "shell/engine/progress_state.h"

namespace quarn {

bool IsDownloadFile(const FileItem& file)
{
    return file.isInCategorySubtree();
}

bool AcceptDownloadFile(FileItem& file)
{
    Volume* volume = file.volume();
    if (volume == nullptr || !IsDownloadFile(file))
        return false;
    // Held from reading the categories until the kept ones are written, so no other holder of this
    // lock changes them in between.
    RecursiveLockGuard guard(storeOf(*volume).lock());
    const int downloads = volume->idArrayAt(VolumeCategories::kDownloadsKind);
    CategoryTable* table = categoryTableOf(*volume);
    ShortList categories;
    file.categories(categories);
    ShortList kept;
    for (int i = 0; i < categories.count(); ++i) {
        const int id = categories.getAt(i);
        // With downloads 5 and 9 below it, categories 5, 9, 12 leave just 12. Without a table only
        // 5 itself is dropped.
        if (id == downloads || (table != nullptr && table->isDescendant(id, downloads)))
            continue;
        kept.add(static_cast<uint16_t>(id));
    }
    // Leaving the download categories files the disk file away as the volume's download folders
    // say.
    file.recategorize(kept);
    return true;
}

bool RejectDownloadFile(FileItem& file)
{
    return file.removeFromVolume();
}

std::vector<int> RunDownloadReview(
    DownloadReview action, std::vector<ReviewedFile>& files, ProgressState& progress)
{
    std::vector<int> handled;
    for (ReviewedFile& reviewed : files) {
        if (progress.IsCancelled())
            break;
        // Copied before the action, because the log line still needs it afterwards.
        const std::string name = reviewed.file.name();
        progress.SetText(name.c_str());
        const bool done = action == DownloadReview::Accept ? AcceptDownloadFile(reviewed.file)
                                                           : RejectDownloadFile(reviewed.file);
        // A file that could not be handled stays in the list as it stays in the volume.
        if (done)
            handled.push_back(reviewed.listIndex);
        else
            DebugPrintf("download review: %s not %s\n", name.c_str(),
                action == DownloadReview::Accept ? "accepted" : "rejected");
        // Comes after the index is recorded, so a file handled just before the stop is still
        // returned.
        if (!progress.Step())
            break;
    }
    return handled;
}

} // namespace quarn
