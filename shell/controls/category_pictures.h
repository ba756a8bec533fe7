// The small pictures of the category trees, drawn for Quarn: folders (closed, open, spare), the
// root, the four download sources (web, news, FTP, disk), the plain category, and one picture for
// each kind of category (several kinds share one: the three series kinds, the two welcome kinds,
// and the year, month, week and day kinds of the three date families).
//
// Threads: picture and kindPicture are the user-interface thread's only (checked on entry:
// AssertOnUiThread; pixmaps); the pictures are made once and kept. hasKindPicture is a pure
// function of its argument: any thread.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QIcon>

namespace quarn {

class CategoryPictures {
public:
    enum Picture {
        kClosedFolder,
        kOpenFolder,
        kSpareFolder,
        kRoot,
        kWeb,
        kNews,
        kFtp,
        kDisk,
        kCategory,
        kCount
    };

    static const QIcon& picture(Picture picture);
    // The picture of a kind that has one of its own (kinds 2 to 34, 36, 38, 39, 40, 42, 43, 44, 47,
    // 48, 49); a null icon for any other kind.
    static const QIcon& kindPicture(int kind);
    static bool hasKindPicture(int kind);
};

} // namespace quarn
