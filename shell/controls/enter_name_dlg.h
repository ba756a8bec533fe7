// EnterNameDlg ("Enter Name"): a small resizable dialog that asks for one name, in an edit inside
// a group box, with OK and Cancel. The caller gives the title and, when it likes, the text the
// edit starts with; after OK, GetName gives the name entered. The group box and the edit grow
// with the window; the buttons stay in the bottom-right corner, 6 pixels from the edges and 12
// apart. The window is at least 200 x 106 pixels, and never smaller than its texts need.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "shell/controls/sizing_layout.h"

#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace quarn {

class EnterNameDlg : public cdxCSizingDialog {
public:
    static constexpr int kTemplate = 626;
    static constexpr int kNameEdit = 2198;
    static constexpr int kGroupBox = 2199;
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMinimumHeight = 106;
    static constexpr int kEdgeGap = 6;
    static constexpr int kButtonGap = 12;

    // An empty title leaves the dialog's own ("Enter Name").
    explicit EnterNameDlg(const QString& title = {}, QWidget* parent = nullptr);

    // The text the edit starts with; nullopt clears it.
    void SetInitialName(std::optional<QString> name) { initial_ = std::move(name); }
    // The name entered (after OK; empty before).
    const QString& GetName() const { return name_; }

    QLineEdit* nameEdit() const { return edit_; }
    QGroupBox* groupBox() const { return group_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

protected:
    void OnInitSizing() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeEdit();

    QString title_;
    std::optional<QString> initial_;
    QString name_;
    QGroupBox* group_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool opened_ = false;
};

} // namespace quarn
