/*
 * Keeps one process-wide set of defaults that each new picture window reads when it is made. Every
 * function here reaches it through settings(), a function-local static built on first use, so the
 * defaults hold even before Initialize has run. The setters hand back the value they replace,
 * which lets a caller restore it once its window exists.
 */
#include "media/ui/bitmap_window_class.h"

#include "platform/qt/ui_thread.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <utility>

namespace quarn {

namespace {

BitmapWindowClass::Settings& settings()
{
    AssertOnUiThread();
    static BitmapWindowClass::Settings s;
    return s;
}

} // namespace

const BitmapWindowClass::Settings& BitmapWindowClass::Current()
{
    return settings();
}

void BitmapWindowClass::Initialize(const QString& className)
{
    Settings& s = settings();
    s.name = className.left(256);
    s.showCommand = 5;
    s.displayDepth = ReadDisplayDepth();
    s.registered = true;
}

QString BitmapWindowClass::ClassName()
{
    return settings().name;
}

bool BitmapWindowClass::IsBitmapWindow(const QWidget* window)
{
    // Only the first 99 characters count, though Initialize keeps up to 256. Windows carry the
    // name they were made with.
    AssertOnUiThread();
    return window && window->property(kClassProperty).toString().left(99) == settings().name.left(99);
}

int BitmapWindowClass::SetDefaultFixedWidth(int width)
{
    return std::exchange(settings().fixedWidth, width);
}

int BitmapWindowClass::SetDefaultFixedHeight(int height)
{
    return std::exchange(settings().fixedHeight, height);
}

double BitmapWindowClass::SetDefaultFill(double fill)
{
    return std::exchange(settings().fill, fill);
}

int BitmapWindowClass::SetDefaultEdge(int width)
{
    return std::exchange(settings().edge, width);
}

bool BitmapWindowClass::SetShowOnCreate(bool show)
{
    return std::exchange(settings().showOnCreate, show);
}

int BitmapWindowClass::ReadDisplayDepth()
{
    AssertOnUiThread();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the depth is 0, which makes BitmapClassWin read it again.
    int depth = screen ? screen->depth() : 0;
    settings().displayDepth = depth;
    return depth;
}

} // namespace quarn
