// The colour adjust sheet: CColourProperties edits the colour adjustment of one catalogued
// picture on four pages (red, green and blue gamma; hue, lightness and saturation; red, green and
// blue tint; brightness and contrast) with a live preview of the picture beside them. Apply and
// OK store the values with the file and show them at once in the viewer the sheet was opened
// from; Cancel leaves the file as it was.
//
// ColourChannelPage is one page: up to three channels, each a number edit with its up and down
// spin buttons and a slider, and a box that links the channels (a change on one is copied to the
// others).
//
// Ownership: Qt parent/child; the sheet keeps a copy of the file's handle, so the volume must
// outlive it. The viewer may close while the sheet is open (it is watched). Threads:
// user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/file_item.h"
#include "media/colour/colour_adjust.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QToolButton;

namespace quarn {

class DibImage;
class ShowPicObject;

class ColourChannelPage : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kChannels = 3;
    // The longest text an edit takes.
    static constexpr int kEditLength = 4;
    // (channelId, value, minimum, maximum, final): final is false for the copies a link makes.
    using Callback = std::function<void(int, double, double, double, bool)>;

    ColourChannelPage(const QString& title, bool linkBox, QWidget* parent = nullptr);

    // Channel setters; a channel index outside 0..2 is ignored. Kind 0 hides the channel,
    // 1 shows whole numbers, 2 two decimals.
    void setKind(int channel, int kind, const QString& label);
    void setRange(int channel, double minimum, double maximum, double initial);
    void setScale(int channel, int scale, int tickStep);
    void setChannelId(int channel, int id);
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // Shows a value without telling the owner.
    void setValue(int channel, double value);
    double getValue(int channel) const;

    QLineEdit* edit(int channel) const;
    QSlider* slider(int channel) const;
    // The channel's spin buttons: up steps the value one slider step higher, down one lower.
    QToolButton* spinUp(int channel) const;
    QToolButton* spinDown(int channel) const;
    QCheckBox* linkBox() const { return link_; }

    // The text a value is shown with: whole numbers rounded half away from zero, or two
    // decimals without trailing zeros ("1.5", "2").
    static QString formatValue(int kind, double value);

private:
    struct Channel {
        int kind = 0;
        double minimum = 0;
        double maximum = 0;
        double current = 0;
        int scale = 1;
        int id = 0;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QSlider* slider = nullptr;
        QWidget* spin = nullptr; // holds the two buttons
        QToolButton* up = nullptr;
        QToolButton* down = nullptr;
    };
    bool valid(int channel) const { return channel >= 0 && channel < kChannels; }
    // Shows a value on a channel and tells the owner; with the link, the other channels follow.
    void changed(int channel, double value);
    // Text typed into a channel's edit: its slider follows at once (and, with the link, the other
    // channels take the same text), the owner is told; the text itself is left as typed.
    void typed(int channel, const QString& text);
    void show(int channel, double value);
    // A spin button click: the edit's value in slider steps, moved by the step and kept within
    // the slider's range, then taken as a slider move.
    void spun(int channel, int step);

    std::array<Channel, kChannels> channels_ {};
    QCheckBox* link_ = nullptr;
    Callback callback_;
    bool busy_ = false;
    int last_ = -1;
};

class CColourProperties : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // The pages in their order.
    static constexpr int kLevelPage = 0;
    static constexpr int kHlsPage = 1;
    static constexpr int kRgbPage = 2;
    static constexpr int kChangesPage = 3;
    static constexpr int kPreviewWidth = 180;
    static constexpr const char* kCaption = "Color Adjustment";

    CColourProperties(const FileItem& file, ShowPicObject* viewer, QWidget* parent = nullptr);
    ~CColourProperties() override;

    // Opens the sheet for the file modally (over the full-screen window when it is shown).
    static void Run(const FileItem& file, ShowPicObject* viewer, QWidget* parent);

    // Takes the file's values (the initial ones when it has none) and shows them.
    void setFile(const FileItem& file);
    const AdjustValues& values() const { return values_; }
    ColourChannelPage* page(int index) const { return pages_[static_cast<size_t>(index)]; }
    QTabWidget* tabs() const { return tabs_; }
    QCheckBox* individualBox() const { return individual_; }
    QCheckBox* globalBox() const { return global_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* applyButton() const { return apply_; }
    // The preview as last drawn.
    const QImage& preview() const { return preview_; }

    // Stores the values with the file and shows them in the viewer.
    void applyValues();

private:
    void channelChanged(int id, double value, bool final);
    void tintsToHls();
    void refreshPreview();

    FileItem file_;
    QPointer<ShowPicObject> viewer_;
    AdjustValues values_;
    std::array<ColourChannelPage*, 4> pages_ {};
    QTabWidget* tabs_ = nullptr;
    QCheckBox* individual_ = nullptr;
    QCheckBox* global_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* panel_ = nullptr;
    QImage original_; // the picture as read, scaled to the panel
    QImage preview_;
    bool busy_ = false;
};

} // namespace quarn
