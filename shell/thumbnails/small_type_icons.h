// The small icons (16 x 16) of the file list's List and Report views, drawn for Quarn by the kind
// of file (MediaType's type classes): a sheet with a landscape for a picture, a note for a sound,
// a film strip for a movie, lines for a text, a plain sheet for anything else. The list takes the
// desktop's icon for a file's name when the desktop has one, and one of these when it has none.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread; QIcon).
#pragma once

#include <QIcon>

namespace quarn {

// The drawn icon of a type class (any other class: the plain sheet). Drawn once per class.
QIcon SmallTypeIcon(int typeClass);

} // namespace quarn
