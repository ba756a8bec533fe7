// Picture collections: the pictures open in picture windows, as they lie, stored in the volume as
// one catalogued item (a collection) that shows them again the same way. The windows are taken
// from one owner: the preview pane or the desktop, whichever holds more of them (two or more
// wins over fewer, the preview pane on a tie; with none at two, the desktop when it has one,
// else the preview pane). Each window of a catalogued file gives one member: the file, the
// window's rectangle and the picture's rectangle inside it.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread; the picture windows live there).
#pragma once

#include <string>
#include <vector>

class QObject;

namespace quarn {

class FileItem;
class Volume;

// Stores the collection named `name` under the target categories (at most 20; ids below 0 are
// passed over) and flushes the volume. previewOwner is the preview pane's window (null: none).
// 1 with out bound to the new item; 0 when no window of a catalogued file is open (nothing is
// stored then).
int StoreOpenPicturesAsCollection(Volume& volume, const std::string& name, const std::vector<int>& categories,
    QObject* previewOwner, FileItem& out);

} // namespace quarn
