// The "News Options" sheet: "General" (notices, the single-click and read-marking behaviour,
// combining and showing downloads, headers per download) and "Local Cache" (how long article
// bodies and headers are kept, the cache's size, and deleting it). OK writes every value back;
// the caller saves the configuration. The cache buttons act at once.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace quarn {

class NewsConfig;

class NewsOptionsDlg : public QDialog {
public:
    explicit NewsOptionsDlg(NewsConfig& config, QWidget* parent = nullptr);
    // Writes the shown values into the configuration.
    void apply();

    static constexpr int kCheckCount = 7;
    QCheckBox* check(int index) const { return checks_[index]; }
    QSpinBox* headersEdit() const { return headers_; }
    QRadioButton* cacheChoice(int mode) const { return cacheModes_[mode]; }
    QSpinBox* cacheDaysEdit() const { return cacheDays_; }
    QCheckBox* dropHeadersCheck() const { return dropHeaders_; }
    QSpinBox* headerDaysEdit() const { return headerDays_; }
    QLabel* cacheSizeText() const { return cacheSize_; }
    QTabWidget* pages() const { return pages_; }
    // The page shown when the sheet last closed.
    static int lastPage();

private:
    void updateEnabling();
    void showCacheSize();
    // Asks, then deletes the cache (bodies only, or everything with its folders).
    void deleteCache(bool everything);

    NewsConfig& config_;
    QTabWidget* pages_ = nullptr;
    QCheckBox* checks_[kCheckCount] = {};
    QSpinBox* headers_ = nullptr;
    QRadioButton* cacheModes_[3] = {};
    QSpinBox* cacheDays_ = nullptr;
    QCheckBox* dropHeaders_ = nullptr;
    QSpinBox* headerDays_ = nullptr;
    QLabel* cacheSize_ = nullptr;
};

} // namespace quarn
