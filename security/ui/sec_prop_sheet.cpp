/*
 * Builds the five-page sheet of a volume's security options, fills it from the volume and writes
 * the changed pages back. load() copies the stored settings into the controls, clicks then mark
 * their page in modified_, and Apply() stores the marked pages. Password changes wait in slots_
 * and the kinds of file to secure in accessBits_, so the volume stays untouched until Apply().
 * passwordExists() combines those waiting changes with the stored keys, and updateEnabling()
 * derives from it which controls can be used. In Apply() the order matters: password work comes
 * first, then the option pages, the save, and last the securing of linked files under a new
 * password.
 */
#include "security/ui/sec_prop_sheet.h"

#include "catalogue/volume.h"
#include "catalogue/volume_security_ops.h"
#include "security/security_options.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/security_commands.h"
#include "security/ui/volume_password_job.h"
#include "shell/app/qel_app.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/frame/main_frame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

// Indexed by slot: 0 volume, 1 mangle, 2 linked file. slots_, the stored keys and the faults from
// SetSlotPasswords use the same numbers, so a reordering here would put the wrong name in a
// message.
constexpr const char* kSlotNames[3] = { "Volume", "Mangle", "Linked File" };
constexpr const char* kRowTitles[3]
    = { " Volume Password:", " Filename Mangle Password:", " Linked File Password:" };

// The object name is the control number in decimal, so 5109 becomes "5109" and a control can be
// found by its number with findChild.
QString named(QWidget* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget->objectName();
}

QCheckBox* box(const char* text, int id, QWidget* parent)
{
    auto* check = new QCheckBox(QString::fromLatin1(text), parent);
    named(check, id);
    return check;
}

// A group of radio buttons whose button ids are the option values 0, 1, ...
QButtonGroup* radios(QGroupBox* group, const char* const* texts, const int* ids, int count)
{
    // The layout is given the group box as parent and so installs itself there; callers only have
    // to place the box.
    auto* layout = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(group);
    for (int value = 0; value < count; ++value) {
        auto* radio = new QRadioButton(QString::fromLatin1(texts[value]), group);
        named(radio, ids[value]);
        // The button id is the option value, not the control number, so checkedId() can be stored
        // as it is. For the linked page, value 2 is the button named "5127". With nothing chosen
        // checkedId() is -1, which callers must test for.
        buttons->addButton(radio, value);
        layout->addWidget(radio);
    }
    return buttons;
}

// Selects the button for a stored option value. A value with no button, such as 9 in a group of
// five, leaves the group as it was; if nothing is chosen at Apply(), that option is not written
// and the stored value survives.
void check(QButtonGroup* group, int value)
{
    if (QAbstractButton* button = group->button(value))
        button->setChecked(true);
}

// Gives the word with the bits switched and the others kept: setBits(1, 2, true) is 3, and
// setBits(5, 4, false) is 1.
int setBits(int word, int bits, bool on)
{
    return on ? word | bits : word & ~bits;
}

// The bits of `bits` in an option word, on or off.
SecurityOptionEdit bitsEdit(int word, int bits, bool on)
{
    // The second field names the bits the edit is about, the third their new value. Edits of a
    // whole option pass ~0 as the second field instead.
    return { word, bits, on ? bits : 0 };
}

} // namespace

SecPropSheet::SecPropSheet(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is made as wide as its five tabs need, never
    // scrolled or shortened.
    pages_->setUsesScrollButtons(false);
    pages_->setElideMode(Qt::ElideNone);
    layout->addWidget(pages_);
    // The tabs appear in the order of these calls, because each one ends by adding its own page.
    buildPasswordPage();
    buildFilePage(true);
    buildFilePage(false);
    buildDeletionPage();
    buildAccessPage();
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SecPropSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SecPropSheet::reject);
    // Apply tells what it could not set itself; the sheet stays open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { (void)Apply(); });
    layout->addWidget(buttons);
    // Must follow all the build calls: it sets controls on every page, and updateEnabling() at its
    // end reaches across pages as well.
    load();
}

SecPropSheet::~SecPropSheet() = default; // every slot's SecretText wipes itself

void SecPropSheet::buildPasswordPage()
{
    auto* page = new QWidget(pages_);
    named(page, kPasswordPage);
    auto* grid = new QGridLayout(page);
    // One grid row per slot: title, Set, Delete and status. The lambdas capture the slot by value,
    // since the loop variable is gone by the time a button is clicked.
    for (int slot = 0; slot < 3; ++slot) {
        grid->addWidget(new QLabel(QString::fromLatin1(kRowTitles[slot]), page), slot, 0);
        set_[slot] = new QPushButton(QStringLiteral("Set"), page);
        named(set_[slot], kSetPassword[slot]);
        delete_[slot] = new QPushButton(QStringLiteral("Delete"), page);
        named(delete_[slot], kDeletePassword[slot]);
        status_[slot] = new QLabel(page);
        named(status_[slot], kPasswordStatus[slot]);
        grid->addWidget(set_[slot], slot, 1);
        grid->addWidget(delete_[slot], slot, 2);
        grid->addWidget(status_[slot], slot, 3);
        connect(set_[slot], &QPushButton::clicked, this, [this, slot] { OnSetPassword(slot); });
        connect(delete_[slot], &QPushButton::clicked, this, [this, slot] { OnDeletePassword(slot); });
    }
    secureInternal_ = box("Secure Volume Imported Files (random key for each file)", kSecureInternal, page);
    secureLinked_ = box("Secure Linked Files (see `Linked Files' properties)", kSecureLinked, page);
    secureExternal_ = box("Secure External Files (see `External Files' properties)", kSecureExternal, page);
    // Rows 0 to 2 hold the passwords, so the three boxes take rows 3, 4 and 5, each across all
    // four columns.
    int row = 3;
    for (const auto& access : { std::pair { secureInternal_, kAccessInternal },
             std::pair { secureLinked_, kAccessLinked }, std::pair { secureExternal_, kAccessExternal } }) {
        QCheckBox* const toggle = access.first;
        // A copy for the lambda below, which runs long after the list this loop walks has been
        // destroyed.
        const auto bit = access.second;
        grid->addWidget(toggle, row++, 0, 1, 4);
        // clicked comes from the user alone, not from setChecked(), so load() can set the box
        // without marking the page. The new bits wait in accessBits_ until Apply(), but the file
        // pages follow them at once through updateEnabling().
        connect(toggle, &QCheckBox::clicked, this, [this, bit](bool on) {
            accessBits_ = setBits(accessBits_, bit, on);
            touch(kOverall);
            updateEnabling();
        });
    }
    pages_->addTab(page, QStringLiteral("Overall Security"));
}

// Builds the linked or the external page from one pattern. The controls go into index 0 for linked
// and 1 for external, the same side numbers that load(), updateEnabling() and applyFilePage() use.
void SecPropSheet::buildFilePage(bool linked)
{
    const int side = linked ? 0 : 1;
    const Page pageId = linked ? kLinked : kExternal;
    auto* page = new QWidget(pages_);
    named(page, linked ? kLinkedPage : kExternalPage);
    auto* layout = new QVBoxLayout(page);
    auto* how = new QGroupBox(QStringLiteral(" How To Secure "), page);
    if (linked) {
        // The order of the texts is the order of the option values, and kLinkedChoices must run in
        // step with it. Moving a line would change the meaning of values already stored in
        // volumes.
        static constexpr const char* kTexts[5] = { "Do NOT encrypt file contents (no security)",
            "Encrypt file with `Linked File' Password (good recoverability)",
            "Encrypt file with `Volume' Password (good recoverability)",
            "Encrypt file with a Random Password (highest security - no recovery)",
            "Prompt for Password on selected files (user controlled)" };
        howToSecure_[side] = radios(how, kTexts, kLinkedChoices, 5);
    } else {
        static constexpr const char* kTexts[6]
            = { "Leave File As Is", "Copy File into Volume and Remove from File System",
                  "Link File into Volume and Apply `Linked File' Security",
                  "Encrypt/Decrypt with `Linked File' Password", "Encrypt/Decrypt with `Volume' Password",
                  "Encrypt/Decrypt with Prompted Password" };
        howToSecure_[side] = radios(how, kTexts, kExternalChoices, 6);
    }
    layout->addWidget(how);
    mangle_[side]
        = box("Mangle File Name (with `Mangle' Password)", linked ? kLinkedMangle : kExternalMangle, page);
    layout->addWidget(mangle_[side]);
    auto* attributes = new QGroupBox(QStringLiteral(" Apply File Attributes "), page);
    auto* attributeRow = new QVBoxLayout(attributes);
    // Both file pages use the same numbers for these two boxes, so a search by object name has to
    // start from the page, not from the sheet.
    hidden_[side] = box("Hidden", kHidden, attributes);
    readOnly_[side] = box("Read-Only", kReadOnly, attributes);
    attributeRow->addWidget(hidden_[side]);
    attributeRow->addWidget(readOnly_[side]);
    layout->addWidget(attributes);
    // idClicked, like clicked, stays silent when load() selects a button, so opening the sheet
    // marks nothing as modified.
    connect(howToSecure_[side], &QButtonGroup::idClicked, this, [this, pageId] { touch(pageId); });
    for (QCheckBox* check : { mangle_[side], hidden_[side], readOnly_[side] })
        connect(check, &QCheckBox::clicked, this, [this, pageId] { touch(pageId); });
    pages_->addTab(page, QString::fromLatin1(linked ? "Linked Files" : "External Files"));
}

void SecPropSheet::buildDeletionPage()
{
    auto* page = new QWidget(pages_);
    named(page, kDeletionPage);
    auto* layout = new QVBoxLayout(page);
    auto* how = new QGroupBox(QStringLiteral(" How To Delete "), page);
    // The position of a text is the wipe level stored, from 0 for a normal delete to 4 for 35
    // passes.
    static constexpr const char* kWipeTexts[5] = { "Normal Delete (no overwrite of contents)",
        "Overwrite once (low secure delete)", "Overwrite 3 times (secure delete)",
        "Overwrite 5 times (high secure delete)", "Overwrite 35 times (extremely secure delete)" };
    wipeLevel_ = radios(how, kWipeTexts, kWipeChoices, 5);
    layout->addWidget(how);
    auto* with = new QGroupBox(QStringLiteral(" What To Overwrite File With "), page);
    static constexpr const char* kFillTexts[3] = { "Zero Fill", "Set Fill", "Random Fill" };
    fill_ = radios(with, kFillTexts, kFillChoices, 3);
    layout->addWidget(with);
    removeLinkOnly_
        = box("If Linked File, Remove Link Only (leave actual file unchanged)", kRemoveLinkOnly, page);
    layout->addWidget(removeLinkOnly_);
    connect(wipeLevel_, &QButtonGroup::idClicked, this, [this] { touch(kDeletion); });
    connect(fill_, &QButtonGroup::idClicked, this, [this] { touch(kDeletion); });
    connect(removeLinkOnly_, &QCheckBox::clicked, this, [this] { touch(kDeletion); });
    pages_->addTab(page, QStringLiteral("Deletion"));
}

void SecPropSheet::buildAccessPage()
{
    auto* page = new QWidget(pages_);
    named(page, kAccessPage);
    auto* layout = new QVBoxLayout(page);
    auto* how = new QGroupBox(QStringLiteral(" How To Control Access "), page);
    auto* inner = new QGridLayout(how);
    whenIconised_ = box("Enable Password when Iconised", kPasswordWhenIconised, how);
    inactivity_ = box("Enable Password after the following Inactivity period", kInactivityBox, how);
    slider_ = new QSlider(Qt::Horizontal, how);
    named(slider_, kInactivitySlider);
    // The slider counts whole minutes, while inactivitySeconds_ and the volume hold seconds.
    slider_->setRange(kMinMinutes, kMaxMinutes);
    minutes_ = new QLabel(how);
    named(minutes_, kInactivityValue);
    minutesUnit_ = new QLabel(QStringLiteral("minutes"), how);
    inner->addWidget(whenIconised_, 0, 0, 1, 3);
    inner->addWidget(inactivity_, 1, 0, 1, 3);
    inner->addWidget(slider_, 2, 0);
    inner->addWidget(minutes_, 2, 1);
    inner->addWidget(minutesUnit_, 2, 2);
    layout->addWidget(how);
    layout->addWidget(
        new QLabel(QStringLiteral("Access Control requires the user to enter the `Volume' password"), page));
    layout->addWidget(
        new QLabel(QStringLiteral("when QUARN is uniconised or an inactivity period has elapsed."), page));
    connect(whenIconised_, &QCheckBox::clicked, this, [this] { touch(kAccess); });
    // Ticking the box brings back the volume's stored period, or proposes 600 seconds when that is
    // 60 or less: stored 0 gives 10.0 minutes, stored 900 gives 15.0. Unticking sets 0, which
    // means no period.
    connect(inactivity_, &QCheckBox::clicked, this, [this](bool on) {
        touch(kAccess);
        if (on) {
            const int stored = ReadVolumeSecuritySettings(volume_).inactivitySeconds;
            inactivitySeconds_ = stored <= 60 ? kProposedSeconds : stored;
        } else {
            inactivitySeconds_ = 0;
        }
        showMinutes(inactivitySeconds_);
        // Comes after inactivitySeconds_ is set, because the slider is enabled only for a period
        // of at least 60 seconds.
        updateEnabling();
    });
    // Handles moves of the slider by the user; showMinutes() blocks the signal for its own. A move
    // to 15 makes the period 900 seconds and the label "15.0".
    connect(slider_, &QSlider::valueChanged, this, [this](int minutes) {
        if (!inactivity_->isChecked())
            return;
        touch(kAccess);
        inactivitySeconds_ = minutes * 60;
        minutes_->setText(QString::asprintf("%.1f", inactivitySeconds_ / 60.0));
    });
    pages_->addTab(page, QStringLiteral("Access Control"));
}

void SecPropSheet::showMinutes(int seconds)
{
    // Without the blocker, setValue() would run the slider's handler, which marks the page
    // modified and rounds the period to whole minutes. A stored 90 seconds puts the slider on 1
    // and the label on "1.5", and must remain 90.
    const QSignalBlocker quiet(slider_);
    // Zero seconds still leaves the slider at 1, its lowest place, while the label shows "0.0".
    // Above 360 minutes the slider stops at its end and the label tells the true period.
    slider_->setValue(std::max(kMinMinutes, seconds / 60));
    minutes_->setText(QString::asprintf("%.1f", seconds / 60.0));
}

// Shows what the volume holds. The check boxes and radio buttons are set by calls that do not emit
// the click signals, and the slider through showMinutes(), so no page counts as modified
// afterwards.
void SecPropSheet::load()
{
    const VolumeSecuritySettings settings = ReadVolumeSecuritySettings(volume_);
    const int access = settings.accessMode;
    // Only the three file-kind bits are kept here; the bit for asking on restore shares the access
    // mode but belongs to the Access Control page.
    accessBits_ = access & (kAccessInternal | kAccessLinked | kAccessExternal);
    secureInternal_->setChecked((access & kAccessInternal) != 0);
    secureLinked_->setChecked((access & kAccessLinked) != 0);
    secureExternal_->setChecked((access & kAccessExternal) != 0);
    const int mangleMode = settings.securedFilesMode;
    const int attributes = settings.attributeOptions;
    check(howToSecure_[0], settings.linkedFileOption);
    check(howToSecure_[1], settings.externalFileOption);
    mangle_[0]->setChecked((mangleMode & kMangleLinked) != 0);
    mangle_[1]->setChecked((mangleMode & kMangleExternal) != 0);
    hidden_[0]->setChecked((attributes & kHideLinked) != 0);
    readOnly_[0]->setChecked((attributes & kReadOnlyLinked) != 0);
    hidden_[1]->setChecked((attributes & kHideExternal) != 0);
    readOnly_[1]->setChecked((attributes & kReadOnlyExternal) != 0);
    check(wipeLevel_, settings.wipeLevel);
    check(fill_, settings.fillPattern);
    // The option runs opposite to the box: 0 means remove the link only. Apply() writes it back
    // the same way, 0 when ticked and 1 when not.
    removeLinkOnly_->setChecked(settings.deletionOption == 0);
    whenIconised_->setChecked((access & kAccessPasswordOnRestore) != 0);
    inactivitySeconds_ = settings.inactivitySeconds;
    // Whole-minute division: 59 seconds gives 0 and shows as off, 60 gives 1 and shows as on.
    inactivity_->setChecked(inactivitySeconds_ / 60 >= 1);
    showMinutes(inactivitySeconds_);
    updateEnabling();
}

// Tells whether the slot will have a password once the waiting changes are applied. A waiting
// removal wins, and removing the volume password takes the other two along, even one newly typed.
// Next come waiting new passwords, and the stored key decides only when nothing is waiting for the
// slot.
bool SecPropSheet::passwordExists(int slot) const
{
    if (slots_[slot].remove || (slot != 0 && slots_[0].remove))
        return false;
    if (slots_[slot].hasNew || slots_[slot].usesVolume)
        return true;
    return ReadVolumeSecuritySettings(volume_).keys[slot];
}

// Works out every dependent state afresh from passwordExists(), accessBits_ and the inactivity
// period. It must be called after any change to these; it changes no ticks, so a disabled control
// keeps its value.
void SecPropSheet::updateEnabling()
{
    const bool volumeSet = passwordExists(0);
    const bool mangleSet = passwordExists(1);
    const bool linkedSet = passwordExists(2);
    for (int slot = 0; slot < 3; ++slot)
        status_[slot]->setText(QString::fromLatin1(passwordExists(slot) ? kSet : kNotSet));
    set_[0]->setEnabled(true);
    delete_[0]->setEnabled(volumeSet);
    // The mangle and linked-file passwords depend on the volume password, so without one their
    // rows are disabled.
    for (int slot = 1; slot < 3; ++slot) {
        set_[slot]->setEnabled(volumeSet);
        status_[slot]->setEnabled(volumeSet);
    }
    delete_[1]->setEnabled(volumeSet && mangleSet);
    delete_[2]->setEnabled(volumeSet && linkedSet);
    secureInternal_->setEnabled(volumeSet);
    secureExternal_->setEnabled(volumeSet);
    // Securing linked files needs something to do it with: a mangle password for the names or a
    // linked-file password for the contents. Either is enough.
    secureLinked_->setEnabled(volumeSet && (mangleSet || linkedSet));
    // The file pages follow their box on this page.
    for (int side = 0; side < 2; ++side) {
        // A file page is usable when its kind is ticked on the first page. With only the
        // kAccessLinked bit set, side 0 is on and side 1 off. Name mangling then also needs the
        // mangle password, and the choices of how to secure need the linked-file password, on the
        // external page too.
        const bool on = volumeSet && (accessBits_ & (side == 0 ? kAccessLinked : kAccessExternal)) != 0;
        mangle_[side]->setEnabled(on && mangleSet);
        for (QAbstractButton* radio : howToSecure_[side]->buttons())
            radio->setEnabled(on && linkedSet);
        hidden_[side]->setEnabled(on);
        readOnly_[side]->setEnabled(on);
    }
    whenIconised_->setEnabled(volumeSet);
    inactivity_->setEnabled(volumeSet);
    const bool period = volumeSet && inactivity_->isChecked() && inactivitySeconds_ >= 60;
    slider_->setEnabled(period);
    minutes_->setEnabled(period);
    minutesUnit_->setEnabled(period);
}

// Records a new password for the slot and leaves the volume alone. For slot 0 the present password
// is asked first, unless a removal or new password is already waiting, since that earlier step has
// asked. Cancelling either dialog leaves the slot as it was.
void SecPropSheet::OnSetPassword(int slot)
{
    // Whoever changes the volume password must know the present one.
    if (slot == 0 && !slots_[0].remove && !slots_[0].hasNew && !AskCurrentVolumePassword(volume_, this))
        return;
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, this);
    dialog.AllowVolumePassword(slot != 0);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return;
    Slot& chosen = slots_[slot];
    touch(kOverall);
    // Sharing the volume password is possible for slots 1 and 2 only; no phrase is held then, just
    // the flag.
    chosen.usesVolume = slot != 0 && dialog.UsesVolumePassword();
    chosen.newPassPhrase = chosen.usesVolume ? SecretText() : dialog.takePassPhrase();
    // An empty phrase does not count as new. With remove cleared below, the slot then has no
    // waiting change and Apply() keeps its stored key.
    chosen.hasNew = !chosen.usesVolume && !chosen.newPassPhrase.empty();
    chosen.remove = false;
    updateEnabling();
}

void SecPropSheet::OnDeletePassword(int slot)
{
    const QString text
        = QStringLiteral("Confirm deletion of '%1' Password.").arg(QString::fromLatin1(kSlotNames[slot]));
    if (QMessageBox::question(
            this, QString::fromLatin1(kConfirmCaption), text, QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    // Asked after the confirmation, so refusing there costs no typing. A waiting new password
    // means OnSetPassword() has already asked. Cancelling here leaves the slot unchanged.
    if (slot == 0 && !slots_[0].hasNew && !AskCurrentVolumePassword(volume_, this))
        return;
    Slot& chosen = slots_[slot];
    // The flags are reset together, as a slot may wait for only one thing: a removal replaces a
    // new or shared password chosen earlier.
    chosen.newPassPhrase.clear();
    chosen.hasNew = false;
    chosen.usesVolume = false;
    chosen.remove = true;
    touch(kOverall);
    updateEnabling();
}

void SecPropSheet::applyFilePage(bool linked)
{
    const int side = linked ? 0 : 1;
    // Disabled boxes are read as well and keep their ticks, so a setting that cannot be used at
    // the moment is stored unchanged.
    std::vector<SecurityOptionEdit> edits = { bitsEdit(
        kSecuredFilesMode, linked ? kMangleLinked : kMangleExternal, mangle_[side]->isChecked()) };
    // With no button chosen checkedId() is -1; the option is then left out and not overwritten
    // with -1.
    if (howToSecure_[side]->checkedId() >= 0)
        edits.push_back(
            { linked ? kLinkedFileOption : kExternalFileOption, ~0, howToSecure_[side]->checkedId() });
    edits.push_back(
        bitsEdit(kAttributeOptions, linked ? kHideLinked : kHideExternal, hidden_[side]->isChecked()));
    edits.push_back(bitsEdit(
        kAttributeOptions, linked ? kReadOnlyLinked : kReadOnlyExternal, readOnly_[side]->isChecked()));
    (void)EditSecurityOptions(volume_, edits);
}

// Carries out the waiting password changes: the volume password by its own job, then the other two
// slots together. False means the job failed or a slot could not be changed, and the user has been
// told.
bool SecPropSheet::applyPasswordPage()
{
    // The volume password first: a key change that fails reads the volume again, which would
    // drop every option stored before it.
    if (slots_[0].remove || slots_[0].hasNew) {
        // A null phrase asks for removal. The pointer belongs to the slot, so the phrase may be
        // cleared only once the job has returned.
        const bool ok = RunVolumePasswordJob(
            volume_, slots_[0].remove ? nullptr : slots_[0].newPassPhrase.c_str(), this);
        slots_[0].newPassPhrase.clear(); // the volume has made its keys: no copy stays
        slots_[0].hasNew = false;
        // Returns before the other slots are touched; their changes stay waiting for the next
        // Apply().
        if (!ok) {
            QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kPasswordJobFailed));
            return false;
        }
    }
    // Read now, because the slots are reset further down and the removal flag goes with them.
    const bool volumeGone = slots_[0].remove;
    SlotPasswordChange changes[2];
    for (int slot = 1; slot < 3; ++slot) {
        const Slot& chosen = slots_[slot];
        SlotPasswordChange& change = changes[slot - 1];
        // Slots 1 and 2 become changes[0] and changes[1]. Removal is tested first and a slot with
        // nothing waiting is kept.
        change.kind = chosen.remove ? SlotPasswordChange::kRemove
            : chosen.usesVolume     ? SlotPasswordChange::kUseVolume
            : chosen.hasNew         ? SlotPasswordChange::kNew
                                    : SlotPasswordChange::kKeep;
        // Points into the slot's own SecretText, so slots_ must stay unchanged until
        // SetSlotPasswords() has returned.
        change.passPhrase = chosen.newPassPhrase.c_str();
    }
    const std::vector<SlotPasswordFault> faults = SetSlotPasswords(volume_, changes, volumeGone, accessBits_);
    // From now on the slots show what the volume holds: a key that was not set shows as not set.
    for (Slot& chosen : slots_)
        chosen = Slot();
    // One line per fault, such as "The 'Mangle' Password could not be set.", with a line break
    // before each but the first.
    std::string notSet;
    for (const SlotPasswordFault& fault : faults)
        notSet += std::string(notSet.empty() ? "" : "\n") + "The '" + kSlotNames[fault.slot]
            + "' Password could not be " + (fault.removing ? "removed." : "set.");
    if (volumeGone) {
        // Cleared by hand because setChecked() does not emit clicked, so the boxes' handlers would
        // not update the bits.
        accessBits_ = 0;
        secureInternal_->setChecked(false);
        secureLinked_->setChecked(false);
        secureExternal_->setChecked(false);
    }
    if (!notSet.empty()) {
        // The sheet stays open on what the volume now holds.
        updateEnabling();
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(notSet));
        return false;
    }
    return true;
}

bool SecPropSheet::Apply()
{
    uiThread_.AssertOn();
    bool ok = true;
    // Must be worked out before applyPasswordPage(), which empties the slots; the last step of
    // Apply() still needs the answer.
    const bool passwordSet = modified_[kOverall] && slots_[0].hasNew && !slots_[0].remove;
    // The whole change of the password, with the passes over the linked files before or after
    // it, is recorded as one: a change cut short is told as such at the next start.
    std::optional<PasswordChange> change;
    // Stays empty when the volume password is not changing. Change and Set are told apart by
    // whether the volume has a password now, so this has to be read before the job runs.
    if (modified_[kOverall] && slots_[0].remove)
        change = PasswordChange::Remove;
    else if (passwordSet)
        change
            = ReadVolumeSecuritySettings(volume_).hasPassword ? PasswordChange::Change : PasswordChange::Set;
    // A named local, so that it lives until Apply() returns and spans the unsecuring before the
    // change as well as the securing at the end.
    const PasswordChangeScope recorded(volume_, change);
    // Before the volume password goes, the linked files are unsecured where they lie (each one
    // that cannot be is told); a cancel there keeps the password and the sheet open.
    if (modified_[kOverall] && slots_[0].remove && !SecureVolumeFiles(volume_, false, false, true, this)) {
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kPasswordJobFailed));
        // Nothing has been stored yet, and the slots and modified_ are as they were, so a second
        // Apply() starts the same work again.
        return false;
    }
    if (modified_[kOverall]) {
        // A failure leaves this page marked, so the next Apply() comes back to it. The other pages
        // are still stored below.
        ok = applyPasswordPage();
        if (ok)
            modified_[kOverall] = false;
    }
    if (modified_[kLinked])
        applyFilePage(true);
    if (modified_[kExternal])
        applyFilePage(false);
    if (modified_[kDeletion]) {
        std::vector<SecurityOptionEdit> edits;
        if (wipeLevel_->checkedId() >= 0)
            edits.push_back({ kWipeLevel, ~0, wipeLevel_->checkedId() });
        // Both values are written outright, as a check box always has an answer; the radio groups
        // may have none and are tested first.
        edits.push_back({ kDeletionOption, ~0, removeLinkOnly_->isChecked() ? 0 : 1 });
        if (fill_->checkedId() >= 0)
            edits.push_back({ kFillPattern, ~0, fill_->checkedId() });
        (void)EditSecurityOptions(volume_, edits);
    }
    if (modified_[kAccess]) {
        (void)SetAccessControl(
            volume_, whenIconised_->isChecked(), inactivity_->isChecked() ? inactivitySeconds_ : 0);
        // The sheet can run without an application object or main frame, so both are tested.
        if (CQelApp* app = CQelApp::instance(); app != nullptr && app->mainFrame() != nullptr)
            app->mainFrame()->resetInactivity();
    }
    // kOverall is not in this list: its mark was cleared above if the passwords went through, and
    // otherwise has to stay.
    modified_[kLinked] = modified_[kExternal] = modified_[kDeletion] = modified_[kAccess] = false;
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(volume_);
    updateEnabling();
    // The password enciphered what the volume holds; the linked files lie outside it and are
    // secured now, as every page just stored says.
    if (ok && passwordSet)
        (void)SecureVolumeFiles(volume_, true, false, true, this);
    return ok;
}

// OK closes the sheet only when Apply() succeeds; otherwise it stays open after the message.
void SecPropSheet::accept()
{
    if (Apply())
        QDialog::accept();
}

} // namespace quarn
