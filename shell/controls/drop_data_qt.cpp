/*
 * Carries drag and clipboard data between DropData's payload and Qt's QMimeData. Outgoing data is
 * rendered with an effect, converted and handed to the clipboard or a drag; incoming data is
 * copied format by format and attached to a DropData. Copy and cut differ only in the effect they
 * render.
 */
#include "shell/controls/drop_data_qt.h"

#include "platform/qt/ui_thread.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

#include <memory>

namespace quarn {

namespace {

DragRunner gDragRunner;

// Reading is limited to these formats, while writing passes on whatever the payload holds.
const char* const kReadFormats[] = { DropData::kPrivateFormat, DropData::kDropEffectFormat,
    DropData::kUriListFormat, DropData::kCopiedFilesFormat, DropData::kPlainTextFormat };

} // namespace

std::unique_ptr<QMimeData> MimeDataFromPayload(const DropPayload& payload)
{
    auto mime = std::make_unique<QMimeData>();
    // The sizes are given explicitly, so zero bytes inside the data are kept.
    for (const auto& [format, bytes] : payload.formats)
        mime->setData(QString::fromLatin1(format.c_str()),
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return mime;
}

DropPayload PayloadFromMimeData(const QMimeData* data)
{
    DropPayload payload;
    if (data == nullptr)
        return payload;
    for (const char* format : kReadFormats) {
        const QString name = QString::fromLatin1(format);
        // A format that is not offered stays out of the payload instead of being set empty.
        if (!data->hasFormat(name))
            continue;
        const QByteArray bytes = data->data(name);
        payload.set(format, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
    return payload;
}

void AttachMimeData(DropData& data, const QMimeData* mime, Volume* openVolume)
{
    data.Attach(PayloadFromMimeData(mime), openVolume);
}

void AttachClipboard(DropData& data, Volume* openVolume)
{
    AssertOnUiThread();
    // The clipboard keeps its QMimeData; the payload gets its own copy of the bytes.
    AttachMimeData(data, QApplication::clipboard()->mimeData(), openVolume);
}

void CopyToClipboard(DropData& data)
{
    AssertOnUiThread();
    // The clipboard takes the data over.
    QApplication::clipboard()->setMimeData(MimeDataFromPayload(data.Render(DropData::kEffectCopy)).release());
}

void CutToClipboard(DropData& data)
{
    AssertOnUiThread();
    QApplication::clipboard()->setMimeData(MimeDataFromPayload(data.Render(DropData::kEffectMove)).release());
}

Qt::DropAction StartDrag(DropData& data, QWidget* source)
{
    AssertOnUiThread();
    const Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (gDragRunner) {
        // The data is deleted when this branch returns, so a runner must not keep the pointer.
        const std::unique_ptr<QMimeData> mime = MimeDataFromPayload(data.Render(DropData::kEffectNone));
        return gDragRunner(mime.get(), source, allowed);
    }
    // Qt deletes the drag object itself after the drag, so there is no delete here.
    auto* drag = new QDrag(source);
    // The drag takes the data over.
    drag->setMimeData(MimeDataFromPayload(data.Render(DropData::kEffectNone)).release());
    // A plain drag moves; Ctrl held makes it a copy (the windowing system proposes the default
    // to the target unless a modifier says otherwise).
    return drag->exec(allowed, Qt::MoveAction);
}

void SetDragRunner(DragRunner runner)
{
    AssertOnUiThread();
    gDragRunner = std::move(runner);
}

} // namespace quarn
