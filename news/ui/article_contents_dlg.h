// The "Article Contents" window: an article's sender, date, groups and subject, each under its
// label, above the article as its body file holds it, shown as plain text in a fixed-pitch font
// that the user can read and select but not change. The text view follows the window's size; the
// window opens centred on the screen's work area.
//
// Ownership: the caller owns the window (the news list keeps the one shown last).
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <array>
#include <string>

class QLabel;
class QTextBrowser;

namespace quarn {

class ArticleContentsDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kTitle = "Article Contents";
    // The labels, in the order shown.
    static constexpr std::array<const char*, 4> kLabels = { "From:", "Date:", "Newsgroups:", "Subject:" };
    enum Field { kFrom = 0, kDate = 1, kNewsgroups = 2, kSubject = 3 };

    explicit ArticleContentsDlg(QWidget* parent = nullptr);

    // The four value texts; set before the window is shown.
    void setField(Field field, const std::string& text);
    // Shows the body file's text, the view scrolled to its start; false (and the view empty) when
    // the file cannot be read.
    [[nodiscard]] bool showBodyFile(const std::string& path);
    // Places the window in the middle of its screen's work area, its size kept.
    void centreOnScreen();

    QLabel* label(Field field) const { return labels_[field]; }
    QLabel* value(Field field) const { return values_[field]; }
    QTextBrowser* text() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scrollToStart();

    std::array<QLabel*, 4> labels_ {};
    std::array<QLabel*, 4> values_ {};
    QTextBrowser* text_ = nullptr;
};

} // namespace quarn
