#pragma once
// TImage: the control that shows a document window's picture. It holds the
// picture as a korvanta::TBitmap and draws it at its own size from the
// top-left corner, cut off at the right and bottom, with no scaling and no
// scrolling. Mouse moves are reported also while its window is inactive. Its
// menu is asked for by the right mouse button (at the mouse), the Menu key
// or Shift+F10 (in the middle of the control).
//
// The picture is read by Picture() and changed only through the non-const
// accessors. It is held once: what is drawn is an image over the picture's
// own pixels (PixelView), made again after every change, and a paint draws
// only the part the window exposes, so a picture of a gigabyte costs no
// second gigabyte and no full conversion.

#include <QImage>
#include <QWidget>

#include <string>

#include "platform/Bitmap.h"

namespace korvanta::qt {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const TBitmap& Picture() const { return picture_; }
    // For code that changes the picture's pixels in place.
    TBitmap& EditPicture();
    void SetPicture(TBitmap picture);

    // Reads the file as a picture. A file that starts with the BMP signature
    // is read as a BMP whatever its name, so a picture saved as "Hide1.KVX"
    // opens again; any other file is read as a BMP only under a ".bmp" name
    // (any case), and otherwise refused for want of a reader. On failure the
    // picture is left empty and the error (naming the file) is raised. A
    // gauge, when given, runs over the rows while they are read.
    void LoadFromFile(const QString& fileName, TGauge* progress = nullptr);
    // Writes the picture as BMP whatever the name's extension; an empty
    // picture is refused (EUserError), since a BMP file cannot hold it.
    void SaveToFile(const QString& fileName, const TSaveOptions& options = {}) const;

signals:
    void MouseMoved();
    void LeftClicked();
    void ContextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint keyboardMenuPosition() const;
    const QImage& view() const;
    void dropView() const;

    TBitmap picture_;
    mutable QImage view_;
    mutable bool viewValid_ = false;
};

// A QImage over the bitmap's own pixels, without a copy: palette pictures as
// indexed images, 32-bit ones as RGBX (whose fourth byte, the file's, TImage
// never draws as alpha), the others as RGB. It is valid only while the bitmap
// and its pixels are unchanged.
QImage PixelView(const TBitmap& bitmap);

}  // namespace korvanta::qt
