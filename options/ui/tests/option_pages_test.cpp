// The option pages as the user works them: the Display, Thumbnails, Colors, Area and SlideShow
// pages of the Display Options sheet, and the two pages of the Speech Options sheet.
#include "media/settings/colour_settings.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/slideshow_settings.h"
#include "options/display_options.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/area_picture.h"
#include "options/ui/edit_color_page.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/speech_opt_sheet.h"
#include "shell/controls/tag_edit.h"
#include "shell/tests/controls_test_support.h"
#include "shell/tests/leftpane_test_support.h"
#include "shell/tests/shell_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <map>

namespace quarn {
namespace {

using namespace quarn::testing;

// Several of the settings tested here are set through static functions, so a record one test
// stores would still stand in the next. The fixture resets them on both sides of each test:
// before, so that a test starts from the defaults, and after, so that nothing it stored outlives
// it.
class OptionPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Goes first because Qt wants its application object before the first widget is built, and
        // nearly every test here builds a page straight away.
        TestApplication();
        resetMediaSettings();
    }
    void TearDown() override { resetMediaSettings(); }
};

// The desktop the program runs on, as the shell tells it, for one test.
class ScreenOfSize {
public:
    ScreenOfSize(int width, int height)
    {
        // The size is captured by value, so the function stays good after the constructor's
        // arguments are gone. It answers through its two reference parameters, and the returned
        // true says that a size was given.
        setDesktopSizeFunction([width, height](int& w, int& h) {
            w = width;
            h = height;
            return true;
        });
    }
    // An empty function takes the made-up size away again. The object must therefore live as long
    // as the page under test; the tests declare it before the page, so it is destroyed after it.
    ~ScreenOfSize() { setDesktopSizeFunction({}); }
    // A copy's destructor would clear the desktop size while the first object still counts on it,
    // hence one owner per size.
    ScreenOfSize(const ScreenOfSize&) = delete;
    ScreenOfSize& operator=(const ScreenOfSize&) = delete;
};

// The first half calls the static Normalise on bare records, the second works the same rule
// through the page's edits.
TEST_F(OptionPagesTest, AreasAreNormalisedToTheirEdgesOrderAndLeastSize)
{
    // Edges in the wrong order are swapped, and an area narrower than 50 is widened about its
    // middle. 290..310 has its middle at 300 and becomes 275..325. 1010..1020 would become
    // 990..1040, past the last column 1023, so it is moved back whole to 973..1023. 0..10 would
    // start at -20 and is moved to 0..50.
    const struct {
        ScreenRect in;
        int left, right;
    } cases[] = {
        { { .left = 500, .right = 100, .top = 0, .bottom = 767, .width = 1024, .height = 768 }, 100, 500 },
        { { .left = 290, .right = 310, .top = 0, .bottom = 767, .width = 1024, .height = 768 }, 275, 325 },
        { { .left = 1010, .right = 1020, .top = 0, .bottom = 767, .width = 1024, .height = 768 }, 973, 1023 },
        { { .left = 0, .right = 10, .top = 0, .bottom = 767, .width = 1024, .height = 768 }, 0, 50 },
    };
    for (const auto& c : cases) {
        ScreenRect r = c.in;
        GenOptDispArea::Normalise(r);
        EXPECT_EQ(r.left, c.left) << c.in.left << ".." << c.in.right;
        EXPECT_EQ(r.right, c.right) << c.in.left << ".." << c.in.right;
        // Top and bottom already span the whole height in each case, so they must come through
        // unchanged.
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.bottom, 767);
    }

    // A small stored area, so that the full-screen values after the reset button can only have
    // come from the button and not from the record.
    ScreenSettings::Set(ScreenSettings::kDesktop,
        { .left = 10, .right = 20, .top = 30, .bottom = 40, .width = 1024, .height = 768 });
    const ScreenOfSize desktop(1024, 768);
    GenOptDispArea page;
    page.resetButton()->click();
    // The edits are numbered left, top, right, bottom. Right and bottom are the last pixel inside
    // the screen, so 1024 by 768 gives 1023 and 767.
    EXPECT_EQ(page.edit(0)->value(), 0);
    EXPECT_EQ(page.edit(1)->value(), 0);
    EXPECT_EQ(page.edit(2)->value(), 1023);
    EXPECT_EQ(page.edit(3)->value(), 767);
    EXPECT_TRUE(page.modified());
    // Left is put beyond right on purpose. The order is mended only when the edit is left, so that
    // a half-typed number is not swapped under the user's hands; the test calls that step itself
    // instead of moving the focus.
    page.edit(0)->setValue(500);
    page.edit(2)->setValue(100);
    page.normaliseShown(); // the edit loses the focus
    EXPECT_EQ(page.edit(0)->value(), 100);
    EXPECT_EQ(page.edit(2)->value(), 500);
}

// Works the picture with real mouse events and checks three things that must agree: the edge being
// dragged, the number in its edit, and the place of its marker.
TEST_F(OptionPagesTest, DraggingAnAreaMarkerMovesItsEdgeByTheScreenToPictureRatio)
{
    // The record is stored with the same 1000 by 700 as the desktop below, so that the area needs
    // no fitting to another screen size before the markers are measured.
    ScreenSettings::Set(ScreenSettings::kDesktop,
        { .left = 100, .right = 899, .top = 50, .bottom = 649, .width = 1000, .height = 700 });
    const ScreenOfSize desktop(1000, 700);
    GenOptDispArea page;
    page.resize(420, 600);
    static_cast<QWidget&>(page).show(); // the page's own show(int) picks a record
    AreaPicture* picture = page.picture();
    ASSERT_NE(picture, nullptr);
    // The picture's geometry is read only after the window is up, since the layout gives child
    // widgets their final size when the page is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QRect screen = picture->screenRect();
    // A picture of no width would make the divisions below meaningless, and the drags of up to 40
    // pixels need room to stay inside it.
    ASSERT_GT(screen.width(), 50);
    // Each marker sits at its edge of the area, on its ruler outside the screen picture.
    for (int edge : { AreaPicture::kLeft, AreaPicture::kTop, AreaPicture::kRight, AreaPicture::kBottom }) {
        const QRect marker = picture->markerRect(edge);
        // A marker that overlapped the picture would be hit by presses meant for the screen area;
        // the last check of this test relies on that not happening.
        EXPECT_FALSE(marker.intersects(screen)) << edge;
        const int value = page.edit(edge)->value();
        // Left and right edges move along x, top and bottom along y. The same choice decides which
        // coordinate is compared here and which one a drag changes below.
        const bool across = edge == AreaPicture::kLeft || edge == AreaPicture::kRight;
        EXPECT_EQ(across ? marker.center().x() : marker.center().y(), picture->toPicture(edge, value))
            << edge;
    }

    struct Drag {
        int edge;
        int by; // picture pixels
    };
    // All four drags go inward, left and top by positive steps, right and bottom by negative ones,
    // so none runs into the screen's edge. They share one page, so each drag starts from the area
    // the earlier ones left.
    for (const Drag& d : { Drag { AreaPicture::kLeft, 40 }, Drag { AreaPicture::kBottom, -30 },
             Drag { AreaPicture::kRight, -25 }, Drag { AreaPicture::kTop, 20 } }) {
        SCOPED_TRACE(d.edge);
        const bool across = d.edge == AreaPicture::kLeft || d.edge == AreaPicture::kRight;
        // Read anew for each drag, as the marker's place follows the current value of its edge.
        const QPoint from = picture->markerRect(d.edge).center();
        const QPoint to = from + (across ? QPoint(d.by, 0) : QPoint(0, d.by));
        QTest::mousePress(picture, Qt::LeftButton, {}, from);
        // While the button is held, dragging() gives the edge that was caught; -1 stands for no
        // drag.
        EXPECT_EQ(picture->dragging(), d.edge);
        // Built by hand so that the event carries the left button as held down. The button that
        // caused the event is NoButton, because a move neither presses nor releases one.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), picture->mapToGlobal(QPointF(to)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &move);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, to);
        EXPECT_EQ(picture->dragging(), -1);
        // The edit follows, in screen pixels: the picture's offset times screen over picture.
        const int expected = across ? (to.x() - screen.left()) * 1000 / screen.width()
                                    : (to.y() - screen.top()) * 700 / screen.height();
        // The expected value multiplies before it divides and drops the remainder: in a picture
        // 250 pixels wide, a drop 65 pixels from its left edge gives 65 * 1000 / 250 = 260.
        // Because of that rounding, the marker drawn from the value is only held to within 2
        // pixels of the mouse.
        EXPECT_EQ(page.edit(d.edge)->value(), expected);
        // The marker moved with its edge.
        EXPECT_NEAR(
            across ? picture->markerRect(d.edge).center().x() : picture->markerRect(d.edge).center().y(),
            across ? to.x() : to.y(), 2);
    }
    EXPECT_TRUE(page.modified());

    // A drag past the screen's edge stops at the screen.
    const QPoint from = picture->markerRect(AreaPicture::kRight).center();
    // 400 pixels to the right of the marker lies far outside the picture. The event is sent
    // straight to the widget, so it arrives whatever its position.
    QTest::mousePress(picture, Qt::LeftButton, {}, from);
    QMouseEvent far(QEvent::MouseMove, QPointF(from + QPoint(400, 0)),
        picture->mapToGlobal(QPointF(from + QPoint(400, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picture, &far);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, from + QPoint(400, 0));
    // The last column of a screen 1000 wide; the edge is held there instead of following the
    // mouse.
    EXPECT_EQ(page.edit(AreaPicture::kRight)->value(), 999);
    // A press beside the markers drags nothing.
    QTest::mousePress(picture, Qt::LeftButton, {}, screen.center());
    EXPECT_EQ(picture->dragging(), -1);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, screen.center());
}

// Changes the stored record first and builds the page afterwards, so what the controls show must
// have been read from the record.
TEST_F(OptionPagesTest, TheDisplayPageShowsItsRecordsAndGreysTheWindowCountForOneImage)
{
    // Takes a copy of the stored record, so the fields not named below keep their defaults when it
    // is set back.
    DisplayMode single = *DisplayMode::Get(0);
    single.where = kWhereDesktop;
    single.mode = kArrangeCascade;
    DisplayMode::Set(0, single);
    DisplayOptionsPage page;
    const auto& g = page.group(0);
    EXPECT_EQ(g.where->currentText(), "Popup Window");
    // read() builds a record back from the controls, which makes this the return trip of the value
    // shown above.
    EXPECT_EQ(page.read(0).where, kWhereDesktop);
    EXPECT_TRUE(g.maxWindows->isEnabled());
    // The arrangement's value is used as the index into the list, so the items must stand in the
    // order of those values. With no arrangement only one image window is shown, and a window
    // count has nothing to say.
    g.how->setCurrentIndex(kArrangeNone);
    EXPECT_FALSE(g.maxWindows->isEnabled());
    EXPECT_FALSE(g.maxLabel->isEnabled());
    g.how->setCurrentIndex(kArrangeCascade);
    EXPECT_TRUE(g.maxWindows->isEnabled());
    // The count has a lower limit of 1, so a 0 is held there rather than taken to mean no windows.
    g.maxWindows->setValue(0);
    EXPECT_EQ(g.maxWindows->value(), 1);
    EXPECT_TRUE(page.modified());
}

// The miniature of one choice, as the page paints it.
QImage previewOf(const DisplayMode& mode, int windows)
{
    // grab() paints the widget into a pixmap without putting it on the screen. The size is the
    // same for every call, so two pictures can be compared byte by byte.
    LayoutPreview preview;
    preview.resize(LayoutPreview::kMinimumWidth + 100, LayoutPreview::kMinimumHeight);
    preview.setChoice(mode, windows);
    return preview.grab().toImage();
}

TEST_F(OptionPagesTest, TheLayoutPreviewTellsEveryPlaceModeSizeAndFrameApart)
{
    // Every choice of where, how, size and frame paints a picture of its own.
    std::map<QByteArray, QString> seen;
    // The inner loop runs over the arrangements as a range, so it relies on their values following
    // one another from kArrangeNone to kArrangeGrid.
    for (const int where : DisplayOptionsPage::kWhereValues)
        for (int how = kArrangeNone; how <= kArrangeGrid; ++how)
            for (const int size : { kSizeScale, kSizeNative, kSizeLast })
                for (const int frame : { 1, 0 }) {
                    DisplayMode m;
                    m.where = where;
                    m.mode = how;
                    m.size = size;
                    m.frame = frame;
                    // Four windows rather than one, so that the arrangements have several places
                    // to set out differently.
                    const QImage shown = previewOf(m, 4);
                    // The whole pixel buffer serves as the key. The byte array copies it, so the
                    // key stays valid after the image is gone.
                    const QByteArray key(
                        reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes());
                    const QString name = QStringLiteral("where %1 how %2 size %3 frame %4")
                                             .arg(where)
                                             .arg(how)
                                             .arg(size)
                                             .arg(frame);
                    // emplace adds nothing when the key is already there and gives back the entry
                    // it met. The message can then name both choices that paint the same picture.
                    const auto [at, fresh] = seen.emplace(key, name);
                    EXPECT_TRUE(fresh) << name.toStdString() << " looks like " << at->second.toStdString();
                }
}

// Checks the places as plain rectangles, without painting: how many there are, and that each one
// can be seen within the area.
TEST_F(OptionPagesTest, TheLayoutPreviewPlacesAWindowPerAllowedWindowInsideItsArea)
{
    // The area does not start at 0,0, so a layout that left out the offset would put its first
    // window outside and be noticed.
    const QRect area(10, 20, 300, 200);
    const struct {
        int how;
        int windows;
        size_t places;
    } cases[] = {
        { kArrangeNone, 7, 1 },
        { kArrangeCascade, 5, 5 },
        { kArrangePack, 7, 7 },
        { kArrangeSlots, 4, 4 },
        { kArrangeGrid, 9, 9 },
        { kArrangeSlots, 50, 50 },
    };
    for (const auto& c : cases)
        for (const int size : { kSizeScale, kSizeNative, kSizeLast }) {
            // Place and frame keep their defaults; only the arrangement and the size are varied
            // here. Seven allowed windows without an arrangement still give one place, while fifty
            // in slots give fifty.
            DisplayMode m;
            m.mode = c.how;
            m.size = size;
            const std::vector<QRect> places = LayoutPreview::WindowPlaces(m, c.windows, area);
            EXPECT_EQ(places.size(), c.places) << "how " << c.how << " size " << size;
            for (const QRect& r : places) {
                EXPECT_TRUE(area.contains(r)) << "how " << c.how << " size " << size << " window at " << r.x()
                                              << "," << r.y() << " " << r.width() << "x" << r.height();
                // Checked apart from containment, because QRect::contains turns a rectangle of
                // negative size round before it compares, and such a rectangle could pass as lying
                // inside.
                EXPECT_FALSE(r.isEmpty());
            }
        }
}

TEST_F(OptionPagesTest, AColourButtonsLabelStaysReadableOnItsColour)
{
    // The label turns from white to black by the plain sum of the three colour parts. 0x818181 is
    // 3 * 129 = 387 and still takes white; 0x818182 is 129 + 129 + 130 = 388 and takes black. Dark
    // red comes to 176 + 16 + 16 = 208, yellow to 255 + 255 = 510.
    const struct {
        uint32_t colour; // a colour reference: red in the low byte
        QColor text;
    } cases[] = {
        { 0x000000, Qt::white },
        { 0x1010B0, Qt::white }, // dark red
        { 0x818181, Qt::white }, // 387 in all
        { 0x818182, Qt::black }, // 388
        { 0x00FFFF, Qt::black }, // yellow
        { 0xFFFFFF, Qt::black },
    };
    SchemeColourButton button(QStringLiteral("Text Color"));
    for (const auto& c : cases) {
        button.showColour(c.colour);
        // The colour is written in hexadecimal in a failure message, so that it can be found in
        // the table above.
        EXPECT_EQ(button.palette().color(QPalette::ButtonText), c.text) << std::hex << c.colour;
    }
}

// Measures the finished layout rather than the widgets' order, so the page has to be sized and
// shown before its labels have places to compare.
TEST_F(OptionPagesTest, TheBookmarkQualitySliderReadsLowMediumHighFromLeftToRight)
{
    GenOptBookmark page;
    page.resize(600, 400);
    static_cast<QWidget&>(page).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QSlider* slider = page.findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // Labels are found by their text, each with its rectangle in the page's own coordinates. Were
    // two labels to share a text, the later one would replace the earlier.
    std::map<QString, QRect> marks;
    for (const QLabel* label : page.findChildren<QLabel*>())
        marks[label->text()] = QRect(label->mapTo(&page, QPoint(0, 0)), label->size());
    for (const char* text : { "< Low", "medium", "High >" })
        ASSERT_EQ(marks.count(QString::fromLatin1(text)), 1u) << text;
    // Brought into the page's coordinates like the labels; the positions could not be compared
    // while each was relative to its own parent.
    const QRect track(slider->mapTo(&page, QPoint(0, 0)), slider->size());
    EXPECT_LT(marks[QStringLiteral("< Low")].right(), track.left());
    EXPECT_GT(marks[QStringLiteral("High >")].left(), track.right());
    // "medium" under the middle of the slider.
    EXPECT_GE(marks[QStringLiteral("medium")].top(), track.bottom());
    // Two pixels of play allow for the rounding when a label and a slider of odd and even widths
    // are centred on each other.
    EXPECT_LE(std::abs(marks[QStringLiteral("medium")].center().x() - track.center().x()), 2);
}

TEST_F(OptionPagesTest, TheSlideShowPageLeavesAModeItLacksUnselectedAndGreysTheSecondsForManualAdvance)
{
    // The slide show has a display record of its own. Cascade is a valid value for such a record,
    // but the slide show page does not offer it.
    DisplayMode show = *DisplayMode::Get(DisplayMode::kSlideShow);
    show.mode = kArrangeCascade;
    DisplayMode::Set(DisplayMode::kSlideShow, show);
    SlideshowSettings s = SlideshowSettings::Get();
    s.autoAdvance = true;
    s.delay = 9;
    SlideshowSettings::Set(s);
    GenOptSlideShow page;
    // The display lists stand in the " Display " group.
    const auto* group = qobject_cast<const QGroupBox*>(page.how()->parentWidget());
    // The cast gives null when the list's parent is not a group box, so this also proves where the
    // list stands.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), " Display ");
    // Index -1 leaves the list without a selection. Falling back to the first item would show a
    // mode that the record does not hold.
    EXPECT_EQ(page.how()->currentIndex(), -1);
    EXPECT_TRUE(page.delay()->isEnabled());
    page.manual()->click();
    EXPECT_FALSE(page.delay()->isEnabled());
    // Greying the seconds must not lose them, so that the delay is still there when automatic
    // advance is chosen again.
    EXPECT_EQ(page.delay()->value(), 9);
}

// Adds a program start to the page tests, for pages that need the application object or its
// profile. A test calls start.init() itself when it needs the program started, and start.exit() at
// its end.
class ProgramPagesTest : public OptionPagesTest {
protected:
    // Members are built in this order and destroyed in the reverse one. The start is built from
    // the prompts, so it has to stay below them.
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    Start start { prompts };
};

TEST_F(ProgramPagesTest, ThumbnailStylesRaiseTheBorderAndTheFlagsTellWhatChanged)
{
    ASSERT_TRUE(start.init());
    CQelApp& app = start.app();
    {
        // Each part has its own block, so its page is gone before the next one is built and before
        // start.exit(). A new page also begins with both change flags unset.
        GenOptThumbnail page(app);
        page.border()->setValue(5);
        page.style()->setCurrentIndex(GenOptThumbnail::kBevelStyle);
        // Setting the index from code does not make a combo box emit activated(), which Qt keeps
        // for a choice made by the user, so the test emits it.
        emit page.style()->activated(GenOptThumbnail::kBevelStyle);
        // A style raises the border to the least it needs but leaves a wider one alone: 5 becomes
        // 12 for the bevel, while 10 is enough for the rounded style and stays.
        EXPECT_EQ(page.border()->value(), 12);
        page.border()->setValue(10);
        page.style()->setCurrentIndex(GenOptThumbnail::kRoundedStyle);
        emit page.style()->activated(GenOptThumbnail::kRoundedStyle);
        EXPECT_EQ(page.border()->value(), 10);
        page.style()->setCurrentIndex(2); // "Flat, Shadow"
        emit page.style()->activated(2);
        // This style has no use for an edge, and choosing it also puts the colour back to the
        // default.
        EXPECT_FALSE(page.edge()->isEnabled());
        EXPECT_EQ(page.colour()->currentIndex(), GenOptThumbnail::kDefaultColour);
    }
    {
        GenOptThumbnail page(app);
        page.storedSize()->setValue(100);
        page.apply();
        // The size of stored thumbnails touches neither the layout nor the number on a page, so
        // neither flag may ask for more work.
        EXPECT_FALSE(page.layoutChanged());
        EXPECT_FALSE(page.pageSizeChanged());
        EXPECT_EQ(app.settings().thumbnails.defaultThumbnailSizeX, 100);
        // The one value is stored for both directions. The fallback of 0 differs from 100, so the
        // number can only come from the profile.
        EXPECT_EQ(app.profile().GetProfileInt("Settings", "DefaultThumbnailSizeY", 0), 100);
    }
    {
        GenOptThumbnail page(app);
        page.pageSize()->setValue(12);
        page.apply();
        EXPECT_FALSE(page.layoutChanged());
        // The two flags are separate: a new page size raises this one and leaves the layout flag
        // down.
        EXPECT_TRUE(page.pageSizeChanged());
    }
    start.exit();
}

// Follows a scheme through three states: chosen from the list, altered into colours that belong to
// no scheme, and saved under a name.
TEST_F(ProgramPagesTest, AColourOfOnesOwnIsNoSchemeAndSavingUnderAnExistingNameAddsNoItem)
{
    ASSERT_TRUE(start.init());
    GenOptColor page(start.app());
    const int items = page.schemeList()->count();
    ASSERT_GT(items, 1);
    page.schemeList()->setCurrentRow(1);
    EXPECT_FALSE(page.schemeList()->selectedItems().isEmpty());
    // One changed colour is enough: the selection goes and the current index becomes -1, while the
    // working colours keep the new value.
    page.button(ColorScheme::kTreeText)->choose(0x123456);
    EXPECT_TRUE(page.schemeList()->selectedItems().isEmpty());
    EXPECT_EQ(page.working().currentIndex(), -1);
    EXPECT_EQ(page.working().GetColor(ColorScheme::kTreeText), 0x123456u);

    // The text is taken as a string of its own, so it does not depend on the list item while
    // saveAs() works on the list.
    const QString existing = page.schemeList()->item(1)->text();
    page.saveAs(existing);
    EXPECT_EQ(page.schemeList()->count(), items);
    // The number of items stays the same, yet the scheme of that name now holds the new colour:
    // saving under a known name replaces it.
    EXPECT_EQ(page.working().Find(existing.toStdString())->colours[ColorScheme::kTreeText], 0x123456u);
    page.saveAs(QStringLiteral("Mine"));
    EXPECT_EQ(page.schemeList()->count(), items + 1);
    EXPECT_EQ(page.schemeList()->currentItem()->text(), "Mine");
    // Nothing reaches the application before Apply.
    EXPECT_EQ(start.app().colourSchemes().Find("Mine"), nullptr);
    page.apply();
    // The page edits working schemes of its own and hands them over on Apply, which is why the
    // name could not be found in the application just before.
    EXPECT_NE(start.app().colourSchemes().Find("Mine"), nullptr);
    start.exit();
}

TEST_F(ProgramPagesTest, TheLayoutPreviewPaintsItsPanesInTheCurrentSchemesColours)
{
    ASSERT_TRUE(start.init());
    ColorSchemes& schemes = start.app().colourSchemes();
    // In a colour reference red is the low byte, so 0x0000C0 is red and 0xC00000 blue. Two plain
    // and different colours tell the panes apart in the picture.
    schemes.SetCurrentColour(ColorScheme::kTreeBackground, 0x0000C0); // red, as a colour reference
    schemes.SetCurrentColour(ColorScheme::kListBackground, 0xC00000); // blue
    DisplayMode m;
    // One window at its own size and without an arrangement leaves the outer edges of both panes
    // free, where the pixels are read.
    m.where = kWhereDesktop;
    m.mode = kArrangeNone;
    m.size = kSizeNative;
    const QImage shown = previewOf(m, 1);
    // The tree pane's left edge and the list pane's right edge show no picture window.
    EXPECT_EQ(shown.pixelColor(4, 60), QColor(0xC0, 0, 0));
    // QColor takes red first, the reverse of a colour reference, so the blue 0xC00000 set above is
    // written here with its 0xC0 last. The point is counted from the far corner, so it keeps its
    // distance from the edges if the preview's size changes.
    EXPECT_EQ(shown.pixelColor(shown.width() - 8, shown.height() - 20), QColor(0, 0, 0xC0));
    start.exit();
}

TEST_F(ProgramPagesTest, SavingASchemeUnderALongOrReservedNameSelectsWhatIsKeptOrRefusesIt)
{
    ASSERT_TRUE(start.init());
    GenOptColor page(start.app());
    const int items = page.schemeList()->count();
    // The limit counts bytes of UTF-8, not characters: 19 times é is 38 bytes and keeps 18, 13
    // times 漢 is 39 and keeps 12, and 10 times 🎨 is 40 and keeps 9, each 36 bytes in the end. The
    // first two cases use different letters, so that the shortened name does not meet the one
    // saved before it.
    const struct {
        QString typed;
        QString kept; // a scheme's name holds 36 bytes, cut before a character that would not fit
    } cases[] = {
        { QString(36, QLatin1Char('a')), QString(36, QLatin1Char('a')) },
        { QString(37, QLatin1Char('b')), QString(36, QLatin1Char('b')) },
        { QString(19, QChar(0x00E9)), QString(18, QChar(0x00E9)) }, // é is 2 bytes
        { QString(13, QChar(0x6F22)), QString(12, QChar(0x6F22)) }, // 漢 is 3 bytes
        { QString::fromUtf8("\xF0\x9F\x8E\xA8").repeated(10),
            QString::fromUtf8("\xF0\x9F\x8E\xA8").repeated(9) }, // 🎨 is 4 bytes
    };
    int added = 0;
    for (const auto& c : cases) {
        page.saveAs(c.typed);
        // Each kept name is a new one, so every save must add exactly one item. The last check of
        // the test uses the same count to show that the refused name added none.
        ++added;
        EXPECT_EQ(page.schemeList()->count(), items + added);
        ASSERT_NE(page.schemeList()->currentItem(), nullptr) << c.typed.toStdString();
        EXPECT_EQ(page.schemeList()->currentItem()->text(), c.kept);
        EXPECT_TRUE(page.schemeList()->currentItem()->isSelected());
    }
    // The name the working colours are kept under is no scheme's: refused with a word.
    QString told;
    // Set up before saveAs(), because a modal box holds the call until it is closed. The function
    // notes the text and closes the box, and only then does saveAs() return.
    OnNextModal([&](QDialog& box) {
        told = static_cast<QMessageBox&>(box).text();
        box.reject();
    });
    page.saveAs(QStringLiteral("_QuarnDefaultScheme_"));
    EXPECT_EQ(told, "Invalid name entered.");
    EXPECT_EQ(page.schemeList()->count(), items + added);
    start.exit();
}

// Edges are held to the present screen as they are entered, and applying brings the records to
// that screen's size, the one nobody edited included.
TEST_F(ProgramPagesTest, AnAreaSetOnThisScreenStaysOnItAndIsStoredWithItsSize)
{
    ASSERT_TRUE(start.init());
    const ScreenOfSize screen(1280, 1024);
    // Both areas were set on a smaller screen.
    ScreenSettings::Set(ScreenSettings::kDesktop,
        { .left = 10, .right = 1013, .top = 0, .bottom = 767, .width = 1024, .height = 768 });
    // The same small screen as for the desktop record, but an area that covers all of it. It is
    // never edited, so it shows what Apply does by itself.
    ScreenSettings::Set(ScreenSettings::kFullScreen,
        { .left = 0, .right = 1023, .top = 0, .bottom = 767, .width = 1024, .height = 768 });
    GenOptDispArea page;
    // Edges past the screen are held to its last pixel, or to its first.
    const struct {
        int edge;
        int typed;
        int held;
    } cases[] = { { 2, 5000, 1279 }, { 3, 99999, 1023 }, { 0, -40, 0 }, { 1, -1, 0 } };
    for (const auto& c : cases) {
        // Right and bottom are held at one less than the screen's size, 1279 and 1023, and left
        // and top at 0. Holding happens in the edit at once, without waiting for the focus to go.
        page.edit(c.edge)->setValue(c.typed);
        EXPECT_EQ(page.edit(c.edge)->value(), c.held) << "edge " << c.edge;
    }
    // Turning to the other record must not lose the edges just entered for the first one, since
    // Apply stores both.
    page.list()->setCurrentIndex(1); // the full-screen record, left untouched
    page.apply();
    const ScreenRect desktop = ScreenSettings::Get(ScreenSettings::kDesktop);
    // The four held edges together with the new size: the left edge is 0 because of the -40
    // entered, no longer the 10 that was stored.
    EXPECT_EQ(desktop,
        (ScreenRect { .left = 0, .right = 1279, .top = 0, .bottom = 1023, .width = 1280, .height = 1024 }));
    EXPECT_EQ(ScreenSettings::Get(ScreenSettings::kFullScreen).width, 1280);
    // Only the size was brought up to date. The edge keeps its pixel and is not stretched to 1279,
    // so the area now covers a part of the larger screen.
    EXPECT_EQ(ScreenSettings::Get(ScreenSettings::kFullScreen).right, 1023);
    start.exit();
}

// One block for each page, all on the same started program; what a page applies is read back from
// the profile under its key.
TEST_F(ProgramPagesTest, PlayGammaAndMagnifyPagesShowAndStoreTheirValues)
{
    ASSERT_TRUE(start.init());
    Profile& profile = start.app().profile();
    {
        PlayActionSettings stored;
        stored.audioAction = 1;
        PlayActionSettings::Set(stored);
        CGenOptPlay page;
        // The stored audio action 1 shows as the Stop button in row 2, the row of the audio
        // action.
        EXPECT_TRUE(page.button(2, CGenOptPlay::kStop)->isChecked());
        page.button(0, CGenOptPlay::kClose)->click();
        page.apply();
        // The click was made in row 0, yet the audio action, which stood at 1, is stored as 2: row
        // 0 carries its choice over to the others.
        EXPECT_EQ(profile.GetProfileInt("Settings", "PlayAudioAction", -1), 2);
        EXPECT_EQ(profile.GetProfileInt("Settings", "PlayVideoAction", -1), 2);
    }
    {
        GammaPage page;
        // One step of the slider is 0.02, and the profile holds thousandths: position 125 reads
        // 2.50 and is stored as 2500, position 5 reads 0.10 and is stored as 100.
        const struct {
            int position;
            const char* text;
            int stored;
        } cases[] = { { 125, "2.50", 2500 }, { 5, "0.10", 100 } };
        for (const auto& c : cases) {
            page.slider()->setValue(c.position);
            EXPECT_EQ(page.valueText()->text(), c.text);
            page.apply();
            EXPECT_EQ(profile.GetProfileInt("Settings", "GammaValue", -1), c.stored);
        }
        // A gamma of 1 gives the middle grey of 127. The 0 case shows that a gamma of zero has an
        // answer of its own, black.
        EXPECT_EQ(GammaPage::InnerGrey(1.0), 127);
        EXPECT_EQ(GammaPage::InnerGrey(0.0), 0);
    }
    {
        // The magnification is kept as a fraction, so 0.3333 stands for three times. A fraction
        // that matches no item, such as 0.4, falls back to two times.
        EXPECT_EQ(GenOptMagnify::ItemOf(0.3333), 8);
        EXPECT_EQ(GenOptMagnify::ItemOf(0.4), GenOptMagnify::kTwoTimes);
        MagnifierSettings stored = MagnifierSettings::Get();
        // Both flags are set although the page can show only one of them. It shows the window as
        // under the cursor and, when applied, stores 1 for that and 0 for following.
        stored.underWindow = true;
        stored.followCursor = true;
        stored.magnification = 0.3333;
        MagnifierSettings::Set(stored);
        GenOptMagnify page;
        EXPECT_TRUE(page.underWindow()->isChecked());
        EXPECT_EQ(page.magnification()->currentText(), "Magnify 3 Times");
        page.circle()->click();
        // A round magnifier has no title bar to offer, so the circle greys that box.
        EXPECT_FALSE(page.title()->isEnabled());
        page.apply();
        EXPECT_EQ(profile.GetProfileInt("Settings", "MagFollowCursor", -1), 0);
        EXPECT_EQ(profile.GetProfileInt("Settings", "MagUnderWin", -1), 1);
        EXPECT_EQ(profile.GetProfileInt("Settings", "MagDrawCircle", -1), 1);
    }
    {
        // A start page that is not one of the first nine tabs opens the Display page.
        GenOptSheet sheet(start.app(), 9);
        // Tab numbers start at 0, so 9 is the first value past the nine tabs that can be asked
        // for. It is brought back to 0, while the 1 given to the second sheet is taken as it is.
        EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
        EXPECT_NE(dynamic_cast<DisplayOptionsPage*>(sheet.page(0)), nullptr);
        EXPECT_EQ(sheet.page(1), nullptr); // never opened, never written
        GenOptSheet atThumbnails(start.app(), 1);
        EXPECT_EQ(atThumbnails.tabs()->currentIndex(), 1);
    }
    start.exit();
}

TEST_F(ProgramPagesTest, TheColorAdjustPageEditsTakeWhatIsTypedWithinTheirLimits)
{
    ASSERT_TRUE(start.init());
    EditColorPage page;
    QSpinBox* red = page.edit(EditColorPage::kRed);
    // Keys have to go to the line edit inside the spin box, since that is where typing lands and
    // where refused characters must fail to appear.
    auto* text = red->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    struct Case {
        const char* typed;
        const char* shown;
        int value;
    };
    // A key is refused when the text would pass four characters or the limits. 1250 stops at 125
    // and 150 at 15, both too large as numbers; -0012 stops at -001 for its length alone. A
    // decimal point may be typed, but the value takes the whole part only, so 12.5 gives 12 and
    // -.5 gives 0. Letters and a plus sign leave the 7 alone.
    const Case cases[] = {
        { "-125", "-125", -125 },
        { "125", "125", 125 },
        { "1250", "125", 125 },
        { "150", "15", 15 },
        { "12.5", "12.5", 12 },
        { "-0012", "-001", -1 },
        { "7a\xc3\xa9\xe5\x86\x99\xf0\x9f\x98\x80+", "7", 7 },
        { "-.5", "-.5", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case begins from 0 with the text selected, so the first key replaces it instead of
        // adding to what the last case left.
        red->setValue(0);
        text->selectAll();
        // Key by key; a letter no key of the test's map names goes as the text of a key press.
        for (const char32_t ch : QString::fromUtf8(c.typed).toUcs4()) {
            // The text was split into whole code points, so a character beyond the first plane
            // arrives as one key press and not as two halves.
            if (ch < 0x80)
                QTest::keyClick(text, static_cast<char>(ch));
            else
                QTest::sendKeyEvent(
                    QTest::Click, text, Qt::Key_unknown, QString::fromUcs4(&ch, 1), Qt::NoModifier);
        }
        // Before Return the text stays as typed, while the spin box and the slider already hold
        // the whole number.
        EXPECT_EQ(text->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(red->value(), c.value);
        EXPECT_EQ(page.slider(EditColorPage::kRed)->value(), c.value);
        // Return ends the edit: the whole number taken is what it shows.
        QTest::keyClick(text, Qt::Key_Return);
        // Return writes the number back over the text: 12.5 becomes 12, -001 becomes -1 and -.5
        // becomes 0.
        EXPECT_EQ(text->text(), QString::number(c.value));
        EXPECT_EQ(red->value(), c.value);
    }
    // A decimal number is taken by its whole part, and that is what Apply stores.
    red->setValue(0);
    text->selectAll();
    // No Return follows here, so Apply meets a text that still reads 99.9 and has to take 99 from
    // it.
    QTest::keyClicks(text, QStringLiteral("99.9"));
    page.apply();
    EXPECT_EQ(ColourSettings::GetValue(ColourSettings::kRedTint), 99.0);
    EXPECT_EQ(start.app().profile().GetProfileInt("Settings", "RedTint", 0), 99);
    start.exit();
    // The tint was stored through static functions, so it is put back here lest 99 stay behind.
    ColourSettings::Reset();
}

TEST_F(ProgramPagesTest, TheColorAdjustPageTintsItsPreviewAndStoresTheFiveValuesWithOneApplyBox)
{
    ASSERT_TRUE(start.init());
    Profile& profile = start.app().profile();
    {
        // The sheet opens straight on this tab, and so the page is already built when it is asked
        // for; page() gives null for a tab that was never opened.
        GenOptSheet sheet(start.app(), DisplayOptions::kColorAdjustTab);
        EXPECT_EQ(sheet.tabs()->tabText(DisplayOptions::kColorAdjustTab), "Color Adjust");
        EXPECT_NE(dynamic_cast<EditColorPage*>(sheet.page(DisplayOptions::kColorAdjustTab)), nullptr);
        EXPECT_EQ(sheet.tabs()->tabText(DisplayOptions::kMagnifyTab), "Magnify");
    }
    EditColorPage page;
    // Filling the edits from the stored values must not count as a change by the user.
    EXPECT_FALSE(page.modified());
    // Each pattern has colour in it; the preview is the pattern while nothing is tinted.
    for (int pattern = 0; pattern < EditColorPage::kPatternCount; ++pattern)
        EXPECT_NE(EditColorPage::PatternColour(pattern, 90, 60, 180, 120), qRgb(0, 0, 0)) << pattern;
    // The same pixel is read before and after tinting. That it equals the pattern's colour at 180
    // by 120 also settles the preview's size and that pattern 0 is shown first.
    const QRgb plain = page.preview().pixel(20, 100);
    EXPECT_EQ(plain, EditColorPage::PatternColour(0, 20, 100, 180, 120));
    // The slider writes its edit, the edit moves its slider; both tint the preview at once.
    page.slider(EditColorPage::kRed)->setValue(100);
    // Edit and slider write to each other, so the pair must come to rest at one value whichever of
    // them was moved; red goes from slider to edit here, brightness the other way below.
    EXPECT_EQ(page.edit(EditColorPage::kRed)->value(), 100);
    EXPECT_TRUE(page.modified());
    EXPECT_GT(qRed(page.preview().pixel(20, 100)), qRed(plain));
    page.edit(EditColorPage::kBrightness)->setValue(-40);
    EXPECT_EQ(page.slider(EditColorPage::kBrightness)->value(), -40);
    // The pattern spin wraps from the last pattern to the first.
    page.patternSpin()->setValue(EditColorPage::kPatternCount - 1);
    // Steps as the arrow does. Wrapping belongs to stepping only; setting a number past the end
    // would be held at the last pattern.
    page.patternSpin()->stepBy(1);
    EXPECT_EQ(page.patternSpin()->value(), 0);
    page.applyBox()->setChecked(true);
    page.apply();
    EXPECT_EQ(ColourSettings::GetValue(ColourSettings::kRedTint), 100.0);
    EXPECT_EQ(ColourSettings::GetValue(ColourSettings::kBrightness), -40.0);
    for (int i : { ColourSettings::kRedTint, ColourSettings::kGreenTint, ColourSettings::kBlueTint,
             ColourSettings::kBrightness, ColourSettings::kContrast })
        EXPECT_TRUE(ColourSettings::GetApply(i)) << i;
    // The one box switches the five values of this page together. Gamma has its own page and its
    // own flag, which must stay untouched.
    EXPECT_FALSE(ColourSettings::GetApply(ColourSettings::kGamma));
    EXPECT_EQ(profile.GetProfileInt("Settings", "RedTint", 0), 100);
    EXPECT_EQ(profile.GetProfileInt("Settings", "Brightness", 0), -40);
    EXPECT_EQ(profile.GetProfileInt("Settings", "ContrastApply", 0), 1);
    // A new page shows what was stored.
    EditColorPage again;
    // Built after Apply and without any link to the first page, so these values can only have come
    // from the stored settings.
    EXPECT_EQ(again.edit(EditColorPage::kRed)->value(), 100);
    EXPECT_TRUE(again.applyBox()->isChecked());
    start.exit();
    ColourSettings::Reset();
}

// The speech tests take the profile from the application object and do not call start.init().
class SpeechPagesTest : public ProgramPagesTest {
protected:
    void SetUp() override
    {
        ProgramPagesTest::SetUp();
        TalkSettings::ResetAll();
        // Speech goes to a buffer, from which the test reads it back with Talker::LastSpoken(), so
        // no sound device is needed.
        Talker::SetOutput(SpeechOutput::Buffer);
    }
    void TearDown() override
    {
        // The talker is shut down first and the base class cleans up last, the reverse of SetUp.
        Talker::Shutdown();
        TalkSettings::ResetAll();
        ProgramPagesTest::TearDown();
    }
};

// One box on the General page stands for several templates. OK copies the result into the table,
// and the profile gets it too, as the last part shows.
TEST_F(SpeechPagesTest, TheGeneralBoxesSwitchGroupsOfTemplates)
{
    {
        SpeechOptSheet sheet(start.app().profile());
        // The first box brings its dependent box with it, and together they enable templates 0 to
        // 5.
        sheet.general()->box(SpeechOptGeneral::kDisplayAny)->click();
        EXPECT_TRUE(sheet.general()->box(SpeechOptGeneral::kDisplayNonAudio)->isChecked());
        sheet.okButton()->click();
        for (int i = 0; i < TalkSettings::kCount; ++i)
            EXPECT_EQ(TalkSettings::At(i).enabled, i < 6) << i;
    }
    // A click only toggles, so the boxes must start unchecked again for the second sheet.
    TalkSettings::ResetAll();
    {
        SpeechOptSheet sheet(start.app().profile());
        sheet.general()->box(SpeechOptGeneral::kDisplayAny)->click();
        // Clicked right after the first box had checked it, so this clears it. Template 1, the
        // audio one, is then left out of the six.
        sheet.general()->box(SpeechOptGeneral::kDisplayNonAudio)->click();
        sheet.okButton()->click();
        for (int i = 0; i < TalkSettings::kCount; ++i)
            EXPECT_EQ(TalkSettings::At(i).enabled, i < 6 && i != 1) << i;
    }
    // The table is emptied before loading, so that what it holds afterwards comes from the profile
    // alone.
    TalkSettings::ResetAll();
    TalkSettings::LoadAll(start.app().profile());
    EXPECT_TRUE(TalkSettings::At(0).enabled);
    EXPECT_FALSE(TalkSettings::At(1).enabled);
}

// Apply waits for a change: turning pages leaves it grey, a box or a tag lights it, applying greys
// it again.
TEST_F(SpeechPagesTest, ApplyIsLitByAChangeAndGreyedByApplying)
{
    SpeechOptSheet sheet(start.app().profile());
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    // Turning a page fills its controls from the records, and that must not be taken for a change
    // made by the user.
    sheet.tabs()->setCurrentIndex(1);
    sheet.tabs()->setCurrentIndex(0);
    EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "turning the pages lit Apply";
    sheet.general()->box(SpeechOptGeneral::kThumbTipBookmarks)->click();
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    sheet.applyButton()->click();
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    sheet.tabs()->setCurrentIndex(1);
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    sheet.advanced()->enable()->click();
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    sheet.applyButton()->click();
    // A tag button works only while its template is enabled, so the box is checked here whichever
    // way the click before left it. When nothing had to change, Apply is grey and the click on it
    // below does nothing.
    if (!sheet.advanced()->enable()->isChecked())
        sheet.advanced()->enable()->click();
    sheet.applyButton()->click();
    ASSERT_FALSE(sheet.applyButton()->isEnabled());
    sheet.advanced()->tagButton(0)->click(); // "Name"
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    sheet.applyButton()->click();
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    // No text was altered. The chosen template itself counts as a change on this page.
    sheet.advanced()->templates()->setCurrentIndex(3);
    EXPECT_TRUE(sheet.applyButton()->isEnabled()) << "another template chosen";
    TalkSettings::ResetAll();
}

TEST_F(SpeechPagesTest, TheAdvancedPageGreysWhatADisabledTemplateCannotUseAndSpeaksASample)
{
    SpeechOptSheet sheet(start.app().profile());
    SpeechOptTalk* page = sheet.advanced();
    sheet.tabs()->setCurrentIndex(1);
    // A template other than the first is chosen because some tags have no meaning for it, which
    // lets the two reasons for greying be seen apart.
    page->templates()->setCurrentIndex(10); // "On Thumb-Tips of Bookmarks"
    page->enable()->click();
    // The click is a toggle, so this confirms that the template was off before; the checks below
    // depend on the state.
    ASSERT_TRUE(page->enable()->isChecked());
    // The sheet works on its own copy of the table and the page writes to it at once, without
    // waiting for Apply.
    EXPECT_TRUE(sheet.copy()[10].enabled);
    EXPECT_TRUE(page->tagButton(0)->isEnabled()); // "Name"
    for (int button : { 5, 8, 9, 10, 11, 12 }) // Author, File Size, the pixels, Duration
        EXPECT_FALSE(page->tagButton(button)->isEnabled()) << button;

    page->enable()->click();
    EXPECT_FALSE(sheet.copy()[10].enabled);
    EXPECT_FALSE(page->text()->isEnabled());
    EXPECT_FALSE(page->tagButton(0)->isEnabled());
    // The list and the box must stay usable while the template is off, or there would be no way to
    // choose another one or to switch it on again.
    EXPECT_TRUE(page->templates()->isEnabled());
    EXPECT_TRUE(page->enable()->isEnabled());

    // The tags are filled from fixed sample values and the text between them is kept. What a tag
    // gives depends on the chosen template, so the audio one is chosen before its type and length
    // are asked for.
    EXPECT_EQ(page->SamplePhrase("<Name/> <Size/>"), "file 78.5 kilo bytes");
    page->templates()->setCurrentIndex(1); // audio
    EXPECT_EQ(page->SamplePhrase("<Type/> for <Length/>"), "M P 3 for 36 seconds");
    page->enable()->click(); // "T A L K" is greyed with the rest while the template is off
    page->text()->setPlainText(QStringLiteral("<Name/> <Size/>"));
    // Speaks the sample phrase of the text in the edit, so the buffer ends up with the same words
    // as the call to SamplePhrase above.
    page->talkButton()->click();
    EXPECT_EQ(Talker::LastSpoken(), "file 78.5 kilo bytes");
    // The tag buttons add their tags at the end of the template, which the record takes at once.
    page->text()->setPlainText(QStringLiteral("Size"));
    // The cursor is put at the start to show that it is ignored: the tag goes to the end, with a
    // space between it and the word.
    page->text()->setCursorPosition(0);
    page->tagButton(8)->click(); // "File Size"
    EXPECT_EQ(page->text()->GetText(), "Size <Size/>");
    EXPECT_EQ(sheet.copy()[1].text, "Size <Size/>");

    // Cancel: neither the table nor the stored settings change.
    sheet.reject();
    EXPECT_FALSE(TalkSettings::At(10).enabled);
    // Template 1 was enabled and rewritten in the sheet's copy, so this one shows that cancelling
    // throws the copy away.
    EXPECT_FALSE(TalkSettings::At(1).enabled);
    // The fallback of -1 comes back, which means that the key was never written.
    EXPECT_EQ(start.app().profile().GetProfileInt("Settings", "TalkInfoBookmarkEnabled", -1), -1);
}

} // namespace
} // namespace quarn
