#include "options/ui/setup_wizard.h"

#include "core/store/volume_store_password.h"
#include "news/news_names.h"
#include "news/nntp_session.h"
#include "shell/app/volume_commands.h"
#include "shell/controls/folder_browser.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

bool exists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error);
}

// A path row of the volume page: its label, a field wide enough for a path of about 64 characters
// to show whole, and a browse button at its right, all in one row of the page's grid.
QLineEdit* pathRow(QWidget* page, QGridLayout* grid, int row, const char* label, QPushButton*& browse)
{
    auto* edit = new QLineEdit(page);
    constexpr int kPathCharacters = 64;
    // The frame and the inner margins of the box around the text.
    constexpr int kBoxMargins = 16;
    edit->setMinimumWidth(
        edit->fontMetrics().horizontalAdvance(QString(kPathCharacters, QLatin1Char('n'))) + kBoxMargins);
    auto* name = new QLabel(QString::fromLatin1(label), page);
    name->setBuddy(edit);
    browse = new QPushButton(QString::fromLatin1(CSetupWizPropertyPage2::kBrowse), page);
    grid->addWidget(name, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(browse, row, 2);
    return edit;
}

// A port box holds a port: a number from 1 to 65535 (its validator lets a number of as many
// digits as 65535 through while it is typed, and an empty box).
bool holdsPort(const QLineEdit* box)
{
    bool number = false;
    const int port = box->text().trimmed().toInt(&number);
    return number && NewsNames::isValidPort(port);
}

std::string replaced(const char* form, const std::string& path)
{
    std::string text = form;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

} // namespace

CSetupWizPropertyPage::CSetupWizPropertyPage(CSetupWizPropertySheet& sheet, const char* heading)
    : sheet_(sheet)
{
    // The heading is italic at the normal weight; the wizard's own style would make it bold.
    setTitle(QStringLiteral("<span style=\"font-style:italic; font-weight:400\">%1</span>")
                 .arg(QString::fromLatin1(heading)));
}

CSetupWizPropertyPage1::CSetupWizPropertyPage1(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "Welcome to the Quarn Setup Wizard")
{
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("This wizard sets up your volume, its security, a news server and "
                                           "your connection to the web."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
}

// ---- page 2: the volume ----

CSetupWizPropertyPage2::CSetupWizPropertyPage2(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "Volume Settings")
{
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    QPushButton* browseVolume = nullptr;
    volume_ = pathRow(this, grid, 0, kVolumeLabel, browseVolume);
    QPushButton* browseRoot = nullptr;
    root_ = pathRow(this, grid, 1, kRootLabel, browseRoot);
    // The rows keep to the top of the page, however tall the wizard is.
    grid->setRowStretch(2, 1);
    connect(browseVolume, &QPushButton::clicked, this, [this] {
        QString name = QFileDialog::getSaveFileName(this,
            QStringLiteral("Choose a Volume Directory and Filename"), QStringLiteral("default.vol"),
            QStringLiteral("Quarn Volumes *.vol (*.vol)"), nullptr, QFileDialog::HideNameFilterDetails);
        if (name.isEmpty())
            return;
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".vol");
        volume_->setText(name);
    });
    connect(browseRoot, &QPushButton::clicked, this, [this] {
        // The folder the chooser shows, or the folder picked in its list.
        CFolderDialog chooser(this, root_->text());
        if (chooser.DoModal() == QDialog::Accepted)
            root_->setText(QDir::cleanPath(chooser.GetFolderPath()));
    });
}

void CSetupWizPropertyPage2::initializePage()
{
    volume_->setText(qs(volumePath));
    root_->setText(qs(rootFolder));
}

// The wizard shows a page afresh each time Next leads to it, also after Back; what the user typed
// before going Back becomes what the page shows then.
void CSetupWizPropertyPage2::cleanupPage()
{
    volumePath = volume_->text().trimmed().toStdString();
    rootFolder = root_->text().trimmed().toStdString();
}

bool CSetupWizPropertyPage2::validatePage()
{
    volumePath = volume_->text().trimmed().toStdString();
    rootFolder = root_->text().trimmed().toStdString();
    if (volumePath.empty()) {
        sheet_.tell(kEmptyName, false);
        return false;
    }
    // The checks below are of the file the volume will be: a name without ".vol" stands for the
    // name with it unless a file of that very name exists, as when the volume is opened.
    volumePath = VolumeCommands::VolumeFileFor(volumePath);
    volume_->setText(qs(volumePath));
    if (exists(volumePath) && sameFile(volumePath, currentVolume)) {
        if (!sheet_.askYesNo("The volume path specified is the volume you currently have open.\n"
                             "Any changes in the Setup Wizard will modify this volume.\n"
                             "Is this correct?"))
            return false;
        useExisting = true;
        overwrite = false;
    } else if (exists(volumePath)) {
        switch (sheet_.askYesNoCancel(
            "The volume file specified already exists.  "
            "Do you want to overwrite this file?\n"
            "If you select YES, all data will be deleted in the existing file.\n"
            "If you select NO, any changes in the Setup Wizard will modify this volume.\n")) {
        case Answer::Yes:
            useExisting = true;
            overwrite = true;
            break;
        case Answer::No:
            useExisting = true;
            overwrite = false;
            break;
        case Answer::Cancel:
            return false;
        }
    } else {
        useExisting = false;
        overwrite = false;
        const std::string folder = fs::path(volumePath).parent_path().string();
        if (!folder.empty() && !exists(folder)) {
            if (sheet_.askOkCancel(replaced("%s does not exist. \nWould you like to create it?", folder))) {
                std::error_code error;
                if (fs::create_directories(folder, error) || exists(folder))
                    sheet_.tell(replaced("%s\nCreated successfully.2", folder), false);
                else
                    sheet_.tell(replaced("Error: Unable to create directory\n%s", folder), false);
            }
            return false;
        }
        // A new volume is made only after Finish, when every other answer is in: a folder in
        // which it cannot be made is told here, while the path can still be changed.
        const std::string where = folder.empty() ? std::string(".") : folder;
        if (::access(where.c_str(), W_OK | X_OK) != 0) {
            sheet_.tell(replaced(kFolderNotWritable, where), false);
            return false;
        }
    }
    // The root folder only holds what the program downloads and caches: a missing one is made
    // without asking; only a folder that cannot be made is told.
    if (!rootFolder.empty() && !exists(rootFolder)) {
        std::error_code error;
        if (!fs::create_directories(rootFolder, error) && !exists(rootFolder)) {
            sheet_.tell(replaced("Error: Unable to create directory\n%s", rootFolder), false);
            return false;
        }
    }
    return true;
}

// ---- page 3: security ----

CSetupWizPropertyPage3::CSetupWizPropertyPage3(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "Security Settings")
{
    auto* layout = new QVBoxLayout(this);
    yes_ = new QRadioButton(QStringLiteral("Yes, please encrypt my volume."), this);
    no_ = new QRadioButton(QStringLiteral("No thanks."), this);
    no_->setChecked(true);
    layout->addWidget(yes_);
    layout->addWidget(no_);
    auto* form = new QFormLayout;
    password_ = new SecretLineEdit(this);
    confirmation_ = new SecretLineEdit(this);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    auto* confirmationLabel = new QLabel(QStringLiteral("Confirm Password:"), this);
    passwordLabel->setBuddy(password_);
    confirmationLabel->setBuddy(confirmation_);
    form->addRow(passwordLabel, password_);
    form->addRow(QString(), new PhraseCountLabel(password_, PassPhraseDlg::kMinimumLength, this));
    form->addRow(confirmationLabel, confirmation_);
    form->addRow(QString(), new PhraseCountLabel(confirmation_, PassPhraseDlg::kMinimumLength, this));
    layout->addLayout(form);
    fields_ = { password_, confirmation_, passwordLabel, confirmationLabel };
    connect(yes_, &QRadioButton::toggled, this, [this] { enable(); });
    enable();
}

void CSetupWizPropertyPage3::enable()
{
    for (QWidget* field : fields_)
        field->setEnabled(yes_->isChecked());
}

bool CSetupWizPropertyPage3::encrypt() const
{
    return yes_->isChecked();
}

SecretText CSetupWizPropertyPage3::takePassword()
{
    confirmation_->clear();
    return encrypt() ? password_->takeText() : SecretText();
}

bool CSetupWizPropertyPage3::validatePage()
{
    if (!encrypt())
        return true;
    // Characters, as the box counts them (an emoji is one).
    if (password_->length() < PassPhraseDlg::kMinimumLength) {
        sheet_.tell(PassPhraseDlg::kTooShort, false);
        return false;
    }
    if (!password_->sameText(*confirmation_)) {
        sheet_.tell("Password does not match Confirmation - retype.", false);
        return false;
    }
    return true;
}

// ---- page 4: news ----

CSetupWizPropertyPage4::CSetupWizPropertyPage4(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "News Settings")
{
    auto* form = new QFormLayout(this);
    session_ = new QLineEdit(QStringLiteral("My News Server"), this);
    server_ = new QLineEdit(QString::fromLatin1(kExampleServer), this);
    port_ = new QLineEdit(QStringLiteral("119"), this);
    port_->setValidator(new QIntValidator(1, 65535, port_));
    later_ = new QCheckBox(QStringLiteral("I will add a news server later..."), this);
    form->addRow(QStringLiteral("Session Name:"), session_);
    form->addRow(QStringLiteral("Server Address:"), server_);
    form->addRow(QStringLiteral("Port:"), port_);
    form->addRow(later_);
}

bool CSetupWizPropertyPage4::AddServerNow() const
{
    return !later_->isChecked();
}

std::string CSetupWizPropertyPage4::GetSessionName() const
{
    return session_->text().trimmed().toStdString();
}

std::string CSetupWizPropertyPage4::GetServerName() const
{
    return server_->text().trimmed().toStdString();
}

int CSetupWizPropertyPage4::GetServerPort() const
{
    return port_->text().toInt();
}

bool CSetupWizPropertyPage4::validatePage()
{
    if (!AddServerNow())
        return true;
    if (GetSessionName().empty()) {
        sheet_.tell("Error: A value must be entered for the session name.", true);
        return false;
    }
    // The session's files are named after it in the news folder: a name that is no plain file
    // name, or one the session would keep only cut, is refused here rather than lost later.
    if (!NewsNames::isSafeComponent(GetSessionName())) {
        sheet_.tell(kUnsafeSessionName, true);
        return false;
    }
    if (GetSessionName().size() > NNTPSession::kMaxText) {
        sheet_.tell(QString::fromLatin1(kLongSessionName).arg(NNTPSession::kMaxText).toStdString(), true);
        return false;
    }
    if (GetServerName().empty()) {
        sheet_.tell("Error: A value must be entered for the server address.", true);
        return false;
    }
    if (!holdsPort(port_)) {
        sheet_.tell(kPortOutOfRange, true);
        return false;
    }
    for (const std::string& name : sessions_)
        if (name == GetSessionName()) {
            sheet_.tell("Error: A news session with this name already exists.", true);
            return false;
        }
    return true;
}

// ---- page 5: web ----

CSetupWizPropertyPage5::CSetupWizPropertyPage5(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "Web Settings")
{
    auto* layout = new QVBoxLayout(this);
    direct_ = new QRadioButton(QStringLiteral("Direct Connection to the Internet"), this);
    proxy_ = new QRadioButton(QStringLiteral("Use a Proxy Server"), this);
    layout->addWidget(direct_);
    layout->addWidget(proxy_);
    auto* form = new QFormLayout;
    server_ = new QLineEdit(this);
    port_ = new QLineEdit(this);
    port_->setValidator(new QIntValidator(1, 65535, port_));
    auto* serverLabel = new QLabel(QStringLiteral("Proxy Server:"), this);
    auto* portLabel = new QLabel(QStringLiteral("Proxy Port:"), this);
    form->addRow(serverLabel, server_);
    form->addRow(portLabel, port_);
    layout->addLayout(form);
    fields_ = { server_, port_, serverLabel, portLabel };
    connect(proxy_, &QRadioButton::toggled, this, [this] { enable(); });
    enable();
}

void CSetupWizPropertyPage5::enable()
{
    // The proxy's address and port mean something only while a proxy is chosen.
    for (QWidget* field : fields_)
        field->setEnabled(proxy_->isChecked());
}

void CSetupWizPropertyPage5::initializePage()
{
    if (!storedServer.empty()) {
        server_->setText(qs(storedServer));
        port_->setText(QString::number(storedPort));
        proxy_->setChecked(true);
    } else {
        port_->setText(QStringLiteral("8080"));
        server_->setText(QString::fromLatin1(kExampleProxy));
        direct_->setChecked(true);
    }
}

void CSetupWizPropertyPage5::cleanupPage()
{
    if (useProxy()) {
        storedServer = proxyServer();
        storedPort = proxyPort();
    } else {
        storedServer.clear();
        storedPort = 0;
    }
}

bool CSetupWizPropertyPage5::useProxy() const
{
    return proxy_->isChecked();
}

std::string CSetupWizPropertyPage5::proxyServer() const
{
    return server_->text().trimmed().toStdString();
}

int CSetupWizPropertyPage5::proxyPort() const
{
    return port_->text().toInt();
}

bool CSetupWizPropertyPage5::validatePage()
{
    if (useProxy() && proxyServer().empty()) {
        sheet_.tell("Error: A value must be entered for the proxy server.", false);
        return false;
    }
    if (useProxy() && !holdsPort(port_)) {
        sheet_.tell(kProxyPortOutOfRange, false);
        return false;
    }
    return true;
}

// ---- page 6 ----

CSetupWizPropertyPage6::CSetupWizPropertyPage6(CSetupWizPropertySheet& sheet)
    : CSetupWizPropertyPage(sheet, "Congratulations!")
{
    auto* layout = new QVBoxLayout(this);
    save_ = new QCheckBox(QStringLiteral("To save your settings and continue, click here!"), this);
    layout->addWidget(save_);
    connect(save_, &QCheckBox::toggled, this, &QWizardPage::completeChanged);
}

bool CSetupWizPropertyPage6::isComplete() const
{
    return save_->isChecked();
}

// ---- the sheet ----

QPixmap CSetupWizPropertySheet::SidePicture()
{
    // A tall picture of the catalogue's matter: a dusk sky, a stack of framed photos and a strip
    // of film, drawn for the wizard.
    QPixmap picture(kSidePictureWidth, kSidePictureHeight);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kSidePictureHeight);
    sky.setColorAt(0.0, QColor(16, 32, 96));
    sky.setColorAt(1.0, QColor(0, 128, 128));
    p.fillRect(picture.rect(), sky);
    const QColor frames[] = { QColor(240, 232, 208), QColor(255, 255, 255), QColor(248, 244, 236) };
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(kSidePictureWidth / 2.0, 110.0 + 4 * i);
        p.rotate(-12.0 + 12.0 * i);
        const QRectF frame(-46, -36, 92, 72);
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.setBrush(frames[i]);
        p.drawRect(frame);
        const QRectF photo = frame.adjusted(6, 6, -6, -6);
        p.fillRect(photo, QColor(96, 160, 224));
        QPainterPath hill;
        hill.moveTo(photo.bottomLeft());
        hill.lineTo(photo.left() + photo.width() * 0.35, photo.top() + photo.height() * 0.45);
        hill.lineTo(photo.left() + photo.width() * 0.6, photo.top() + photo.height() * 0.7);
        hill.lineTo(photo.right(), photo.top() + photo.height() * 0.35);
        hill.lineTo(photo.bottomRight());
        hill.closeSubpath();
        p.fillPath(hill, QColor(40, 120, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 220, 64));
        p.drawEllipse(QPointF(photo.left() + 12, photo.top() + 10), 5, 5);
        p.restore();
    }
    // The film strip.
    const QRectF strip(0, kSidePictureHeight - 96, kSidePictureWidth, 44);
    p.fillRect(strip, QColor(24, 24, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 230));
    for (int x = 4; x < kSidePictureWidth; x += 14) {
        p.drawRect(QRectF(x, strip.top() + 4, 7, 5));
        p.drawRect(QRectF(x, strip.bottom() - 9, 7, 5));
    }
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(6 + i * 44, strip.top() + 12, 38, 20), QColor(64 + 40 * i, 96, 160 - 30 * i));
    return picture;
}

CSetupWizPropertySheet::CSetupWizPropertySheet(QWidget* parent)
    : QWizard(parent)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    setOption(QWizard::NoBackButtonOnStartPage);
    askYesNoCancel = [this](const std::string& text) {
        switch (QMessageBox::question(this, QString::fromLatin1(kCaption), qs(text),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
        }
    };
    askYesNo = [this](const std::string& text) {
        return QMessageBox::question(this, QString::fromLatin1(kCaption), qs(text)) == QMessageBox::Yes;
    };
    askOkCancel = [this](const std::string& text) {
        return QMessageBox::question(
                   this, QString::fromLatin1(kCaption), qs(text), QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    };
    tell = [this](const std::string& text, bool exclamation) {
        if (exclamation)
            QMessageBox::warning(this, QString::fromLatin1(kCaption), qs(text));
        else
            QMessageBox::information(this, QString::fromLatin1(kCaption), qs(text));
    };
    // The web page shows Finish greyed beside Next: the wizard ends from the last page only.
    connect(this, &QWizard::currentIdChanged, this,
        [this](int id) { setOption(QWizard::HaveFinishButtonOnEarlyPages, id == kWeb); });
    // The side picture stands beside every page.
    auto* side = new QLabel(this);
    side->setObjectName(QString::number(kSidePicture));
    side->setPixmap(SidePicture());
    side->setAlignment(Qt::AlignTop);
    setSideWidget(side);
    setPage(kWelcome, new CSetupWizPropertyPage1(*this));
    setPage(kVolume, page2_ = new CSetupWizPropertyPage2(*this));
    setPage(kSecurity, page3_ = new CSetupWizPropertyPage3(*this));
    setPage(kNews, page4_ = new CSetupWizPropertyPage4(*this));
    setPage(kWeb, page5_ = new CSetupWizPropertyPage5(*this));
    setPage(kDone, page6_ = new CSetupWizPropertyPage6(*this));
    // Every page asks for the room of the roomiest, so the wizard is as large as it must be from
    // its first page on and its least size holds every page: a page moved to never runs past
    // the window's edge, even once the least width has been raised for the title.
    QSize room;
    for (int id : pageIds())
        room = room.expandedTo(page(id)->minimumSizeHint());
    for (int id : pageIds())
        page(id)->setMinimumSize(room);
}

} // namespace quarn
