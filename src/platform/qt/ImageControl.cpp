#include "platform/qt/ImageControl.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Errors.h"
#include "platform/FileOps.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/ErrorTexts.h"

namespace korvanta::qt {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TBitmap& TImage::EditPicture()
{
    cacheValid_ = false;
    update();
    return picture_;
}

void TImage::SetPicture(TBitmap picture)
{
    picture_ = std::move(picture);
    cacheValid_ = false;
    update();
}

namespace {

// What the start of the file says: a BMP by its signature "BM", whatever the
// file is called. Opened without waiting, so that a named pipe cannot block
// the program; anything but a regular file is refused here, and a file that
// cannot be opened is left to the reader, which names the cause.
bool HasBmpSignature(const QString& fileName)
{
    TFileDescriptor fd(::open(LocalPath(fileName).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && !S_ISREG(info.st_mode))
        throw EUserError(QStringLiteral("File \"%1\" tidak dapat dibuka: itu bukan file biasa "
                                        "(melainkan folder, pipa bernama atau perangkat).")
                             .arg(fileName));
    char signature[2] = {};
    return ::read(fd.get(), signature, sizeof signature) == 2 && signature[0] == 'B' && signature[1] == 'M';
}

}  // namespace

void TImage::LoadFromFile(const QString& fileName)
{
    SetPicture(TBitmap{});
    const QString suffix = QFileInfo(fileName).suffix();
    const bool bmpName = suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
    if (!HasBmpSignature(fileName) && !bmpName && QFileInfo::exists(fileName)) {
        throw EUserError(suffix.isEmpty()
                             ? QStringLiteral("File \"%1\" tidak dapat dibuka: isinya bukan citra BMP, dan namanya "
                                              "tidak berakhiran sehingga tidak ada pembaca citra lain yang cocok.")
                                   .arg(fileName)
                             : QStringLiteral("File \"%1\" tidak dapat dibuka: isinya bukan citra BMP, dan tidak ada "
                                              "pembaca citra untuk akhiran \".%2\".")
                                   .arg(fileName, suffix));
    }
    TBitmap loaded;
    loaded.LoadFromFile(LocalPath(fileName));
    SetPicture(std::move(loaded));
}

void TImage::SaveToFile(const QString& fileName) const { picture_.SaveToFile(LocalPath(fileName)); }

QImage TImage::ScreenImage() const
{
    if (!cacheValid_) {
        cache_ = ToQImage(picture_);
        cacheValid_ = true;
    }
    return cache_;
}

void TImage::paintEvent(QPaintEvent*)
{
    const QImage image = ScreenImage();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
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
    emit ContextMenuRequested(event->globalPos());
    event->accept();
}

QImage ToQImage(const TBitmap& bitmap)
{
    if (bitmap.Empty()) return {};
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const auto rowBytes = bitmap.RowBytes();
    if (IsPaletteFormat(bitmap.PixelFormat())) {
        QImage image(width, height, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (const TPaletteEntry& entry : bitmap.Palette()) table << qRgb(entry.Red, entry.Green, entry.Blue);
        image.setColorTable(table);
        for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), rowBytes);
        return image;
    }
    QImage image(width, height, QImage::Format_RGB888);
    const int bytesPerPixel = bitmap.BytesPerPixel();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = bitmap.ScanLine(y);
        uchar* target = image.scanLine(y);
        if (bytesPerPixel == 3) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            std::memcpy(target, source, 3);
            target += 3;
            source += bytesPerPixel;
        }
    }
    return image;
}

}  // namespace korvanta::qt
