// Icons and pictures of the program's resources (drawn for Quarn, kept in the Qt resource file
// resources.qrc).
// Threads: ResourceIcon on the user-interface thread only (QIcon and QPixmap belong to it;
// checked on entry: AssertOnUiThread); InitResources on any thread (it registers once).
#pragma once

#include <QIcon>

namespace quarn {

// Registers the resource file with Qt; call once before the first icon is asked for (the
// library is static, so its resources are not registered by themselves).
void InitResources();
// An icon by resource id (kMainFrameIcon, kCaptureIcon, kMainFrame) or by command id (the
// toolbar glyphs); a null icon when there is none.
QIcon ResourceIcon(int id);

} // namespace quarn
