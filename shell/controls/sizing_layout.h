// Resizable windows: SizingLayout remembers a window's first size, keeps it as the smallest size,
// and on every resize moves and stretches the controls registered with it by fixed percentages of
// the size gained. A rule's four percentages (0..100) say how much of the gained width its left
// and right edges move and how much of the gained height its top and bottom edges move: (0, 100)
// stretches, (100, 100) moves, (50, 50) keeps a control centred, (0, 0) leaves it.
//
// The first geometry comes from the window's own Qt layout at the desktop's font, so every text
// fits at the first size; the window cannot be made smaller than that. When the owner registers
// its first control, the window's top-level Qt layout stops placing its children (a control is
// placed by its rule or stays where the layout left it); the layouts of group boxes and other
// containers inside go on working, so a control inside a registered container follows it. A
// window whose owner registers nothing keeps its Qt layout working above the first size.
//
// Three windows carry a layout: cdxCSizingDialog (a resizable dialog, with a size grip),
// cdxCSizingPropSheet (a property sheet: a page list, the pages and OK, Cancel and Apply) and
// cdxCSizingPropPage (one page of such a sheet). Their owners add their rules after InitSizing.
//
// Ownership: a window owns its SizingLayout, which owns its rules and its size grip; a rule's
// control is a descendant of the window and must outlive the layout or be removed with
// RemoveControl. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

class QDialogButtonBox;
class QListWidget;
class QPushButton;
class QSizeGrip;
class QStackedWidget;

namespace quarn {

class SizingLayout;

// One registered control: its percentages and its rectangle at registration (in its parent's
// coordinates).
class SizingRule {
    UiThreadOnly uiThread_;

public:
    SizingRule(SizingLayout& layout, QWidget* control, int left, int right, int top, int bottom);
    virtual ~SizingRule() = default;

    // The control's rectangle for a gain of dx and dy: each edge of the first rectangle moves by
    // gain x percentage / 100, truncated toward zero.
    QRect RectFor(int dx, int dy) const;
    // Moves the control to RectFor(dx, dy).
    void Apply(int dx, int dy) const;

    QWidget* control() const { return control_; }
    const QRect& first() const { return first_; }
    int left() const { return left_; }
    int right() const { return right_; }
    int top() const { return top_; }
    int bottom() const { return bottom_; }

private:
    QPointer<QWidget> control_;
    int left_, right_, top_, bottom_;
    QRect first_;
};

class SizingLayout : public QObject {
    UiThreadOnly uiThread_;

public:
    // Growth flags.
    static constexpr int kGrowHorizontally = 1;
    static constexpr int kGrowVertically = 2;
    static constexpr int kGrowBoth = 3;
    // Modes of AddControlByMode.
    static constexpr int kModeStretch = 1;
    static constexpr int kModeMove = 2;
    static constexpr int kModeCentre = 3;
    // Size types of OnSize.
    static constexpr int kSizeRestored = 0;
    static constexpr int kSizeMinimized = 1;

    // The window is watched for its resizes; grip: whether Init adds a size grip.
    SizingLayout(QWidget* window, bool grip, int growth = kGrowBoth);
    ~SizingLayout() override;

    // Takes the window's current size as its first size (a window that was never sized gets the
    // size its Qt layout asks for first), makes it the smallest size (and the largest along a
    // direction it may not grow in), adds the grip when asked for, and then grows the window by n
    // (GrowWindow) when n is not 0.
    void Init(int n = 0);
    bool initialised() const { return firstClient_.width() >= 0; }

    // Registers a control; none when the window or the control is missing, the layout is not
    // initialised, or all four percentages are 0. The rule is applied at once for the size
    // gained so far. Percentages are held to 0..100.
    SizingRule* AddControl(QWidget* control, int left, int right, int top, int bottom);
    // Modes: 1 stretch (0, 100), 2 move (100, 100), 3 stay centred (50, 50), any other fixed (0,
    // 0); horizontal gives left and right, vertical top and bottom.
    SizingRule* AddControlByMode(QWidget* control, int horizontal, int vertical);
    void RemoveControl(QWidget* control);

    // A resize of the window to a client size of width x height: nothing when minimised or not
    // initialised, else Layout.
    void OnSize(int sizeType, int width, int height);
    // Places every registered control for a client size; false when the window is gone, the
    // layout is not initialised, or the size is smaller than the first one (the controls then go
    // where the first size puts them).
    bool Layout(int width, int height);
    // Layout for the current size.
    bool Relayout();
    // Grows the window by n: d = width x n / 50 to each side (its left not below 0), and the same
    // with the height; along a direction only when it may grow in it.
    void GrowWindow(int n);

    QWidget* window() const { return window_; }
    QSize firstClientSize() const { return firstClient_; }
    QSize firstWindowSize() const { return firstWindow_; }
    int growth() const { return growth_; }
    QSizeGrip* grip() const { return grip_; }
    const std::vector<std::unique_ptr<SizingRule>>& rules() const { return rules_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMinMax();
    void stopTopLayout();

    QPointer<QWidget> window_;
    QSize firstClient_ { -1, -1 };
    QSize firstWindow_ { -1, -1 };
    int growth_;
    bool wantGrip_;
    QSizeGrip* grip_ = nullptr;
    bool topLayoutStopped_ = false;
    std::vector<std::unique_ptr<SizingRule>> rules_; // newest first
};

// A resizable dialog with a size grip. The owner builds its controls with Qt layouts, then calls
// InitSizing (or lets the first show call it) and adds its rules.
class cdxCSizingDialog : public QDialog {
    UiThreadOnly uiThread_;

public:
    explicit cdxCSizingDialog(QWidget* parent = nullptr, int growthOnInit = 0, bool grip = true);

    // Ends the dialog's setting up: Init with the growth given at construction, then
    // OnInitSizing. Once only; the first show calls it when the owner has not.
    void InitSizing();
    SizingLayout& sizing() { return layout_; }

protected:
    // Where a derived dialog adds its rules (the layout is initialised).
    virtual void OnInitSizing() { }
    void showEvent(QShowEvent* event) override;

private:
    SizingLayout layout_;
    int growthOnInit_;
};

class cdxCSizingPropSheet;

// One page of a resizable property sheet. A page is initialised (Init with 0, no grip, growing
// both ways) when it is first shown, or earlier by its owner; on becoming active it lays out its
// sheet and then itself again.
class cdxCSizingPropPage : public QWidget {
    UiThreadOnly uiThread_;

public:
    explicit cdxCSizingPropPage(const QString& caption, QWidget* parent = nullptr);

    const QString& caption() const { return caption_; }
    cdxCSizingPropSheet* sheet() const { return sheet_; }
    void setSheet(cdxCSizingPropSheet* sheet) { sheet_ = sheet; }
    void InitSizing();
    SizingLayout& sizing() { return layout_; }
    void EnablePage(bool enable) { setEnabled(enable); }

    // Marks the page changed: the sheet's Apply button comes on.
    void SetModified(bool changed = true);
    bool modified() const { return modified_; }

    // The sheet's calls. OnSetActive: the page is shown (re-lays the sheet and the page);
    // OnKillActive: the page is left or the sheet is closed with OK (false keeps it);
    // OnApply: write the page's values (Apply and OK); OnCancel: the sheet was cancelled.
    virtual bool OnSetActive();
    virtual bool OnKillActive() { return true; }
    virtual bool OnApply() { return true; }
    virtual void OnCancel() { }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString caption_;
    cdxCSizingPropSheet* sheet_ = nullptr;
    SizingLayout layout_;
    bool modified_ = false;
};

// A resizable property sheet: the list of its pages' captions on the left (as wide as the
// longest caption), the active page beside it, and OK, Cancel and Apply below. Its first size,
// taken when it is first shown, is its smallest size; it has a size grip.
class cdxCSizingPropSheet : public QDialog {
    UiThreadOnly uiThread_;

public:
    explicit cdxCSizingPropSheet(const QString& caption, QWidget* parent = nullptr);

    // The sheet takes the page (as its child) and lists its caption.
    void AddPage(cdxCSizingPropPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    cdxCSizingPropPage* GetPage(int index) const;
    int GetActiveIndex() const;
    cdxCSizingPropPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
    // Leaves the active page (when it lets go) and shows the page; false when refused.
    bool SetActivePage(int index);
    // The page to open with (before the sheet is shown).
    void SetStartPage(int index) { startPage_ = index; }

    // Apply: every page's OnApply; the pages stop being modified when all succeed.
    bool Apply();
    void PageModified();

    SizingLayout& sizing() { return layout_; }
    QListWidget* pageList() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* applyButton() const { return apply_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* list_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::vector<cdxCSizingPropPage*> pages_;
    SizingLayout layout_;
    int startPage_ = 0;
    bool switching_ = false;
};

} // namespace quarn
