// The colour adjust sheet's pages: how values are written, linked channels, and the HLS and RGB
// pages kept in step through the tints.
#include "media/ui/colour_properties.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(ColourChannelPageTest, ValuesAreWrittenAsWholeNumbersOrWithoutTrailingZeros)
{
    const struct {
        int kind;
        double value;
        const char* text;
    } cases[] = { { 2, 1.5, "1.5" }, { 2, 2.0, "2" }, { 2, 0.25, "0.25" }, { 1, 2.5, "3" }, { 1, -2.5, "-3" },
        { 1, 0.0, "0" } };
    for (const auto& c : cases)
        EXPECT_EQ(ColourChannelPage::formatValue(c.kind, c.value), c.text) << c.value;
}

TEST(ColourChannelPageTest, ALinkedChangeIsCopiedToTheOtherChannelsAndReportedForEach)
{
    ui_testing::application();
    ColourChannelPage page(QStringLiteral("Levels"), true);
    std::vector<std::pair<int, bool>> reports;
    for (int i = 0; i < 3; ++i) {
        page.setKind(i, 2, QStringLiteral("c"));
        page.setRange(i, 0.01, 5.0, 1.0);
        page.setScale(i, 100, 50);
        page.setChannelId(i, 4 + i);
    }
    page.setCallback([&](int id, double, double, double, bool final) { reports.emplace_back(id, final); });
    EXPECT_EQ(page.slider(0)->maximum(), 500);
    EXPECT_EQ(page.slider(0)->value(), 100);
    page.slider(0)->setValue(200);
    EXPECT_EQ(page.edit(1)->text(), "2");
    EXPECT_EQ(page.edit(2)->text(), "2");
    EXPECT_EQ(reports, (std::vector<std::pair<int, bool>> { { 5, false }, { 6, false }, { 4, true } }));
    // Unlinked, one channel moves alone; a value past the range is shown at its end.
    page.linkBox()->setChecked(false);
    page.edit(2)->setText("9");
    emit page.edit(2)->editingFinished();
    EXPECT_EQ(page.edit(2)->text(), "5");
    EXPECT_EQ(page.getValue(2), 5.0);
    EXPECT_EQ(page.getValue(1), 2.0);
    // Linking again brings the others to the channel changed last.
    page.linkBox()->click();
    EXPECT_EQ(page.getValue(0), 5.0);
    EXPECT_EQ(page.getValue(1), 5.0);
}

TEST(ColourChannelPageTest, TypingMovesTheSliderAtOnceAndALinkedPageCopiesTheTypedText)
{
    ui_testing::application();
    ColourChannelPage page(QStringLiteral("Levels"), true);
    std::vector<std::pair<int, bool>> reports;
    for (int i = 0; i < 3; ++i) {
        page.setKind(i, 2, QStringLiteral("c"));
        page.setRange(i, 0.01, 5.0, 1.0);
        page.setScale(i, 100, 50);
        page.setChannelId(i, 4 + i);
    }
    page.setCallback([&](int id, double, double, double, bool final) { reports.emplace_back(id, final); });
    static_cast<QWidget&>(page).show();
    page.edit(0)->setFocus();
    page.edit(0)->selectAll();
    // Each key as typed: the text stands as typed, a lone point shows nothing yet, and every
    // step moves the sliders of all three channels.
    const struct {
        const char* key;
        const char* text;
        int slider;
    } steps[] = { { "2", "2", 200 }, { ".", "2.", 200 }, { "5", "2.5", 250 }, { "9", "2.59", 259 },
        { "9", "2.59", 259 } }; // a fifth character is not taken
    for (const auto& step : steps) {
        QTest::keyClicks(page.edit(0), QString::fromLatin1(step.key));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(page.edit(i)->text(), step.text) << "channel " << i << " after " << step.key;
            EXPECT_EQ(page.slider(i)->value(), step.slider) << "channel " << i << " after " << step.key;
        }
    }
    EXPECT_DOUBLE_EQ(page.getValue(2), 2.59);
    ASSERT_GE(reports.size(), 3u);
    const std::vector<std::pair<int, bool>> last(reports.end() - 3, reports.end());
    EXPECT_EQ(last, (std::vector<std::pair<int, bool>> { { 5, false }, { 6, false }, { 4, true } }));
    // Unlinked, typing moves its own channel alone.
    page.linkBox()->setChecked(false);
    page.edit(1)->setFocus();
    page.edit(1)->selectAll();
    QTest::keyClicks(page.edit(1), QStringLiteral("4"));
    EXPECT_EQ(page.slider(1)->value(), 400);
    EXPECT_EQ(page.slider(0)->value(), 259);
    EXPECT_EQ(page.edit(2)->text(), "2.59");
}

// A spin button steps the value in the edit by one slider step (0.01 on a two-decimal channel,
// 1 on a whole-number one), from what the edit shows even while it is being typed, and never past
// the channel's range; a linked page copies the step to its other channels.
TEST(ColourChannelPageTest, TheSpinButtonsStepTheEditsValueByOneSliderStepWithinTheRange)
{
    ui_testing::application();
    ColourChannelPage levels(QStringLiteral("Levels"), true);
    ColourChannelPage tints(QStringLiteral("RGB"), false);
    for (int i = 0; i < 3; ++i) {
        levels.setKind(i, 2, QStringLiteral("c"));
        levels.setRange(i, 0.01, 5.0, 1.0);
        levels.setScale(i, 100, 50);
        tints.setKind(i, 1, QStringLiteral("c"));
        tints.setRange(i, -125, 125, 0);
        tints.setScale(i, 1, 25);
    }
    levels.QWidget::show();
    tints.QWidget::show();
    double reported = -1000;
    tints.setCallback([&](int, double value, double, double, bool final) {
        if (final)
            reported = value;
    });
    const struct {
        ColourChannelPage* page;
        const char* before; // typed into channel 0 first (null: as it stands)
        bool up;
        int clicks;
        const char* after; // channel 0, and channels 1 and 2 when linked
    } cases[] = {
        { &levels, nullptr, true, 1, "1.01" }, { &levels, nullptr, false, 3, "0.98" },
        { &levels, "0.02", false, 3, "0.01" }, // the minimum holds
        { &levels, "4.99", true, 2, "5" }, // the maximum holds
        { &tints, nullptr, true, 1, "1" }, { &tints, "-12", true, 1, "-11" }, // from the typed text
        { &tints, "124", true, 4, "125" }, { &tints, "-125", false, 1, "-125" },
        { &tints, "-", true, 1, "-124" }, // a sign alone: from the value shown last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "-") + (c.up ? " up " : " down ") + c.after);
        QLineEdit* edit = c.page->edit(0);
        if (c.before != nullptr) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(c.before));
        }
        QToolButton* button = c.up ? c.page->spinUp(0) : c.page->spinDown(0);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        for (int k = 0; k < c.clicks; ++k)
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(edit->text(), c.after);
        EXPECT_EQ(
            c.page->slider(0)->value(), qRound(edit->text().toDouble() * (c.page == &levels ? 100 : 1)));
        if (c.page == &levels) {
            EXPECT_EQ(c.page->edit(1)->text(), c.after);
            EXPECT_EQ(c.page->edit(2)->text(), c.after);
        } else {
            EXPECT_EQ(reported, edit->text().toDouble());
            EXPECT_EQ(c.page->edit(1)->text(), "0"); // unlinked: alone
        }
    }
    // A channel that is not shown has no spin buttons to show.
    ColourChannelPage two(QStringLiteral("Brightness"), false);
    two.setKind(0, 1, QStringLiteral("Brightness"));
    two.QWidget::show();
    EXPECT_TRUE(two.spinUp(0)->isVisible());
    EXPECT_FALSE(two.spinUp(2)->isVisible());
    EXPECT_EQ(two.spinUp(3), nullptr);
}

TEST(ColourPropertiesTest, TheHlsPageSetsTheTintsAndTheTintsSetTheHlsPage)
{
    ui_testing::application();
    CColourProperties sheet(FileItem(), nullptr);
    EXPECT_EQ(sheet.values().flags, AdjustValues::kUseValues | AdjustValues::kApplyGlobal);
    EXPECT_TRUE(sheet.individualBox()->isChecked());
    ColourChannelPage* hls = sheet.page(CColourProperties::kHlsPage);
    // Hue 0, lightness 0.5, saturation 1: pure red, tints 127, -128, -128.
    hls->edit(1)->setText("0.5");
    emit hls->edit(1)->editingFinished();
    hls->slider(2)->setValue(100);
    EXPECT_EQ(sheet.values().redTint, 127);
    EXPECT_EQ(sheet.values().greenTint, -128);
    EXPECT_EQ(sheet.values().blueTint, -128);
    ColourChannelPage* rgb = sheet.page(CColourProperties::kRgbPage);
    EXPECT_EQ(rgb->edit(0)->text(), "125");
    EXPECT_EQ(rgb->edit(1)->text(), "-125");
    // A tint moves the HLS page: an equal tint on every channel is a grey (no saturation).
    for (int i = 0; i < 3; ++i)
        rgb->slider(i)->setValue(0);
    EXPECT_EQ(hls->getValue(2), 0.0);
    // Gamma 1.5 is stored as 1.5 x 51.
    sheet.page(CColourProperties::kLevelPage)->slider(0)->setValue(150);
    EXPECT_EQ(sheet.values().redGamma, 77);
    EXPECT_EQ(sheet.values().blueGamma, 77);
    // The two boxes make the flags.
    sheet.globalBox()->click();
    EXPECT_EQ(sheet.values().flags, AdjustValues::kUseValues);
}

} // namespace
} // namespace quarn
