/*
 * Turns the catalogue's removal notice into a call of ViewerList::CloseAllForFile, made directly
 * on the thread this object lives on and queued to it from any other. The observer is registered
 * for exactly the object's lifetime.
 */
#include "media/ui/viewer_removal_watch.h"

#include "catalogue/file_item.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "platform/qt/ui_thread.h"

#include <QThread>

#include <string>

namespace quarn {

ViewerRemovalWatch::ViewerRemovalWatch()
{
    AddFileRemovalObserver(this);
}

ViewerRemovalWatch::~ViewerRemovalWatch()
{
    ui_thread_.AssertOn();
    RemoveFileRemovalObserver(this);
}

void ViewerRemovalWatch::fileRemoving(const FileItem& file)
{
    // The values, not the handle: the handle is emptied once the record is gone.
    const std::int32_t id = file.fileId();
    const std::string path = file.recordText();
    if (QThread::currentThread() == thread()) {
        ViewerList::CloseAllForFile(id, path);
        return;
    }
    // With this object as the context, Qt drops a queued call that has not run when the watch is
    // destroyed.
    QMetaObject::invokeMethod(
        this,
        [id, path] {
            AssertOnUiThread();
            ViewerList::CloseAllForFile(id, path);
        },
        Qt::QueuedConnection);
}

} // namespace quarn
