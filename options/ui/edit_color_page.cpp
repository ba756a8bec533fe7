/*
 * Keeps each of the five values in a slider and a number box, and shows their joint effect on a
 * test pattern. The number box is what counts: a slider only writes into its box, the box's change
 * signal redraws the preview and marks the page modified, and both the preview and apply() read
 * the boxes. Nothing reaches ColourSettings before apply(), which sets the values and their
 * switches and then saves them to the profile.
 */
#include "options/ui/edit_color_page.h"

#include "media/colour/colour_value.h"
#include "media/settings/colour_settings.h"
#include "shell/app/qel_app.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace quarn {

namespace {

// The pattern shown last, kept while the program runs.
int gPattern = 0;

// The ColourSettings index of each of the page's values.
constexpr int kSettingOf[EditColorPage::kValueCount] = { ColourSettings::kRedTint, ColourSettings::kGreenTint,
    ColourSettings::kBlueTint, ColourSettings::kContrast, ColourSettings::kBrightness };

// Matched by position with kSettingOf and with kRed to kBrightness: changing the order in one
// place alone would put a label beside another value's slider.
constexpr const char* kLabels[EditColorPage::kValueCount]
    = { "Red", "Green", "Blue", "Contrast", "Brightness" };

// qRgb keeps only the low eight bits of each part, so r, g and b have to come back within 0..255.
QRgb rgbOf(const ColourValue& colour)
{
    int r = 0;
    int g = 0;
    int b = 0;
    colour.toRgb(255, r, g, b);
    return qRgb(r, g, b);
}

// Clamped before the cast, because -125..125 fits a signed byte while a larger int would wrap to
// another value.
std::int8_t tintOf(int value)
{
    return static_cast<std::int8_t>(std::clamp(value, EditColorPage::kMinimum, EditColorPage::kMaximum));
}

// The number edit beside each slider: at most four characters, of which only digits, a leading
// minus sign and one decimal point; a number within the limits is taken as it is typed (its
// whole part: the page's values are whole numbers), one outside them is refused. Once editing
// ends the edit shows the whole number it holds.
class ColourNumberBox : public QSpinBox {
public:
    // "-125" is the longest whole number within the limits. A fraction has to fit too: "12.5"
    // does, "-12.5" does not.
    static constexpr int kMaxCharacters = 4;

    explicit ColourNumberBox(QWidget* parent)
        : QSpinBox(parent)
    {
        lineEdit()->setMaxLength(kMaxCharacters);
        // After "12.5" is typed the value is 12 while the text still shows the fraction; here the
        // text becomes "12".
        connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
            const QString whole = QString::number(value());
            if (lineEdit()->text() != whole)
                lineEdit()->setText(whole);
        });
    }

protected:
    // Judges the text after every keystroke, and Invalid makes the box refuse the key. With the
    // limit 125, typing 1, 2, 6 takes "1" and "12" but refuses the 6.
    QValidator::State validate(QString& text, int& /*pos*/) const override
    {
        if (text.size() > kMaxCharacters)
            return QValidator::Invalid;
        bool point = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('-') && i == 0)
                continue;
            if (c == QLatin1Char('.') && !point) {
                point = true;
                continue;
            }
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QValidator::Invalid;
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok)
            // "", "-", "." and "-.": a number on its way.
            return QValidator::Intermediate;
        return number >= minimum() && number <= maximum() ? QValidator::Acceptable : QValidator::Invalid;
    }

    int valueFromText(const QString& text) const override
    {
        // Cuts toward zero, so "12.9" gives 12 and "-0.5" gives 0.
        return static_cast<int>(std::trunc(text.toDouble()));
    }

    // Called when editing ends on an Intermediate text such as "-": the number the box still holds
    // is put back.
    void fixup(QString& text) const override { text = QString::number(value()); }
};

} // namespace

// Every control gets its starting value before its signals are connected. A signal during the loop
// would reach drawPreview(), which reads all five boxes and pattern_ before they exist.
EditColorPage::EditColorPage(QWidget* parent)
    : OptionPage(parent)
{
    auto* layout = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kValueCount; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(kMinimum, kMaximum);
        slider->setTickInterval(25);
        slider->setTickPosition(QSlider::TicksBelow);
        auto* edit = new ColourNumberBox(this);
        edit->setRange(kMinimum, kMaximum);
        const auto value = static_cast<int>(ColourSettings::GetValue(kSettingOf[i]));
        slider->setValue(value);
        edit->setValue(value);
        grid->addWidget(new QLabel(QString::fromUtf8(kLabels[i]), this), i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(edit, i, 2);
        sliders_[static_cast<size_t>(i)] = slider;
        edits_[static_cast<size_t>(i)] = edit;
        // Typing moves the slider, the slider writes its edit; either way the preview follows.
        connect(edit, &QSpinBox::valueChanged, this, [this, slider](int v) {
            // The two handlers end after one round: typing 40 moves the slider, whose signal finds
            // the box at 40 already, so valueChanged() runs once for a change from either side.
            if (slider->value() != v)
                slider->setValue(v);
            valueChanged();
        });
        connect(slider, &QSlider::valueChanged, this, [edit](int v) {
            if (edit->value() != v)
                edit->setValue(v);
        });
    }
    apply_ = new QCheckBox(QStringLiteral("Apply"), this);
    // One box stands for five switches: it is read from the brightness switch, and apply() writes
    // its state to all five.
    apply_->setChecked(ColourSettings::GetApply(ColourSettings::kBrightness));
    connect(apply_, &QCheckBox::clicked, this, [this] { setModified(true); });
    grid->addWidget(apply_, kValueCount, 1);
    layout->addLayout(grid);

    auto* right = new QVBoxLayout;
    area_ = new QLabel(this);
    area_->setFixedSize(kPreviewWidth, kPreviewHeight);
    right->addWidget(area_);
    pattern_ = new QSpinBox(this);
    pattern_->setRange(0, kPatternCount - 1);
    pattern_->setWrapping(true);
    pattern_->setValue(gPattern);
    // The pattern is no setting: it is remembered and drawn, but does not mark the page modified.
    connect(pattern_, &QSpinBox::valueChanged, this, [this](int v) {
        gPattern = v;
        drawPreview();
    });
    right->addWidget(pattern_);
    right->addStretch();
    layout->addLayout(right);
    drawPreview();
    setModified(false);
}

void EditColorPage::valueChanged()
{
    drawPreview();
    setModified(true);
}

// Pattern 0 on a 180 by 120 area gives (0, 255, 0) at the top left and (127, 63, 127) at (90, 60),
// fractions being cut. A pattern outside 0..2, like an empty area, gives black.
QRgb EditColorPage::PatternColour(int pattern, int x, int y, int w, int h)
{
    if (w < 1 || h < 1)
        return qRgb(0, 0, 0);
    switch (pattern) {
    case 0: {
        // The product 255 * w * h outgrows an int on large areas: 3000 by 3000 already gives
        // 2,295,000,000.
        const long long area = static_cast<long long>(w) * h;
        return qRgb(255 * x / w, static_cast<int>(255LL * (w - x) * (h - y) / area), 255 * y / h);
    }
    case 1:
        // Hue runs from 0 at the left to just under 360 at the right; the second component grows
        // from 0 in the top row.
        return rgbOf(ColourValue(360.0 * x / w, static_cast<double>(y) / h, 0.7));
    case 2:
        return rgbOf(ColourValue::inModel(ColourValue::kHsv, 360.0 * x / w, 0.7, static_cast<double>(y) / h));
    default:
        return qRgb(0, 0, 0);
    }
}

void EditColorPage::drawPreview()
{
    // The page's own values with only the global gamma added: the other global values are the
    // ones being edited here.
    AdjustValues values;
    values.flags = AdjustValues::kUseValues | AdjustValues::kApplyGlobal | AdjustValues::kKeepEnables;
    values.redTint = tintOf(edits_[kRed]->value());
    values.greenTint = tintOf(edits_[kGreen]->value());
    values.blueTint = tintOf(edits_[kBlue]->value());
    values.contrast = tintOf(edits_[kContrast]->value());
    values.brightness = tintOf(edits_[kBrightness]->value());
    ColourAdjust adjust;
    // Every switch is set explicitly, and before build() is called, so that gamma is the single
    // one left on.
    for (int i = 0; i < ColourAdjust::kEnableCount; ++i)
        adjust.setEnable(i, i == ColourSettings::kGamma);
    adjust.build(values);
    image_ = QImage(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
    const int pattern = pattern_->value();
    for (int y = 0; y < kPreviewHeight; ++y) {
        // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what lets a scan line be
        // written as an array of them.
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < kPreviewWidth; ++x) {
            const QRgb c = PatternColour(pattern, x, y, kPreviewWidth, kPreviewHeight);
            row[x] = qRgb(adjust.red(static_cast<std::uint8_t>(qRed(c))),
                adjust.green(static_cast<std::uint8_t>(qGreen(c))),
                adjust.blue(static_cast<std::uint8_t>(qBlue(c))));
        }
    }
    area_->setPixmap(QPixmap::fromImage(image_));
}

// Writes all five values and switches, changed or not. Without a running CQelApp they still take
// effect in ColourSettings, but are not saved to a profile.
void EditColorPage::apply()
{
    for (int i = 0; i < kValueCount; ++i) {
        ColourSettings::SetValue(kSettingOf[i], edits_[static_cast<size_t>(i)]->value());
        ColourSettings::SetApply(kSettingOf[i], apply_->isChecked());
    }
    if (CQelApp* app = CQelApp::instance())
        ColourSettings::SaveColours(app->profile());
    drawPreview();
    setModified(false);
}

} // namespace quarn
