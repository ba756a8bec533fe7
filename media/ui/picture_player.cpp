#include "media/ui/picture_player.h"

#include "media/file_talker.h"

#include "catalogue/file_item.h"
#include "core/debug_printf.h"
#include "media/catalogue_viewer_file.h"
#include "media/dib_image.h"
#include "media/file_colour_values.h"
#include "media/file_pictures.h"
#include "media/picture_failure.h"
#include "media/play_action_settings.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_host.h"
#include "media/ui/window_layout.h"

#include <QWidget>

#include <algorithm>
#include <memory>

namespace quarn {

namespace {

// Pictures are shown at 24 bits per pixel.
constexpr int kDisplayBits = 24;

// The display-mode records a user clicks with.
constexpr int kSingleClickRecord = 0;
constexpr int kDoubleClickRecord = 1;

// The owner kind of a where code: 2 the full screen, 3 the desktop, 1 anything else.
int kindOfWhere(int where)
{
    return where == kWhereFullScreen || where == kWhereDesktop ? where : kWherePreview;
}

// Closes the oldest viewers of the owner until at most `most` windows (viewers and video
// windows) are left; stops when a round closes nothing.
void trimTo(QObject* owner, int most)
{
    ViewerHost& host = ViewerHost::Get();
    for (;;) {
        const int videos = static_cast<int>(host.VideoWindowsOf(owner).size());
        if (ShowPicObject::CountFor(owner) + videos <= most)
            return;
        ShowPicObject* oldest = ShowPicObject::GetNth(0, owner);
        if (oldest == nullptr)
            return;
        oldest->Close();
    }
}

} // namespace

PlayTarget PlayTarget::FromMode(int index)
{
    const DisplayMode* record = DisplayMode::Get(index);
    if (FullScreen::IsShown() && record->where != kWhereFullScreen) {
        for (int i : { kSingleClickRecord, kDoubleClickRecord }) {
            if (DisplayMode::GetWhere(i) == kWhereFullScreen) {
                record = DisplayMode::Get(i);
                break;
            }
        }
    }
    PlayTarget target;
    target.record = *record;
    target.where = kindOfWhere(record->where);
    target.mainWindow = target.where == kWherePreview && record->mode == kArrangeNone;
    if (record->mode == kArrangeNone)
        target.replace = target.where != kWherePreview;
    else if (record->mode >= kArrangeCascade && record->mode <= kArrangeGrid)
        target.replace = true;
    return target;
}

PlayTarget PlayTarget::FromWhere(int where)
{
    PlayTarget target;
    target.where = kindOfWhere(where);
    target.record.where = target.where;
    target.record.mode = target.where == kWherePreview ? kArrangeNone : kArrangePack;
    target.record.size = 1;
    target.record.frame = 0;
    target.record.nativeAnimSize = 1;
    target.record.maxWindows = 1;
    target.replace = target.where != kWherePreview;
    target.mainWindow = target.where == kWherePreview;
    return target;
}

PlayTarget PlayTarget::ForWhere(int where)
{
    const DisplayMode* record = DisplayMode::FindByWhere(where);
    return record != nullptr ? FromMode(DisplayMode::IndexOf(record)) : FromWhere(where);
}

QObject* TargetOwner(int where)
{
    switch (kindOfWhere(where)) {
    case kWhereFullScreen:
        return FullScreen::Get(true);
    case kWhereDesktop:
        return ShowPicObject::DesktopOwner();
    default:
        if (QWidget* pane = ViewerHost::Get().GetPreviewCurrentItem())
            return pane;
        return ShowPicObject::DesktopOwner();
    }
}

std::unique_ptr<DibImage> ReadDisplayPicture(const FileItem& file, PictureFailure* failure)
{
    FileItem item(file);
    return readFilePicture(item, kDisplayBits, failure);
}

ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, const FileItem* collection)
{
    PictureFailure failure;
    std::unique_ptr<DibImage> picture = ReadDisplayPicture(file, &failure);
    return PlayPicture(file, target, std::move(picture), failure, collection);
}

ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, std::unique_ptr<DibImage> picture,
    PictureFailure failure, const FileItem* collection)
{
    FileItem item(file);
    if (picture != nullptr && !picture->isValid()) {
        failure = picture->failure().failed() ? picture->failure()
                                              : PictureFailure::Of(PictureError::kUnreadable);
        picture.reset();
    }

    PictureInfo info;
    info.sizeWord = target.record.size;
    info.nativeAnimations = target.record.nativeAnimSize != 0;
    info.file = std::make_shared<CatalogueViewerFile>(file, collection);
    // The file's details are said as it is shown (when the spoken template of its kind is on).
    if (collection == nullptr) {
        FileTalker::Get().Stop();
        FileTalker::Get().ComposeFilePhrase(*info.file, 0);
    }
    QString message;
    if (picture == nullptr) {
        if (!failure.failed())
            failure = PictureFailure::Of(PictureError::kUnreadable);
        failure = JudgePictureFailure(item, failure);
        message = QString::fromStdString(PictureProblemText(failure, info.fileName()));
        DebugPrintf("viewer: picture of file %d not shown (reason %d)\n", file.fileId(),
            static_cast<int>(failure.error));
    } else {
        picture->setAnimAction(PlayActionSettings::Get().animAction);
        // The file's own colour adjustment and the global colour settings.
        AdjustFilePicture(item, *picture);
    }

    const int where = target.where;
    const int kind = kindOfWhere(where);
    const int mode = target.record.mode;
    QObject* owner = TargetOwner(where);
    // The preview pane is not ready: its viewers go to the desktop, as a new target.
    const bool noWindow = kind == kWherePreview && owner == ShowPicObject::DesktopOwner();
    // A collection's members stand together: none closes another.
    const bool member = collection != nullptr;
    const bool arrange = !member && mode != kArrangeNone && (noWindow || target.replace);
    const bool closeOld = !member && ViewerLayout::GetValue(kind) == kArrangeNone;
    if (target.replace && !member) {
        ShowPicObject::CloseAllFor(owner, nullptr);
        ViewerHost::Get().CloseVideoWindows(owner, nullptr);
    }

    // A picture that takes the place of the target's pictures takes the first cascade
    // position, as they did, instead of stepping on from them.
    if ((target.replace && !member) || (!arrange && closeOld))
        WindowLayout::RestartCascade(owner);

    const ShowPicObject::Owner at = ShowPicObject::Owner::ForWhere(where);
    ShowPicObject* viewer = picture != nullptr ? new ShowPicObject(at, std::move(picture), info, true, -1, -1)
                                               : new ShowPicObject(at, info, message, true);
    owner = viewer->owner();

    if (arrange) {
        // A limit below one would close the new viewer as well.
        trimTo(owner, std::max(target.record.maxWindows, 1));
    } else if (closeOld) {
        ShowPicObject::CloseAllFor(owner, viewer);
        ViewerHost::Get().CloseVideoWindows(owner, nullptr);
    }
    if (mode == kArrangePack || mode == kArrangeSlots || mode == kArrangeGrid
        || (kind != kWherePreview && mode != kArrangeCascade)) {
        const bool uniform = !ShowPicObject::AnySmallerThanWindow(owner);
        WindowLayout::Arrange(
            owner, mode == kArrangeSlots || mode == kArrangeGrid ? mode : kArrangePack, uniform);
    }
    ViewerLayout::SetValue(kind, mode);
    return viewer;
}

} // namespace quarn
