#include "shell/controls/enter_name_dlg.h"
#include "shell/controls/sizing_layout.h"
#include "shell/tests/controls_test_support.h"
#include "testing/needs_assertions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class SizingLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ControlsApplication(); }
};

// A window of three buttons in a Qt layout.
struct Window {
    QWidget widget;
    QPushButton* a;
    QPushButton* b;
    QPushButton* c;
    Window()
    {
        auto* layout = new QVBoxLayout(&widget);
        a = new QPushButton(QStringLiteral("Stretched"), &widget);
        b = new QPushButton(QStringLiteral("Moved"), &widget);
        c = new QPushButton(QStringLiteral("Centred"), &widget);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->addWidget(c);
    }
};

TEST_F(SizingLayoutTest, RulesMoveEdgesByTheirShareOfTheGainTruncated)
{
    Window window;
    SizingLayout layout(&window.widget, false);
    layout.Init();
    window.widget.show(); // a hidden window hears of its resizes only when shown
    const QSize first = layout.firstClientSize();
    ASSERT_GT(first.width(), 0);
    // Registered controls keep their first rectangles at the first size.
    const QRect a0 = window.a->geometry();
    const QRect b0 = window.b->geometry();
    const QRect c0 = window.c->geometry();
    ASSERT_NE(
        layout.AddControlByMode(window.a, SizingLayout::kModeStretch, SizingLayout::kModeStretch), nullptr);
    ASSERT_NE(layout.AddControlByMode(window.b, SizingLayout::kModeMove, SizingLayout::kModeMove), nullptr);
    ASSERT_NE(
        layout.AddControlByMode(window.c, SizingLayout::kModeCentre, SizingLayout::kModeCentre), nullptr);
    EXPECT_EQ(window.a->geometry(), a0);

    window.widget.resize(first + QSize(7, 7));
    EXPECT_EQ(window.a->geometry(), QRect(a0.topLeft(), a0.size() + QSize(7, 7)));
    EXPECT_EQ(window.b->geometry(), b0.translated(7, 7));
    // 50 % of 7 is 3: both edges move by 3, the size stays.
    EXPECT_EQ(window.c->geometry(), c0.translated(3, 3));

    // A minimised window moves nothing; a size below the first one places controls as the first
    // size does and says the size was not all used.
    layout.OnSize(SizingLayout::kSizeMinimized, first.width() + 50, first.height() + 50);
    EXPECT_EQ(window.b->geometry(), b0.translated(7, 7));
    EXPECT_FALSE(layout.Layout(first.width() - 10, first.height() + 4));
    EXPECT_EQ(window.b->geometry(), b0.translated(0, 4));
    EXPECT_TRUE(layout.Layout(first.width(), first.height()));
    EXPECT_EQ(window.b->geometry(), b0);
}

TEST_F(SizingLayoutTest, NothingIsRegisteredWithoutPercentagesOrBeforeInit)
{
    Window window;
    SizingLayout layout(&window.widget, false);
    EXPECT_EQ(layout.AddControl(window.a, 0, 100, 0, 100), nullptr); // not initialised
    EXPECT_FALSE(layout.Layout(100, 100));
    layout.Init();
    EXPECT_EQ(layout.AddControl(window.a, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(layout.AddControlByMode(window.a, 7, 0), nullptr); // any other mode is fixed
    EXPECT_EQ(layout.AddControl(nullptr, 0, 100, 0, 100), nullptr);
    EXPECT_TRUE(layout.rules().empty());
    // Percentages are one byte, 0..100.
    SizingRule* rule = layout.AddControl(window.a, -5, 250, 0, 100);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->left(), 0);
    EXPECT_EQ(rule->right(), 100);
}

TEST_F(SizingLayoutTest, TheFirstSizeIsTheSmallestAndAFixedDirectionDoesNotGrow)
{
    Window window;
    SizingLayout layout(&window.widget, true, SizingLayout::kGrowVertically);
    layout.Init();
    window.widget.show();
    const QSize first = layout.firstClientSize();
    EXPECT_EQ(window.widget.minimumSize(), first);
    EXPECT_EQ(window.widget.maximumWidth(), first.width());
    EXPECT_EQ(window.widget.maximumHeight(), QWIDGETSIZE_MAX);
    window.widget.resize(first - QSize(20, 20));
    EXPECT_EQ(window.widget.size(), first);

    // The grip sits in the bottom-right corner and follows it.
    ASSERT_NE(layout.grip(), nullptr);
    EXPECT_EQ(layout.grip()->geometry().bottomRight(), window.widget.rect().bottomRight());
    window.widget.resize(first + QSize(0, 30));
    EXPECT_EQ(layout.grip()->geometry().bottomRight(), window.widget.rect().bottomRight());
}

TEST_F(SizingLayoutTest, GrowingAWindowWidensItToBothSidesButNotPastTheLeftEdge)
{
    QWidget widget;
    widget.setGeometry(10, 100, 100, 50);
    SizingLayout layout(&widget, false);
    layout.Init(5); // d = 100 x 5 / 50 = 10 across, 50 x 5 / 50 = 5 down
    EXPECT_EQ(widget.geometry(), QRect(0, 95, 120, 60));
}

// A page of option texts of the kind the option sheets hold.
class TextPage : public cdxCSizingPropPage {
public:
    TextPage(const QString& caption, const QStringList& texts)
        : cdxCSizingPropPage(caption)
    {
        auto* form = new QFormLayout(this);
        for (const QString& text : texts)
            form->addRow(new QLabel(text, this), new QLineEdit(this));
        form->addRow(new QCheckBox(QStringLiteral("Show the picture's name under its thumbnail"), this));
        auto* group = new QGroupBox(QStringLiteral("When a file of that name exists"), this);
        auto* inside = new QVBoxLayout(group);
        inside->addWidget(new QRadioButton(QStringLiteral("Ask before replacing it"), group));
        inside->addWidget(new QRadioButton(QStringLiteral("Keep both, numbering the new one"), group));
        form->addRow(group);
        applied = 0;
    }
    bool OnApply() override
    {
        ++applied;
        return true;
    }
    int applied;
};

// Every text of the window has at least the room it asks for.
void expectNoTextCut(QWidget& window)
{
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            text = group->title();
        else
            continue;
        const QSize hint = widget->sizeHint();
        EXPECT_GE(widget->width(), hint.width()) << text.toStdString();
        EXPECT_GE(widget->height(), hint.height()) << text.toStdString();
    }
    if (auto* list = window.findChild<QListWidget*>()) {
        for (int i = 0; i < list->count(); ++i)
            EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0))
                << list->item(i)->text().toStdString();
    }
}

TEST_F(SizingLayoutTest, AResizedSheetKeepsEveryTextWholeAndItsFirstSizeAsTheSmallest)
{
    cdxCSizingPropSheet sheet(QStringLiteral("Display Options"));
    auto* display = new TextPage(QStringLiteral("Display"),
        { QStringLiteral("Thumbnail width in pixels:"),
            QStringLiteral("Delay between pictures (seconds):") });
    auto* magnify = new TextPage(QStringLiteral("Magnify"), { QStringLiteral("Magnification:") });
    auto* colours = new TextPage(QStringLiteral("Color Adjust"), { QStringLiteral("Gamma correction:") });
    sheet.AddPage(display);
    sheet.AddPage(magnify);
    sheet.AddPage(colours);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QSize first = sheet.size();
    EXPECT_EQ(sheet.sizing().firstClientSize(), first);
    EXPECT_EQ(sheet.minimumSize(), first);
    expectNoTextCut(sheet);
    const int rightGap = sheet.width() - sheet.applyButton()->geometry().right();
    const int bottomGap = sheet.height() - sheet.applyButton()->geometry().bottom();

    // Grown, and then an attempt to shrink it below its first size.
    sheet.resize(first + QSize(240, 160));
    QCoreApplication::processEvents();
    expectNoTextCut(sheet);
    // The page area took the growth; the buttons stay in the bottom-right corner.
    EXPECT_GE(display->width(), display->sizing().firstClientSize().width() + 240);
    EXPECT_EQ(sheet.width() - sheet.applyButton()->geometry().right(), rightGap);
    EXPECT_EQ(sheet.height() - sheet.applyButton()->geometry().bottom(), bottomGap);
    const QImage picture = sheet.grab().toImage();
    ASSERT_TRUE(
        picture.save(QString::fromStdString((TestOutputFolder() / "resized_property_sheet.png").string())));
    sheet.resize(first - QSize(50, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.size(), first);

    // Pages: the list switches them, and a modified page is applied by Apply and by OK.
    sheet.pageList()->setCurrentRow(1);
    EXPECT_EQ(sheet.GetActivePage(), magnify);
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    magnify->SetModified();
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
    EXPECT_EQ(magnify->applied, 1);
    EXPECT_EQ(display->applied, 0);
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(display->applied, 1);
}

TEST_F(SizingLayoutTest, EnterNameStartsEmptyAndCancelLeavesNoName)
{
    EnterNameDlg dialog(QStringLiteral("Define"));
    OnNextModal([](QDialog& shown) {
        auto& d = static_cast<EnterNameDlg&>(shown);
        EXPECT_EQ(d.windowTitle(), "Define");
        EXPECT_TRUE(d.nameEdit()->text().isEmpty());
        QTest::keyClicks(d.nameEdit(), QStringLiteral("Never kept"));
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.GetName().isEmpty());

    EnterNameDlg named(QStringLiteral("Name the scheme"));
    named.SetInitialName(QStringLiteral("Evening"));
    OnNextModal([](QDialog& shown) {
        auto& d = static_cast<EnterNameDlg&>(shown);
        EXPECT_EQ(d.nameEdit()->text(), "Evening");
        QTest::keyClicks(d.nameEdit(), QStringLiteral("Dusk")); // replaces the selected name
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(named.exec(), QDialog::Accepted);
    EXPECT_EQ(named.GetName(), "Dusk");
}

TEST_F(SizingLayoutTest, EnterNameKeepsItsButtonsInTheCornerAtEverySize)
{
    EnterNameDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Enter Name");
    EXPECT_GE(dialog.minimumWidth(), EnterNameDlg::kMinimumWidth);
    EXPECT_GE(dialog.minimumHeight(), EnterNameDlg::kMinimumHeight);
    for (const QSize& size : { dialog.minimumSize(), dialog.minimumSize() + QSize(300, 120) }) {
        dialog.resize(size);
        QCoreApplication::processEvents();
        const QRect ok = dialog.okButton()->geometry();
        const QRect cancel = dialog.cancelButton()->geometry();
        EXPECT_EQ(dialog.width() - (cancel.x() + cancel.width()), EnterNameDlg::kEdgeGap);
        EXPECT_EQ(dialog.height() - (cancel.y() + cancel.height()), EnterNameDlg::kEdgeGap);
        EXPECT_EQ(cancel.x() - (ok.x() + ok.width()), EnterNameDlg::kButtonGap);
        EXPECT_EQ(ok.y(), cancel.y());
        // The group box and the edit fill the window above the buttons, at their set distances.
        const int w = dialog.width(), h = dialog.height(), bh = ok.height();
        EXPECT_EQ(dialog.groupBox()->geometry(), QRect(6, 0, w - 12, h - bh - 18)) << w << "x" << h;
        const QRect edit(dialog.nameEdit()->mapTo(&dialog, QPoint(0, 0)), dialog.nameEdit()->size());
        EXPECT_EQ(edit, QRect(12, 12, w - 24, h - bh - 36)) << w << "x" << h;
        // The edit grows with the window and keeps its text whole.
        EXPECT_GE(dialog.nameEdit()->width(), dialog.nameEdit()->sizeHint().width());
        EXPECT_GE(dialog.okButton()->width(), dialog.okButton()->sizeHint().width());
        EXPECT_LT(dialog.groupBox()->geometry().bottom(), ok.top());
    }
}

// A window's part is the user-interface thread's: one made on a worker stops the program where
// assertions are on, before it reaches the window, and the report names the part.
TEST_F(SizingLayoutTest, ALayoutMadeOffTheUserInterfaceThreadStopsTheProgramNamingIt)
{
    QUARN_NEEDS_ASSERTIONS();
    Window window;
    EXPECT_DEATH(
        {
            std::thread worker([&] { SizingLayout layout(&window.widget, false); });
            worker.join();
        },
        "sizing_layout.cpp:[0-9]+: SizingLayout: made off the user-interface thread");
    // On its own thread the same layout is made and goes without a word.
    SizingLayout layout(&window.widget, false);
}

} // namespace
} // namespace quarn
