#include "shell/fileview/thumbnail_view_filters.h"

#include "shell/fileview/thumbnail_view.h"

#include <QCheckBox>
#include <QComboBox>

namespace quarn {

bool ThumbnailFilterBar::firstLayoutInRun_ = true;

ThumbnailFilterBar::ThumbnailFilterBar(ThumbnailView& view)
    : view_(view)
{
    folderFilter_ = new QComboBox(&view_);
    for (const char* text : { "All Files", "Graphics", "Sound", "Movie", "Documents" })
        folderFilter_->addItem(QString::fromLatin1(text));
    showHidden_ = new QCheckBox(QStringLiteral("Show hidden files"), &view_);
    matchMode_ = new QComboBox(&view_);
    // A sorted list: the entries in alphabetical order.
    for (const char* text : { "Exact Match", "Including All", "Including Any" })
        matchMode_->addItem(QString::fromLatin1(text));

    // The hooks may be set again later (the web scan page takes them over): read when used.
    ThumbnailViewHooks& hooks = view_.services_.hooks;
    QObject::connect(folderFilter_, &QComboBox::activated, &view_, [&hooks](int index) {
        // Entries 1 images, 2 audio, 3 movies; "All Files" and "Documents" filter nothing.
        const int mode = index >= 1 && index <= 3 ? index : 0;
        if (hooks.setFolderFilter)
            hooks.setFolderFilter(mode);
    });
    QObject::connect(showHidden_, &QCheckBox::toggled, &view_, [this, &hooks](bool on) {
        showHiddenOn_ = on;
        if (hooks.showHiddenChanged)
            hooks.showHiddenChanged(on);
    });
    QObject::connect(matchMode_, &QComboBox::activated, &view_, [this, &hooks](int index) {
        if (hooks.setMatchMode)
            hooks.setMatchMode(matchMode_->itemText(index).toStdString());
    });
}

void ThumbnailFilterBar::firstLayout()
{
    if (firstLayoutInRun_) {
        firstLayoutInRun_ = false;
        folderFilter_->setCurrentIndex(0);
        matchMode_->setCurrentIndex(2); // "Including Any"
    }
    folderFilter_->setCurrentIndex(0);
    if (view_.services_.hooks.setFolderFilter)
        view_.services_.hooks.setFolderFilter(0);
    showHiddenOn_ = showHidden_->isChecked();
}

} // namespace quarn
