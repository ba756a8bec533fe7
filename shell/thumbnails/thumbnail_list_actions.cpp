/*
 * Turns what the user does in a thumbnail list into messages for the parent and calls to the file
 * opener. notify() queues a full record and posts a message that carries only the list's pointer,
 * so the parent collects the record through takeNotify(). The methods for the selection act on the
 * first selected entry alone, while PlayCategory() goes through all entries of the list.
 */
#include "shell/thumbnails/thumbnail_list_actions.h"

#include "catalogue/volume.h"
#include "core/store/short_list.h"
#include "shell/engine/shell_messages.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <utility>

namespace quarn {

void ThumbnailListActions::notify(int action, int item)
{
    ThumbnailListEntry* e = list_.GetEntry(item);
    if (list_.parent_ == nullptr || e == nullptr)
        return;
    ThumbnailNotify record;
    record.sender = &list_;
    record.action = action;
    record.item = item;
    record.file = e->file();
    record.path = e->path;
    // Queued before the message is posted, so that the record is there when the parent handles it.
    notifies_.push_back(std::move(record));
    list_.parent_->post(kMsgListItemEvent, toWParam(&list_), 0);
}

bool ThumbnailListActions::takeNotify(ThumbnailNotify& out)
{
    // With nothing queued, out is left as it was.
    if (notifies_.empty())
        return false;
    out = std::move(notifies_.front());
    notifies_.pop_front();
    return true;
}

void ThumbnailListActions::PlaySelected(int mode)
{
    const std::vector<int> selected = list_.selectedItems();
    if (selected.empty() || list_.opener_ == nullptr)
        return;
    ThumbnailListEntry* e = list_.GetEntry(selected.front());
    if (e == nullptr)
        return;
    // An entry with a path is opened by that path; one without is passed on as its file item.
    if (e->path.empty())
        list_.opener_->playRefByMode(e->file(), mode);
    else
        list_.opener_->playByMode(e->path, mode);
}

void ThumbnailListActions::PreviewSelected(int mode)
{
    const std::vector<int> selected = list_.selectedItems();
    if (selected.empty() || list_.opener_ == nullptr)
        return;
    ThumbnailListEntry* e = list_.GetEntry(selected.front());
    if (e == nullptr)
        return;
    if (e->path.empty())
        list_.opener_->previewRefByMode(e->file(), mode);
    else
        list_.opener_->previewByMode(e->path, mode);
}

void ThumbnailListActions::PlaySelectedIn(int target)
{
    if (target < 1 || target > 3 || list_.opener_ == nullptr)
        return;
    const std::vector<int> selected = list_.selectedItems();
    if (selected.empty())
        return;
    ThumbnailListEntry* e = list_.GetEntry(selected.front());
    if (e == nullptr)
        return;
    if (e->path.empty())
        list_.opener_->playRefInTarget(target, e->file());
    else
        list_.opener_->playInTarget(target, e->path);
}

void ThumbnailListActions::PlayCategory(int id)
{
    // The id must fit 16 bits: without the upper limit, 65536 would be cast to 0 below and match
    // another category.
    if (list_.opener_ == nullptr || id < 0 || id > 0xFFFF)
        return;
    for (auto& e : list_.entries_) {
        if (!e->path.empty() || e->record() == nullptr)
            continue;
        const FileItem file = e->file();
        ShortList categories;
        file.categories(categories);
        if (categories.find(static_cast<std::uint16_t>(id)) >= 0)
            list_.opener_->playRefByMode(file, 0);
    }
}

} // namespace quarn
