#include "shell/controls/title_room.h"

#include "platform/qt/ui_thread.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quarn {

namespace {

// Widens each dialog as it is shown, before the window manager maps it.
class TitleRoomFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && qobject_cast<QDialog*>(window) != nullptr
                && qobject_cast<QMessageBox*>(window) == nullptr)
                TitleRoom::MakeRoom(*window);
        }
        return false;
    }
};

} // namespace

int TitleRoom::WidthFor(const QString& title)
{
    AssertOnUiThread();
    if (title.isEmpty())
        return 0;
    QFont own = QApplication::font();
    own.setBold(true);
    if (own.pointSizeF() > 0 && own.pointSizeF() < kLeastPoints)
        own.setPointSize(kLeastPoints);
    QFont manager(QStringLiteral("sans"));
    manager.setPointSize(kWindowManagerPoints);
    manager.setBold(true);
    const int managerWidth = QFontMetrics(manager).horizontalAdvance(title);
    const int text = std::max(QFontMetrics(own).horizontalAdvance(title),
        managerWidth + (managerWidth * kWindowManagerSlack + 99) / 100);
    return text + kTitleBarChrome;
}

void TitleRoom::MakeRoom(QWidget& window)
{
    AssertOnUiThread();
    int needed = WidthFor(window.windowTitle());
    // A title wider than the screen (a long name in it) is cut by the title bar: the dialog is
    // never made wider than the screen, where its buttons could not be reached.
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr)
        needed = std::min(needed, screen->availableGeometry().width());
    if (needed <= window.minimumWidth())
        return;
    window.setMaximumWidth(std::max(window.maximumWidth(), needed));
    window.setMinimumWidth(needed);
    if (window.width() < needed)
        window.resize(needed, window.height());
}

void TitleRoom::Install()
{
    AssertOnUiThread();
    static QPointer<TitleRoomFilter> installed;
    auto* app = QCoreApplication::instance();
    if (app == nullptr || installed != nullptr)
        return;
    installed = new TitleRoomFilter(app);
    app->installEventFilter(installed);
}

} // namespace quarn
