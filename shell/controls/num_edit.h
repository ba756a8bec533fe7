// NumEdit: a one-line edit for a decimal number within limits; the option pages use it for every
// numeric setting. Only digits, the minus sign and one decimal point can be typed (other
// characters are swallowed). The number is checked against the limits when editing ends (Return,
// or the focus leaving), not at each key, so that a number may pass through values below the
// minimum while it is typed ("25" with a minimum of 10 starts as "2"). A number outside the limits
// then gives way to the last accepted value, written with its decimals (or to an empty field when
// there was none), with a beep. While typing, a text that is a number within the limits is
// accepted at once, so the value is always the last accepted number.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QLineEdit>

namespace quarn {

class NumEdit : public QLineEdit {
    UiThreadOnly uiThread_;

public:
    static constexpr int kMaxDecimals = 5;

    explicit NumEdit(QWidget* parent = nullptr);

    // Sets the limits; the value becomes the minimum and the dot flag is cleared (the text stays).
    void SetValue(double minimum, double maximum);
    // The integer value of the first 50 characters of the text (leading digits; 0 when none).
    int GetInt() const;
    // Writes the integer ("%d").
    void SetInt(int value);

    bool valid() const { return valid_; }
    double value() const { return value_; } // -1.0 while the field is empty
    int decimals() const { return decimals_; }
    bool dotTyped() const { return dot_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // Beeps given since the edit was made (out-of-range numbers thrown back).
    int beeps() const { return beeps_; }

    // The check of a finished edit: accepted, or thrown back to the last accepted value.
    void CheckText();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Empty text, or a number within the limits: taken. Anything else: false.
    bool takeIfInRange();

    bool valid_ = false;
    int decimals_ = 0;
    bool dot_ = false;
    double maximum_ = 100.0;
    double minimum_ = 0.0;
    double value_ = 0.0;
    int beeps_ = 0;
};

} // namespace quarn
