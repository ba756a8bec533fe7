// The read-only figures of the open volume and of one of its categories: "Volume Properties"
// (the root of the category tree) and "Category Properties" (any other category). Both walk the
// files once when they open, counting them by type class and adding up their sizes; neither
// changes anything, OK closes them.
//
// Ownership: built on the caller's stack, run modally; the volume must stay open while the
// dialog is shown. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/category_figures.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QString>

#include <array>
#include <string>

class QLineEdit;

namespace quarn {

class Volume;

// before + "%.2lf MBytes" at 1,000,000 bytes and above, "%.1lf KBytes" at 1000 and above, else
// "%.0lf Bytes" (decimal units) + after.
std::string SizeText(const char* before, double bytes, const char* after);

class VolumePropertiesDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 511;
    enum Field { kName, kFiles, kTypes, kCategories, kVolumeSize, kFileSizes, kVersion, kFieldCount };

    VolumePropertiesDlg(Volume& volume, QWidget* parent = nullptr);
    QString fieldText(Field field) const;

private:
    std::array<QLineEdit*, kFieldCount> fields_ {};
};

class CategoryPropsDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 510;
    enum Field { kName, kType, kDescription, kFiles, kSizes, kTypes, kSubCategories, kFieldCount };

    CategoryPropsDlg(Volume& volume, int categoryId, QWidget* parent = nullptr);
    QString fieldText(Field field) const;

    // The "Type:" and "Description:" texts of a category kind (empty for 41 and unknown kinds).
    static const char* KindType(int kind);
    static const char* KindDescription(int kind);

private:
    std::array<QLineEdit*, kFieldCount> fields_ {};
};

} // namespace quarn
