// The "Combine and Decode" dialog: the marked articles, one line "<number> <subject>" each, in
// the order their bodies will be joined; the user drags lines into the order wanted, or moves the
// chosen line up and down with the buttons. The chosen order is read back from each line's own
// number, so articles with equal subjects keep their own numbers.
//
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QListWidget;

namespace quarn {

class CombineDlg : public QDialog {
public:
    static constexpr const char* kDragText
        = "Please drag these messages into the correct order for decoding.";

    explicit CombineDlg(QWidget* parent = nullptr);

    void addLine(int32_t number, const std::string& subject);
    // The article numbers in the order shown; lines without a number are passed over.
    std::vector<int32_t> numbers() const;
    void moveLine(int row, int delta);
    QListWidget* list() const { return list_; }

private:
    QListWidget* list_ = nullptr;
};

// The leading article number of a line "<number> <subject>"; 0 when it has none.
int32_t NumberOfCombineLine(const std::string& line);

} // namespace quarn
