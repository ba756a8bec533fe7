/*
 * Lets the user settle on one volume file and hands it over open. The constructor, OnNew and
 * OnOpen each set path_ together with the status line and the state of the password box, and
 * accept() then acts on path_. OnNew creates the file in the slot at once, while OnOpen only
 * records a path and leaves the opening to accept(). During that opening, DialogAnswers stands
 * between the slot and the user, supplying the typed password and noting whether it was refused.
 * The settings change only after the slot holds the volume.
 */
#include "shell/app/select_volume_dlg.h"

#include "catalogue/volume.h"
#include "core/crypto/password_prompt.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "core/store/volume_store_password.h"
#include "shell/app/user_prompts.h"
#include "shell/app/volume_holder.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

namespace fs = std::filesystem;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A readable and writable volume file (not an empty one, which the store would fill).
bool readableVolumeFile(const fs::path& path)
{
    // stat follows symbolic links, so a link to a regular file passes, while a folder or a missing
    // path fails.
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK | W_OK) == 0;
}

// Whether the volume file asks for a password; its header is read, nothing is loaded, made or
// written.
bool volumeHasPassword(const fs::path& path)
{
    struct stat st { };
    // A file of zero bytes has no header to ask, so it counts as having no password and is not
    // opened here.
    if (!readableVolumeFile(path) || ::stat(path.c_str(), &st) != 0 || st.st_size == 0)
        return false;
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    // The answer must be taken before close(). A volume that fails to open also gives false, which
    // leaves the password box disabled; the real error then shows up when accept() opens the file.
    const bool has = volume.isOpen() && volume.password().HasPassword();
    // Opened for reading only: nothing is written by the close.
    (void)volume.close();
    return has;
}

// What opening a volume asks while the dialog is shown: the password typed in the dialog (once:
// a second question means it was wrong), and the damaged-volume question in a box.
class DialogAnswers : public UserPrompts {
public:
    DialogAnswers(QWidget* parent, SecretText password)
        : parent_(parent)
        , password_(std::move(password))
    { }

    void message(MessageKind, const std::string& text) override
    {
        QMessageBox::warning(parent_, QString::fromLatin1(SelectVolumeDlg::kCaption), qs(text));
    }
    bool askYesNo(const std::string& text) override
    {
        return QMessageBox::question(parent_, QString::fromLatin1(SelectVolumeDlg::kCaption), qs(text))
            == QMessageBox::Yes;
    }
    // The first question moves the password out, so it can be handed over only once. When the
    // question comes again, wrong_ is set and nullopt gives up the attempt, which brings control
    // back to accept() to report it.
    std::optional<SecretText> askPassword(const std::string&, bool again) override
    {
        if (again) {
            wrong_ = true;
            return std::nullopt;
        }
        return std::move(password_);
    }
    void waitBeforeRetry(int) override { } // the dialog waits itself, without blocking
    bool askOkCancel(const std::string& text) override
    {
        return QMessageBox::question(parent_, QString::fromLatin1(SelectVolumeDlg::kCaption), qs(text),
                   QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    }
    int askChoice(
        MessageKind kind, const std::string& text, const std::vector<std::string>& buttons, int) override
    {
        return showChoice(parent_, QString::fromLatin1(SelectVolumeDlg::kCaption), kind, text, buttons);
    }
    std::optional<fs::path> chooseFile(FileDialogKind, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }

    // Stays false for a volume that never asks, and for an open that fails for another reason;
    // accept() shows the result's own message in those cases.
    bool wrong() const { return wrong_; }

private:
    QWidget* parent_;
    SecretText password_;
    bool wrong_ = false;
};

} // namespace

SelectVolumeDlg::SelectVolumeDlg(VolumeHolder& slot, AppSettings& settings, QWidget* parent)
    : QDialog(parent)
    , slot_(slot)
    , settings_(settings)
{
    // Object names are the control numbers in decimal, so a child can be looked up by them:
    // "New..." is "2110".
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Default Volume"), this);
    auto* groupLayout = new QVBoxLayout(group);
    pathLabel_ = new QLabel(group);
    pathLabel_->setObjectName(QString::number(kPathStatic));
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    groupLayout->addWidget(pathLabel_);
    layout->addWidget(group);

    auto* buttonsRow = new QHBoxLayout;
    new_ = new QPushButton(QStringLiteral("New..."), this);
    new_->setObjectName(QString::number(kNewButton));
    open_ = new QPushButton(QStringLiteral("&Open..."), this);
    open_->setObjectName(QString::number(kOpenButton));
    buttonsRow->addWidget(new_);
    buttonsRow->addWidget(open_);
    layout->addLayout(buttonsRow);
    connect(new_, &QPushButton::clicked, this, &SelectVolumeDlg::OnNew);
    connect(open_, &QPushButton::clicked, this, &SelectVolumeDlg::OnOpen);

    layout->addWidget(new QLabel(QStringLiteral("Password:"), this));
    password_ = new SecretLineEdit(this);
    password_->setObjectName(QString::number(kPasswordEdit));
    password_->setLongest(kMaxPassword);
    layout->addWidget(password_);
    layout->addWidget(new PhraseCountLabel(password_, 0, this));
    status_ = new QLabel(this);
    status_->setObjectName(QString::number(kStatus));
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectVolumeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Takes the OK button, so the button box has to be built first.
    waitLabel_ = new PasswordWaitLabel(ok_, this);
    layout->addWidget(waitLabel_);
    layout->addWidget(buttons);

    // The volume proposed: the default one when the settings ask for it or the last one is gone.
    const fs::path defaultVolume = fs::path(settings_.installationFolder) / "default.vol";
    path_ = settings_.volume.useDefaultVolume == 1 || settings_.volume.volumeLocation.empty()
        ? defaultVolume
        : fs::path(settings_.volume.volumeLocation);
    // After this fallback the default volume may or may not exist. accept() looks at the disk, not
    // at newVolume_, to decide between creating and opening.
    if (!readableVolumeFile(path_)) {
        path_ = defaultVolume;
        newVolume_ = true;
        status_->setText(QString::fromLatin1(kNotFound));
    } else {
        status_->setText(QString::fromLatin1(kFoundLast));
    }
    // Has to follow the fallback, so that the box matches the volume finally proposed; for a file
    // that does not exist it ends up disabled.
    usePasswordOf(path_);
    showPath();
}

SelectVolumeDlg::~SelectVolumeDlg() = default;

// Call it after construction, since it replaces the status text set there. A later "New..." or
// "&Open..." replaces it in turn.
void SelectVolumeDlg::setProblem(const std::string& problem)
{
    if (problem.empty())
        return;
    status_->setWordWrap(true);
    status_->setText(qs(problem + "\n\n") + QString::fromLatin1(kChooseAnother));
}

void SelectVolumeDlg::showPath()
{
    pathLabel_->setText(qs(path_.string()));
}

void SelectVolumeDlg::usePasswordOf(const fs::path& path)
{
    const bool asks = volumeHasPassword(path);
    // Text typed for one volume must not be offered to the next.
    password_->clear();
    // Enabled before the focus is set, because a disabled widget cannot take it.
    password_->setEnabled(asks);
    if (asks)
        password_->setFocus();
}

std::string SelectVolumeDlg::askName(const QString& title, bool save)
{
    std::string name;
    if (chooseFile_) {
        name = chooseFile_(this, title, save);
    } else {
        QFileDialog dialog(this, title, qs(settings_.installationFolder), QString::fromLatin1(kFilter));
        // The filter reads "Quarn Volumes *.vol", without the pattern repeated after it.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().front().toStdString();
    }
    // A name without an extension is a volume's.
    if (!name.empty() && fs::path(name).filename().string().find('.') == std::string::npos)
        name += ".vol";
    return name;
}

void SelectVolumeDlg::OnNew()
{
    const std::string name = askName(QStringLiteral("New Volume"), true);
    if (name.empty())
        return;
    // The volume exists from here on, before OK; a later Cancel neither removes it nor touches the
    // settings.
    const VolumeOpenResult result = slot_.create(name);
    if (!result.ok()) {
        // An existing file is never overwritten by a new volume.
        QMessageBox::warning(this, windowTitle(), qs(result.message));
        return;
    }
    // Taken from the slot, so that accept() finds the slot's path and path_ to be the same file
    // and does not open it again.
    path_ = slot_.path();
    newVolume_ = true;
    password_->clear();
    password_->setEnabled(false);
    showPath();
    status_->setText(QString::fromLatin1(kCreated));
}

void SelectVolumeDlg::OnOpen()
{
    const std::string name = askName(QStringLiteral("Open Volume"), false);
    if (name.empty())
        return;
    std::error_code error;
    if (!fs::exists(name, error)) {
        QMessageBox::warning(this, windowTitle(), qs("Cannot open " + name + ". File does not exist!\n"));
        return;
    }
    // Made absolute and tidied by text alone: "a/../b.vol" chosen in /home/u becomes
    // "/home/u/b.vol".
    path_ = fs::absolute(name, error).lexically_normal();
    newVolume_ = false;
    usePasswordOf(path_);
    showPath();
    status_->setText(QString::fromLatin1(kOpened));
}

void SelectVolumeDlg::accept()
{
    // accept() can be reached by other ways than a click on OK, so the wait is checked here too.
    if (waitLabel_->waiting())
        return; // still waiting after wrong passwords
    std::error_code error;
    VolumeOpenResult result;
    // Tested first, or a volume just created would be opened a second time. result keeps its
    // default value on this path, and the code below counts on that being ok. equivalent() gives
    // false on an error, such as a missing file, and the next branches decide.
    if (slot_.isOpen() && fs::equivalent(slot_.path(), path_, error)) {
        // Made by "New..." (or already open): nothing more to ask.
    } else if (!fs::exists(path_, error)) {
        result = slot_.create(path_);
    } else {
        DialogAnswers answers(this, password_->takeText());
        result = slot_.open(path_, &answers);
        // Checked before result.ok(), so that a refused password gets its own message and starts
        // the wait instead of showing the general failure.
        if (answers.wrong()) {
            QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kWrongPassword));
            // Guessing is slowed down, never stopped.
            waitLabel_->start(retry_.wrong());
            password_->setFocus();
            return;
        }
    }
    if (!result.ok()) {
        QMessageBox::warning(this, windowTitle(), qs(result.message));
        return;
    }
    // Reached only with the volume open in the slot; each failure above returns with the dialog
    // still shown and the old location kept.
    settings_.volume.volumeLocation = slot_.path();
    DebugPrintf("select volume: %s\n", slot_.path().c_str());
    QDialog::accept();
}

} // namespace quarn
