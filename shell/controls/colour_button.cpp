/*
 * Draws a button with its colour on it and runs the modal grid of swatches that the button drops.
 * A mouse or space bar release leads to runGrid, which hands the current colour to the grid, waits
 * for it to end and reads the chosen entry from the shared table. While the grid is up it grabs
 * the mouse to see clicks outside itself, so each step that opens another dialog or ends the grid
 * has to give the grab back. Swatches read the table when they paint, so they hold no colours of
 * their own.
 */
#include "shell/controls/colour_button.h"

#include "platform/registry.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

// The table is made on the first call and lives until the program ends. The thread check takes the
// place of a lock.
CustomColourTable& CustomColours()
{
    AssertOnUiThread();
    static CustomColourTable table;
    return table;
}

namespace {

// One colour of the grid: a button face with the entry's colour inside it.
class SwatchButton : public QPushButton {
public:
    SwatchButton(int index, QWidget* parent)
        : QPushButton(parent)
        , index_(index)
    {
        setObjectName(QString::number(ColourGridDlg::kFirstSwatch + index));
        // Without focus, the swatches are passed over by the Tab key.
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        const int side = fontMetrics().height() + 6;
        return { side, side };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
        const QColor colour = QColorFromColorRef(CustomColours().colours[static_cast<size_t>(index_)]);
        // The colour one pixel short at the bottom right, inside the face's edge.
        const QRect inside = rect().adjusted(3, 3, -4, -4);
        painter.fillRect(inside, colour);
        painter.setPen(palette().color(QPalette::Mid));
        // With a one-pixel pen, drawRect reaches one pixel further right and down than the
        // rectangle. On a 20-pixel button the fill covers pixels 3 to 15 and the frame ends at 16,
        // which leaves 3 pixels free on both sides.
        painter.drawRect(inside);
    }

private:
    int index_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// ColourGridDlg

ColourGridDlg::ColourGridDlg(ColourButton* button)
    : QDialog(button, Qt::Dialog | Qt::FramelessWindowHint)
    , button_(button)
{
    setObjectName(QString::number(kTemplate));
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int i = 0; i < CustomColourTable::kEntries; ++i) {
        auto* swatch = new SwatchButton(i, this);
        swatches_[static_cast<size_t>(i)] = swatch;
        // Row by row: entry 6 goes to row 1, column 2.
        grid->addWidget(swatch, i / kColumns, i % kColumns);
        connect(swatch, &QPushButton::clicked, this, [this, i] { ChooseEntry(i); });
    }
    other_ = new QPushButton(QStringLiteral("Other..."), this);
    other_->setObjectName(QString::number(kOther));
    // Keeps Enter from opening the colour dialog.
    other_->setAutoDefault(false);
    connect(other_, &QPushButton::clicked, this, [this] { OnOther(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    layout->addLayout(grid);
    layout->addWidget(other_);
}

QPushButton* ColourGridDlg::swatch(int index) const
{
    return index >= 0 && index < CustomColourTable::kEntries ? swatches_[static_cast<size_t>(index)]
                                                             : nullptr;
}

int ColourGridDlg::exec()
{
    // 0 is also a valid entry, so chosenIndex means something only after exec has returned
    // kChosen.
    chosen_ = 0;
    // Made at its place, so that it is shown there from the start.
    place();
    return QDialog::exec();
}

void ColourGridDlg::place()
{
    adjustSize();
    // The top-left corner at the button's bottom-left corner, moved back onto the screen.
    QPoint corner = button_ != nullptr ? button_->mapToGlobal(QPoint(0, button_->height())) : pos();
    QScreen* screen = button_ != nullptr ? button_->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        // How far the grid would pass the edge: at x 1850 and 100 wide on a screen that ends at
        // 1920, it is 30 too far and moves to 1820.
        const int overRight = corner.x() + width() - (room.x() + room.width());
        const int overBottom = corner.y() + height() - (room.y() + room.height());
        if (overRight > 0)
            corner.rx() -= overRight;
        if (overBottom > 0)
            corner.ry() -= overBottom;
    }
    move(corner);
}

void ColourGridDlg::showEvent(QShowEvent* event)
{
    // Comes before the base class, which positions a dialog by itself unless it has been moved
    // explicitly.
    place();
    QDialog::showEvent(event);
    grabMouse();
    grabOnScreen_ = true;
}

bool ColourGridDlg::event(QEvent* event)
{
    // The first paint comes once the window is on the screen.
    if (event->type() == QEvent::Paint && grabOnScreen_) {
        grabOnScreen_ = false;
        // The zero timer runs after this paint, back in the event loop. The grid may have been
        // closed by then, hence the check for visibility.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                grabMouse();
        });
    }
    return QDialog::event(event);
}

void ColourGridDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Under the grab, clicks elsewhere on the screen arrive here too, with coordinates outside the
    // grid's rectangle.
    if (!rect().contains(point)) {
        done(kCancelled);
        return;
    }
    // The mouse is held by the grid: the click goes to the button under it.
    if (auto* button = qobject_cast<QPushButton*>(childAt(point)))
        button->click();
}

void ColourGridDlg::ChooseEntry(int index)
{
    if (index < 0 || index >= CustomColourTable::kEntries)
        return;
    CustomColours().choose(index);
    // Set before done, because runGrid reads it as soon as exec returns.
    chosen_ = index;
    done(kChosen);
}

void ColourGridDlg::OnOther()
{
    // The colour dialog could not get its mouse clicks while the grid holds the grab. Cancelling
    // it takes the grab back and leaves the grid open.
    releaseMouse();
    QColorDialog dialog(QColorFromColorRef(initial_), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QStringLiteral("Color"));
    if (dialog.exec() != QDialog::Accepted) {
        grabMouse();
        return;
    }
    const int index = CustomColours().chooseColour(ColorRefFromQColor(dialog.currentColor()));
    ChooseEntry(index);
}

// Choosing, a click outside and Escape all end here, so the grab is released on each of these ways
// out. Escape gives result 0, which runGrid treats like kCancelled because it tests only for
// kChosen.
void ColourGridDlg::done(int result)
{
    grabOnScreen_ = false;
    releaseMouse();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// ColourButton

ColourButton::ColourButton(QWidget* parent)
    : QPushButton(parent)
    , grid_(this)
{
    setAutoDefault(false);
}

void ColourButton::SetColour(uint32_t colour)
{
    // Drops the top byte, so that 0xFF0000FF is kept as 0x0000FF. No signal is sent for a colour
    // set this way.
    colour_ = colour & 0xFFFFFF;
    update();
}

bool ColourButton::LoadCustomColours(const Profile& profile)
{
    return CustomColours().load(profile);
}

bool ColourButton::SaveCustomColours(Profile& profile)
{
    return CustomColours().save(profile);
}

bool ColourButton::runGrid()
{
    grid_.setInitialColour(colour_);
    if (grid_.exec() != ColourGridDlg::kChosen) {
        update();
        return false;
    }
    const uint32_t chosen = CustomColours().colours[static_cast<size_t>(grid_.chosenIndex())];
    // Picking an entry with the colour the button already has counts as no change, although the
    // table has taken note of the choice.
    const bool changed = chosen != colour_;
    if (changed)
        colour_ = chosen;
    update();
    return changed;
}

void ColourButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class would emit clicked for any completed click, so it is not called here. The
    // button is raised first, as runGrid does not return until the grid has closed.
    if (event->button() == Qt::LeftButton && isDown() && hitButton(event->position().toPoint())) {
        setDown(false);
        event->accept();
        if (runGrid())
            emit clicked(false);
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void ColourButton::keyReleaseEvent(QKeyEvent* event)
{
    // Releases made by key repeat while the bar is held go to the base class and do not open the
    // grid.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isDown()) {
        setDown(false);
        event->accept();
        if (runGrid())
            emit clicked(false);
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

QSize ColourButton::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    const int arrow = fontMetrics().height();
    // Room for a swatch three text heights wide, the arrow part and 12 pixels of gaps: with a text
    // height of 16 that is 48 + 16 + 12 = 76.
    return { std::max(base.width(), fontMetrics().height() * 3 + arrow + 12), base.height() };
}

void ColourButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // Raised when up, sunken when pressed, with a focus rectangle when it has the focus.
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    const int arrow = fontMetrics().height();
    // The swatch from 5 pixels in at the left and 4 at the top to the drop-down part.
    const QRect swatch(5, 4, std::max(width() - 5 - arrow - 4, 0), std::max(height() - 8, 0));
    if (isEnabled()) {
        painter.fillRect(swatch, QColorFromColorRef(colour_));
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    // The drop-down part: a separating line and an arrow.
    const int split = width() - arrow - 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(split, 4, split, height() - 5);
    QStyleOption arrowOption;
    arrowOption.initFrom(this);
    arrowOption.rect = QRect(split + 1, 0, arrow, height());
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrowOption, &painter, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace quarn
