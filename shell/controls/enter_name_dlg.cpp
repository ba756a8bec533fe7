#include "shell/controls/enter_name_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

EnterNameDlg::EnterNameDlg(const QString& title, QWidget* parent)
    : cdxCSizingDialog(parent, 0, false)
    , title_(title)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Enter Name"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    group_ = new QGroupBox(this);
    group_->setObjectName(QString::number(kGroupBox));
    edit_ = new QLineEdit(group_);
    edit_->setObjectName(QString::number(kNameEdit));
    // The edit is placed by hand (placeEdit): 12 pixels in from the window's left and top edges.
    group_->setMinimumSize(
        2 * kEdgeGap + edit_->minimumSizeHint().width(), 2 * kButtonGap + edit_->sizeHint().height());

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kEdgeGap, 0, kEdgeGap, kEdgeGap);
    layout->setSpacing(kButtonGap);
    layout->addWidget(group_, 1);
    layout->addLayout(buttons);
    // Both buttons as wide as the wider one.
    const int width = std::max(ok_->sizeHint().width(), cancel_->sizeHint().width());
    ok_->setMinimumWidth(width);
    cancel_->setMinimumWidth(width);
    resize(sizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
}

void EnterNameDlg::OnInitSizing()
{
    // The group box (and the edit in it) grows both ways; the buttons keep to the corner.
    sizing().AddControlByMode(group_, SizingLayout::kModeStretch, SizingLayout::kModeStretch);
    sizing().AddControlByMode(ok_, SizingLayout::kModeMove, SizingLayout::kModeMove);
    sizing().AddControlByMode(cancel_, SizingLayout::kModeMove, SizingLayout::kModeMove);
}

void EnterNameDlg::showEvent(QShowEvent* event)
{
    if (!opened_) {
        opened_ = true;
        if (!title_.isEmpty())
            setWindowTitle(title_);
        if (initial_) {
            edit_->setText(*initial_);
            edit_->selectAll();
        }
        placeEdit();
        edit_->setFocus();
    }
    cdxCSizingDialog::showEvent(event);
}

void EnterNameDlg::resizeEvent(QResizeEvent* event)
{
    cdxCSizingDialog::resizeEvent(event);
    placeEdit();
}

void EnterNameDlg::placeEdit()
{
    // The edit at (12, 12) of the window, (w - 24) x (h - bh - 36): 6 pixels inside the group box
    // at its sides and bottom, below the box's top edge.
    const int buttonHeight = ok_->height();
    const QPoint inGroup = QPoint(2 * kEdgeGap, kButtonGap) - group_->pos();
    edit_->setGeometry(QRect(inGroup,
        QSize(std::max(1, width() - 4 * kEdgeGap), std::max(1, height() - buttonHeight - 3 * kButtonGap))));
}

void EnterNameDlg::accept()
{
    name_ = edit_->text();
    cdxCSizingDialog::accept();
}

} // namespace quarn
