/*
 * Moves and stretches a window's controls in step with its size. Init records the first size and
 * must run before AddControl accepts anything. From then on a resize passes from eventFilter
 * through OnSize to Layout, which has every rule place its control for the gain over the first
 * size. The dialog, page and sheet classes each hold such a layout and initialise it by their
 * first show. The sheet also passes OK, Cancel and Apply on to its pages.
 */
#include "shell/controls/sizing_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

int percent(int value)
{
    return std::clamp(value, 0, 100);
}

// An edge moved by its share of the gain; C++ division truncates toward zero as wanted.
int shifted(int edge, int gain, int share)
{
    // Multiplying before dividing keeps small gains: 55 at 50 percent is 2750 / 100 = 27, whereas
    // 55 / 100 would already be 0.
    return share == 0 || gain == 0 ? edge : edge + gain * share / 100;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SizingRule

SizingRule::SizingRule(SizingLayout&, QWidget* control, int left, int right, int top, int bottom)
    : control_(control)
    , left_(percent(left))
    , right_(percent(right))
    , top_(percent(top))
    , bottom_(percent(bottom))
    , first_(control->geometry())
{ }

// Works from the first rectangle each time, not the present one, so rounding does not add up over
// many resizes. With x 10, width 100, shares 0 and 100 and a gain of 50, the edges are 10 and 160
// and the width 150. A left share above the right one can make the edges cross, and the width is
// then held at 0.
QRect SizingRule::RectFor(int dx, int dy) const
{
    const int l = shifted(first_.x(), dx, left_);
    const int r = shifted(first_.x() + first_.width(), dx, right_);
    const int t = shifted(first_.y(), dy, top_);
    const int b = shifted(first_.y() + first_.height(), dy, bottom_);
    return QRect(l, t, std::max(r - l, 0), std::max(b - t, 0));
}

void SizingRule::Apply(int dx, int dy) const
{
    if (control_ != nullptr)
        control_->setGeometry(RectFor(dx, dy));
}

// ---------------------------------------------------------------------------------------------
// SizingLayout

SizingLayout::SizingLayout(QWidget* window, bool grip, int growth)
    : window_(window)
    , growth_(growth)
    , wantGrip_(grip)
{
    if (window != nullptr)
        window->installEventFilter(this);
}

SizingLayout::~SizingLayout()
{
    // The rules go first, then the grip (a child of the window).
    rules_.clear();
    // A layout that is a member of its window is destroyed before the window's base class, so
    // window and grip still exist here. If the window went first, it deleted the grip as its
    // child, and grip_ must not be deleted again.
    if (window_ != nullptr) {
        window_->removeEventFilter(this);
        delete grip_;
    }
}

void SizingLayout::Init(int n)
{
    if (window_ == nullptr)
        return;
    window_->ensurePolished();
    if (QLayout* layout = window_->layout())
        layout->activate();
    if (!window_->testAttribute(Qt::WA_Resized))
        window_->resize(window_->sizeHint().expandedTo(window_->minimumSizeHint()));
    // Let the layout place the children for this size now: their rectangles are the first ones.
    if (QLayout* layout = window_->layout(); layout != nullptr && layout->isEnabled())
        layout->setGeometry(window_->rect());
    // Until here the width is -1 and initialised() is false, so OnSize ignores a resize event
    // caused by the steps above. Callers check initialised() first, since a second run would take
    // a new first size and add another grip.
    firstClient_ = window_->size();
    firstWindow_ = window_->isWindow() ? window_->frameGeometry().size() : window_->size();
    applyMinMax();

    if (wantGrip_) {
        grip_ = new QSizeGrip(window_);
        const QSize size = grip_->sizeHint();
        // Its right and bottom edges on the client area's right and bottom edges.
        grip_->setGeometry(firstClient_.width() - size.width(), firstClient_.height() - size.height(),
            size.width(), size.height());
        // Put in directly, because AddControl would switch off the window's Qt layout, which must
        // go on working when the owner registers nothing.
        rules_.insert(rules_.begin(), std::make_unique<SizingRule>(*this, grip_, 100, 100, 100, 100));
        grip_->show();
        grip_->raise();
    }
    if (n != 0)
        GrowWindow(n);
}

void SizingLayout::applyMinMax()
{
    // The smallest size is the first one; a direction the window may not grow in is held to it.
    window_->setMinimumSize(firstClient_);
    window_->setMaximumSize((growth_ & kGrowHorizontally) != 0 ? QWIDGETSIZE_MAX : firstClient_.width(),
        (growth_ & kGrowVertically) != 0 ? QWIDGETSIZE_MAX : firstClient_.height());
}

void SizingLayout::stopTopLayout()
{
    if (topLayoutStopped_)
        return;
    topLayoutStopped_ = true;
    if (QLayout* layout = window_->layout()) {
        // From here on the rules place the children; the rest stay where the layout put them.
        layout->setEnabled(false);
    }
}

SizingRule* SizingLayout::AddControl(QWidget* control, int left, int right, int top, int bottom)
{
    if (window_ == nullptr || control == nullptr || !initialised())
        return nullptr;
    // Returns before the steps below, so the Qt layout keeps running and an earlier rule for the
    // control stays.
    if (left == 0 && right == 0 && top == 0 && bottom == 0)
        return nullptr;
    stopTopLayout();
    RemoveControl(control);
    rules_.insert(rules_.begin(), std::make_unique<SizingRule>(*this, control, left, right, top, bottom));
    SizingRule* rule = rules_.front().get();
    // The rule took the control's present rectangle as the one for the first size. In a window 40
    // wider than at first, a control at x 200 with shares of 100 goes to 240 at once.
    rule->Apply(window_->width() - firstClient_.width(), window_->height() - firstClient_.height());
    // The layout keeps ownership; the pointer is good until the control is removed or registered
    // again.
    return rule;
}

// For example, stretch across and move down give (0, 100, 100, 100): the width takes the whole
// gain, and the control goes down with the bottom edge at its old height.
SizingRule* SizingLayout::AddControlByMode(QWidget* control, int horizontal, int vertical)
{
    auto edges = [](int mode) -> std::pair<int, int> {
        switch (mode) {
        case kModeStretch:
            return { 0, 100 };
        case kModeMove:
            return { 100, 100 };
        case kModeCentre:
            return { 50, 50 };
        default:
            return { 0, 0 };
        }
    };
    const auto [left, right] = edges(horizontal);
    const auto [top, bottom] = edges(vertical);
    return AddControl(control, left, right, top, bottom);
}

void SizingLayout::RemoveControl(QWidget* control)
{
    std::erase_if(rules_, [control](const auto& rule) { return rule->control() == control; });
}

void SizingLayout::OnSize(int sizeType, int width, int height)
{
    if (sizeType == kSizeMinimized || !initialised())
        return;
    Layout(width, height);
}

// Each direction is held at no gain on its own, and the controls are placed even so. With a first
// size of 400 x 300, a call for 380 x 350 applies gains of 0 and 50 and returns false.
bool SizingLayout::Layout(int width, int height)
{
    if (window_ == nullptr || !initialised())
        return false;
    bool whole = true;
    int dx = width - firstClient_.width();
    int dy = height - firstClient_.height();
    if (dx < 0) {
        dx = 0;
        whole = false;
    }
    if (dy < 0) {
        dy = 0;
        whole = false;
    }
    for (const auto& rule : rules_)
        rule->Apply(dx, dy);
    window_->update();
    return whole;
}

bool SizingLayout::Relayout()
{
    return window_ != nullptr && Layout(window_->width(), window_->height());
}

// At x 30, width 500 and n 5, d is 50: the right edge goes to 580, the left stops at 0 instead of
// -20, and the width becomes 580.
void SizingLayout::GrowWindow(int n)
{
    if (window_ == nullptr)
        return;
    QRect rect = window_->geometry();
    if ((growth_ & kGrowHorizontally) != 0) {
        const int d = rect.width() * n / 50;
        const int right = rect.x() + rect.width() + d;
        rect.setX(std::max(rect.x() - d, 0));
        rect.setWidth(right - rect.x());
    }
    if ((growth_ & kGrowVertically) != 0) {
        const int d = rect.height() * n / 50;
        const int bottom = rect.y() + rect.height() + d;
        rect.setY(std::max(rect.y() - d, 0));
        rect.setHeight(bottom - rect.y());
    }
    window_->setGeometry(rect);
}

bool SizingLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        OnSize(window_->isMinimized() ? kSizeMinimized : kSizeRestored, resize->size().width(),
            resize->size().height());
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// cdxCSizingDialog

cdxCSizingDialog::cdxCSizingDialog(QWidget* parent, int growthOnInit, bool grip)
    : QDialog(parent)
    , layout_(this, grip)
    , growthOnInit_(growthOnInit)
{
    setSizeGripEnabled(false); // the layout brings its own grip
}

// OnInitSizing follows Init because AddControl refuses controls before it. Called from the
// constructor, the virtual call would not reach the derived dialog.
void cdxCSizingDialog::InitSizing()
{
    if (layout_.initialised())
        return;
    layout_.Init(growthOnInit_);
    OnInitSizing();
}

void cdxCSizingDialog::showEvent(QShowEvent* event)
{
    InitSizing();
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// cdxCSizingPropPage

cdxCSizingPropPage::cdxCSizingPropPage(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , caption_(caption)
    , layout_(this, false, SizingLayout::kGrowBoth)
{ }

void cdxCSizingPropPage::InitSizing()
{
    if (!layout_.initialised())
        layout_.Init(0);
}

void cdxCSizingPropPage::SetModified(bool changed)
{
    // Set before the call, since PageModified reads the flag back from every page.
    modified_ = changed;
    if (sheet_ != nullptr)
        sheet_->PageModified();
}

bool cdxCSizingPropPage::OnSetActive()
{
    // The sheet goes first because its layout can change the page's size, which the page's own
    // rules then use.
    if (sheet_ != nullptr)
        sheet_->sizing().Relayout();
    layout_.Relayout();
    return true;
}

void cdxCSizingPropPage::showEvent(QShowEvent* event)
{
    InitSizing();
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// cdxCSizingPropSheet

cdxCSizingPropSheet::cdxCSizingPropSheet(const QString& caption, QWidget* parent)
    : QDialog(parent)
    , layout_(this, true)
{
    setWindowTitle(caption);
    setWindowFlags((windowFlags() | Qt::WindowSystemMenuHint) & ~Qt::WindowContextHelpButtonHint);
    list_ = new QListWidget(this);
    list_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    stack_ = new QStackedWidget(this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    ok_->setDefault(true);
    apply_->setEnabled(false);

    auto* pages = new QHBoxLayout;
    pages->addWidget(list_);
    pages->addWidget(stack_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // switching_ silences the signals raised by the sheet's own setCurrentRow calls, which
        // would otherwise come back into SetActivePage.
        if (switching_ || row == GetActiveIndex())
            return;
        if (!SetActivePage(row)) {
            // The page did not let go: the list shows it again.
            switching_ = true;
            list_->setCurrentRow(GetActiveIndex());
            switching_ = false;
        }
    });
    // Both slots are virtual, so the sheet's own accept and reject run.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
}

void cdxCSizingPropSheet::AddPage(cdxCSizingPropPage* page)
{
    if (page == nullptr)
        return;
    page->setSheet(this);
    // The vector, the stack and the list grow together, so one index means the same page in all
    // three.
    pages_.push_back(page);
    stack_->addWidget(page);
    list_->addItem(page->caption());
    // As wide as the longest caption, so that none is cut.
    const int widest = list_->sizeHintForColumn(0);
    const int frame
        = 2 * list_->frameWidth() + list_->contentsMargins().left() + list_->contentsMargins().right();
    list_->setFixedWidth(widest + frame + list_->fontMetrics().averageCharWidth() * 2);
}

cdxCSizingPropPage* cdxCSizingPropSheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int cdxCSizingPropSheet::GetActiveIndex() const
{
    return stack_->currentIndex();
}

bool cdxCSizingPropSheet::SetActivePage(int index)
{
    cdxCSizingPropPage* page = GetPage(index);
    if (page == nullptr)
        return false;
    cdxCSizingPropPage* active = GetActivePage();
    // The old page is asked before the stack changes, so a refusal leaves it showing. A hidden
    // page is not asked.
    if (active != nullptr && active != page && active->isVisible() && !active->OnKillActive())
        return false;
    stack_->setCurrentIndex(index);
    switching_ = true;
    list_->setCurrentRow(index);
    switching_ = false;
    page->OnSetActive();
    return true;
}

// Stops at the first refusal. If pages 0 and 2 are modified and 2 refuses, page 0 has been written
// but stays marked, so the next Apply writes it again.
bool cdxCSizingPropSheet::Apply()
{
    for (cdxCSizingPropPage* page : pages_)
        if (page->modified() && !page->OnApply())
            return false;
    for (cdxCSizingPropPage* page : pages_)
        page->SetModified(false);
    apply_->setEnabled(false);
    return true;
}

void cdxCSizingPropSheet::PageModified()
{
    apply_->setEnabled(std::any_of(pages_.begin(), pages_.end(), [](auto* p) { return p->modified(); }));
}

void cdxCSizingPropSheet::accept()
{
    cdxCSizingPropPage* active = GetActivePage();
    if (active != nullptr && !active->OnKillActive())
        return;
    // Unlike Apply, OK calls OnApply on unmodified pages too; a refusal keeps the sheet open.
    for (cdxCSizingPropPage* page : pages_)
        if (!page->OnApply())
            return;
    QDialog::accept();
}

// Escape and the window's close button come here too, through QDialog.
void cdxCSizingPropSheet::reject()
{
    for (cdxCSizingPropPage* page : pages_)
        page->OnCancel();
    QDialog::reject();
}

void cdxCSizingPropSheet::showEvent(QShowEvent* event)
{
    if (!layout_.initialised()) {
        // The stack makes its first page current by itself but the list may have no row chosen
        // yet, so the row is set even when the start page is already active.
        if (GetActivePage() != nullptr && startPage_ != GetActiveIndex())
            SetActivePage(startPage_);
        else if (GetActivePage() != nullptr)
            list_->setCurrentRow(GetActiveIndex());
        layout_.Init(0);
    }
    QDialog::showEvent(event);
}

} // namespace quarn
