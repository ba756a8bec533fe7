#include "news/ui/news_dialogs.h"

#include "core/debug_printf.h"
#include "news/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quarn {

SessionDlg::SessionDlg(const QString& title, const SessionSettings& settings, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(settings.name), this);
    server_ = new QLineEdit(QString::fromStdString(settings.server), this);
    port_ = new QSpinBox(this);
    port_->setRange(1, 65535);
    port_->setValue(settings.port);
    login_ = new QCheckBox(QStringLiteral("This server requires me to log on"), this);
    login_->setChecked(settings.loginRequired);
    user_ = new QLineEdit(QString::fromStdString(settings.user), this);
    password_ = new QLineEdit(QString::fromStdString(settings.password), this);
    password_->setEchoMode(QLineEdit::Password);
    default_ = new QCheckBox(QStringLiteral("Make this the default session"), this);
    default_->setChecked(settings.makeDefault);
    form->addRow(QStringLiteral("Session name:"), name_);
    form->addRow(QStringLiteral("News server:"), server_);
    form->addRow(QStringLiteral("Port:"), port_);
    form->addRow(login_);
    form->addRow(QStringLiteral("Account name:"), user_);
    form->addRow(QStringLiteral("Password:"), password_);
    form->addRow(default_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

SessionSettings SessionDlg::settings() const
{
    SessionSettings s;
    s.name = name_->text().trimmed().toStdString();
    s.server = server_->text().trimmed().toStdString();
    s.port = port_->value();
    s.loginRequired = login_->isChecked();
    s.user = user_->text().toStdString();
    s.password = password_->text().toStdString();
    s.makeDefault = default_->isChecked();
    return s;
}

std::string CheckNewSession(const SessionSettings& settings)
{
    if (settings.name.empty())
        return "The session name is invalid.  Operation cancelled.";
    if (settings.server.empty())
        return "The server name is invalid.  Operation cancelled";
    if (NewsConfig::global().findSession(settings.name.c_str()) != nullptr)
        return "This server already exists.  Add cancelled.";
    return {};
}

NewsgroupsDlg::NewsgroupsDlg(NNTPSession& session, int listMode, bool autoDownload, QWidget* parent)
    : QDialog(parent)
    , session_(session)
{
    setWindowTitle(QString::fromStdString("Newsgroups for " + session.name()));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabBar(this);
    tabs_->addTab(QStringLiteral("&All groups"));
    tabs_->addTab(QStringLiteral("&New groups"));
    tabs_->addTab(QStringLiteral("&Subscribed groups"));
    layout->addWidget(tabs_);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Display newsgroups which contain:"), this));
    filter_ = new QLineEdit(this);
    filterRow->addWidget(filter_);
    auto* search = new QPushButton(QStringLiteral("Search"), this);
    filterRow->addWidget(search);
    layout->addLayout(filterRow);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_, 1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Groups:"), this));
    count_ = new QLabel(this);
    countRow->addWidget(count_, 1);
    layout->addLayout(countRow);
    auto* actions = new QHBoxLayout;
    auto* subscribe = new QPushButton(QStringLiteral("Subscribe"), this);
    auto* unsubscribe = new QPushButton(QStringLiteral("Unsubscribe"), this);
    auto* reload = new QPushButton(QStringLiteral("Reload List"), this);
    actions->addWidget(subscribe);
    actions->addWidget(unsubscribe);
    actions->addWidget(reload);
    layout->addLayout(actions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewsgroupsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search, &QPushButton::clicked, this, [this] { fillList(); });
    connect(subscribe, &QPushButton::clicked, this, [this] { subscribeSelected(true); });
    connect(unsubscribe, &QPushButton::clicked, this, [this] { subscribeSelected(false); });
    connect(reload, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(this, QStringLiteral("Reload List"), QStringLiteral("Are you sure?"))
            == QMessageBox::Yes)
            (void)startDownload();
    });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { setListMode(index); });
    poll_ = new QTimer(this);
    poll_->setInterval(200);
    connect(poll_, &QTimer::timeout, this, [this] { pollDownload(); });
    (void)session_.loadGroupList(session_.allList(), true);
    (void)session_.loadGroupList(session_.newList(), true);
    setListMode(listMode >= kAllGroups && listMode <= kSubscribedGroups ? listMode : kAllGroups);
    if (autoDownload)
        (void)startDownload();
}

NewsgroupsDlg::~NewsgroupsDlg()
{
    if (session_.listThreadRunning())
        (void)session_.stop();
}

void NewsgroupsDlg::setListMode(int mode)
{
    mode_ = mode;
    if (tabs_->currentIndex() != mode)
        tabs_->setCurrentIndex(mode);
    fillList();
}

void NewsgroupsDlg::fillList()
{
    NNTPGroupList& source = mode_ == kAllGroups ? session_.allList()
        : mode_ == kNewGroups                   ? session_.newList()
                                                : session_.subscribedList();
    const QString filter = filter_->text().trimmed();
    list_->clear();
    size_t total = 0;
    {
        NamedMutexGuard guard(source.mutex());
        total = source.size();
        for (const auto& g : source.groups()) {
            const QString name = QString::fromStdString(g->name());
            if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive))
                continue;
            auto* item = new QListWidgetItem(name, list_);
            QFont font = item->font();
            font.setBold(session_.subscribedList().find(g->name()) != nullptr);
            item->setFont(font);
        }
    }
    count_->setText(QStringLiteral("%1 of %2").arg(list_->count()).arg(total));
}

void NewsgroupsDlg::subscribeSelected(bool subscribe)
{
    NNTPGroupList& subscribed = session_.subscribedList();
    for (QListWidgetItem* item : list_->selectedItems()) {
        const std::string name = item->text().toStdString();
        if (subscribe && subscribed.find(name) == nullptr)
            session_.addGroup(subscribed, std::make_unique<NNTPGroup>(&session_, name.c_str()));
        else if (!subscribe && subscribed.find(name) != nullptr)
            (void)session_.removeGroup(subscribed, name, false);
    }
    fillList();
}

bool NewsgroupsDlg::startDownload()
{
    if (!session_.startListDownload())
        return false;
    count_->setText(QStringLiteral("Downloading..."));
    poll_->start();
    return true;
}

void NewsgroupsDlg::pollDownload()
{
    if (session_.listThreadRunning())
        return;
    poll_->stop();
    if (session_.getError() && !session_.getErrorText().empty())
        count_->setText(QString::fromStdString(session_.getErrorText()));
    (void)session_.loadGroupList(session_.allList(), true);
    if (mode_ == kAllGroups)
        fillList();
}

void NewsgroupsDlg::accept()
{
    if (!session_.saveGroupList(session_.subscribedList(), false, false))
        DebugPrintf("news: the subscribed groups of %s cannot be saved\n", session_.name().c_str());
    QDialog::accept();
}

} // namespace quarn
