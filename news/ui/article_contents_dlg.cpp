#include "news/ui/article_contents_dlg.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

namespace quarn {
namespace {

// The window's first size: 370 by 241 dialog units of an 8-point dialog font.
constexpr int kWidth = 555;
constexpr int kHeight = 392;
// The article text: "Courier", 12 points.
constexpr int kTextPointSize = 12;

} // namespace

ArticleContentsDlg::ArticleContentsDlg(QWidget* parent)
    : QDialog(parent, Qt::Window)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* grid = new QGridLayout(this);
    QFont labelFont = font();
    labelFont.setWeight(QFont::DemiBold);
    QFont valueFont = font();
    valueFont.setWeight(QFont::Normal);
    for (size_t i = 0; i < kLabels.size(); ++i) {
        labels_[i] = new QLabel(QString::fromLatin1(kLabels[i]), this);
        labels_[i]->setFont(labelFont);
        values_[i] = new QLabel(this);
        values_[i]->setFont(valueFont);
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const int row = static_cast<int>(i);
        grid->addWidget(labels_[i], row, 0);
        grid->addWidget(values_[i], row, 1);
    }
    text_ = new QTextBrowser(this);
    text_->setOpenLinks(false);
    text_->setLineWrapMode(QTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Courier"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPointSize(kTextPointSize);
    fixed.setBold(false);
    text_->setFont(fixed);
    grid->addWidget(text_, static_cast<int>(kLabels.size()), 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(static_cast<int>(kLabels.size()), 1);
    resize(kWidth, kHeight);
    // The window grows with the text as the user sizes it, but its first size is its smallest:
    // narrower, the header lines and the text would be cut.
    setMinimumSize(kWidth, kHeight);
}

void ArticleContentsDlg::setField(Field field, const std::string& text)
{
    values_[field]->setText(QString::fromStdString(text));
}

bool ArticleContentsDlg::showBodyFile(const std::string& path)
{
    text_->clear();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Shown as the text it is: nothing a poster writes becomes markup.
    text_->setPlainText(QString::fromUtf8(bytes));
    scrollToStart();
    return true;
}

void ArticleContentsDlg::scrollToStart()
{
    QTextCursor start = text_->textCursor();
    start.movePosition(QTextCursor::Start);
    text_->setTextCursor(start);
    text_->verticalScrollBar()->setValue(0);
    text_->horizontalScrollBar()->setValue(0);
}

void ArticleContentsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out at its real size only now: the text is shown from its first line.
    scrollToStart();
}

void ArticleContentsDlg::centreOnScreen()
{
    const QScreen* where = screen();
    if (where == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace quarn
