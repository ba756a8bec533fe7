/*
 * Tries the media players first and falls back to the base opener when they answer false. The mode
 * variants derive the play target from a record, the target variants from a display target number.
 * Previews use the deferred players, and read-ahead only prepares pictures without opening
 * anything.
 */
#include "shell/frame/frame_file_opener.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "media/ui/media_file_player.h"
#include "media/ui/picture_player.h"

namespace quarn {

void FrameFileOpener::playByMode(const std::string& path, int record)
{
    const FileItem file(nullptr, path.c_str());
    if (!PlayMediaFile(file, PlayTarget::FromMode(record)))
        ViewerFileOpener::playByMode(path, record);
}

void FrameFileOpener::previewByMode(const std::string& path, int record)
{
    const FileItem file(nullptr, path.c_str());
    // Only pictures take the deferred route; any other path is opened at once, as playByMode does
    // it.
    if (!isPicture(file)) {
        playByMode(path, record);
        return;
    }
    PlayPictureSoon(file, PlayTarget::FromMode(record));
}

void FrameFileOpener::readAheadByMode(const std::string& path, int record)
{
    const FileItem file(nullptr, path.c_str());
    if (isPicture(file))
        ReadPictureAhead(file, PlayTarget::FromMode(record));
}

void FrameFileOpener::playRefByMode(const FileItem& file, int record)
{
    if (!PlayMediaFile(file, PlayTarget::FromMode(record)))
        ViewerFileOpener::playRefByMode(file, record);
}

void FrameFileOpener::previewRefByMode(const FileItem& file, int record)
{
    // The fallback calls the base class directly, since this class's own playRefByMode would try
    // the media player a second time.
    if (!PlayMediaFileSoon(file, PlayTarget::FromMode(record)))
        ViewerFileOpener::playRefByMode(file, record);
}

void FrameFileOpener::readAheadRefByMode(const FileItem& file, int record)
{
    // Files of the collection type are ruled out before the picture test, so they are never read
    // ahead.
    if (file.fileType() != Volume::kCollectionType && isPicture(file))
        ReadPictureAhead(file, PlayTarget::FromMode(record));
}

void FrameFileOpener::playInTarget(int target, const std::string& path)
{
    const FileItem file(nullptr, path.c_str());
    // The fallback receives the original target number, not the PlayTarget made from it.
    if (!PlayMediaFile(file, PlayTarget::ForWhere(target)))
        ViewerFileOpener::playInTarget(target, path);
}

void FrameFileOpener::playRefInTarget(int target, const FileItem& file)
{
    if (!PlayMediaFile(file, PlayTarget::ForWhere(target)))
        ViewerFileOpener::playRefInTarget(target, file);
}

} // namespace quarn
