/*
 * Fills a combo box from a constant table of names and colours and reads the selection back. The
 * constructor runs fill, which stores each colour as the item's data, and GetSelectedColour takes
 * it from there.
 */
#include "shell/controls/colour_combo.h"

#include "shell/controls/colour_ref.h"

#include <QPainter>
#include <QPixmap>

namespace quarn {

namespace {

// A swatch of the colour inside a dark frame, as tall as the list's text.
QIcon swatchIcon(uint32_t colour, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(1, 1, side - 2, side - 2), QColorFromColorRef(colour));
    painter.setPen(Qt::black);
    // One less than the side, because the pen adds a pixel: with side 14 the frame lies on pixels
    // 0 and 13 around a fill from 1 to 12.
    painter.drawRect(QRect(0, 0, side - 1, side - 1));
    return QIcon(pixmap);
}

} // namespace

ColourCombo::ColourCombo(QWidget* parent)
    : QComboBox(parent)
{
    fill();
}

void ColourCombo::fill()
{
    if (filled_)
        return;
    filled_ = true;
    const int side = fontMetrics().height() - 2;
    setIconSize(QSize(side, side));
    for (const Entry& entry : kEntries)
        addItem(swatchIcon(entry.colour, side),
            QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size())),
            QVariant::fromValue(entry.colour));
    setCurrentIndex(0);
}

uint32_t ColourCombo::GetSelectedColour() const
{
    const int index = currentIndex();
    // 0 is also the value of "Default" and "Black", so it does not prove that nothing is selected.
    return index >= 0 ? itemData(index).value<uint32_t>() : 0;
}

QString ColourCombo::GetSelectedName() const
{
    const int index = currentIndex();
    return index >= 0 ? itemText(index) : QString();
}

bool ColourCombo::SelectByName(const QString& name)
{
    // The match is case-sensitive: "navy" does not find "Navy".
    const int index = findText(name, Qt::MatchExactly);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

} // namespace quarn
