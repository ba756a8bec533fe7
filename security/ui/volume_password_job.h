// Setting, changing or removing the open volume's password from a dialog: the volume is
// re-enciphered on the securing worker while "Securing Progress" shows how far it got.
#pragma once

class QWidget;

namespace quarn {

class Volume;

// Gives the volume `text` as its password (null: removes the password) and waits for the
// worker behind the progress window owned by `parent`. Whether the volume took it; when not,
// the volume is as it was. User-interface thread only (checked on entry: AssertOnUiThread); `volume` must
// stay open until it returns.
[[nodiscard]] bool RunVolumePasswordJob(Volume& volume, const char* text, QWidget* parent);

} // namespace quarn
