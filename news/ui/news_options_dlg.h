// The "News Options" sheet: the global news options of the news configuration (notices, the
// single-click and read-marking behaviour, combining and showing downloads, headers per
// download, the cache and the age of kept headers). OK writes every value back; the caller
// saves the configuration.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTabWidget;

namespace quarn {

class NewsConfig;

class NewsOptionsDlg : public QDialog {
public:
    explicit NewsOptionsDlg(NewsConfig& config, QWidget* parent = nullptr);
    // Writes the shown values into the configuration.
    void apply();

    QCheckBox* check(int index) const { return checks_[index]; }
    QSpinBox* headersEdit() const { return headers_; }
    QComboBox* cacheCombo() const { return cacheMode_; }
    QTabWidget* pages() const { return pages_; }
    static constexpr int kCheckCount = 8;
    // The page shown when the sheet last closed.
    static int lastPage();

private:
    NewsConfig& config_;
    QTabWidget* pages_ = nullptr;
    QCheckBox* checks_[kCheckCount] = {};
    QSpinBox* interval_ = nullptr;
    QSpinBox* headers_ = nullptr;
    QComboBox* cacheMode_ = nullptr;
    QSpinBox* cacheDays_ = nullptr;
    QCheckBox* dropHeaders_ = nullptr;
    QSpinBox* headerDays_ = nullptr;
};

} // namespace quarn
