// EditColorPage: the "Color Adjust" page of the display options sheet. It edits the global red,
// green and blue tints, brightness and contrast that every picture's colour adjustment adds, with
// one box that switches all five on or off, and previews them on one of three colour patterns.
//
// Ownership: Qt parent/child. Threads: user-interface thread only (checked: UiThreadOnly); it reads and
// writes the process-wide ColourSettings and saves them to the program's profile on Apply.
#pragma once

#include "media/colour/colour_adjust.h"
#include "options/ui/gen_opt_sheet.h"

#include <QImage>
#include <array>

class QLabel;
class QSpinBox;

namespace quarn {

class EditColorPage : public OptionPage {
public:
    // The five values in the page's order: red, green, blue tint, contrast, brightness.
    static constexpr int kRed = 0;
    static constexpr int kGreen = 1;
    static constexpr int kBlue = 2;
    static constexpr int kContrast = 3;
    static constexpr int kBrightness = 4;
    static constexpr int kValueCount = 5;
    static constexpr int kMinimum = -125;
    static constexpr int kMaximum = 125;
    static constexpr int kPatternCount = 3;
    static constexpr int kPreviewWidth = 180;
    static constexpr int kPreviewHeight = 120;

    explicit EditColorPage(QWidget* parent = nullptr);
    void apply() override;

    // The colour of pattern 0..2 at (x, y) of a w by h area, as 0x00RRGGBB.
    static QRgb PatternColour(int pattern, int x, int y, int w, int h);

    QSlider* slider(int value) const { return sliders_[static_cast<size_t>(value)]; }
    QSpinBox* edit(int value) const { return edits_[static_cast<size_t>(value)]; }
    QCheckBox* applyBox() const { return apply_; }
    QSpinBox* patternSpin() const { return pattern_; }
    // The preview as last drawn.
    const QImage& preview() const { return image_; }

private:
    void valueChanged();
    void drawPreview();

    std::array<QSlider*, kValueCount> sliders_ {};
    std::array<QSpinBox*, kValueCount> edits_ {};
    QCheckBox* apply_ = nullptr;
    QSpinBox* pattern_ = nullptr;
    QLabel* area_ = nullptr;
    QImage image_;
};

} // namespace quarn
