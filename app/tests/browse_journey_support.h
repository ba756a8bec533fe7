// Helpers of the journeys through the volume's browser: pictures imported into one category, the
// names the file list shows and its total, and a drag from the file list carried to a widget of
// the main window as the windowing system would carry it.
#pragma once

#include "app/tests/journey_support.h"

#include "shell/controls/drop_data_qt.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>

#include <set>

namespace quarn::testing {

// Imports a folder (or file) into one category through the menu and the import dialog, keeping
// the originals.
inline bool importInto(StartedProgram& program, const fs::path& what, int categoryId)
{
    return importFolder(program.frame(), what, QStringLiteral("Keep original"), categoryId);
}

inline ThumbnailListCtrl& volumeList(StartedProgram& program)
{
    return *program.frame()->fileView()->volumeList();
}

// The names of every file the volume list holds (all pages).
inline std::set<std::string> listedNames(StartedProgram& program)
{
    std::set<std::string> names;
    ThumbnailListCtrl& list = volumeList(program);
    for (int i = 0; i < list.entryCount(); ++i)
        names.insert(list.entryAt(i)->file().pathFileName());
    return names;
}

// Waits until the category page's last search has ended, its total is shown and the list holds
// that many files.
inline bool listShows(StartedProgram& program, int count)
{
    const QString total
        = count == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(count);
    return PumpUntil([&] {
        return program.page()->worker().idle() && program.page()->searchState() == 2
            && program.page()->progressBar()->format() == total && listPageShown(volumeList(program), count);
    });
}

// Carries drags to a widget of the main window as the windowing system would: drag enter, drag
// move and drop events at a point of the target, with the data the program's own drag put
// together. Offscreen Qt has no drag of its own (its drag ends at once with nothing done), so the
// program's drag is handed to this while it lives.
class DragCarrier {
public:
    DragCarrier()
    {
        SetDragRunner([this](QMimeData* data, QWidget* source, Qt::DropActions allowed) {
            return carry(data, source, allowed);
        });
    }
    ~DragCarrier() { SetDragRunner({}); }

    // Where the next drag is let go (target widget and point in it) and which keys are held.
    void aimAt(QWidget* target, const QPoint& point, Qt::KeyboardModifiers modifiers = {})
    {
        target_ = target;
        point_ = point;
        modifiers_ = modifiers;
    }
    int drags() const { return drags_; }
    // The formats of the last drag's data.
    const QStringList& lastFormats() const { return formats_; }

private:
    Qt::DropAction carry(QMimeData* data, QWidget*, Qt::DropActions allowed)
    {
        ++drags_;
        formats_ = data->formats();
        if (target_ == nullptr)
            return Qt::IgnoreAction;
        QDragEnterEvent enter(point_, allowed, data, Qt::LeftButton, modifiers_);
        QCoreApplication::sendEvent(target_, &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(point_, allowed, data, Qt::LeftButton, modifiers_);
        move.setDropAction(enter.dropAction());
        QCoreApplication::sendEvent(target_, &move);
        if (!move.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent drop(QPointF(point_), allowed, data, Qt::LeftButton, modifiers_);
        drop.setDropAction(move.dropAction());
        QCoreApplication::sendEvent(target_, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    QWidget* target_ = nullptr;
    QPoint point_;
    Qt::KeyboardModifiers modifiers_;
    int drags_ = 0;
    QStringList formats_;
};

// The user presses the left button on an item of the list and moves the mouse far enough to
// start a drag; the drag runs when the view takes the list's notice.
inline void dragItem(ThumbnailListCtrl& list, int item)
{
    QWidget* viewport = list.iconView()->viewport();
    const QPoint from = list.itemRect(item).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(4, 4));
    QTest::mouseMove(viewport, from + QPoint(40, 30));
    QCoreApplication::processEvents();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(40, 30));
}

} // namespace quarn::testing
