// GenOptSheet: the "Display Options" sheet - how files are shown and played. Its pages read the
// present values from the records that own them and, on Apply or OK, write them back and save
// them to "Settings" at once; a page the user never opened writes nothing. Tabs in order:
// "Display" (with its layout previews), "Thumbnails", "Colors", "Area", "SlideShow", "Bookmarks",
// "Play", "Gamma", "Color Adjust" (the global colour adjustment), "Magnify".
//
// Ownership: the sheet owns its pages; the application object (settings, colour schemes,
// profile) must outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "core/settings/colour_schemes.h"
#include "media/settings/display_mode.h"
#include "media/settings/screen_settings.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/colour_button.h"

#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace quarn {

class AreaPicture;
class CQelApp;

// A page of an option sheet: marks itself modified (which enables Apply) and applies.
class OptionPage : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    using QWidget::QWidget;
    virtual void apply() = 0;
    bool modified() const { return modified_; }
    void setModified(bool modified);

signals:
    void modifiedChanged();

private:
    bool modified_ = false;
};

// The program's colour picker button with the colour slot's name on its face: a click drops the
// grid of the program's custom colours (and "Other..." for the colour dialog) below it; the
// label stays readable on the colour shown (COLORREF 0x00BBGGRR).
class SchemeColourButton : public ColourButton {
    Q_OBJECT
public:
    SchemeColourButton(const QString& text, QWidget* parent = nullptr);
    // Faces whose red, green and blue add up to less than this carry white text, others black.
    static constexpr int kDarkSum = 388;
    static QColor TextColourOn(const QColor& face);

    // Shows a colour without telling anyone.
    void showColour(uint32_t colour);
    // The user's choice: shows it and tells colourChosen.
    void choose(uint32_t colour);

signals:
    void colourChosen();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The miniature of the main window with picture windows placed by a display-mode choice.
class LayoutPreview : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMinimumHeight = 130;

    explicit LayoutPreview(QWidget* parent = nullptr);
    void setChoice(const DisplayMode& mode, int windows);
    QSize sizeHint() const override { return { kMinimumWidth, kMinimumHeight }; }

    // Where the picture windows of a choice go in the miniature's area (one per window shown).
    static std::vector<QRect> WindowPlaces(const DisplayMode& mode, int windows, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DisplayMode mode_;
    int windows_ = 1;
};

// Tab 0, "Display": single click (record 0) and double click (record 1).
class DisplayOptionsPage : public OptionPage {
public:
    static constexpr int kWhereValues[] = { kWherePreview, kWhereDesktop, kWhereFullScreen };
    explicit DisplayOptionsPage(QWidget* parent = nullptr);
    void apply() override;

    struct Group {
        QComboBox* where = nullptr;
        QComboBox* how = nullptr;
        QComboBox* size = nullptr;
        QComboBox* frame = nullptr;
        QCheckBox* native = nullptr;
        QSpinBox* maxWindows = nullptr;
        QLabel* maxLabel = nullptr;
        LayoutPreview* preview = nullptr;
    };
    const Group& group(int record) const { return groups_[static_cast<size_t>(record)]; }
    // The record the controls of a group stand for.
    DisplayMode read(int record) const;

private:
    void fill(int record);
    void changed(int record);
    std::array<Group, 2> groups_;
};

// The Thumbnails page's picture of the displayed cells: sample cells drawn by the thumbnail painter
// at the chosen displayed size, border, spacing, style, edge and colour, in the present colour
// scheme, laid out as the thumbnail view lays them (a cell and the spacing each step).
class ThumbnailCellsPreview : public QWidget {
    UiThreadOnly uiThread_;

public:
    struct Choice {
        int size = 64;
        int border = 5;
        int spacing = 5;
        int style = 0;
        int edge = 1;
        int colour = 3; // the painter's colour scheme 0..3; any other value draws as 3
        bool operator==(const Choice&) const = default;
    };
    static constexpr QSize kPictureSize { 380, 230 };

    ThumbnailCellsPreview(const ColorSchemes& schemes, QWidget* parent = nullptr);
    void setChoice(const Choice& choice);
    const Choice& choice() const { return choice_; }
    // What the picture shows now.
    const QImage& picture() const { return picture_; }
    // The size of one cell as the painter draws it for the choice.
    QSize cellSize() const { return cell_; }
    QSize sizeHint() const override { return kPictureSize; }
    QSize minimumSizeHint() const override { return kPictureSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    const ColorSchemes& schemes_;
    Choice choice_;
    QImage picture_;
    QSize cell_;
};

// The Thumbnails page's picture of the stored size: one framed square cell of the stored size
// with the size written in its middle, in a font half the cell high.
class StoredSizePreview : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kRoom = 136; // the largest cell and its frame
    explicit StoredSizePreview(QWidget* parent = nullptr);
    void setCellSize(int size);
    int cellSize() const { return size_; }
    // Where the cell lies in the picture.
    QRect cellRect() const;
    QSize sizeHint() const override { return { kRoom, kRoom }; }
    QSize minimumSizeHint() const override { return { kRoom, kRoom }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_ = 64;
};

// Tab 1, "Thumbnails".
class GenOptThumbnail : public OptionPage {
public:
    static constexpr int kMinSize = 32;
    static constexpr int kMaxSize = 128;
    static constexpr int kRoundedStyle = 8;
    static constexpr int kSunkenStyle = 9;
    static constexpr int kBevelStyle = 10;
    static constexpr int kPlateauStyle = 11;
    static constexpr int kDefaultColour = 3;
    static constexpr int kBumpEdge = 3;

    GenOptThumbnail(CQelApp& app, QWidget* parent = nullptr);
    void apply() override;

    bool layoutChanged() const { return layoutChanged_; }
    bool pageSizeChanged() const { return pageSizeChanged_; }

    QSlider* storedSize() const { return stored_; }
    QSlider* displayedSize() const { return displayed_; }
    QSlider* border() const { return border_; }
    QSlider* spacing() const { return spacing_; }
    QSpinBox* pageSize() const { return pageSize_; }
    QComboBox* style() const { return style_; }
    QComboBox* edge() const { return edge_; }
    QComboBox* colour() const { return colour_; }
    ThumbnailCellsPreview* displayedPreview() const { return displayedPreview_; }
    StoredSizePreview* storedPreview() const { return storedPreview_; }

private:
    void applyStyleRules(bool touchColour);
    // Draws the displayed cells again from the controls.
    void redrawDisplayed();
    void styleChosen();
    CQelApp& app_;
    QSlider* stored_ = nullptr;
    QSlider* displayed_ = nullptr;
    QSlider* border_ = nullptr;
    QSlider* spacing_ = nullptr;
    QLabel* borderText_ = nullptr;
    QLabel* spacingText_ = nullptr;
    StoredSizePreview* storedPreview_ = nullptr;
    ThumbnailCellsPreview* displayedPreview_ = nullptr;
    QSpinBox* pageSize_ = nullptr;
    QComboBox* style_ = nullptr;
    QComboBox* edge_ = nullptr;
    QComboBox* colour_ = nullptr;
    bool layoutChanged_ = false;
    bool pageSizeChanged_ = false;
};

// Tab 2, "Colors": the colours of the thumbnail view and of the main window's trees and lists,
// and the named colour schemes, on a working copy of the application's table.
class GenOptColor : public OptionPage {
public:
    static constexpr int kSlots[] = { 0, 1, 2, 3, 4, 5, 6 };
    GenOptColor(CQelApp& app, QWidget* parent = nullptr);
    void apply() override;

    SchemeColourButton* button(int slot) const { return buttons_[static_cast<size_t>(slot)]; }
    QComboBox* thumbColour() const { return thumbColour_; }
    QListWidget* schemeList() const { return list_; }
    const ColorSchemes& working() const { return working_; }

    // The buttons' commands (the dialogs they open ask through these).
    void deleteScheme();
    void saveAs(const QString& name);
    void reset();

private:
    void chooseScheme(int row);
    void coloursChanged();
    void refresh();
    void fillList();
    CQelApp& app_;
    ColorSchemes working_;
    int remembered_ = -1;
    std::vector<std::string> pendingDeletions_;
    std::array<SchemeColourButton*, 7> buttons_ {};
    QComboBox* thumbColour_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* thumbSample_ = nullptr;
    QLabel* viewSample_ = nullptr;
    bool filling_ = false;
};

// Tab 3, "Area": the full-screen and desktop display rectangles.
class GenOptDispArea : public OptionPage {
public:
    static constexpr int kMinExtent = 50;
    explicit GenOptDispArea(QWidget* parent = nullptr);
    void apply() override;

    // Swaps reversed edges and widens an area narrower (lower) than 50 pixels around its middle,
    // kept inside the screen.
    static void Normalise(ScreenRect& area);

    QComboBox* list() const { return list_; }
    QSpinBox* edit(int n) const { return edits_[static_cast<size_t>(n)]; } // left, top, right, bottom
    QPushButton* resetButton() const { return reset_; }
    // The scaled screen with the area and its draggable edge markers.
    AreaPicture* picture() const { return picture_; }
    void normaliseShown();

private:
    int shownCode() const;
    void show(int code);
    void storeShown();
    void edited();
    ScreenRect desktop_;
    ScreenRect fullScreen_;
    ScreenRect screen_; // the whole screen the areas are set on
    int shown_ = ScreenSettings::kDesktop;
    QComboBox* list_ = nullptr;
    std::array<QSpinBox*, 4> edits_ {};
    QLabel* width_ = nullptr;
    QLabel* height_ = nullptr;
    AreaPicture* picture_ = nullptr;
    QPushButton* reset_ = nullptr;
    bool filling_ = false;
};

// Tab 4, "SlideShow": display record 2 and the slide-show record.
class GenOptSlideShow : public OptionPage {
public:
    static constexpr int kHowValues[] = { kArrangeNone, kArrangePack, kArrangeSlots, kArrangeGrid };
    explicit GenOptSlideShow(QWidget* parent = nullptr);
    void apply() override;

    QComboBox* how() const { return how_; }
    QRadioButton* manual() const { return manual_; }
    QRadioButton* automatic() const { return automatic_; }
    QSpinBox* delay() const { return delay_; }

private:
    void redraw();
    QComboBox* where_ = nullptr;
    QComboBox* how_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* frame_ = nullptr;
    QCheckBox* native_ = nullptr;
    QSpinBox* maxDisplay_ = nullptr;
    QSpinBox* maxVideo_ = nullptr;
    QCheckBox* images_ = nullptr;
    QCheckBox* movies_ = nullptr;
    QCheckBox* audio_ = nullptr;
    QCheckBox* sync_ = nullptr;
    QRadioButton* manual_ = nullptr;
    QRadioButton* automatic_ = nullptr;
    QSpinBox* delay_ = nullptr;
    QCheckBox* prompt_ = nullptr;
    LayoutPreview* preview_ = nullptr;
};

// Tab 5: what is kept of a bookmarked page and how its browser is started.
class GenOptBookmark : public OptionPage {
public:
    explicit GenOptBookmark(QWidget* parent = nullptr);
    void apply() override;

    QCheckBox* storeThumb() const { return storeThumb_; }
    QCheckBox* storeImage() const { return storeImage_; }
    QSlider* quality() const { return quality_; }
    QSpinBox* qualityText() const { return qualityText_; }
    QComboBox* action() const { return action_; }

private:
    QCheckBox* storeThumb_ = nullptr;
    QCheckBox* storeImage_ = nullptr;
    QSlider* quality_ = nullptr;
    QSpinBox* qualityText_ = nullptr;
    QComboBox* action_ = nullptr;
};

// Tab 6, "Play": what movies, animations and audio do at their end.
class CGenOptPlay : public OptionPage {
public:
    static constexpr int kRepeat = 0;
    static constexpr int kStop = 1;
    static constexpr int kClose = 2;
    static constexpr int kAudioStop = 2; // audio's "Stop" is stored as 2
    explicit CGenOptPlay(QWidget* parent = nullptr);
    void apply() override;

    // The buttons of a group (0 movie, 1 animation, 2 audio): repeat, stop, close (audio: none).
    QRadioButton* button(int group, int n) const
    {
        return buttons_[static_cast<size_t>(group)][static_cast<size_t>(n)];
    }

private:
    std::array<std::array<QRadioButton*, 3>, 3> buttons_ {};
};

// Tab 7, "Gamma".
class GammaPage : public OptionPage {
public:
    static constexpr int kMinPosition = 5;
    static constexpr int kMaxPosition = 250;
    static constexpr double kStep = 0.02;
    explicit GammaPage(QWidget* parent = nullptr);
    void apply() override;

    // The grey of the test pattern's inner rectangle for a gamma value.
    static int InnerGrey(double gamma);
    QSlider* slider() const { return slider_; }
    QLabel* valueText() const { return text_; }
    QCheckBox* applyBox() const { return apply_; }

private:
    void moved();
    QSlider* slider_ = nullptr;
    QLabel* text_ = nullptr;
    QCheckBox* apply_ = nullptr;
    QLabel* pattern_ = nullptr;
};

// Tab 9, "Magnify" (tab 8, "Color Adjust", is EditColorPage).
class GenOptMagnify : public OptionPage {
public:
    static constexpr int kItems = 12;
    static constexpr int kTwoTimes = 9;
    explicit GenOptMagnify(QWidget* parent = nullptr);
    void apply() override;

    // The list item of a stored magnification; "Magnify 2 Times" when none is within 0.0005.
    static int ItemOf(double magnification);
    static double MagnificationOf(int item);

    QRadioButton* square() const { return square_; }
    QRadioButton* circle() const { return circle_; }
    QCheckBox* title() const { return title_; }
    QRadioButton* underWindow() const { return underWindow_; }
    QRadioButton* underCursor() const { return underCursor_; }
    QRadioButton* followCursor() const { return follow_; }
    QComboBox* magnification() const { return list_; }

private:
    void changed();
    QRadioButton* square_ = nullptr;
    QRadioButton* circle_ = nullptr;
    QCheckBox* title_ = nullptr;
    QCheckBox* border_ = nullptr;
    QRadioButton* underWindow_ = nullptr;
    QRadioButton* underCursor_ = nullptr;
    QRadioButton* follow_ = nullptr;
    std::array<QRadioButton*, 3> sizes_ {};
    QComboBox* list_ = nullptr;
    QWidget* preview_ = nullptr;
};

class GenOptSheet : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // Opens at `start` when it is one of the pages built here, else at "Display".
    GenOptSheet(CQelApp& app, int start, QWidget* parent = nullptr);

    bool ThumbnailLayoutChanged() const;
    bool MaxThumbnailsChanged() const;

    QTabWidget* tabs() const { return tabs_; }
    // The page of a tab once the user opened it; null before.
    OptionPage* page(int tab) const;
    OptionPage* ensurePage(int tab);
    QPushButton* applyButton() const;
    QPushButton* okButton() const;

    // Applies every opened page that is modified.
    void applyPages();

private:
    CQelApp& app_;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::vector<OptionPage*> pages_;
};

// Tools, Options, Display (and the other openers): runs the sheet at `start`; after OK lays out
// and refreshes the file view as the pages ask.
void RunDisplayOptions(CQelApp& app, int start, QWidget* parent);

} // namespace quarn
