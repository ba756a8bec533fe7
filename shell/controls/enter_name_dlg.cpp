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
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* inside = new QVBoxLayout(group_);
    inside->setContentsMargins(kEdgeGap, kButtonGap, kEdgeGap, kEdgeGap);
    inside->addWidget(edit_);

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
        edit_->setFocus();
    }
    cdxCSizingDialog::showEvent(event);
}

void EnterNameDlg::accept()
{
    name_ = edit_->text();
    cdxCSizingDialog::accept();
}

} // namespace quarn
