#include "news/ui/news_tab.h"

#include "core/debug_printf.h"
#include "news/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/ui/news_dialogs.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_options_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarn {

namespace {

NewsTab* gTab = nullptr;

enum ItemRole { kSessionRole = Qt::UserRole + 1, kGroupRole };

std::string groupText(const NNTPGroup& group)
{
    return group.name() + " (" + std::to_string(group.unreadCount()) + ")";
}

NNTPSession* sessionOf(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return nullptr;
    const QString name = item->data(0, kSessionRole).toString();
    return name.isEmpty() ? nullptr : NewsConfig::global().findSession(name.toStdString().c_str());
}

} // namespace

std::string GroupNameOfItemText(const std::string& text)
{
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(0, space);
}

NewsTab::NewsTab(NewsInterface& news, QWidget* parent)
    : QWidget(parent)
    , news_(news)
{
    setObjectName(QStringLiteral("NewsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 5, 1, 5);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("NewsTree"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    layout->addWidget(tree_, 1);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    progress_->setFixedHeight(20);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    status_ = new QLabel(QStringLiteral("Ready"), this);
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setFixedHeight(20);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> kButtons[] = { { kCmdAddSession, "AddSession" },
        { kCmdNewsgroups, "Newsgroups" }, { kCmdOptions, "Options" }, { kCmdScan, "Scan" },
        { kCmdDownload, "Download" }, { kCmdCancel, "Cancel" }, { kCmdMarkRead, "MarkRead" } };
    for (const auto& [id, text] : kButtons) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setProperty("commandId", id);
        connect(b, &QPushButton::clicked, this, [this, id = id] { onCommand(id); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(
        tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { onItemClicked(item); });
    connect(tree_, &QTreeWidget::itemActivated, this,
        [this](QTreeWidgetItem* item, int) { onItemClicked(item); });
    gTab = this;
    news_.setTab(this);
    fillTree();
}

NewsTab::~NewsTab()
{
    if (gTab == this)
        gTab = nullptr;
}

NewsTab* NewsTab::instance()
{
    return gTab;
}

QPushButton* NewsTab::button(int id) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("commandId").toInt() == id)
            return b;
    return nullptr;
}

void NewsTab::fillTree()
{
    tree_->clear();
    NewsConfig& config = NewsConfig::global();
    for (int i = 0; i < config.sessionCount(); ++i) {
        NNTPSession* session = config.sessionAt(i);
        addSessionItem(session->name());
        NNTPGroupList& groups = session->subscribedList();
        NamedMutexGuard guard(groups.mutex());
        for (const auto& g : groups.groups())
            updateGroupItem(g.get());
    }
    if (config.sessionCount() == 0)
        addSessionItem(kPlaceholderText);
    tree_->expandAll();
    if (NNTPSession* def = config.getDefaultSession())
        for (int i = 0; i < tree_->topLevelItemCount(); ++i)
            if (tree_->topLevelItem(i)->text(0).toStdString() == def->name())
                tree_->setCurrentItem(tree_->topLevelItem(i));
}

void NewsTab::addSessionItem(const std::string& name)
{
    const bool placeholder = name == kPlaceholderText;
    if (!placeholder && NewsConfig::global().findSession(name.c_str()) == nullptr)
        return;
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        if (tree_->topLevelItem(i)->text(0) == QLatin1String(kPlaceholderText))
            delete tree_->takeTopLevelItem(i);
    auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(name)));
    if (!placeholder)
        item->setData(0, kSessionRole, QString::fromStdString(name));
}

QTreeWidgetItem* NewsTab::groupItem(const std::string& session, const std::string& group) const
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        if (top->text(0).toStdString() != session)
            continue;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, kGroupRole).toString().toStdString() == group)
                return top->child(c);
    }
    return nullptr;
}

void NewsTab::updateGroupItem(NNTPGroup* group)
{
    if (group == nullptr || group->session() == nullptr)
        return;
    const std::string& sessionName = group->session()->name();
    QTreeWidgetItem* item = groupItem(sessionName, group->name());
    if (item == nullptr) {
        for (int i = 0; i < tree_->topLevelItemCount() && item == nullptr; ++i)
            if (tree_->topLevelItem(i)->text(0).toStdString() == sessionName) {
                item = new QTreeWidgetItem(tree_->topLevelItem(i));
                item->setData(0, kSessionRole, QString::fromStdString(sessionName));
                item->setData(0, kGroupRole, QString::fromStdString(group->name()));
            }
        if (item == nullptr)
            return;
    }
    (void)group->countUnread();
    item->setText(0, QString::fromStdString(groupText(*group)));
}

void NewsTab::onItemClicked(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    if (item->text(0) == QLatin1String(kPlaceholderText)) {
        onCommand(kCmdAddSession);
        return;
    }
    NNTPSession* session = sessionOf(item);
    if (session == nullptr)
        return;
    if (item->parent() == nullptr)
        openSession(session);
    else
        openNewsGroup(item->data(0, kGroupRole).toString().toStdString(), session);
}

void NewsTab::openSession(NNTPSession* session)
{
    news_.displayNewsGroups(session);
    setToolbarState(0);
}

bool NewsTab::openNewsGroup(const std::string& name, NNTPSession* session)
{
    if (session == nullptr) {
        QMessageBox::warning(this, QStringLiteral("Quarn"),
            QStringLiteral("Error in NewsTab::openNewsGroup - contact Support."));
        return false;
    }
    if (QTreeWidgetItem* item = groupItem(session->name(), name))
        tree_->setCurrentItem(item);
    const bool opened = news_.displayNewsArticles(session, name, 1);
    setToolbarState(0);
    return opened;
}

void NewsTab::onCommand(int id)
{
    switch (id) {
    case kCmdDownloadArticles:
        news_.onArticleCommand(NewsInterface::kCmdDownloadMarked);
        break;
    case kCmdDownloadAll:
    case kCmdScan:
        news_.onArticleCommand(NewsInterface::kCmdDownloadAll);
        break;
    case kCmdStop:
    case kCmdCancel:
        (void)news_.stopDownload(true);
        break;
    case kCmdDownload:
        news_.onArticleCommand(NewsInterface::kCmdNextHeaders);
        break;
    case kCmdOptions: {
        NewsOptionsDlg dialog(NewsConfig::global(), this);
        if (dialog.exec() == QDialog::Accepted) {
            if (!NewsConfig::global().save())
                QMessageBox::warning(this, QStringLiteral("Quarn"),
                    QString::fromStdString(NewsConfig::global().getErrorText()));
            fillTree();
        }
        break;
    }
    case kCmdAddSession:
        addSession();
        break;
    case kCmdNewsgroups: {
        NNTPSession* session = sessionOf(tree_->currentItem());
        if (session == nullptr)
            session = NewsConfig::global().getDefaultSession();
        if (session == nullptr && NewsConfig::global().sessionCount() == 1)
            session = NewsConfig::global().firstSession();
        if (session != nullptr)
            showNewsgroups(session, NewsgroupsDlg::kAllGroups, false);
        break;
    }
    case kCmdMarkRead:
        if (news_.currentGroup() != nullptr
            && QMessageBox::question(this, QStringLiteral("Quarn"),
                   QStringLiteral("Are you sure you want to mark all articles as read?"))
                == QMessageBox::Yes) {
            news_.currentGroup()->markAllWithoutAttachment();
            news_.fillArticleList();
        }
        break;
    default:
        DebugPrintf("NewsTab: command %d is not offered here\n", id);
        break;
    }
}

void NewsTab::addSession()
{
    SessionDlg dialog(QStringLiteral("Add News Session"), SessionSettings {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const SessionSettings settings = dialog.settings();
    const std::string refusal = CheckNewSession(settings);
    if (!refusal.empty()) {
        QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(refusal));
        return;
    }
    NewsConfig& config = NewsConfig::global();
    NNTPSession* session
        = config.addSession(settings.name.c_str(), settings.server.c_str(), settings.port, true);
    if (session == nullptr) {
        QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(config.getErrorText()));
        return;
    }
    session->setLoginRequired(settings.loginRequired);
    session->setUserName(settings.user.c_str());
    session->setPassword(settings.password.c_str());
    (void)session->saveFilters();
    if (settings.makeDefault || config.getDefaultSession() == nullptr)
        config.setDefaultSession(session);
    if (!config.save())
        QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(config.getErrorText()));
    addSessionItem(session->name());
    setToolbarState(0);
    if (QMessageBox::question(this, QStringLiteral("Quarn"),
            QStringLiteral("Would you like to download a list of newsgroups\n\rfor the new session?"))
        == QMessageBox::Yes)
        showNewsgroups(session, NewsgroupsDlg::kAllGroups, true);
}

void NewsTab::showNewsgroups(NNTPSession* session, int listMode, bool autoDownload)
{
    NewsgroupsDlg dialog(*session, listMode, autoDownload, this);
    if (dialog.exec() == QDialog::Accepted)
        fillTree();
}

void NewsTab::setStatusText(const std::string& text)
{
    status_->setText(QString::fromStdString(text));
}

void NewsTab::setProgress(int low, int high, int position)
{
    progress_->setRange(low, std::max(high, low));
    progress_->setValue(std::clamp(position, low, std::max(high, low)));
}

void NewsTab::setToolbarState(int busy)
{
    busy_ = busy == 0 ? 0 : busy_ + 1;
}

} // namespace quarn
