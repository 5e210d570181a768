#include "platform/qt/ImageControl.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/PictureFormat.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/ErrorTexts.h"

namespace korvanta::qt {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Takes the keyboard, so its menu opens from the Menu key or Shift+F10.
    setFocusPolicy(Qt::StrongFocus);
}

TBitmap& TImage::EditPicture()
{
    dropView();
    update();
    return picture_;
}

void TImage::SetPicture(TBitmap picture)
{
    dropView();
    picture_ = std::move(picture);
    update();
}

void TImage::dropView() const
{
    // The view shares the picture's pixels: it must go before they change.
    view_ = QImage();
    viewValid_ = false;
}

namespace {

// What the start of the file says: a BMP by its signature, whatever the file
// is called. TInputFile refuses anything but a regular file, without waiting
// on a named pipe, and names a file that cannot be opened.
bool HasBmpSignature(const QString& fileName)
{
    const TInputFile input(LocalPath(fileName));
    std::uint8_t head[kSignatureBytes] = {};
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(input.Size(), sizeof head));
    input.ReadAt(0, std::span(head, size));
    return DetectPictureFormat(std::span(head, size)) == TPictureFormat::Bmp;
}

}  // namespace

void TImage::LoadFromFile(const QString& fileName, TGauge* progress)
{
    SetPicture(TBitmap{});
    const QString suffix = QFileInfo(fileName).suffix();
    const bool bmpName = suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
    if (!HasBmpSignature(fileName) && !bmpName) {
        throw EUserError(suffix.isEmpty()
                             ? QStringLiteral("File \"%1\" tidak dapat dibuka: isinya bukan citra BMP, dan namanya "
                                              "tidak berakhiran sehingga tidak ada pembaca citra lain yang cocok.")
                                   .arg(fileName)
                             : QStringLiteral("File \"%1\" tidak dapat dibuka: isinya bukan citra BMP, dan tidak ada "
                                              "pembaca citra untuk akhiran \".%2\".")
                                   .arg(fileName, suffix));
    }
    TBitmap loaded;
    loaded.LoadFromFile(LocalPath(fileName), progress);
    SetPicture(std::move(loaded));
}

void TImage::SaveToFile(const QString& fileName, const TSaveOptions& options) const
{
    // A window whose picture could not be loaded has nothing a BMP file can hold.
    if (picture_.Empty())
        throw EUserError(QStringLiteral("File \"%1\" tidak disimpan: jendela ini tidak berisi citra.").arg(fileName));
    picture_.SaveToFile(LocalPath(fileName), options);
}

const QImage& TImage::view() const
{
    if (!viewValid_) {
        view_ = PixelView(picture_);
        viewValid_ = true;
    }
    return view_;
}

void TImage::paintEvent(QPaintEvent* event)
{
    const QImage& image = view();
    const QRect exposed = event->rect() & image.rect();
    if (exposed.isEmpty()) return;
    // Only the exposed part is handed to the painter, as an image over the
    // same pixels: however large the picture, a paint converts no more than
    // what the window shows.
    const int bytesPerPixel = image.depth() / 8;
    const uchar* first = image.constScanLine(exposed.top()) + std::ptrdiff_t{exposed.left()} * bytesPerPixel;
    QImage part(first, exposed.width(), exposed.height(), image.bytesPerLine(), image.format());
    if (image.format() == QImage::Format_Indexed8) part.setColorTable(image.colorTable());
    if (image.format() == QImage::Format_RGBX8888) {
        // Qt would blend by the fourth byte, which is the file's, not alpha:
        // the exposed part's colours alone are drawn.
        part = QImage(exposed.size(), QImage::Format_RGB888);
        for (int y = 0; y < exposed.height(); ++y) {
            const uchar* source = first + std::ptrdiff_t{y} * image.bytesPerLine();
            uchar* target = part.scanLine(y);
            for (int x = 0; x < exposed.width(); ++x, source += 4, target += 3) std::memcpy(target, source, 3);
        }
    }
    QPainter painter(this);
    painter.drawImage(exposed.topLeft(), part);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoved();
    QWidget::mouseMoveEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit LeftClicked();
    QWidget::mouseReleaseEvent(event);
}

void TImage::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key arrives here too (the window system turns it into this
    // event), with the mouse's position wherever the mouse is.
    emit ContextMenuRequested(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : keyboardMenuPosition());
    event->accept();
}

void TImage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        emit ContextMenuRequested(keyboardMenuPosition());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QPoint TImage::keyboardMenuPosition() const { return mapToGlobal(rect().center()); }

QImage PixelView(const TBitmap& bitmap)
{
    if (bitmap.Empty()) return {};
    const auto rowBytes = static_cast<qsizetype>(bitmap.RowBytes());
    // TBitmap's byte order per pixel is Qt's RGB888 (red first), RGBX8888
    // for 32 bits (the fourth byte is never drawn as alpha), and an index
    // per byte for palette formats.
    QImage::Format format = QImage::Format_RGB888;
    if (IsPaletteFormat(bitmap.PixelFormat())) format = QImage::Format_Indexed8;
    else if (bitmap.BytesPerPixel() == 4) format = QImage::Format_RGBX8888;
    QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), rowBytes, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (const TPaletteEntry& entry : bitmap.Palette()) table << qRgb(entry.Red, entry.Green, entry.Blue);
        image.setColorTable(table);
    }
    return image;
}

}  // namespace korvanta::qt
