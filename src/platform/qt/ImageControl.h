#pragma once
// TImage: the control that shows a document window's picture. It holds the
// picture as a korvanta::TBitmap and draws it at its own size from the
// top-left corner, cut off at the right and bottom, with no scaling and no
// scrolling. Mouse moves are reported also while its window is inactive.
//
// The picture is read by Picture() and changed only through the non-const
// accessors, which drop the cached screen image so the next paint shows the
// change.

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
    // picture is left empty and the error (naming the file) is raised.
    void LoadFromFile(const QString& fileName);
    // Writes the picture as BMP whatever the name's extension.
    void SaveToFile(const QString& fileName) const;

    // The picture as Qt draws it (empty for an empty picture).
    QImage ScreenImage() const;

signals:
    void MouseMoved();
    void LeftClicked();
    void ContextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TBitmap picture_;
    mutable QImage cache_;
    mutable bool cacheValid_ = false;
};

// A TBitmap as a QImage: palette pictures as indexed images, the others as RGB.
QImage ToQImage(const TBitmap& bitmap);

}  // namespace korvanta::qt
