/*
 * Answers requests on a local socket with a JSON picture of the program's visible windows, so that
 * another process can read what the user sees and where it lies on the screen. FromEnvironment
 * starts listening when an environment variable names the socket, answer reads one request line
 * from each connection, and Dump builds the reply. Dump hands each visible top-level window to a
 * fresh Dumper, which walks the child widgets and appends to one flat array. Entries point to each
 * other by ids made from object addresses, and rectangles are in screen coordinates. Widgets are
 * read directly, so this must run on the GUI thread.
 */
#include "app/ui_probe.h"

#include "shell/controls/category_tree.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace quarn {

namespace {

// Items looked at in one item view: enough for every page the program shows, and a bound on the
// time one answer takes for a model of any size.
constexpr int kMostItemsWalked = 20000;
// Characters of a text box's contents told.
constexpr int kMostTextTold = 4000;

// The address in hexadecimal, so an id holds only as long as its object lives and may come back
// for a later one. A null pointer gives "0", which is how Dump says that nothing has the focus or
// that no popup is open.
QString idOf(const void* object)
{
    return QStringLiteral("%1").arg(reinterpret_cast<quintptr>(object), 0, 16);
}

// Order is x, y, width, height. An empty QRect() gives 0, 0, 0, 0, since its width and height
// count as zero.
QJsonArray rectJson(const QRect& r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

// A menu or button text as the user reads it: the mnemonic marks taken out.
QString shownText(QString text)
{
    // A doubled mark stands for a real ampersand, so it is parked as a control character before
    // the single marks go. "Save && &Quit" loses its lone mark, then the parked one returns,
    // giving "Save & Quit". Removing the marks first would lose both kinds.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Follows the label's own choice of format: plain text is told nearly as it stands, anything else
// is read as HTML and stripped of its tags.
QString plainLabelText(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        // A label shows its mnemonic mark only when it has a buddy to give the focus to; without
        // one the mark is drawn as it stands.
        return label->buddy() != nullptr ? shownText(text) : text;
    // Letting a document parse the HTML also resolves entities and line breaks, so "<b>A &amp;
    // B</b>" becomes "A & B".
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The part of the widget not hidden by its ancestors' edges, in screen coordinates.
QRect visibleOnScreen(const QWidget* widget)
{
    // The visible region can have holes or steps where other widgets cover it; its bounding box is
    // told, so a point inside the box may still be covered.
    const QRect region = widget->visibleRegion().boundingRect();
    if (region.isEmpty())
        return {};
    // The region is in the widget's own coordinates, so only its corner needs mapping; the size
    // stays the same.
    return QRect(widget->mapToGlobal(region.topLeft()), region.size());
}

// Lists the class and its bases from the most derived up, as in
// "QPushButton,QAbstractButton,QWidget,QObject", so a reader can match on a base class without
// knowing the exact subclass.
QString classChain(const QObject* object)
{
    QStringList names;
    for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass())
        names << QString::fromLatin1(meta->className());
    return names.join(QLatin1Char(','));
}

// Collects the entries for one answer. Entries are appended as the walk meets them, a widget
// before its children and before its items, tabs or sections; "k" tells the kind, "p" the owner's
// id and "win" the window's id. It starts empty and is not cleared between windows, so one object
// gathers them all.
class Dumper {
public:
    QJsonArray elements;

    void window(QWidget* window)
    {
        QJsonObject e;
        e[QStringLiteral("k")] = QStringLiteral("window");
        e[QStringLiteral("id")] = idOf(window);
        e[QStringLiteral("cls")] = classChain(window);
        e[QStringLiteral("name")] = window->objectName();
        e[QStringLiteral("title")] = window->windowTitle();
        // Origin and size of the area inside the window frame; the title bar and borders that the
        // system draws are not counted.
        e[QStringLiteral("r")] = rectJson(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
        e[QStringLiteral("modal")] = window->isModal() ? 1 : 0;
        e[QStringLiteral("active")] = window->isActiveWindow() ? 1 : 0;
        e[QStringLiteral("en")] = window->isEnabled() ? 1 : 0;
        elements.append(e);
        // Called after the append, so that the window's entry stands ahead of everything that
        // names it in "win".
        widgetTree(window, window);
    }

private:
    // Goes depth first through one window. The window itself gets no second entry as a widget, but
    // still passes the tests below: an open menu is a window of its own, and its actions are found
    // only this way.
    void widgetTree(QWidget* widget, QWidget* window)
    {
        if (widget != window)
            this->widget(widget, window);
        // These tests are separate ifs and not a chain, because a widget may pass more than one: a
        // QHeaderView is also a QAbstractItemView.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            items(view, window);
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            this->tabs(tabs, window);
        if (auto* header = qobject_cast<QHeaderView*>(widget))
            sections(header, window);
        // QMenuBar and QMenu share no base that offers actionGeometry, so each passes its own in a
        // lambda and menuEntries stays common to both.
        if (auto* bar = qobject_cast<QMenuBar*>(widget))
            menuEntries(bar, bar->actions(), window, [bar](QAction* a) { return bar->actionGeometry(a); });
        if (auto* menu = qobject_cast<QMenu*>(widget))
            menuEntries(
                menu, menu->actions(), window, [menu](QAction* a) { return menu->actionGeometry(a); });
        for (QObject* child : widget->children()) {
            auto* sub = qobject_cast<QWidget*>(child);
            // A dialog can be a child object of another window and yet be a window itself. Dump
            // reaches it through the top-level list, so following it here would tell it twice. A
            // hidden child ends its branch, as nothing below it can be on the screen.
            if (sub != nullptr && !sub->isWindow() && sub->isVisible())
                widgetTree(sub, window);
        }
    }

    void widget(QWidget* widget, QWidget* window)
    {
        QJsonObject e;
        e[QStringLiteral("k")] = QStringLiteral("widget");
        e[QStringLiteral("id")] = idOf(widget);
        e[QStringLiteral("p")] = idOf(widget->parentWidget());
        e[QStringLiteral("win")] = idOf(window);
        e[QStringLiteral("cls")] = classChain(widget);
        e[QStringLiteral("name")] = widget->objectName();
        e[QStringLiteral("r")] = rectJson(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        // "r" above is the full size even when scrolled partly away, while "vr" is what can be
        // seen. All zeros here means that the widget is wholly covered or clipped.
        e[QStringLiteral("vr")] = rectJson(visibleOnScreen(widget));
        e[QStringLiteral("en")] = widget->isEnabled() ? 1 : 0;
        e[QStringLiteral("foc")] = widget->hasFocus() ? 1 : 0;
        if (!widget->toolTip().isEmpty())
            e[QStringLiteral("tip")] = widget->toolTip();
        // What a widget that paints its own words (a picture window's message) tells
        // accessibility tools.
        if (!widget->accessibleDescription().isEmpty())
            e[QStringLiteral("acc")] = widget->accessibleDescription();
        if (widget->font().bold())
            e[QStringLiteral("bold")] = 1;
        texts(widget, e);
        elements.append(e);
    }

    // Adds the keys that depend on the kind of widget. The first matching cast wins, and a widget
    // of none of these kinds gets no extra keys. Parts inside a compound widget, such as the line
    // edit of a spin box, are children and get entries of their own from widgetTree.
    static void texts(QWidget* widget, QJsonObject& e)
    {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            e[QStringLiteral("text")] = shownText(button->text());
            // -1 means that the button cannot be checked, which keeps it apart from 0, checkable
            // but off.
            e[QStringLiteral("chk")] = button->isCheckable() ? (button->isChecked() ? 1 : 0) : -1;
            // The button Enter presses in its dialog.
            if (auto* push = qobject_cast<QPushButton*>(widget); push != nullptr && push->isDefault())
                e[QStringLiteral("dflt")] = 1;
            if (auto* tool = qobject_cast<QToolButton*>(widget)) {
                if (QAction* action = tool->defaultAction(); action != nullptr && action->data().isValid())
                    e[QStringLiteral("data")] = action->data().toInt();
                // In this mode the button has two click targets: the main face runs the action and
                // a strip at the right edge opens the menu. The style decides the strip's width;
                // with a button 40 wide and an indicator of 12, the strip starts at x 28.
                if (tool->popupMode() == QToolButton::MenuButtonPopup) {
                    const int arrow
                        = tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
                    const QRect r(
                        tool->mapToGlobal(QPoint(tool->width() - arrow, 0)), QSize(arrow, tool->height()));
                    e[QStringLiteral("arrow")] = rectJson(r);
                }
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            e[QStringLiteral("text")] = plainLabelText(label);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // What a pass phrase box holds is never told; only whether it holds anything.
            if (edit->echoMode() == QLineEdit::Normal)
                e[QStringLiteral("text")] = edit->text();
            else
                e[QStringLiteral("secret")] = edit->text().isEmpty() ? 0 : 1;
            e[QStringLiteral("ro")] = edit->isReadOnly() ? 1 : 0;
            lineEditFit(edit, e);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            e[QStringLiteral("text")] = combo->currentText();
            e[QStringLiteral("index")] = combo->currentIndex();
            QJsonArray entries;
            // The list is cut at 500 entries, so "index" may point past its end. With no current
            // entry "index" is -1.
            for (int i = 0; i < combo->count() && i < 500; ++i)
                entries.append(combo->itemText(i));
            e[QStringLiteral("items")] = entries;
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            e[QStringLiteral("text")] = spin->text();
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            e[QStringLiteral("text")] = text->toPlainText().left(kMostTextTold);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            e[QStringLiteral("text")] = plain->toPlainText().left(kMostTextTold);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            e[QStringLiteral("text")] = shownText(group->title());
            if (group->isCheckable())
                e[QStringLiteral("chk")] = group->isChecked() ? 1 : 0;
        } else if (auto* progress = qobject_cast<QProgressBar*>(widget)) {
            e[QStringLiteral("text")] = progress->text();
            e[QStringLiteral("value")] = progress->value();
            e[QStringLiteral("min")] = progress->minimum();
            e[QStringLiteral("max")] = progress->maximum();
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            e[QStringLiteral("value")] = slider->value();
            e[QStringLiteral("min")] = slider->minimum();
            e[QStringLiteral("max")] = slider->maximum();
            e[QStringLiteral("vertical")] = slider->orientation() == Qt::Vertical ? 1 : 0;
        } else if (auto* status = qobject_cast<QStatusBar*>(widget)) {
            e[QStringLiteral("text")] = status->currentMessage();
        }
    }

    // How wide a line edit's text is and how wide the part of the box that shows text is, in
    // pixels: the text is shown whole when the first is not above the second.
    static void lineEditFit(const QLineEdit* edit, QJsonObject& e)
    {
        // The option is filled by hand because QLineEdit's own initStyleOption is protected. It
        // must describe the box as the widget does, frame width and sunken state included, or the
        // style would give a different contents rectangle.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth
            = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        QRect area = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        area = area.marginsRemoved(edit->textMargins());
        // The box keeps a margin of 2 pixels on each side of its text.
        constexpr int kInnerMargin = 2;
        // With another echo mode the box draws its mask characters or nothing, so the width is
        // measured on displayText, which is what appears on the screen.
        const QString shown = edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText();
        e[QStringLiteral("tw")] = edit->fontMetrics().horizontalAdvance(shown);
        // A contents area 100 wide leaves 96 for text. The floor of 0 keeps a very narrow box from
        // telling a negative width.
        e[QStringLiteral("ta")] = std::max(0, area.width() - 2 * kInnerMargin);
    }

    // The rows of a view that are on the screen: a tree's open branches in order, a list's or
    // table's rows (first column), each with its text, check, selection and place.
    void items(QAbstractItemView* view, QWidget* window)
    {
        QAbstractItemModel* model = view->model();
        if (model == nullptr)
            return;
        auto* tree = qobject_cast<QTreeView*>(view);
        auto* checkTree = qobject_cast<CheckTreeWidget*>(view);
        const QRect viewport = view->viewport()->rect();
        // One count shared by all levels of the recursion, so the limit holds for the view as a
        // whole and not for each branch. Hidden and scrolled-away rows count as well, since they
        // cost time too.
        int walked = 0;
        // A std::function and not auto, because the lambda has to call itself by name.
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            const int rows = model->rowCount(parent);
            for (int row = 0; row < rows && walked < kMostItemsWalked; ++row, ++walked) {
                const QModelIndex index = model->index(row, 0, parent);
                if (tree != nullptr && tree->isRowHidden(row, parent))
                    continue;
                const QRect rect = view->visualRect(index);
                // The row's rectangle is in viewport coordinates. Only the part inside the
                // viewport is passed on, so the place told for a half-scrolled row can be clicked
                // at its middle.
                if (!rect.isEmpty() && rect.intersects(viewport))
                    item(view, tree, checkTree, index, depth, rect.intersected(viewport), window);
                // Outside the test above on purpose: an open branch whose own row has scrolled off
                // the top can still have children in view. Lists and tables have no tree, so they
                // stay at depth 0.
                if (tree != nullptr && tree->isExpanded(index))
                    walk(index, depth + 1);
            }
        };
        // Starting at the view's root index keeps the walk to the part of the model that this view
        // shows.
        walk(view->rootIndex(), 0);
    }

    // Writes one row from its first-column index. The caller has already clipped the rectangle in
    // shown to the viewport.
    void item(QAbstractItemView* view, QTreeView* tree, CheckTreeWidget* checkTree, const QModelIndex& index,
        int depth, const QRect& shown, QWidget* window)
    {
        QWidget* port = view->viewport();
        QJsonObject e;
        e[QStringLiteral("k")] = QStringLiteral("item");
        // The owner is the view, not its viewport, although the places are mapped from the
        // viewport.
        e[QStringLiteral("p")] = idOf(view);
        e[QStringLiteral("win")] = idOf(window);
        e[QStringLiteral("text")] = index.data(Qt::DisplayRole).toString();
        e[QStringLiteral("r")] = rectJson(QRect(port->mapToGlobal(shown.topLeft()), shown.size()));
        e[QStringLiteral("row")] = index.row();
        e[QStringLiteral("depth")] = depth;
        const QVariant check = index.data(Qt::CheckStateRole);
        // These are Qt::CheckState numbers: 0 off, 1 partly, 2 on. A checked row therefore tells
        // 2, where a checked button tells 1.
        e[QStringLiteral("chk")] = check.isValid() ? check.toInt() : -1;
        const QVariant font = index.data(Qt::FontRole);
        e[QStringLiteral("bold")] = font.isValid() && font.value<QFont>().bold() ? 1 : 0;
        const QVariant user = index.data(Qt::UserRole);
        // User data that has no conversion to int is left out, not told as 0.
        if (user.isValid() && user.canConvert<int>())
            e[QStringLiteral("data")] = user.toInt();
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty())
            e[QStringLiteral("tip")] = tip;
        const QString accessible = index.data(Qt::AccessibleTextRole).toString();
        if (!accessible.isEmpty())
            e[QStringLiteral("acc")] = accessible;
        if (view->selectionModel() != nullptr)
            e[QStringLiteral("sel")] = view->selectionModel()->isSelected(index) ? 1 : 0;
        e[QStringLiteral("cur")] = view->currentIndex() == index ? 1 : 0;
        const QAbstractItemModel* model = index.model();
        if (model->columnCount(index.parent()) > 1) {
            QJsonArray columns;
            // Starts at 1 because "text" already holds column 0, and stops before 16, so at most
            // 15 further columns are told.
            for (int c = 1; c < model->columnCount(index.parent()) && c < 16; ++c)
                columns.append(model->index(index.row(), c, index.parent()).data(Qt::DisplayRole).toString());
            e[QStringLiteral("cols")] = columns;
        }
        if (tree != nullptr) {
            const bool children = model->hasChildren(index);
            e[QStringLiteral("kids")] = children ? 1 : 0;
            e[QStringLiteral("exp")] = tree->isExpanded(index) ? 1 : 0;
            // Without root decoration a tree draws no arrow beside its top rows, so at depth 0
            // there is nothing to point at; deeper rows have one whenever they have children.
            if (children && (tree->rootIsDecorated() || depth > 0)) {
                const QRect label = tree->visualRect(index);
                // visualRect begins after the indentation, so the arrow lies in the one step just
                // left of it: a label at x 40 with an indentation of 20 puts the arrow at 20 to
                // 39. This rectangle is not clipped to the viewport, unlike "r".
                const QRect arrow(
                    label.left() - tree->indentation(), label.top(), tree->indentation(), label.height());
                e[QStringLiteral("arrow")]
                    = rectJson(QRect(port->mapToGlobal(arrow.topLeft()), arrow.size()));
            }
        }
        if (checkTree != nullptr) {
            QTreeWidgetItem* treeItem = checkTree->itemFromIndex(index);
            // Both rectangles are taken as viewport coordinates and mapped through port; an empty
            // one means that its key is absent.
            const QRect box = checkTree->checkRect(treeItem);
            const QRect picture = checkTree->pictureRect(treeItem);
            if (!box.isEmpty())
                e[QStringLiteral("box")] = rectJson(QRect(port->mapToGlobal(box.topLeft()), box.size()));
            if (!picture.isEmpty())
                e[QStringLiteral("pic")]
                    = rectJson(QRect(port->mapToGlobal(picture.topLeft()), picture.size()));
        }
        elements.append(e);
    }

    void tabs(QTabBar* bar, QWidget* window)
    {
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect r = bar->tabRect(i);
            QJsonObject e;
            e[QStringLiteral("k")] = QStringLiteral("tab");
            e[QStringLiteral("p")] = idOf(bar);
            e[QStringLiteral("win")] = idOf(window);
            e[QStringLiteral("text")] = shownText(bar->tabText(i));
            e[QStringLiteral("tip")] = bar->tabToolTip(i);
            // The tab's index in the bar, hidden tabs counted, so the numbers told may have gaps.
            e[QStringLiteral("row")] = i;
            e[QStringLiteral("r")] = rectJson(QRect(bar->mapToGlobal(r.topLeft()), r.size()));
            e[QStringLiteral("cur")] = bar->currentIndex() == i ? 1 : 0;
            e[QStringLiteral("en")] = bar->isTabEnabled(i) ? 1 : 0;
            // The tab's whole text against the room its tab gives (a shortened tab shows less).
            e[QStringLiteral("tw")] = bar->fontMetrics().horizontalAdvance(shownText(bar->tabText(i)));
            // The full width of the tab, with nothing taken off for padding or a close button,
            // unlike the "ta" of a line edit.
            e[QStringLiteral("ta")] = r.width();
            elements.append(e);
        }
    }

    void sections(QHeaderView* header, QWidget* window)
    {
        if (header->model() == nullptr)
            return;
        // i is the logical section, the model's column or row number. It keeps its value when the
        // user drags sections about, so the order of entries may differ from the order on the
        // screen.
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            // Already allows for scrolling and moved sections. It is an offset along the header's
            // length only; the other side is the full height or width, so a section at 120 of size
            // 80 in a horizontal header becomes 120, 0, 80 and the header's height.
            const int position = header->sectionViewportPosition(i);
            const int size = header->sectionSize(i);
            const QRect local = header->orientation() == Qt::Horizontal
                ? QRect(position, 0, size, header->height())
                : QRect(0, position, header->width(), size);
            QJsonObject e;
            e[QStringLiteral("k")] = QStringLiteral("section");
            e[QStringLiteral("p")] = idOf(header);
            e[QStringLiteral("win")] = idOf(window);
            e[QStringLiteral("text")] = header->model()->headerData(i, header->orientation()).toString();
            e[QStringLiteral("row")] = i;
            e[QStringLiteral("r")]
                = rectJson(QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size()));
            elements.append(e);
        }
    }

    // Geometry is called with an action and must return its rectangle in owner's coordinates, as
    // the result is mapped to the screen through owner.
    template <typename Geometry>
    void menuEntries(QWidget* owner, const QList<QAction*>& actions, QWidget* window, Geometry geometry)
    {
        for (QAction* action : actions) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            const QRect r = geometry(action);
            QJsonObject e;
            e[QStringLiteral("k")] = QStringLiteral("action");
            e[QStringLiteral("p")] = idOf(owner);
            e[QStringLiteral("win")] = idOf(window);
            e[QStringLiteral("text")] = shownText(action->text());
            e[QStringLiteral("r")] = rectJson(QRect(owner->mapToGlobal(r.topLeft()), r.size()));
            e[QStringLiteral("en")] = action->isEnabled() ? 1 : 0;
            e[QStringLiteral("chk")] = action->isCheckable() ? (action->isChecked() ? 1 : 0) : -1;
            if (action->data().isValid())
                e[QStringLiteral("data")] = action->data().toInt();
            // Only says that a submenu exists. Its entries are told once it is open, when it is a
            // visible window that Dump finds.
            if (action->menu() != nullptr)
                e[QStringLiteral("sub")] = 1;
            if (!action->shortcut().isEmpty())
                e[QStringLiteral("keys")] = action->shortcut().toString();
            // The entry a menu has lit (the one Return runs).
            if (const auto* menu = qobject_cast<QMenu*>(owner);
                menu != nullptr && menu->activeAction() == action)
                e[QStringLiteral("cur")] = 1;
            elements.append(e);
        }
    }
};

} // namespace

// The server is a child of the probe, so it is deleted with it and the raw pointer needs no
// delete.
UiProbe::UiProbe()
    : server_(new QLocalServer(this))
{ }

UiProbe::~UiProbe() = default;

// Returns null both when no probe is asked for, the variable being unset or empty, and when the
// socket cannot be made; the second case also prints the reason to stderr.
std::unique_ptr<UiProbe> UiProbe::FromEnvironment()
{
    const char* path = std::getenv(kEnvironmentName);
    if (path == nullptr || *path == '\0')
        return nullptr;
    std::unique_ptr<UiProbe> probe(new UiProbe);
    const QString name = QString::fromLocal8Bit(path);
    // On Unix a socket file left behind by a crashed run would make listen fail, so it is cleared
    // first.
    QLocalServer::removeServer(name);
    // Has to come before listen, which applies the option as it creates the socket; it limits
    // connections to the same user.
    probe->server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!probe->server_->listen(name)) {
        std::fprintf(stderr, "quarn: the probe socket %s cannot be made: %s\n", path,
            probe->server_->errorString().toLocal8Bit().constData());
        return nullptr;
    }
    QObject::connect(probe->server_, &QLocalServer::newConnection, probe.get(), &UiProbe::answer);
    return probe;
}

void UiProbe::answer()
{
    // Several clients may be waiting when the signal is handled, so the queue is emptied in a
    // loop.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // deleteLater and not delete, because the socket is still in the middle of emitting its
        // signal.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            // Data may arrive in pieces: after "du" nothing happens, and once "mp" and a newline
            // follow the whole line is read. The bytes stay buffered in the socket until then.
            if (!socket->canReadLine())
                return;
            // Trimming drops the line ending, so "dump" is known with either a newline or a
            // carriage return and newline.
            const QByteArray request = socket->readLine().trimmed();
            socket->write(request == "dump" ? Dump() : QByteArray("{\"error\":\"unknown request\"}"));
            socket->write("\n");
            // One request per connection. The call lets the bytes already written go out before it
            // closes, so the reply is not cut short.
            socket->disconnectFromServer();
        });
    }
}

QByteArray UiProbe::Dump()
{
    Dumper dumper;
    // The list holds hidden windows as well, such as closed menus and dialogs kept for reuse, so
    // each is tested.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            dumper.window(window);
    QJsonObject root;
    root[QStringLiteral("elements")] = dumper.elements;
    // These four are ids to look up among the elements, with "0" for none.
    root[QStringLiteral("focus")] = idOf(QApplication::focusWidget());
    root[QStringLiteral("active")] = idOf(QApplication::activeWindow());
    root[QStringLiteral("modal")] = idOf(QApplication::activeModalWidget());
    root[QStringLiteral("popup")] = idOf(QApplication::activePopupWidget());
    const QPoint pointer = QCursor::pos();
    root[QStringLiteral("pointer")] = QJsonArray { pointer.x(), pointer.y() };
    // Compact form has no line breaks, and those inside texts are escaped, so the newline that
    // answer adds marks the end of the reply.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace quarn
