#include "shell/frame/frame_file_opener.h"

#include "catalogue/file_item.h"
#include "media/ui/picture_player.h"

namespace quarn {

void FrameFileOpener::playByMode(const std::string& path, int record)
{
    const FileItem file(nullptr, path.c_str());
    if (!isPicture(file)) {
        ViewerFileOpener::playByMode(path, record);
        return;
    }
    PlayPicture(file, PlayTarget::FromMode(record));
}

void FrameFileOpener::playRefByMode(const FileItem& file, int record)
{
    if (!isPicture(file)) {
        ViewerFileOpener::playRefByMode(file, record);
        return;
    }
    PlayPicture(file, PlayTarget::FromMode(record));
}

void FrameFileOpener::playInTarget(int target, const std::string& path)
{
    const FileItem file(nullptr, path.c_str());
    if (!isPicture(file)) {
        ViewerFileOpener::playInTarget(target, path);
        return;
    }
    PlayPicture(file, PlayTarget::ForWhere(target));
}

void FrameFileOpener::playRefInTarget(int target, const FileItem& file)
{
    if (!isPicture(file)) {
        ViewerFileOpener::playRefInTarget(target, file);
        return;
    }
    PlayPicture(file, PlayTarget::ForWhere(target));
}

} // namespace quarn
