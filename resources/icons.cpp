/*
 * Turns a resource or command id into a QIcon, using fixed picture names for a few ids and the
 * name from CommandGlyph for the rest, once the Qt resources are registered.
 */
#include "resources/icons.h"

#include "platform/qt/ui_thread.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"

#include <QString>

// Outside any namespace, as the resource initialiser requires.
static void registerQuarnResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace quarn {

void InitResources()
{
    // A local static is initialised once even when threads race here; the comma expression gives
    // the void call a value.
    static const bool done = (registerQuarnResources(), true);
    (void)done;
}

QIcon ResourceIcon(int id)
{
    AssertOnUiThread();
    InitResources();
    if (id == res::kMainFrame || id == res::kMainFrameIcon || id == res::kStandardCursor)
        return QIcon(QStringLiteral(":/icons/app.png"));
    if (id == res::kCaptureIcon)
        return QIcon(QStringLiteral(":/icons/capture.png"));
    std::string_view glyph = CommandGlyph(id);
    if (glyph.empty())
        return {};
    return QIcon(QStringLiteral(":/icons/")
        + QString::fromLatin1(glyph.data(), static_cast<qsizetype>(glyph.size())) + QStringLiteral(".png"));
}

} // namespace quarn
