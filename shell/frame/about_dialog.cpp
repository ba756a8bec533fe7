/*
 * Builds the About box from nested layouts, with the icon beside the name and version text and the
 * OK button below.
 */
#include "shell/frame/about_dialog.h"

#include "resources/icons.h"
#include "resources/resource_ids.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quarn {

std::string AboutDlg::VersionText()
{
    // The compiler fills in both macros when it compiles this source file, so the date and time
    // stay old if only other files are rebuilt.
    return std::string("Version 1.2a, built on ") + __DATE__ + ", " + __TIME__;
}

AboutDlg::AboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog12000"));
    setWindowTitle(QStringLiteral("About Quarn"));
    auto* icon = new QLabel(this);
    icon->setPixmap(ResourceIcon(res::kMainFrameIcon).pixmap(48, 48));
    auto* name = new QLabel(
        QStringLiteral("<b>Quarn Professional</b><br>A catalogue of pictures, sounds and movies"), this);
    version_ = new QLabel(QString::fromStdString(VersionText()), this);
    version_->setObjectName(QStringLiteral("control12004"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The OK button only emits a signal; this connection is what closes the dialog, with the
    // Accepted result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

} // namespace quarn
