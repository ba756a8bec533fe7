// The Qt side of DropData: its payload as QMimeData (each format under its own name: "QUARN",
// "Preferred DropEffect", text/uri-list, x-special/gnome-copied-files) and back, the clipboard
// (copy and cut) and dragging.
//
// Ownership: QMimeData handed to the clipboard or a drag belongs to Qt; the caller owns the
// DropData. Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

#include "shell/engine/drop_data.h"

#include <Qt>

#include <functional>
#include <memory>

class QMimeData;
class QWidget;

namespace quarn {

class Volume;

// A new QMimeData with every format of the payload.
[[nodiscard]] std::unique_ptr<QMimeData> MimeDataFromPayload(const DropPayload& payload);
// The formats of a QMimeData that DropData reads.
DropPayload PayloadFromMimeData(const QMimeData* data);
// The receiving side over dropped data or the clipboard.
void AttachMimeData(DropData& data, const QMimeData* mime, Volume* openVolume);
void AttachClipboard(DropData& data, Volume* openVolume);
// Render with effect copy (or move) and place it on the clipboard.
void CopyToClipboard(DropData& data);
void CutToClipboard(DropData& data);
// Render without a preferred effect and drag it from the widget with copy, move and link allowed
// (a move unless Ctrl is held); the effect the target chose.
Qt::DropAction StartDrag(DropData& data, QWidget* source);
// What runs a drag in place of the windowing system's (which offscreen Qt does not have): given
// the data (owned by the caller), the source and the actions allowed, it answers the effect the
// target chose. Empty restores the windowing system's drag.
using DragRunner = std::function<Qt::DropAction(QMimeData* data, QWidget* source, Qt::DropActions allowed)>;
void SetDragRunner(DragRunner runner);

} // namespace quarn
