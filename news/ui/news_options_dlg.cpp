#include "news/ui/news_options_dlg.h"

#include "news/news_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quarn {

namespace {

int gLastPage = 0;

enum Check {
    kWorkOffline,
    kNotifyNewGroups,
    kNotifyFilter,
    kSingleClick,
    kMarkReadOnExit,
    kAutoCombine,
    kCombineDialog,
    kAutoDisplay,
};

const char* const kCheckTexts[NewsOptionsDlg::kCheckCount] = {
    "Work offline",
    "Tell me when there are new news groups",
    "Tell me when a filter has been applied",
    "Open a news group with a single click",
    "Mark all articles as read when leaving a group",
    "Combine and decode multipart articles automatically",
    "Ask before downloading the parts of a multipart set",
    "Display attachments when they are downloaded",
};

} // namespace

int NewsOptionsDlg::lastPage()
{
    return gLastPage;
}

NewsOptionsDlg::NewsOptionsDlg(NewsConfig& config, QWidget* parent)
    : QDialog(parent)
    , config_(config)
{
    setWindowTitle(QStringLiteral("News Options"));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    auto* general = new QWidget(pages_);
    auto* generalForm = new QFormLayout(general);
    for (int i = 0; i < kCheckCount; ++i) {
        checks_[i] = new QCheckBox(QString::fromLatin1(kCheckTexts[i]), general);
        generalForm->addRow(checks_[i]);
    }
    interval_ = new QSpinBox(general);
    interval_->setRange(1, 24 * 60);
    generalForm->addRow(QStringLiteral("Check for new groups every (minutes):"), interval_);
    headers_ = new QSpinBox(general);
    headers_->setRange(0, 1000000);
    headers_->setSpecialValueText(QStringLiteral("All"));
    generalForm->addRow(QStringLiteral("Headers per download:"), headers_);
    pages_->addTab(general, QStringLiteral("General"));

    auto* cache = new QWidget(pages_);
    auto* cacheForm = new QFormLayout(cache);
    cacheMode_ = new QComboBox(cache);
    cacheMode_->addItems({ QStringLiteral("Do not keep articles"), QStringLiteral("Clear the cache at exit"),
        QStringLiteral("Clear articles older than the days below") });
    cacheForm->addRow(QStringLiteral("Article cache:"), cacheMode_);
    cacheDays_ = new QSpinBox(cache);
    cacheDays_->setRange(0, 3650);
    cacheForm->addRow(QStringLiteral("Days:"), cacheDays_);
    dropHeaders_ = new QCheckBox(QStringLiteral("Drop headers older than the days below"), cache);
    cacheForm->addRow(dropHeaders_);
    headerDays_ = new QSpinBox(cache);
    headerDays_->setRange(0, 3650);
    cacheForm->addRow(QStringLiteral("Days:"), headerDays_);
    pages_->addTab(cache, QStringLiteral("Cache"));

    checks_[kWorkOffline]->setChecked(config.workOffline());
    checks_[kNotifyNewGroups]->setChecked(config.notifyNewGroups());
    checks_[kNotifyFilter]->setChecked(config.notifyFilterApplied());
    checks_[kSingleClick]->setChecked(config.singleClickOpensGroup());
    checks_[kMarkReadOnExit]->setChecked(config.markReadOnExit());
    checks_[kAutoCombine]->setChecked(config.autoCombineDecode());
    checks_[kCombineDialog]->setChecked(config.combineDialogOnClick());
    checks_[kAutoDisplay]->setChecked(config.autoDisplayAttachments());
    interval_->setValue(config.newGroupsIntervalMinutes());
    headers_->setValue(config.headersPerDownload());
    cacheMode_->setCurrentIndex(std::clamp(config.cacheMode(), 0, 2));
    cacheDays_->setValue(config.cacheMaxAgeDays());
    dropHeaders_->setChecked(config.dropOldHeaders() == 1);
    headerDays_->setValue(config.headerMaxAgeDays());
    pages_->setCurrentIndex(gLastPage);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this] { gLastPage = pages_->currentIndex(); });
    layout->addWidget(buttons);
}

void NewsOptionsDlg::apply()
{
    config_.setWorkOffline(checks_[kWorkOffline]->isChecked());
    config_.setNotifyNewGroups(checks_[kNotifyNewGroups]->isChecked());
    config_.setNotifyFilterApplied(checks_[kNotifyFilter]->isChecked());
    config_.setSingleClickOpensGroup(checks_[kSingleClick]->isChecked());
    config_.setMarkReadOnExit(checks_[kMarkReadOnExit]->isChecked());
    config_.setAutoCombineDecode(checks_[kAutoCombine]->isChecked());
    config_.setCombineDialogOnClick(checks_[kCombineDialog]->isChecked());
    config_.setAutoDisplayAttachments(checks_[kAutoDisplay]->isChecked());
    config_.setNewGroupsIntervalMinutes(interval_->value());
    config_.setHeadersPerDownload(headers_->value());
    config_.setCacheMode(cacheMode_->currentIndex());
    config_.setCacheMaxAgeDays(cacheDays_->value());
    config_.setDropOldHeaders(dropHeaders_->isChecked() ? 1 : 0);
    config_.setHeaderMaxAgeDays(headerDays_->value());
}

} // namespace quarn
