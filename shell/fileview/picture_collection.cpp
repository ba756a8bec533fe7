/*
 * Gathers the open picture windows of one owner into a member list, has the volume store that list
 * as a new item, and then files the item under its categories. The owner is settled before any
 * window is read, so a collection does not mix windows of the preview pane with those of the
 * desktop.
 */
#include "shell/fileview/picture_collection.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/short_list.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "platform/qt/ui_thread.h"

namespace quarn {

int StoreOpenPicturesAsCollection(Volume& volume, const std::string& name, const std::vector<int>& categories,
    QObject* previewOwner, FileItem& out)
{
    AssertOnUiThread();
    // Reset before the first return, so a caller that finds no window open is not left with the
    // item of an earlier call.
    out = FileItem();
    QObject* desktop = ViewerList::DesktopOwner();
    const int inPreview = previewOwner != nullptr ? ViewerList::CountFor(previewOwner) : 0;
    const int onDesktop = ViewerList::CountFor(desktop);
    const int which = VolumeCollections::collectionOwner(inPreview, onDesktop);
    if (which == 0)
        return 0;
    QObject* owner = which == 1 ? previewOwner : desktop;
    std::vector<CollectionMember> members;
    for (ShowPicObject* viewer : ViewerList::All()) {
        if (viewer->closed() || viewer->owner() != owner || viewer->file() == nullptr
            || viewer->bitmapWindow() == nullptr)
            continue;
        const int32_t id = viewer->file()->recordId();
        if (id < 0 || volume.findFileIndex(id) != id)
            continue; // a file that is not in this volume
        CollectionMember member;
        member.fileId = id;
        member.windowRect = viewer->bitmapWindow()->GetRect();
        member.pictureRect = viewer->bitmapWindow()->destRect();
        members.push_back(member);
    }
    if (members.empty() || volume.collections().storeCollection(out, name.c_str(), members, 0) != 1)
        return 0;
    ShortList targets;
    // An id above 16 bits is dropped, not cut: cast as it stands, 65537 would file the item under
    // category 1.
    for (int id : categories)
        if (id >= 0 && id <= 0xFFFF)
            targets.add(static_cast<uint16_t>(id));
    if (targets.count() > 0)
        out.setCategories(targets);
    // Flushed after setCategories, so that one flush covers the new item and its categories
    // together.
    volume.flush(-1);
    return 1;
}

} // namespace quarn
