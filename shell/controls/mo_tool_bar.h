// MOToolBar: the main window's toolbar, which can show a text label under each button. The label
// is the last line of the button's command string (the part after the status-bar prompt and the
// tool tip; the whole string when it has no line feed). The user switches the labels on and off
// from the bar's context menu (right click, or Shift+F10 on the bar), whose one command (res::kToggleLabels)
// goes to the bar's owner through the command signal; the owner calls ToggleLabels.
//
// With labels every button takes the size of the largest one (at least 24 pixels wide); without,
// the buttons are 24 x 23 (larger only when the style needs it for the 16 x 16 picture).
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QSize>
#include <QToolBar>

#include <map>

class QToolButton;

namespace quarn {

class MOToolBar : public QToolBar {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kMinLabelledWidth = 24;
    static constexpr QSize kPlainButton { 24, 23 };
    // Button states of SetButtonState.
    static constexpr int kUnchecked = 0;
    static constexpr int kChecked = 1;
    static constexpr int kIndeterminate = 2;

    explicit MOToolBar(const QString& title, QWidget* parent = nullptr);

    // Builds the buttons of a toolbar resource (its table of command ids) with their pictures,
    // labels, tips and prompts, in place of any earlier ones. False for an unknown resource.
    bool LoadWithLabels(int toolbarResourceId);
    // The size every button gets: with labels the largest (at least 24 wide), else 24 x 23.
    QSize GetButtonSize() const;
    // Flips the labels on or off and sizes the buttons again.
    void ToggleLabels();
    // The labels flag as it stands, without laying the bar out again (for a bar about to be
    // toggled once).
    void SetLabelsFlag(bool labels) { labels_ = labels; }
    bool labels() const { return labels_; }

    // A command's check state: 0 clear, 1 checked, 2 indeterminate (shown greyed).
    void SetButtonState(int commandId, int state);
    int ButtonState(int commandId) const;

    QAction* commandAction(int commandId) const;
    QToolButton* commandButton(int commandId) const;
    // The label of a command: the last line of its string (all of it without a line feed).
    static QString LabelOf(int commandId);
    // The context menu's one entry as it would read now.
    QString contextMenuText() const;
    void ShowContextMenu(const QPoint& globalPosition);

signals:
    // A command chosen in the context menu (res::kToggleLabels).
    void command(int id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void applyButtonSize();

    bool labels_ = true;
    QSize largest_;
    std::map<int, int> states_;
};

} // namespace quarn
