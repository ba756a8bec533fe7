/*
 * Shows pictures in the program's own viewer and passes files of other types on to
 * DesktopFileOpener. Each play method tests the type first and then calls showPicture, which reads
 * the picture and builds the viewer for it. The by-mode methods look up the place to show it from
 * the display-mode record, while the in-target methods are given the place and use record 1.
 */
#include "shell/fileview/viewer_file_opener.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/show_pic_object.h"

#include <memory>

namespace quarn {

bool ViewerFileOpener::isPicture(const FileItem& file)
{
    return fileTypeClass(file.fileType()) == MediaType::kClassImage;
}

ShowPicObject* ViewerFileOpener::showPicture(const FileItem& file, int where, int record)
{
    // Matters to direct callers; the play methods have tested the type already.
    if (!isPicture(file))
        return nullptr;
    FileItem item(file);
    std::unique_ptr<DibImage> picture = readFilePicture(item, 24);
    // A picture that cannot be read leaves only a debug line: the play methods ignore the null, so
    // the file does not go to DesktopFileOpener instead.
    if (!picture || !picture->isValid()) {
        DebugPrintf("file view: picture could not be read (file %d)\n", file.fileId());
        return nullptr;
    }
    const DisplayMode* mode = DisplayMode::Get(record);
    PictureInfo info;
    info.sizeWord = mode->size;
    info.nativeAnimations = mode->nativeAnimSize != 0;
    info.file = std::make_shared<CatalogueViewerFile>(file);
    return new ShowPicObject(ShowPicObject::Owner::ForWhere(where), std::move(picture), info, true, -1, -1);
}

void ViewerFileOpener::playByMode(const std::string& path, int record)
{
    // A bare path comes without a volume, so the item is made with a null one.
    const FileItem file(nullptr, path.c_str());
    if (!isPicture(file)) {
        DesktopFileOpener::playByMode(path, record);
        return;
    }
    showPicture(file, DisplayMode::GetWhere(record), record);
}

void ViewerFileOpener::playRefByMode(const FileItem& file, int record)
{
    if (!isPicture(file)) {
        DesktopFileOpener::playRefByMode(file, record);
        return;
    }
    showPicture(file, DisplayMode::GetWhere(record), record);
}

void ViewerFileOpener::playInTarget(int target, const std::string& path)
{
    const FileItem file(nullptr, path.c_str());
    if (!isPicture(file)) {
        DesktopFileOpener::playInTarget(target, path);
        return;
    }
    showPicture(file, target, 1);
}

void ViewerFileOpener::playRefInTarget(int target, const FileItem& file)
{
    if (!isPicture(file)) {
        DesktopFileOpener::playRefInTarget(target, file);
        return;
    }
    showPicture(file, target, 1);
}

} // namespace quarn
