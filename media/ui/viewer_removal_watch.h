// ViewerRemovalWatch: closes the picture viewers of a catalogued file as the file leaves the
// volume. While it lives it listens to the catalogue's removal notice (catalogue/
// file_removal.h): a file removed on the user-interface thread has its viewers closed before
// its record goes; one removed on another thread has them closed as soon as the
// user-interface thread turns (the viewers live there).
//
// Ownership: the application's main window keeps one while it shows viewers. Made and
// destroyed on the user-interface thread only (checked: UiThreadOnly); fileRemoving may come
// from any thread.
#pragma once

#include "catalogue/file_removal.h"
#include "platform/qt/ui_thread.h"

#include <QObject>

namespace quarn {

class ViewerRemovalWatch : public QObject, public FileRemovalObserver {
public:
    ViewerRemovalWatch();
    ~ViewerRemovalWatch() override;
    ViewerRemovalWatch(const ViewerRemovalWatch&) = delete;
    ViewerRemovalWatch& operator=(const ViewerRemovalWatch&) = delete;

    void fileRemoving(const FileItem& file) override;

private:
    UiThreadOnly ui_thread_;
};

} // namespace quarn
