// BitmapButton: the push button with a picture and an optional text that the program uses in its
// views, panes and pages. The picture comes from the program's resources by id, scaled to the
// size asked for, with its key colour replaced by the button face colour so that it blends with
// the desktop's colours (a second copy has the key colour as white). The picture sits left of the
// text, the pair centred on the face (the picture alone centred when there is no text), 4 pixels
// from the edge and 8 from the text; a disabled button shows both greyed.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <cstdint>

namespace quarn {

class BitmapButton : public QPushButton {
    UiThreadOnly uiThread_;

public:
    static constexpr int kKindBitmap = 0;

    explicit BitmapButton(QWidget* parent = nullptr);
    BitmapButton(const QString& text, QWidget* parent = nullptr);

    // SetBitmapEx with the key colour black and no mask.
    bool SetBitmap(int resourceId, int width, int height);
    // Builds both pictures; false, keeping the old ones, when the resource has no picture.
    bool SetBitmapEx(int resourceId, int width, int height, uint32_t keyColour, bool mask);
    // The same from a picture in hand (the key colour as a COLORREF).
    bool SetBitmapImage(const QImage& image, int width, int height, uint32_t keyColour);

    void SetBorder(bool border)
    {
        border_ = border;
        update();
    }
    int margin() const { return margin_; }
    int gap() const { return gap_; }
    int kind() const { return kind_; }
    QSize pictureSize() const { return { width_, height_ }; }
    const QPixmap& picture() const { return normal_; }
    const QPixmap& whitePicture() const { return white_; }
    // Where the picture and the text go on a face of this size.
    QRect PictureRect(const QRect& face) const;
    QRect TextRect(const QRect& face) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QPixmap mapped(const QImage& image, int width, int height, uint32_t key, const QColor& to);

    bool border_ = true;
    int margin_ = 4;
    int gap_ = 8;
    int kind_ = kKindBitmap;
    QPixmap normal_;
    QPixmap white_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace quarn
