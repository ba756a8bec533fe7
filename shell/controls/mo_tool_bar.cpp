/*
 * Builds a tool bar from a resource table and gives its buttons one common size, with labels under
 * the pictures or without. The command id stored as each action's data links the table, the
 * lookups and the state map. Loading and switching the labels on both measure the buttons first
 * and then apply the size. The context menu only emits a command, so the labels change when
 * ToggleLabels is called and not through the menu itself.
 */
#include "shell/controls/mo_tool_bar.h"

#include "resources/icons.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

#include <QActionEvent>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace quarn {

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const ToolbarTable* tableOfResource(int resourceId)
{
    for (const ToolbarTable& table : PaneToolbars())
        if (table.resourceId == resourceId)
            return &table;
    return nullptr;
}

} // namespace

// The label is what follows the last newline of the command's string: "Open a file\nOpen" gives
// "Open", and a string without a newline is used whole.
QString MOToolBar::LabelOf(int commandId)
{
    const std::string_view whole = LoadResourceString(commandId);
    const size_t newline = whole.rfind('\n');
    return text(newline == std::string_view::npos ? whole : whole.substr(newline + 1));
}

MOToolBar::MOToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The bar filters its own events too, so a key press that reaches the bar itself takes the
    // same path as one on a button.
    installEventFilter(this);
}

// An unknown id fails before anything is cleared, so the bar keeps its present buttons. Id 0 in
// the table stands for a separator.
bool MOToolBar::LoadWithLabels(int toolbarResourceId)
{
    const ToolbarTable* table = tableOfResource(toolbarResourceId);
    if (table == nullptr)
        return false;
    clear();
    // States left from the old buttons would make SetButtonState take the new ones as already set
    // and return early.
    states_.clear();
    for (int id : table->buttons) {
        if (id == 0) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(ResourceIcon(id), LabelOf(id));
        action->setData(id);
        action->setToolTip(text(ResourceStringPart(id, 1)));
        action->setStatusTip(text(ResourceStringPart(id, 0)));
    }
    labels_ = true;
    // The style goes first because the size hints measured next depend on it.
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The largest button with its label.
    largest_ = QSize();
    // Width and height grow separately: hints of 40x38 and 52x36 give 52x38.
    for (QAction* action : actions())
        if (QWidget* button = widgetForAction(action); button != nullptr && !action->isSeparator())
            largest_ = largest_.expandedTo(button->sizeHint());
    applyButtonSize();
    return true;
}

QSize MOToolBar::GetButtonSize() const
{
    if (!labels_)
        return kPlainButton;
    return { std::max(largest_.width(), kMinLabelledWidth), largest_.height() };
}

void MOToolBar::applyButtonSize()
{
    const QSize size = GetButtonSize();
    for (QAction* action : actions()) {
        auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
        if (button == nullptr || action->isSeparator())
            continue;
        // Never smaller than the style needs for the picture (and the label, when shown).
        button->setMinimumSize(0, 0);
        button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // A button that needs more than the common size grows only in that direction: 23x22 with a
        // hint of 26x20 becomes 26x22.
        button->setFixedSize(size.expandedTo(button->sizeHint()));
    }
}

void MOToolBar::ToggleLabels()
{
    labels_ = !labels_;
    setToolButtonStyle(labels_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    if (labels_) {
        // Measured again: the font may have changed since the bar was loaded.
        largest_ = QSize();
        for (QAction* action : actions())
            if (QWidget* button = widgetForAction(action); button != nullptr && !action->isSeparator()) {
                button->setMinimumSize(0, 0);
                button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                largest_ = largest_.expandedTo(button->sizeHint());
            }
    }
    applyButtonSize();
    updateGeometry(); // the frame lays itself out again
}

QAction* MOToolBar::commandAction(int commandId) const
{
    // Separators are skipped because they carry no data, which would read as command 0.
    for (QAction* action : actions())
        if (!action->isSeparator() && action->data().toInt() == commandId)
            return action;
    return nullptr;
}

QToolButton* MOToolBar::commandButton(int commandId) const
{
    QAction* action = commandAction(commandId);
    return action != nullptr ? qobject_cast<QToolButton*>(widgetForAction(action)) : nullptr;
}

// An unknown command is ignored and no state is stored for it. The indeterminate state shows as an
// unchecked button at half opacity.
void MOToolBar::SetButtonState(int commandId, int state)
{
    QAction* action = commandAction(commandId);
    if (action == nullptr)
        return;
    const int old = ButtonState(commandId);
    if (old == state)
        return; // unchanged: no repaint
    states_[commandId] = state;
    // An action once made checkable stays so; going back to unchecked only clears the mark.
    action->setCheckable(state != kUnchecked || action->isCheckable());
    action->setChecked(state == kChecked);
    if (QToolButton* button = commandButton(commandId)) {
        if (state == kIndeterminate) {
            auto* grey = new QGraphicsOpacityEffect(button);
            grey->setOpacity(0.5);
            // The button owns the effect and deletes it when another one, or null, is set.
            button->setGraphicsEffect(grey);
        } else {
            button->setGraphicsEffect(nullptr);
        }
    }
    update();
}

int MOToolBar::ButtonState(int commandId) const
{
    auto it = states_.find(commandId);
    // A command never set counts as unchecked, so unchecking it first changes nothing.
    return it != states_.end() ? it->second : kUnchecked;
}

QString MOToolBar::contextMenuText() const
{
    return labels_ ? QStringLiteral("No text labels") : QStringLiteral("Show text labels");
}

void MOToolBar::ShowContextMenu(const QPoint& globalPosition)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("MOToolBarMenu"));
    QAction* entry = menu.addAction(contextMenuText());
    entry->setData(res::kToggleLabels);
    // A dismissed menu returns null, which matches no entry, so nothing is emitted.
    if (menu.exec(globalPosition) == entry)
        emit command(res::kToggleLabels);
}

void MOToolBar::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
    ShowContextMenu(event->globalPos());
}

bool MOToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is tested as a bit, so further modifiers held with it still match.
        if (key->key() == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier) != 0) {
            ShowContextMenu(mapToGlobal(QPoint(5, 5)));
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

void MOToolBar::actionEvent(QActionEvent* event)
{
    // The base class creates the action's widget here, so it must run before the lookup below.
    QToolBar::actionEvent(event);
    // Shift+F10 on a button opens the bar's menu too.
    if (event->type() == QEvent::ActionAdded)
        if (QWidget* button = widgetForAction(event->action()))
            button->installEventFilter(this);
}

} // namespace quarn
