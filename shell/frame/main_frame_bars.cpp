// The main window's bars: the menu built from the menu table, the four pane toolbars with their
// drop-down menus, the view styles they switch, the recent volumes of the File menu (FrameBars),
// and the frame's status bar with the inactivity countdown and the media panel.
#include "shell/frame/frame_bars.h"

#include "shell/frame/main_frame.h"

#include "shell/frame/main_frame_parts.h"

#include "core/settings/app_settings.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/viewer_host.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/media_panel.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace quarn {

using namespace main_frame_parts;

// Turns the resource tables into menus, shortcuts and toolbars whose items carry a command id as
// their action data. A click or key hands that id to the frame's OnCommand, and the enabled state
// comes back through CommandEnabled, asked again whenever a menu is about to open. Toolbars are
// numbered 1 to 4 and kept at index number minus 1, with one view style per number stored the same
// way. The recent entries are found again by id, so the menu has to be built before they can be
// filled in. The status bar's media panel reaches the slide show through callbacks instead of
// command ids.
void FrameBars::buildMenu()
{
    // Holds the latest menu made at each level, so an entry at level 2 goes into stack[1]. The
    // table therefore has to list a menu before its entries.
    QMenu* stack[4] = {};
    for (const MenuEntry& entry : MainMenu()) {
        if (entry.level < 0 || entry.level > 3)
            continue;
        QMenu* parent = entry.level == 0 ? nullptr : stack[entry.level - 1];
        // Drops a nested entry when no menu has been made at the level above it.
        if (entry.level > 0 && parent == nullptr)
            continue;
        // Id 0 marks an entry that runs nothing: with a text it opens a submenu, without one it is
        // a separator.
        if (entry.id == 0 && !entry.text.empty()) {
            QMenu* menu = parent == nullptr ? frame_.menuBar()->addMenu(text(entry.text))
                                            : parent->addMenu(text(entry.text));
            QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this] { frame_.UpdateCommandStates(); });
            stack[entry.level] = menu;
            continue;
        }
        // Separators and commands need a level of 1 or more, because parent is null at level 0.
        if (entry.id == 0) {
            parent->addSeparator();
            continue;
        }
        QAction* action = parent->addAction(text(entry.text));
        action->setData(entry.id);
        action->setStatusTip(text(ResourceStringPart(entry.id, 0)));
        // The lambda copies the plain number, so it does not depend on the loop's reference once
        // the loop has moved on.
        const int id = entry.id;
        QObject::connect(action, &QAction::triggered, &frame_, [this, id] { frame_.OnCommand(id); });
    }
    // The accelerators run their commands through the same door as the menu, which asks at the
    // moment of the key whether the command may run (the focused pane, its selection). A text box
    // with the focus keeps its own copy, cut and paste keys.
    for (const Accelerator& key : MainAccelerators()) {
        auto* shortcut = new QShortcut(
            QKeySequence(QString::fromLatin1(key.keys.data(), static_cast<qsizetype>(key.keys.size()))),
            &frame_);
        shortcut->setContext(Qt::WindowShortcut);
        const int id = key.id;
        QObject::connect(shortcut, &QShortcut::activated, &frame_, [this, id] { frame_.OnCommand(id); });
    }
    // Comes last because it searches the finished menu bar for the recent entries by their ids.
    updateRecentMenu();
}

void FrameBars::buildToolbars()
{
    // Each table's number has to lie in 1 to 4, as it is the index into toolbars_, and the label
    // loop further down dereferences all four slots.
    for (const ToolbarTable& table : PaneToolbars()) {
        auto* bar = new MOToolBar(QStringLiteral("Toolbar %1").arg(table.number), &frame_);
        bar->setObjectName(QStringLiteral("toolbar%1").arg(table.resourceId));
        bar->LoadWithLabels(table.resourceId);
        for (QAction* action : bar->actions()) {
            // Separators and other actions without a command id have nothing to connect.
            if (!action->data().isValid())
                continue;
            const int id = action->data().toInt();
            if (QMenu* menu = buildDropMenu(id, table.number)) {
                action->setMenu(menu);
                // With InstantPopup a click anywhere on the button opens the menu; with
                // MenuButtonPopup only the arrow does, and the button itself runs its command.
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                    button->setPopupMode(isOneOf(id, kVolumeButtons) && id != res::kButtonWebVolume
                            ? QToolButton::InstantPopup
                            : QToolButton::MenuButtonPopup);
            }
            // Volume buttons other than the web one only open their menu, so their trigger is left
            // unconnected.
            if (!isOneOf(id, kVolumeButtons) || id == res::kButtonWebVolume)
                QObject::connect(action, &QAction::triggered, &frame_, [this, id] { frame_.OnCommand(id); });
        }
        // The bar's own context menu toggles the labels.
        QObject::connect(bar, &MOToolBar::command, &frame_, [this](int id) { frame_.OnCommand(id); });
        frame_.addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(table.shownAtStart);
        toolbars_[static_cast<size_t>(table.number - 1)] = bar;
    }
    // The bars start opposite to the setting and toggle once, so they show labels when the
    // setting is not 0.
    const bool labels = host_.settings().thumbnails.showToolbarLabels != 0;
    for (MOToolBar* bar : toolbars_)
        bar->SetLabelsFlag(!labels);
    // The toggle also writes the setting back as 0 or 1: a stored 5 gives labels true, the bars
    // start at false, flip to true, and 1 is saved.
    OnToggleLabels();
    // SetToolbarMode(1) returns at once from here on, so the table has to show toolbar 1 at the
    // start.
    toolbarMode_ = 1;
    frame_.UpdateCommandStates();
}

// Builds the menu for one button, or returns null for a button that has none. The mode is the
// number of the toolbar holding the button. The frame owns the menu, and the marks are worked out
// each time it opens, because Qt flips a checkable item by itself when it is clicked.
QMenu* FrameBars::buildDropMenu(int buttonId, int mode)
{
    auto* menu = new QMenu(&frame_);
    auto add = [this, menu](int id, const char* label) {
        QAction* item = menu->addAction(QString::fromUtf8(label));
        item->setData(id);
        QObject::connect(item, &QAction::triggered, &frame_, [this, id] { frame_.OnCommand(id); });
        return item;
    };
    if (isOneOf(buttonId, kVolumeButtons)) {
        add(res::kNewVolume, "&New Volume");
        add(res::kOpenVolume, "&Open Volume");
        menu->addSeparator();
        add(res::kImportFiles, "&Import Files into Volume");
        // Shown while the volume open is damaged.
        QAction* repair = add(res::kRepairVolume, "&Repair Volume ...");
        QObject::connect(menu, &QMenu::aboutToShow, &frame_,
            [this, repair] { repair->setVisible(frame_.CommandEnabled(res::kRepairVolume)); });
    } else if (isOneOf(buttonId, kViewsButtons)) {
        QAction* thumbnails = add(res::kViewStyleThumbnails, "&Thumbnails");
        QAction* list = add(res::kViewStyleList, "&List");
        QAction* report = add(res::kViewStyleReport, "&Report");
        for (QAction* item : { thumbnails, list, report })
            item->setCheckable(true);
        QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this, mode, thumbnails, list, report] {
            const int style = GetViewStyle(mode);
            // News and web lists, modes 3 and 4, have no thumbnails. The shared handler at the end
            // leaves this item grey, although its command is always enabled.
            thumbnails->setEnabled(mode <= 2);
            thumbnails->setChecked(style == 0);
            list->setChecked(style == 1);
            report->setChecked(style == 2);
        });
    } else if (isOneOf(buttonId, kLayoutButtons)) {
        QAction* items[3] = { add(res::kUseLayout1, "Use Layout &1"), add(res::kUseLayout2, "Use Layout &2"),
            add(res::kUseLayout3, "Use Layout &3") };
        for (QAction* item : items)
            item->setCheckable(true);
        QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this, items] {
            for (int i = 0; i < 3; ++i)
                items[i]->setChecked(i == frame_.placement().currentLayout());
        });
    } else if (isOneOf(buttonId, kTileButtons)) {
        QAction* items[5] = { add(res::kTileSingleImage, "&Single Image"), add(res::kTileCascade, "&Cascade"),
            add(res::kTileMosaic, "&Mosaic"), add(res::kTileFixed, "&Fixed"),
            add(res::kTileDynamic, "&Dynamic") };
        for (QAction* item : items)
            item->setCheckable(true);
        QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this, items] {
            for (QAction* item : items) {
                item->setChecked(item->data().toInt() == frame_.arrangeCommand());
                // The shared handler skips a checkable item that is disabled, so without this line
                // an arrangement once greyed would stay grey.
                item->setEnabled(frame_.CommandEnabled(item->data().toInt()));
            }
        });
    } else if (buttonId == res::kButtonDownloadArticles) {
        add(res::kNewsDownloadSelected, "Download &Selected");
        add(res::kNewsDownloadAll, "Download &All");
    } else if (buttonId == res::kButtonScanWebSite) {
        add(res::kWebScanOnly, "&Scan");
        add(res::kWebDownloadOnly, "&Download");
    } else if (isOneOf(buttonId, kSlideshowButtons)) {
        QAction* random = add(res::kRandomPlay, "&Random Play");
        QAction* sequential = add(res::kSequentialPlay, "Se&quential Play");
        menu->addSeparator();
        QAction* play = add(res::kMediaPlay, "&Play");
        QAction* pause = add(res::kMediaPause, "P&ause");
        QAction* stop = add(res::kMediaStop, "&Stop");
        add(res::kMediaPrevious, "Pre&vious");
        add(res::kMediaNext, "&Next");
        menu->addSeparator();
        add(res::kSlideshowSettings, "S&ettings ...");
        for (QAction* item : { random, sequential, play, pause, stop })
            item->setCheckable(true);
        QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this, random, sequential, play, pause, stop] {
            // With a show and an open volume: its order, and its state (stopped, playing, paused).
            const bool marks = frame_.slideShow_ != nullptr && host_.openVolume() != nullptr;
            // Testing marks first keeps a missing show from being dereferenced; it also leaves
            // both order items unticked when there is no show or no open volume.
            const bool randomOrder = marks && frame_.slideShow_->show().random();
            const int state = marks ? frame_.slideShow_->State() : -1;
            random->setChecked(marks && randomOrder);
            sequential->setChecked(marks && !randomOrder);
            stop->setChecked(state == SlideShow::kStopped);
            play->setChecked(state == SlideShow::kPlaying);
            pause->setChecked(state == SlideShow::kPaused);
            // Marked items follow the show's state, grey or not, each time.
            for (QAction* item : { random, sequential, play, pause, stop })
                item->setEnabled(frame_.CommandEnabled(item->data().toInt()));
        });
    } else {
        // The menu was created before the button was known to have one, so it is deleted here
        // instead of staying with the frame.
        delete menu;
        return nullptr;
    }
    // Connected last, since Qt calls slots in the order of connection: the handlers above have
    // already set their states. A checkable item they disabled is passed over, so Thumbnails on
    // toolbar 3 stays grey, while the other items with an id are asked again through
    // CommandEnabled.
    QObject::connect(menu, &QMenu::aboutToShow, &frame_, [this, menu] {
        for (QAction* item : menu->actions())
            if (item->data().isValid() && !(item->isCheckable() && !item->isEnabled()))
                item->setEnabled(frame_.CommandEnabled(item->data().toInt()));
    });
    return menu;
}

// Shows the bar of one pane and hides the others. A mode outside 1 to 4, or the one already set,
// changes nothing. The stored mode is also what commandToolbar falls back on.
void FrameBars::SetToolbarMode(int mode)
{
    if (mode < 1 || mode > 4 || mode == toolbarMode_)
        return;
    for (QToolBar* bar : toolbars_)
        if (bar != nullptr)
            bar->setVisible(false);
    if (QToolBar* bar = toolbars_[static_cast<size_t>(mode - 1)])
        bar->setVisible(true);
    toolbarMode_ = mode;
}

void FrameBars::SetToolbarButtonCheck(int toolbar, int buttonId, bool checked)
{
    if (toolbar < 1 || toolbar > 4)
        return;
    QToolBar* bar = toolbars_[static_cast<size_t>(toolbar - 1)];
    if (bar == nullptr)
        return;
    for (QAction* action : bar->actions())
        if (action->data().isValid() && action->data().toInt() == buttonId) {
            // A plain button counts as unchecked, so asking for false returns here and it becomes
            // checkable only when it is first checked.
            if (action->isChecked() == checked)
                return;
            // Has to precede setChecked, because an action that is not checkable cannot show a
            // check.
            action->setCheckable(true);
            action->setChecked(checked);
            return;
        }
}

// Gives 0 for thumbnails, 1 for list and 2 for report, or -1 for a mode outside 1 to 4, which
// ticks no item in the Views menu.
int FrameBars::GetViewStyle(int mode) const
{
    return mode >= 1 && mode <= 4 ? viewStyles_[static_cast<size_t>(mode - 1)] : -1;
}

// Sets the style a command names, or steps to the next one for any other id, such as a Views
// button. The result is stored for the mode and then passed to the file view, if there is one.
void FrameBars::nextViewStyle(int mode, int commandId)
{
    if (mode < 1 || mode > 4)
        return;
    int style = viewStyles_[static_cast<size_t>(mode - 1)];
    if (commandId == res::kViewStyleList)
        style = 1;
    else if (commandId == res::kViewStyleThumbnails || commandId == res::kViewStyleThumbnails2)
        style = 0;
    else if (commandId == res::kViewStyleReport)
        style = 2;
    else {
        // Modes 1 and 2 go 0, 1, 2 and back to 0. In mode 3 or 4, style 2 wraps to 0 and is raised
        // to 1, so the button alternates between list and report.
        style = style >= 2 ? 0 : style + 1;
        if (style == 0 && mode >= 3)
            style = 1; // news and web lists have no thumbnails
    }
    viewStyles_[static_cast<size_t>(mode - 1)] = style;
    // The view's own numbering: 0 thumbnails, 1 report, 3 list.
    if (frame_.fileView() != nullptr)
        frame_.fileView()->SetViewStyle(style == 1 ? 3 : style == 2 ? 1 : 0);
}

// Refills the existing entries instead of rebuilding them, so each id stays tied to its slot in
// the settings. An empty slot is hidden and appears once it has a path.
void FrameBars::updateRecentMenu()
{
    const auto& recent = host_.settings().framework.recentFiles;
    for (QAction* action : frame_.menuBar()->findChildren<QAction*>()) {
        if (!action->data().isValid())
            continue;
        // The recent ids run consecutively from kRecentFile1: that id gives index 0 and the label
        // "&1" followed by the path. Other commands fall outside the range and are skipped.
        const int index = action->data().toInt() - res::kRecentFile1;
        if (index < 0 || index >= res::kRecentFileCount)
            continue;
        const std::string& path = recent[static_cast<size_t>(index)];
        action->setVisible(!path.empty());
        action->setText(QStringLiteral("&%1 %2").arg(index + 1).arg(QString::fromStdString(path)));
    }
}

void FrameBars::OnToggleLabels()
{
    for (MOToolBar* bar : toolbars_)
        if (bar != nullptr)
            bar->ToggleLabels();
    // Read from the first bar after the flip; it can speak for all of them because buildToolbars
    // gave them the same starting flag.
    if (toolbars_[0] != nullptr)
        host_.settings().thumbnails.showToolbarLabels = toolbars_[0]->labels() ? 1 : 0;
}

MOToolBar* FrameBars::paneToolbar(int number) const
{
    return number >= 1 && number <= 4 ? toolbars_[static_cast<size_t>(number - 1)] : nullptr;
}

// Finds the toolbar a command belongs to, taking the first table that lists the id. An id on no
// toolbar counts for the one now shown, which is how a view style chosen from a menu gets its
// mode.
int FrameBars::commandToolbar(int id) const
{
    for (const ToolbarTable& table : PaneToolbars())
        if (std::find(table.buttons.begin(), table.buttons.end(), id) != table.buttons.end())
            return table.number;
    return toolbarMode_;
}

void CMainFrame::buildStatusBar()
{
    inactivityPane_ = new QLabel(QStringLiteral("OFF "), this);
    inactivityPane_->setObjectName(QStringLiteral("pane%1").arg(res::kInactivityPane));
    inactivityPane_->setAutoFillBackground(true);
    inactivityPane_->setMinimumWidth(40);
    inactivityPane_->setAlignment(Qt::AlignCenter);
    // Permanent widgets stay visible while the status bar shows a message, so the countdown is not
    // covered.
    statusBar()->addPermanentWidget(inactivityPane_);
    // The callbacks capture the frame, which is also the panel's parent, so the panel is destroyed
    // with it.
    MediaPanel::Actions actions;
    actions.playListedSounds = [this] { return PlayListedSounds(); };
    actions.slideShowState = [] { return ViewerHost::Get().SlideShowState(); };
    actions.slideShowExists = [] {
        const SlideShowPlayer* show = SlideShowPlayer::Current();
        return show != nullptr && show->HasShow();
    };
    // Presses the show's buttons directly, without the CommandEnabled check that menu commands
    // pass through.
    actions.slideShowButton = [this](int pane) {
        if (!slideShow_)
            return;
        switch (pane) {
        case MediaPanel::kPlayPane:
            // Play on a stopped show starts a new one from the selection; in any other state it is
            // passed to the current show.
            if (slideShow_->State() == SlideShow::kStopped)
                StartSlideShowOfSelection();
            else
                slideShow_->RunButton(SlideShow::kOpPlay);
            break;
        case MediaPanel::kPausePane:
            slideShow_->RunButton(SlideShow::kOpPause);
            break;
        case MediaPanel::kNextPane:
            slideShow_->RunButton(SlideShow::kOpNext);
            break;
        case MediaPanel::kPrevPane:
            slideShow_->RunButton(SlideShow::kOpPrevious);
            break;
        case MediaPanel::kStopPane:
            slideShow_->RunButton(SlideShow::kOpStop);
            break;
        default:
            break;
        }
    };
    mediaPanel_ = new MediaPanel(std::move(actions), this);
    statusBar()->addPermanentWidget(mediaPanel_);
    // Given no timeout, so the text stays until another message replaces or clears it.
    statusBar()->showMessage(QStringLiteral("Ready"));
}

} // namespace quarn
