/*
 * Builds a two-page dialog that edits the rules for what is spoken about a file, working on a
 * private copy of the TalkSettings entries. The first page switches whole groups of rules on or
 * off, and the second edits one rule at a time: its template, word limits, date form and enabled
 * state. Both pages write to the sheet's copy, which reaches TalkSettings only through saveAll()
 * on OK or Apply, so Cancel drops what was not applied. Switching tabs moves pending box changes
 * into the copy before the second page reads it. Flags on the pages keep programmatic widget
 * changes from being taken for edits.
 */
#include "options/ui/speech_opt_sheet.h"

#include "options/speech/talk_phrase.h"
#include "options/speech/talker.h"
#include "platform/registry.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/tag_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace quarn {

namespace {

// Entry i names rule i of the sheet's copy, because the index chosen in list_ is used directly as
// the rule index. Positions 4 and 10, the bookmark entries, are also written as plain numbers
// further down, so reordering this table means changing those too.
constexpr const char* kTemplateNames[TalkSettings::kCount]
    = { "On Display of Image Files", "On Display of Audio Files", "On Display of Movie Files",
          "On Display of Text Files", "On Display of Bookmarks", "On Display of Other Files",
          "On Thumb-Tips of Image Files", "On Thumb-Tips of Audio Files", "On Thumb-Tips of Movie Files",
          "On Thumb-Tips of Text Files", "On Thumb-Tips of Bookmarks", "On Thumb-Tips of Other Files" };

struct TagButton {
    const char* text;
    TalkTag tag;
};
constexpr TagButton kTagButtons[]
    = { { "Name", TalkTag::Name }, { "Type", TalkTag::Type }, { "Title", TalkTag::Title },
          { "Description", TalkTag::Desc }, { "Date", TalkTag::Date }, { "Author", TalkTag::Author },
          { "Categories", TalkTag::Category }, { "Group", TalkTag::Group }, { "File Size", TalkTag::Size },
          { "Pixel Width", TalkTag::PixWidth }, { "Pixel Height", TalkTag::PixHeight },
          { "Pixel Depth", TalkTag::PixDepth }, { "Duration", TalkTag::Length } };
// These are positions in kTagButtons counted from 0, and so in tags_ as well: Author is 5, File
// Size 8, the three pixel tags 9 to 11, Duration 12. A button inserted before one of them shifts
// the numbers, and refresh() would then grey out the wrong tags.
constexpr int kAuthorButton = 5;
constexpr int kSizeButton = 8;
constexpr int kPixelButtons[] = { 9, 10, 11 };
constexpr int kDurationButton = 12;

// The name of the user logged on, at most 100 characters; "author" when none is known.
std::string loggedOnUser()
{
    // getpwuid() returns a pointer to storage that a later call may overwrite, so the name is
    // copied at once. It returns null when the user id has no entry, which leaves the name empty.
    std::string name;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
        name = pw->pw_name;
    if (name.empty())
        return "author";
    return name.substr(0, 100);
}

} // namespace

// ---- sheet ----

SpeechOptSheet::SpeechOptSheet(Profile& profile, QWidget* parent)
    : QDialog(parent)
    , profile_(profile)
{
    setWindowTitle(QStringLiteral("Speech Options"));
    // The copy must be filled before the pages are made: both page constructors read it, General
    // through fill() and Advanced through refresh().
    for (int i = 0; i < TalkSettings::kCount; ++i)
        copy_[static_cast<size_t>(i)] = TalkSettings::At(i);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    general_ = new SpeechOptGeneral(*this);
    advanced_ = new SpeechOptTalk(*this);
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(advanced_, QStringLiteral("Advanced"));
    layout->addWidget(tabs_);
    // The settings can be made without a voice; where nothing can be spoken the sheet says why.
    if (const std::string reason = Talker::UnavailableReason(); !reason.empty()) {
        auto* why = new QLabel(QString::fromStdString(reason), this);
        why->setObjectName(QStringLiteral("speechUnavailable"));
        why->setWordWrap(true);
        layout->addWidget(why);
    }
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(buttons_);
    // Leaving a page: General hands its boxes to the copy, Advanced refreshes quietly from it.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
        // Tab 1 is Advanced by the order of the addTab() calls. applyBoxes() must run before
        // refresh(), or the page would load rules that lack the box changes just made. It also
        // clears the change marks, so returning to General can refill the boxes from the copy
        // without old marks overriding Advanced edits.
        if (tab == 1) {
            general_->applyBoxes(false);
            advanced_->refresh(true);
        } else {
            general_->fill();
        }
    });
    // This works from either tab. With Advanced in front, the box marks were already cleared by
    // the tab switch, so applyBoxes() writes nothing over the edits made there.
    auto applyAll = [this] {
        general_->applyBoxes(false);
        saveAll();
    };
    connect(buttons_, &QDialogButtonBox::accepted, this, [this, applyAll] {
        applyAll();
        accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton(), &QPushButton::clicked, this, applyAll);
    applyButton()->setEnabled(false);
}

// Enables Apply. The pages are constructed before buttons_, hence the null check.
void SpeechOptSheet::SetModified()
{
    if (buttons_ != nullptr)
        applyButton()->setEnabled(true);
}

QPushButton* SpeechOptSheet::okButton() const
{
    return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton* SpeechOptSheet::applyButton() const
{
    return buttons_->button(QDialogButtonBox::Apply);
}

// Hands each rule of the copy to TalkSettings, changed or not, and only then saves the set to the
// profile. What Apply stored this way is not undone by a later Cancel.
void SpeechOptSheet::saveAll()
{
    for (int i = 0; i < TalkSettings::kCount; ++i)
        TalkSettings::Store(i, &copy_[static_cast<size_t>(i)]);
    // Into the settings held in memory: the settings save after the sheet writes them and tells a
    // failure.
    (void)TalkSettings::SaveAll(profile_);
    applyButton()->setEnabled(false);
}

// ---- General ----

SpeechOptGeneral::SpeechOptGeneral(SpeechOptSheet& sheet)
    : sheet_(sheet)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral(" When To Talk "), this);
    auto* inner = new QVBoxLayout(group);
    // The order must agree with the box constants used as indexes into boxes_ and changed_, and
    // each "any file" box must come directly before its companion, which is reached as i + 1.
    const char* texts[] = { "Talk on Display of Any File", "Talk on Display of Non-Audio Files",
        "Talk on Thumb-Tips of Any File", "Talk on Thumb-Tips of Bookmarks" };
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i] = new QCheckBox(QString::fromUtf8(texts[i]), group);
        inner->addWidget(boxes_[i]);
        connect(boxes_[i], &QCheckBox::clicked, this, [this, i](bool on) {
            if (updating_)
                return;
            changed_[i] = true;
            sheet_.SetModified();
            // The "any file" boxes carry their companion with them.
            if (i == kDisplayAny || i == kThumbTipAny) {
                // setChecked() does not emit clicked, so the companion's own handler does not run
                // and its change mark has to be set here.
                boxes_[i + 1]->setChecked(on);
                changed_[i + 1] = true;
            }
        });
    }
    layout->addWidget(group);
    auto* note
        = new QLabel(QStringLiteral("For additional / detailed configuration of Speech options, select the "
                                    "\"Advanced\" options page."),
            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    fill();
    changed_ = {};
}

// Shows the copy in the boxes. An "any file" box is ticked as soon as one rule of its group is
// enabled, so a tick does not mean that the whole group is on.
void SpeechOptGeneral::fill()
{
    auto& c = sheet_.copy();
    updating_ = true;
    bool display = false, tips = false;
    for (int i = 0; i < TalkSettings::kFirstThumbTip; ++i)
        display = display || c[static_cast<size_t>(i)].enabled;
    for (int i = TalkSettings::kFirstThumbTip; i < TalkSettings::kCount; ++i)
        tips = tips || c[static_cast<size_t>(i)].enabled;
    boxes_[kDisplayAny]->setChecked(display);
    boxes_[kDisplayNonAudio]->setChecked(c[1].enabled);
    boxes_[kThumbTipAny]->setChecked(tips);
    boxes_[kThumbTipBookmarks]->setChecked(c[10].enabled);
    updating_ = false;
}

// Writes only the boxes the user changed. Without the marks, a group with a single enabled rule,
// shown as ticked, would have all its rules switched on just by leaving the page. The group boxes
// go first so that the single ones can override them: with thumb-tips ticked and bookmarks then
// unticked, the whole thumb-tip range is enabled and rule 10 is switched off again.
void SpeechOptGeneral::applyBoxes(bool save)
{
    auto& c = sheet_.copy();
    if (changed_[kDisplayAny])
        for (int i = 0; i < TalkSettings::kFirstThumbTip; ++i)
            c[static_cast<size_t>(i)].enabled = boxes_[kDisplayAny]->isChecked();
    if (changed_[kDisplayNonAudio])
        c[1].enabled = boxes_[kDisplayNonAudio]->isChecked();
    if (changed_[kThumbTipAny])
        for (int i = TalkSettings::kFirstThumbTip; i < TalkSettings::kCount; ++i)
            c[static_cast<size_t>(i)].enabled = boxes_[kThumbTipAny]->isChecked();
    if (changed_[kThumbTipBookmarks])
        c[10].enabled = boxes_[kThumbTipBookmarks]->isChecked();
    if (save)
        sheet_.saveAll();
    changed_ = {};
}

// ---- Advanced ----

SpeechOptTalk::SpeechOptTalk(SpeechOptSheet& sheet)
    : sheet_(sheet)
{
    auto* layout = new QVBoxLayout(this);
    list_ = new QComboBox(this);
    for (const char* name : kTemplateNames)
        list_->addItem(QString::fromUtf8(name));
    layout->addWidget(list_);
    auto* what = new QGroupBox(QStringLiteral(" What To Say "), this);
    auto* whatLayout = new QVBoxLayout(what);
    // The template: tags come in whole from the buttons below and leave whole.
    text_ = new CTagEdit(what);
    text_->setObjectName(QStringLiteral("1973"));
    whatLayout->addWidget(text_);
    auto* grid = new QGridLayout;
    for (size_t i = 0; i < tags_.size(); ++i) {
        tags_[i] = new QPushButton(QString::fromUtf8(kTagButtons[i].text), what);
        // Five buttons to a row: button 7 goes to row 1, column 2.
        grid->addWidget(tags_[i], static_cast<int>(i / 5), static_cast<int>(i % 5));
        const TalkTag tag = kTagButtons[i].tag;
        connect(tags_[i], &QPushButton::clicked, this, [this, tag] {
            // A tag goes at the end, after a blank when there is text already.
            const std::string_view name = TalkTagName(tag);
            text_->InsertTag(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            store();
        });
    }
    whatLayout->addLayout(grid);
    talk_ = new QPushButton(QStringLiteral("T A L K"), what);
    whatLayout->addWidget(talk_);
    layout->addWidget(what);

    auto* how = new QGroupBox(QStringLiteral(" How To Say "), this);
    auto* form = new QFormLayout(how);
    const char* labels[] = { "Maximum Number of Words to Say:", "Maximum Number of Description Words:",
        "Maximum Number of Title Words:" };
    for (size_t i = 0; i < numbers_.size(); ++i) {
        limits_[i] = new QCheckBox(QString::fromUtf8(labels[i]), how);
        numbers_[i] = new NumEdit(how);
        // The start value is set before textChanged is connected. store() reads widgets of the
        // whole page, and date_ and enable_ do not exist yet at this point.
        numbers_[i]->SetValue(0, 9999999);
        numbers_[i]->setEnabled(false);
        form->addRow(limits_[i], numbers_[i]);
        connect(limits_[i], &QCheckBox::toggled, this, [this, i](bool on) {
            numbers_[i]->setEnabled(on);
            store();
        });
        connect(numbers_[i], &QLineEdit::textChanged, this, [this] { store(); });
    }
    date_ = new QComboBox(how);
    for (std::string_view form : kSpokenDateForms)
        date_->addItem(QString::fromUtf8(form.data(), static_cast<qsizetype>(form.size())));
    form->addRow(QStringLiteral("Date Format:"), date_);
    enable_ = new QCheckBox(QStringLiteral("Enable Speech on File Display"), how);
    form->addRow(enable_);
    layout->addWidget(how);

    list_->setCurrentIndex(0);
    // The first load runs before the list, text, date and enable signals are connected. The limit
    // boxes and number fields are connected already, and loading_ keeps their signals out of
    // store().
    refresh(true);
    connect(list_, &QComboBox::currentIndexChanged, this, [this] { refresh(false); });
    connect(text_, &CTagEdit::textChanged, this, [this] { store(); });
    connect(date_, &QComboBox::currentIndexChanged, this, [this] { store(); });
    connect(enable_, &QCheckBox::clicked, this, [this] { enableRule(); });
    connect(talk_, &QPushButton::clicked, this,
        [this] { Talker::Speak(SamplePhrase(text_->GetText().toStdString())); });
    if (const std::string reason = Talker::UnavailableReason(); !reason.empty()) {
        talk_->setEnabled(false);
        talk_->setToolTip(QString::fromStdString(reason));
    }
}

// Loads the selected rule into the widgets, then sets which of them can be used. Unless quiet, it
// also marks the sheet as modified, so picking another rule in the list enables Apply. refreshing_
// stops the recursion through enableRule(), which calls back here.
void SpeechOptTalk::refresh(bool quiet)
{
    if (refreshing_)
        return;
    refreshing_ = true;
    int index = list_->currentIndex();
    if (index < 0 || index >= TalkSettings::kCount)
        index = TalkSettings::kDisplayOther;
    fileClass_ = TalkSettings::FileClass(index);
    const TalkSettings& r = sheet_.copy()[static_cast<size_t>(index)];
    // The setters below fire signals that lead to store(). Without this flag, changing the date
    // box would write the previous rule's text, still on show, into the new rule before that text
    // was loaded.
    loading_ = true;
    // A date form outside 0 to 5 selects nothing. The store() inside enableRule() then turns that
    // -1 into 0, so a rule holding 9 ends up with 0 in the copy.
    date_->setCurrentIndex(r.dateFormat >= 0 && r.dateFormat <= 5 ? r.dateFormat : -1);
    text_->setPlainText(QString::fromStdString(r.text));
    const bool flags[] = { r.maxWordsEnable, r.maxDescEnable, r.maxTitleEnable };
    const int values[] = { r.maxWords, r.maxDesc, r.maxTitle };
    for (size_t i = 0; i < numbers_.size(); ++i) {
        limits_[i]->setChecked(flags[i]);
        numbers_[i]->SetInt(values[i]);
    }
    enable_->setChecked(r.enabled);
    loading_ = false;
    enableRule();
    // enableRule() has just enabled everything on the page, so this narrowing must follow it: a
    // number field needs its limit ticked, and tags that do not fit the file class are greyed out.
    // For a bookmark rule these are Author and File Size, among others.
    if (enable_->isChecked()) {
        for (size_t i = 0; i < numbers_.size(); ++i)
            numbers_[i]->setEnabled(limits_[i]->isChecked());
        const bool bookmark = index == 4 || index == 10;
        const bool image = fileClass_ == TalkSettings::kClassImage;
        const bool audio = fileClass_ == TalkSettings::kClassAudio;
        const bool movie = fileClass_ == TalkSettings::kClassMovie;
        tags_[kDurationButton]->setEnabled(audio || movie);
        for (int b : kPixelButtons)
            tags_[static_cast<size_t>(b)]->setEnabled(image || movie);
        tags_[kAuthorButton]->setEnabled(!bookmark);
        tags_[kSizeButton]->setEnabled(!bookmark);
    }
    if (!quiet)
        sheet_.SetModified();
    refreshing_ = false;
}

// Saves the page, then enables or disables its widgets to match the rule's enabled box.
void SpeechOptTalk::enableRule()
{
    store();
    const bool on = enable_->isChecked();
    // Group boxes are skipped because disabling one disables its contents: enable_ sits inside
    // "How To Say" and could not be ticked again. The rule list stays usable too, so another rule
    // can still be chosen.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != list_ && w != enable_ && !qobject_cast<QGroupBox*>(w) && w->parentWidget() != list_)
            w->setEnabled(on);
    // Nothing can be said without a voice, whatever the rule.
    if (!Talker::UnavailableReason().empty())
        talk_->setEnabled(false);
    // After a click that turns the rule on, everything is enabled, including fields that should
    // stay grey, and refresh() corrects that. Quiet is enough, since store() has already marked
    // the sheet.
    if (on && !refreshing_)
        refresh(true);
}

// Writes the widgets into the selected rule of the copy. It runs on each text change, not when the
// field is left: deleting 250 digit by digit stores 25, then 2, and the emptied field leaves 2.
void SpeechOptTalk::store()
{
    if (loading_)
        return;
    int index = list_->currentIndex();
    if (index < 0 || index >= TalkSettings::kCount)
        index = TalkSettings::kDisplayOther;
    TalkSettings& r = sheet_.copy()[static_cast<size_t>(index)];
    // A field left empty keeps the number it had.
    const auto number = [](const NumEdit* field, int before) {
        return field->text().isEmpty() ? before : static_cast<int>(field->value());
    };
    r.maxWords = number(numbers_[0], r.maxWords);
    r.maxDesc = number(numbers_[1], r.maxDesc);
    r.maxTitle = number(numbers_[2], r.maxTitle);
    r.maxWordsEnable = limits_[0]->isChecked();
    r.maxDescEnable = limits_[1]->isChecked();
    r.maxTitleEnable = limits_[2]->isChecked();
    r.enabled = enable_->isChecked();
    // No selection gives -1, which is stored as form 0.
    r.dateFormat = std::max(0, date_->currentIndex());
    TalkSettings::SetText(r, text_->GetText().toStdString());
    // A refresh marks the page itself, unless it is a quiet one.
    if (!refreshing_)
        sheet_.SetModified();
}

// Composes what the T A L K button speaks, from the given text and sample values instead of a real
// file. Only the date and the user name are live. The word limits are not read here. fileClass_
// comes from the last refresh(), so the samples follow the selected rule: for the audio class,
// Duration gives "36 seconds" and Type gives "M P 3".
std::string SpeechOptTalk::SamplePhrase(std::string_view text) const
{
    const int fileClass = fileClass_;
    const int index = list_->currentIndex();
    const bool bookmark = index == 4 || index == 10;
    const int dateFormat = date_->currentIndex();
    return ComposeTalkPhrase(text, [&](TalkTag tag) -> std::string {
        switch (tag) {
        case TalkTag::Author:
            return loggedOnUser();
        case TalkTag::Category:
            return "Category";
        case TalkTag::Date:
            return FormatSpokenDate(static_cast<int32_t>(std::time(nullptr)), dateFormat);
        case TalkTag::Desc:
            return "File Description";
        case TalkTag::Group:
            return "Group";
        case TalkTag::Length:
            return fileClass == TalkSettings::kClassAudio ? "36 seconds"
                : fileClass == TalkSettings::kClassMovie  ? "56 seconds"
                                                          : "none";
        case TalkTag::Name:
            return "file";
        case TalkTag::PixDepth:
            return "24";
        case TalkTag::PixHeight:
            return "600";
        case TalkTag::PixWidth:
            return "800";
        case TalkTag::Size:
            return "78.5 kilo bytes";
        case TalkTag::Title:
            return "file title";
        case TalkTag::Type:
            // Bookmarks are recognised by list position, before the file class is looked at.
            if (bookmark)
                return "Data";
            switch (fileClass) {
            case TalkSettings::kClassImage:
                return "Jay Peg";
            case TalkSettings::kClassAudio:
                return "M P 3";
            case TalkSettings::kClassMovie:
                return "Em Peg";
            case TalkSettings::kClassText:
                return "Text";
            default:
                return "Data";
            }
        }
        return {};
    });
}

// Blocks until the dialog is closed. The sheet and its copy of the rules live only for this call.
void RunSpeechOptions(Profile& profile, QWidget* parent)
{
    SpeechOptSheet sheet(profile, parent);
    // The sheet applies what the user chose itself.
    (void)sheet.exec();
}

} // namespace quarn
