// The small preview picture of one file that the file properties sheet and the selection dialog
// show: for a picture or a movie its thumbnail fitted into the box (the one stored with a
// catalogued file, one made in memory for a file on disk); for other kinds, when asked, a
// thumbnail freshly made from the file's own picture; a catalogued file's colour adjustment
// applied. A file without a picture gets its kind's picture (a sound's, or the plain file's).
//
// FilePreviewBox paints a preview centred: a picture inside a raised edge, a kind's picture
// without edge.
//
// Threads: user-interface thread only (checked: the box holds a UiThreadOnly and MakeFilePreview
// asserts it at its entry; the picture is read during the call); a FilePreview is a plain value.
// The file is used during the call only.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QImage>
#include <QWidget>

namespace quarn {

class FileItem;

struct FilePreview {
    QImage picture;
    // True when the picture is the kind's picture, not the file's own.
    bool fallback = true;
};

// otherKinds: files other than pictures and movies get a freshly made thumbnail too.
FilePreview MakeFilePreview(FileItem& file, int width, int height, bool otherKinds);

class FilePreviewBox : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kEdge = 4;

    FilePreviewBox(const QSize& size, QWidget* parent = nullptr);
    void setPreview(const FilePreview& preview);
    const FilePreview& preview() const { return preview_; }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize size_;
    FilePreview preview_;
};

} // namespace quarn
