/*
 * Runs a modal sheet in which a file's tints, gammas, brightness and contrast are edited,
 * previewed and stored. A page turns slider, spin button and text input into one clamped value per
 * channel and reports it by channel id through its callback. The sheet takes the report into
 * values_, keeps the tints and the hue, lightness and saturation page in step, and redraws the
 * preview from an unadjusted scaled copy. Storing, and adjusting the open viewers, waits for
 * applyValues. Pages and sheet each have a busy_ flag that keeps changes made by code from being
 * taken for the user's.
 */
#include "media/ui/colour_properties.h"

#include "media/colour/colour_value.h"
#include "media/colour/file_colour_values.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/ui/dib_image_view.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A gamma is stored as a byte of 51 steps per unit: 1.0 is 51, and 255 is 5.0, the upper end of
// the Levels page's range.
constexpr double kGammaScale = 51.0;
constexpr int kPictureBits = 24;

// Rounded half away from zero.
int roundAway(double v)
{
    // The sign is taken off before rounding, because floor(v + 0.5) alone would take -2.5 to -2;
    // this way it becomes -3, the mirror of 2.5 becoming 3.
    return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

std::int8_t tintByte(int v)
{
    // The clamp must come before the narrowing: 200 cast directly would wrap round to -56. The
    // limits are those of the byte and so a little wider than the -125 to 125 of the RGB and
    // Brightness pages.
    return static_cast<std::int8_t>(std::clamp(v, -128, 127));
}

std::uint8_t gammaByte(double gamma)
{
    // The lowest gamma the page offers, 0.01, gives 0.51 and rounds to 1, so it never turns into
    // 0, which gammaOf reads as no curve. The byte is coarser than the page: 1.01 gives 51.51, is
    // stored as 52 and comes back as 1.02 when the file is shown again.
    return static_cast<std::uint8_t>(std::clamp(roundAway(gamma * kGammaScale), 0, 255));
}

// A stored gamma byte as the page shows it: 0 means no curve, the same as 1.0.
double gammaOf(std::uint8_t byte)
{
    return byte == 0 ? 1.0 : byte * (1.0 / kGammaScale);
}

// The channel ids the sheet's pages report.
enum ChannelId : int {
    // The consecutive numbers in the order red, green, blue matter: the sheet forms ids as
    // kRedTint + i and kRedGamma + i. channelChanged drops ids outside kRedTint to kSaturation and
    // handles the last three in its default branch, so a new id needs a case of its own there.
    kRedTint = 1,
    kGreenTint = 2,
    kBlueTint = 3,
    kRedGamma = 4,
    kGreenGamma = 5,
    kBlueGamma = 6,
    kContrast = 7,
    kBrightness = 8,
    kHue = 9,
    kLightness = 10,
    kSaturation = 11,
};

} // namespace

// ---- ColourChannelPage ----

ColourChannelPage::ColourChannelPage(const QString& title, bool linkBox, QWidget* parent)
    : QWidget(parent)
{
    // The title is also the page's tab text, which the sheet reads back with windowTitle().
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kChannels; ++i) {
        Channel& c = channels_[static_cast<size_t>(i)];
        c.label = new QLabel(this);
        c.edit = new QLineEdit(this);
        // Every value of the pages fits in four characters ("-125", "0.01").
        c.edit->setMaxLength(kEditLength);
        c.edit->setFixedWidth(56);
        c.slider = new QSlider(Qt::Horizontal, this);
        c.slider->setTickPosition(QSlider::TicksBelow);
        // The spin buttons beside the edit, one above the other; held down they repeat.
        c.spin = new QWidget(this);
        auto* spinLayout = new QVBoxLayout(c.spin);
        spinLayout->setContentsMargins(0, 0, 0, 0);
        spinLayout->setSpacing(0);
        c.up = new QToolButton(c.spin);
        c.down = new QToolButton(c.spin);
        c.up->setArrowType(Qt::UpArrow);
        c.down->setArrowType(Qt::DownArrow);
        c.up->setObjectName(QStringLiteral("spinUp%1").arg(i));
        c.down->setObjectName(QStringLiteral("spinDown%1").arg(i));
        c.up->setAccessibleName(QStringLiteral("Up"));
        c.down->setAccessibleName(QStringLiteral("Down"));
        for (QToolButton* b : { c.up, c.down }) {
            b->setAutoRepeat(true);
            // Without focus of its own, a button leaves the edit focused when clicked, so the
            // click does not fire editingFinished, and spun finds the text just as it was typed.
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedSize(18, 12);
            spinLayout->addWidget(b);
        }
        connect(c.up, &QToolButton::clicked, this, [this, i] { spun(i, 1); });
        connect(c.down, &QToolButton::clicked, this, [this, i] { spun(i, -1); });
        grid->addWidget(c.label, i, 0);
        grid->addWidget(c.slider, i, 1);
        grid->addWidget(c.edit, i, 2);
        grid->addWidget(c.spin, i, 3);
        // A channel stays hidden until setKind gives it a kind other than 0, so a page may use
        // fewer channels than it builds.
        for (QWidget* w : { static_cast<QWidget*>(c.label), static_cast<QWidget*>(c.edit),
                 static_cast<QWidget*>(c.slider), c.spin })
            w->hide();
        // A slider holds whole positions only, so the value is the position divided by the scale:
        // 150 at scale 100 is 1.5. The signal also comes when code moves the slider, which is what
        // the busy_ test keeps out.
        connect(c.slider, &QSlider::valueChanged, this, [this, i](int position) {
            if (busy_)
                return;
            const Channel& ch = channels_[static_cast<size_t>(i)];
            changed(i, static_cast<double>(position) / ch.scale);
        });
        // Typing moves the slider at once (and, linked, the other channels with it); the text is
        // tidied when the edit is left.
        connect(c.edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (!busy_)
                typed(i, text);
        });
        connect(c.edit, &QLineEdit::editingFinished, this, [this, i] {
            if (busy_)
                return;
            // A number goes through changed, which clamps it and writes it back in its short form,
            // so 1.50 becomes 1.5. Any other text gives way to the value the channel holds.
            bool ok = false;
            const double v = channels_[static_cast<size_t>(i)].edit->text().toDouble(&ok);
            if (ok)
                changed(i, v);
            else
                show(i, channels_[static_cast<size_t>(i)].current);
        });
    }
    layout->addLayout(grid);
    if (linkBox) {
        link_ = new QCheckBox(QStringLiteral("Link"), this);
        link_->setChecked(true);
        // Ticking the box levels the linked channels at once, to the value of the channel changed
        // last; unticking changes no value. The valid test covers a last_ that names no channel.
        connect(link_, &QCheckBox::clicked, this, [this](bool on) {
            if (on && valid(last_))
                changed(last_, channels_[static_cast<size_t>(last_)].current);
        });
        layout->addWidget(link_);
    }
    layout->addStretch();
}

QString ColourChannelPage::formatValue(int kind, double value)
{
    // Kind 1 is shown as a whole number, other kinds with up to two decimals. Zeros are cut only
    // while a point is still in the text, so 10.00 shrinks to "10." and then to "10", never to
    // "1".
    if (kind == 1)
        return QString::number(roundAway(value));
    QString text = QString::asprintf("%.2f", value);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

void ColourChannelPage::setKind(int channel, int kind, const QString& label)
{
    // Kind 0 switches the channel off: its widgets are hidden, and spinning and linked changes
    // pass it by.
    if (!valid(channel))
        return;
    Channel& c = channels_[static_cast<size_t>(channel)];
    c.kind = kind;
    c.label->setText(label);
    for (QWidget* w : { static_cast<QWidget*>(c.label), static_cast<QWidget*>(c.edit),
             static_cast<QWidget*>(c.slider), c.spin })
        w->setVisible(kind != 0);
}

void ColourChannelPage::setRange(int channel, double minimum, double maximum, double initial)
{
    if (!valid(channel))
        return;
    // Call setKind before this, as the kind decides how many decimals the validator accepts, and
    // setScale after it: the slider is laid out here with the scale held so far, and a later
    // setScale lays it out again from the same limits.
    Channel& c = channels_[static_cast<size_t>(channel)];
    c.minimum = minimum;
    c.maximum = maximum;
    c.current = initial;
    c.edit->setValidator(new QDoubleValidator(minimum, maximum, c.kind == 2 ? 2 : 0, c.edit));
    setScale(channel, c.scale, std::max(1, c.slider->tickInterval()));
}

void ColourChannelPage::setScale(int channel, int scale, int tickStep)
{
    if (!valid(channel))
        return;
    Channel& c = channels_[static_cast<size_t>(channel)];
    // A scale of at least 1 keeps the divisions by it elsewhere valid. The limits are multiplied
    // by it, so 0.01 to 5.0 at scale 100 becomes the positions 1 to 500.
    c.scale = std::max(1, scale);
    // A new range can push the slider to another position, which emits valueChanged; without busy_
    // that would be reported to the owner as a change by the user.
    busy_ = true;
    c.slider->setRange(roundAway(c.minimum * c.scale), roundAway(c.maximum * c.scale));
    c.slider->setTickInterval(tickStep);
    c.slider->setValue(roundAway(c.current * c.scale));
    busy_ = false;
    c.edit->setText(formatValue(c.kind, c.current));
}

void ColourChannelPage::setChannelId(int channel, int id)
{
    if (valid(channel))
        channels_[static_cast<size_t>(channel)].id = id;
}

void ColourChannelPage::show(int channel, double value)
{
    // Puts a value into the channel, its text and its slider without calling the callback. The
    // caller must have checked the channel number. busy_ is false afterwards whatever it was
    // before, so this must not be called from within a stretch that relies on it, which is why
    // typed sets its widgets itself.
    Channel& c = channels_[static_cast<size_t>(channel)];
    // The value is kept unrounded: a gamma byte of 52 is held as 52/51, about 1.0196, while the
    // text says 1.02.
    c.current = std::clamp(value, c.minimum, c.maximum);
    const QString text = formatValue(c.kind, c.current);
    busy_ = true;
    // Setting the same text again would still move the cursor to the end and drop the selection.
    if (c.edit->text() != text)
        c.edit->setText(text);
    c.slider->setValue(roundAway(c.current * c.scale));
    busy_ = false;
}

void ColourChannelPage::setValue(int channel, double value)
{
    if (valid(channel))
        show(channel, value);
}

double ColourChannelPage::getValue(int channel) const
{
    // An invalid channel answers 0.0, which a caller cannot tell from a channel standing at zero.
    return valid(channel) ? channels_[static_cast<size_t>(channel)].current : 0.0;
}

QLineEdit* ColourChannelPage::edit(int channel) const
{
    return valid(channel) ? channels_[static_cast<size_t>(channel)].edit : nullptr;
}

QSlider* ColourChannelPage::slider(int channel) const
{
    return valid(channel) ? channels_[static_cast<size_t>(channel)].slider : nullptr;
}

QToolButton* ColourChannelPage::spinUp(int channel) const
{
    return valid(channel) ? channels_[static_cast<size_t>(channel)].up : nullptr;
}

QToolButton* ColourChannelPage::spinDown(int channel) const
{
    return valid(channel) ? channels_[static_cast<size_t>(channel)].down : nullptr;
}

void ColourChannelPage::spun(int channel, int step)
{
    Channel& c = channels_[static_cast<size_t>(channel)];
    if (c.kind == 0)
        return;
    // The edit's value as it stands (typed and not yet left, too); a text that is no number yet
    // (a sign alone) steps from the value shown last.
    bool ok = false;
    const double typedValue = c.edit->text().toDouble(&ok);
    // Steps are counted in slider positions: at scale 100 a text of 1.5 is position 150, and one
    // step up gives 151, that is 1.51. The clamp stops the stepping at either end of the range.
    const int from = roundAway((ok ? typedValue : c.current) * c.scale);
    const int position = std::clamp(from + step, c.slider->minimum(), c.slider->maximum());
    // As a slider move, told even when the slider stands there already (the edit may say else).
    changed(channel, static_cast<double>(position) / c.scale);
}

void ColourChannelPage::typed(int channel, const QString& text)
{
    // Follows the text while it is being typed and leaves that text alone: putting it in short
    // form now would turn "1.0" into "1" before the user could reach "1.05". The value is clamped
    // all the same, so text and value may differ until the edit is left. Linked channels receive
    // the text as typed.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return; // a sign or a point alone: nothing to show yet
    last_ = channel;
    const bool linked = link_ != nullptr && link_->isChecked();
    busy_ = true;
    for (int j = 0; j < kChannels; ++j) {
        Channel& c = channels_[static_cast<size_t>(j)];
        if (c.kind == 0 || (j != channel && !linked))
            continue;
        c.current = std::clamp(value, c.minimum, c.maximum);
        if (j != channel && c.edit->text() != text)
            c.edit->setText(text);
        c.slider->setValue(roundAway(c.current * c.scale));
    }
    busy_ = false;
    // The owner hears of every channel that moved, the typed one last.
    if (!callback_)
        return;
    if (linked)
        for (int j = 0; j < kChannels; ++j) {
            const Channel& other = channels_[static_cast<size_t>(j)];
            if (j != channel && other.kind != 0)
                callback_(other.id, other.current, other.minimum, other.maximum, false);
        }
    const Channel& c = channels_[static_cast<size_t>(channel)];
    // This call alone is marked final, and the sheet redraws its preview on that mark, so a linked
    // change on the Levels page costs one redraw instead of three.
    callback_(c.id, c.current, c.minimum, c.maximum, true);
}

void ColourChannelPage::changed(int channel, double value)
{
    // Sliders, spin buttons, finished text and the link box all end here. Unlike typed, this
    // rewrites the channel's own text too. last_ is what the link box spreads when it is ticked
    // later.
    last_ = channel;
    show(channel, value);
    const Channel& c = channels_[static_cast<size_t>(channel)];
    const bool linked = link_ != nullptr && link_->isChecked();
    // The copies first, so that the owner's final call sees every channel changed.
    if (linked)
        for (int j = 0; j < kChannels; ++j) {
            const Channel& other = channels_[static_cast<size_t>(j)];
            if (j == channel || other.kind == 0)
                continue;
            // The value passed on is c.current, already clamped to the changed channel's range;
            // show clamps it again to the range of the channel that receives it.
            show(j, c.current);
            if (callback_)
                callback_(other.id, other.current, other.minimum, other.maximum, false);
        }
    if (callback_)
        callback_(c.id, c.current, c.minimum, c.maximum, true);
}

// ---- CColourProperties ----

CColourProperties::CColourProperties(const FileItem& file, ShowPicObject* viewer, QWidget* parent)
    : QDialog(parent)
    , file_(file)
    , viewer_(viewer)
{
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    row->addWidget(tabs_, 1);

    // The second argument asks for the link box, which only this page has. The pages are made
    // without a parent; addTab hands them to the tab widget, which then deletes them with itself.
    auto* level = new ColourChannelPage(QStringLiteral("Levels"), true);
    const char* gammaNames[] = { "Red", "Green", "Blue" };
    for (int i = 0; i < 3; ++i) {
        level->setKind(i, 2, QString::fromUtf8(gammaNames[i]));
        level->setRange(i, 0.01, 5.0, 1.0);
        level->setScale(i, 100, 50);
        level->setChannelId(i, kRedGamma + i);
    }
    auto* hls = new ColourChannelPage(QStringLiteral("HLS"), false);
    hls->setKind(0, 1, QStringLiteral("Hue"));
    hls->setRange(0, 0, 360, 0);
    hls->setScale(0, 1, 30);
    hls->setChannelId(0, kHue);
    hls->setKind(1, 2, QStringLiteral("Lightness"));
    hls->setRange(1, 0.01, 1.0, 0.5);
    hls->setScale(1, 100, 10);
    hls->setChannelId(1, kLightness);
    hls->setKind(2, 2, QStringLiteral("Saturation"));
    hls->setRange(2, 0, 1.0, 0);
    hls->setScale(2, 100, 10);
    hls->setChannelId(2, kSaturation);
    auto* rgb = new ColourChannelPage(QStringLiteral("RGB"), false);
    for (int i = 0; i < 3; ++i) {
        rgb->setKind(i, 1, QString::fromUtf8(gammaNames[i]));
        // A tint derived from the HLS page can reach past these limits. The page then shows the
        // nearest end, 125 for a tint of 127, while values_ keeps 127 until this page reports a
        // change of that channel.
        rgb->setRange(i, -125, 125, 0);
        rgb->setScale(i, 1, 25);
        rgb->setChannelId(i, kRedTint + i);
    }
    auto* changes = new ColourChannelPage(QStringLiteral("Brightness"), false);
    changes->setKind(0, 1, QStringLiteral("Brightness"));
    changes->setRange(0, -125, 125, 0);
    changes->setScale(0, 1, 25);
    // Brightness stands before contrast on the page but after it in the ids, so the ids are given
    // singly here instead of being counted up.
    changes->setChannelId(0, kBrightness);
    changes->setKind(1, 1, QStringLiteral("Contrast"));
    changes->setRange(1, -125, 125, 0);
    changes->setScale(1, 1, 25);
    changes->setChannelId(1, kContrast);
    // The order must agree with kLevelPage, kHlsPage, kRgbPage and kChangesPage, by which the
    // sheet indexes this list; a page moved here alone would receive another page's values.
    pages_ = { level, hls, rgb, changes };
    for (ColourChannelPage* page : pages_) {
        page->setCallback(
            [this](int id, double value, double, double, bool final) { channelChanged(id, value, final); });
        tabs_->addTab(page, page->windowTitle());
    }

    auto* side = new QVBoxLayout;
    panel_ = new QLabel(this);
    panel_->setFixedWidth(kPreviewWidth);
    panel_->setMinimumHeight(140);
    panel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    side->addWidget(panel_, 1);
    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    individual_ = new QCheckBox(QStringLiteral("Apply Individual Settings"), group);
    global_ = new QCheckBox(QStringLiteral("Apply Global Settings"), group);
    groupLayout->addWidget(individual_);
    groupLayout->addWidget(global_);
    side->addWidget(group);
    for (QCheckBox* box : { individual_, global_ })
        connect(box, &QCheckBox::clicked, this, [this] {
            // The flags are built anew from the two boxes, so no other bit survives a click.
            // setFile can tick the boxes without coming here, because setChecked does not emit
            // clicked.
            values_.flags
                = static_cast<std::uint16_t>((individual_->isChecked() ? AdjustValues::kUseValues : 0)
                    | (global_->isChecked() ? AdjustValues::kApplyGlobal : 0));
            refreshPreview();
        });
    row->addLayout(side);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        applyValues();
        accept();
    });
    // Cancel drops only what has not been applied; values already stored with Apply stay stored,
    // and the viewers keep showing them.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { applyValues(); });
    layout->addWidget(buttons);

    // The picture as read, scaled to the panel: the preview adjusts a copy of it.
    FileItem item(file_);
    // Scaling once here, before any adjustment, keeps each later refresh down to the panel's few
    // pixels. Rows stored bottom up are turned upright first, and the 8 pixels left off the width
    // are the margin that refreshPreview centres the picture in. If the picture cannot be read,
    // original_ stays null and the panel shows words instead, while the values can still be
    // edited.
    if (std::unique_ptr<DibImage> picture = readFilePicture(item, kPictureBits);
        picture != nullptr && picture->isValid()) {
        const DibImageView view(*picture);
        if (!view.isNull())
            original_ = DibImageView::flattened(
                view.image()
                    .mirrored(false, view.bottomUp())
                    .scaled(kPreviewWidth - 8, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                palette().color(QPalette::Window));
    }
    // This has to come last: it fills the pages and the two boxes and draws the preview from
    // original_, so all of them must exist by now.
    setFile(file);
}

CColourProperties::~CColourProperties() = default;

void CColourProperties::Run(const FileItem& file, ShowPicObject* viewer, QWidget* parent)
{
    // While the full screen is shown the sheet becomes its child, whatever parent was given, so
    // that it opens above that window and not behind it.
    if (FullScreen::IsShown())
        parent = FullScreen::Window();
    CColourProperties sheet(file, viewer, parent);
    // This blocks until the sheet is closed. The sheet keeps the viewer as a plain pointer and
    // uses it on every Apply, so the viewer must stay alive until then.
    sheet.exec();
}

void CColourProperties::setFile(const FileItem& file)
{
    file_ = file;
    values_.init();
    // A file without stored values keeps the defaults set above.
    (void)FileColourValues(file_, values_);
    // The pages show the values without reporting them back.
    busy_ = true;
    pages_[kLevelPage]->setValue(0, gammaOf(values_.redGamma));
    pages_[kLevelPage]->setValue(1, gammaOf(values_.greenGamma));
    pages_[kLevelPage]->setValue(2, gammaOf(values_.blueGamma));
    pages_[kRgbPage]->setValue(0, values_.redTint);
    pages_[kRgbPage]->setValue(1, values_.greenTint);
    pages_[kRgbPage]->setValue(2, values_.blueTint);
    pages_[kChangesPage]->setValue(0, values_.brightness);
    pages_[kChangesPage]->setValue(1, values_.contrast);
    tintsToHls();
    individual_->setChecked((values_.flags & AdjustValues::kUseValues) != 0);
    global_->setChecked((values_.flags & AdjustValues::kApplyGlobal) != 0);
    busy_ = false;
    refreshPreview();
}

void CColourProperties::tintsToHls()
{
    // Hue, lightness and saturation are not stored but worked out from the three tints. Adding 128
    // moves a tint from -128..127 to 0..255, and the division brings it to 0..1: neutral tints of
    // 0 become 128/255, about 0.502, in each part, a middle grey.
    const ColourValue rgb = ColourValue::inModel(ColourValue::kRgb, (values_.redTint + 128) / 255.0,
        (values_.greenTint + 128) / 255.0, (values_.blueTint + 128) / 255.0);
    const ColourValue hls = rgb.convert(ColourValue::kHls);
    pages_[kHlsPage]->setValue(0, hls.c1());
    pages_[kHlsPage]->setValue(1, hls.c2());
    pages_[kHlsPage]->setValue(2, hls.c3());
}

void CColourProperties::channelChanged(int id, double value, bool final)
{
    // Takes one page's report into values_ and brings the other view of the same colour in step: a
    // tint refills the HLS page, and an HLS value rewrites the tints. Reports that are not final
    // are stored as well; only the redraw waits for the last one.
    if (busy_ || id < kRedTint || id > kSaturation)
        return;
    busy_ = true;
    const int v = roundAway(value);
    switch (id) {
    case kRedTint:
        values_.redTint = tintByte(v);
        tintsToHls();
        break;
    case kGreenTint:
        values_.greenTint = tintByte(v);
        tintsToHls();
        break;
    case kBlueTint:
        values_.blueTint = tintByte(v);
        tintsToHls();
        break;
    case kRedGamma:
        // The gammas take value and not the rounded v: 1.5 is stored as 77, but rounded to 2 first
        // it would become 102.
        values_.redGamma = gammaByte(value);
        break;
    case kGreenGamma:
        values_.greenGamma = gammaByte(value);
        break;
    case kBlueGamma:
        values_.blueGamma = gammaByte(value);
        break;
    case kContrast:
        values_.contrast = tintByte(v);
        break;
    case kBrightness:
        values_.brightness = tintByte(v);
        break;
    default: {
        // Any of the three HLS channels can alter every tint, so all three are read back; the page
        // has already taken the new value when it reports. The HLS page is not refilled from the
        // resulting tints: at saturation 0 these are equal and hold no hue, so the hue the user
        // chose would be lost.
        const ColourValue hls(
            pages_[kHlsPage]->getValue(0), pages_[kHlsPage]->getValue(1), pages_[kHlsPage]->getValue(2));
        values_.redTint = tintByte(hls.redOf(255) - 128);
        values_.greenTint = tintByte(hls.greenOf(255) - 128);
        values_.blueTint = tintByte(hls.blueOf(255) - 128);
        pages_[kRgbPage]->setValue(0, values_.redTint);
        pages_[kRgbPage]->setValue(1, values_.greenTint);
        pages_[kRgbPage]->setValue(2, values_.blueTint);
        break;
    }
    }
    busy_ = false;
    if (final)
        refreshPreview();
}

void CColourProperties::refreshPreview()
{
    if (original_.isNull()) {
        panel_->setText(QStringLiteral("No preview"));
        return;
    }
    const ColourAdjust adjust(values_);
    // Each refresh starts from a new copy of original_, so adjustments never pile up on one
    // another and moving a slider back brings the earlier look back.
    preview_ = original_.copy();
    for (int y = 0; y < preview_.height(); ++y) {
        // Reading a row as QRgb relies on original_ having 32 bits per pixel. Each part passes
        // through its own lookup, so red, green and blue can be adjusted differently.
        auto* row = reinterpret_cast<QRgb*>(preview_.scanLine(y));
        for (int x = 0; x < preview_.width(); ++x)
            row[x] = qRgb(adjust.red(static_cast<std::uint8_t>(qRed(row[x]))),
                adjust.green(static_cast<std::uint8_t>(qGreen(row[x]))),
                adjust.blue(static_cast<std::uint8_t>(qBlue(row[x]))));
    }
    // The 8 extra rows leave 4 above and 4 below the picture, which is centred across the panel's
    // width.
    QImage shown(kPreviewWidth, preview_.height() + 8, QImage::Format_RGB32);
    shown.fill(palette().color(QPalette::Window));
    QPainter p(&shown);
    p.drawImage((kPreviewWidth - preview_.width()) / 2, 4, preview_);
    p.end();
    panel_->setPixmap(QPixmap::fromImage(shown));
}

void CColourProperties::applyValues()
{
    // If the values cannot be stored, the viewers are left as they are, so they do not show an
    // adjustment the file does not have.
    if (!SetFileColourValues(file_, values_))
        return;
    // Every open view of the file shows the new values, the sheet's own viewer first.
    std::vector<ShowPicObject*> viewers;
    if (viewer_ != nullptr)
        viewers.push_back(viewer_);
    // Other viewers are matched by record id. The test for an id of at least 0 keeps two files
    // that merely share a negative id from counting as the same, and viewer_ is left out because
    // it is in the list already.
    for (ShowPicObject* v : ViewerList::All())
        if (v != viewer_ && v->file() != nullptr && file_.fileId() >= 0
            && v->file()->recordId() == file_.fileId())
            viewers.push_back(v);
    const ColourAdjust adjust(values_);
    for (ShowPicObject* v : viewers) {
        DibImage* picture = v->picture();
        if (picture == nullptr || !picture->isValid())
            continue;
        // From the pixels as read, never from an adjusted picture.
        if (!picture->edits().restoreCopy())
            // Without a copy (no memory for one) the adjustment applies to the pixels shown.
            (void)picture->edits().saveCopy();
        // Where a copy exists, the pixels are now the unadjusted ones, either just put back from
        // it or just saved to it, so pressing Apply repeatedly shows the latest values alone and
        // not their sum.
        picture->edits().applyColourAdjust(adjust);
        v->Redraw(true);
    }
}

} // namespace quarn
