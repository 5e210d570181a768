#include "platform/qt/ErrorTexts.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/Errors.h"

namespace korvanta::qt {

namespace {

QString pathOf(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The n-th figure, 0 when the error carries fewer.
qint64 figure(const std::vector<std::int64_t>& figures, std::size_t n)
{
    return n < figures.size() ? figures[n] : 0;
}

QString channelName(qint64 channel)
{
    switch (channel) {
    case 0: return QStringLiteral("merah");
    case 1: return QStringLiteral("hijau");
    case 2: return QStringLiteral("biru");
    default: return QStringLiteral("alfa");
    }
}

QString hex(qint64 value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0')).toUpper();
}

QString ioText(const EInOutError& error)
{
    QString action;
    switch (error.Operation) {
    case TIoOperation::Open: action = QStringLiteral("dibuka"); break;
    case TIoOperation::Create: action = QStringLiteral("dibuat"); break;
    case TIoOperation::Read: action = QStringLiteral("dibaca"); break;
    case TIoOperation::Write: action = QStringLiteral("ditulis"); break;
    case TIoOperation::Sync: action = QStringLiteral("disimpan sampai ke disk"); break;
    case TIoOperation::Commit: action = QStringLiteral("disimpan dengan namanya"); break;
    case TIoOperation::Remove: action = QStringLiteral("dihapus"); break;
    case TIoOperation::Inspect: action = QStringLiteral("diperiksa"); break;
    case TIoOperation::Unknown: action = QStringLiteral("dipakai"); break;
    }
    QString cause;
    switch (error.Fault) {
    case TIoFault::System: cause = SystemErrorText(error.ErrorCode); break;
    case TIoFault::NotRegular:
        cause = error.ErrorCode == EISDIR ? QStringLiteral("itu adalah folder, bukan file")
                                          : QStringLiteral("itu bukan file biasa (melainkan perangkat, pipa bernama, "
                                                           "soket atau tautan)");
        break;
    case TIoFault::TooLarge:
        cause = QStringLiteral("ukurannya %1 byte, lebih besar daripada %2 byte yang dapat diterima")
                    .arg(figure(error.Figures, 0))
                    .arg(figure(error.Figures, 1));
        break;
    case TIoFault::EndedEarly:
        cause = QStringLiteral("file berakhir setelah %1 byte, padahal seharusnya berisi %2 byte "
                               "(mungkin diubah ketika sedang dibaca)")
                    .arg(figure(error.Figures, 0))
                    .arg(figure(error.Figures, 1));
        break;
    case TIoFault::Exists: cause = QStringLiteral("nama itu sudah dipakai"); break;
    }
    if (error.Path.empty()) return QStringLiteral("Sebuah file tidak dapat %1: %2.").arg(action, cause);
    return QStringLiteral("File \"%1\" tidak dapat %2: %3.").arg(pathOf(error.Path), action, cause);
}

QString graphicReason(const EInvalidGraphic& error)
{
    const auto& f = error.Figures;
    switch (error.Reason) {
    case TGraphicFault::Other: break;
    case TGraphicFault::Empty: return QStringLiteral("file itu kosong");
    case TGraphicFault::NoSignature: return QStringLiteral("file itu tidak diawali tanda BMP \"BM\"");
    case TGraphicFault::EndsInsideFileHeader:
    case TGraphicFault::EndsInsideInfoHeader:
    case TGraphicFault::EndsInsideMasks: {
        const QString where = error.Reason == TGraphicFault::EndsInsideFileHeader   ? QStringLiteral("kepala file")
                              : error.Reason == TGraphicFault::EndsInsideInfoHeader ? QStringLiteral("kepala informasi")
                                                                                    : QStringLiteral("mask warna");
        return QStringLiteral("file berakhir di dalam %1 (panjangnya %2 byte, diperlukan %3 byte)")
            .arg(where)
            .arg(figure(f, 0))
            .arg(figure(f, 1));
    }
    case TGraphicFault::UnknownHeaderSize:
        return QStringLiteral("ukuran kepala informasinya, %1 byte, tidak dikenal").arg(figure(f, 0));
    case TGraphicFault::Planes:
        return QStringLiteral("citra itu mempunyai %1 bidang warna, padahal harus 1").arg(figure(f, 0));
    case TGraphicFault::Width: return QStringLiteral("lebarnya %1 piksel").arg(figure(f, 0));
    case TGraphicFault::ZeroHeight: return QStringLiteral("tingginya 0 piksel");
    case TGraphicFault::TooManyPixels:
        return QStringLiteral("citra itu berukuran %1 x %2 piksel, melebihi batas %3 piksel")
            .arg(figure(f, 0))
            .arg(figure(f, 1))
            .arg(figure(f, 2));
    case TGraphicFault::CompressionForDepth:
        return QStringLiteral("pemadatan nomor %1 tidak berlaku untuk %2 bit per piksel").arg(figure(f, 0)).arg(figure(f, 1));
    case TGraphicFault::UnknownCompression: return QStringLiteral("pemadatan nomor %1 tidak dikenal").arg(figure(f, 0));
    case TGraphicFault::JpegInside: return QStringLiteral("isinya citra JPEG di dalam BMP, yang tidak didukung");
    case TGraphicFault::PngInside: return QStringLiteral("isinya citra PNG di dalam BMP, yang tidak didukung");
    case TGraphicFault::Os2Compression:
        return QStringLiteral("pemadatan OS/2 nomor %1 tidak didukung").arg(figure(f, 0));
    case TGraphicFault::UnsupportedDepth:
        return QStringLiteral("%1 bit per piksel tidak didukung").arg(figure(f, 0));
    case TGraphicFault::TopDownRunLength:
        return QStringLiteral("citra yang barisnya tersimpan dari atas ke bawah tidak boleh dipadatkan");
    case TGraphicFault::MaskZero: return QStringLiteral("mask %1-nya kosong").arg(channelName(figure(f, 0)));
    case TGraphicFault::MaskTooWide:
        return QStringLiteral("mask %1-nya (%2) lebih lebar daripada %3 bit per piksel")
            .arg(channelName(figure(f, 0)), hex(figure(f, 1)))
            .arg(figure(f, 2));
    case TGraphicFault::MaskNotOneRun:
        return QStringLiteral("mask %1-nya (%2) bukan satu deret bit").arg(channelName(figure(f, 0)), hex(figure(f, 1)));
    case TGraphicFault::MaskOverlaps:
        return QStringLiteral("mask %1-nya (%2) bertumpang tindih dengan mask lain")
            .arg(channelName(figure(f, 0)), hex(figure(f, 1)));
    case TGraphicFault::OffsetInsideHeaders:
        return QStringLiteral("data pikselnya dimulai pada byte %1, di dalam kepala file yang berakhir pada byte %2")
            .arg(figure(f, 0))
            .arg(figure(f, 1));
    case TGraphicFault::OffsetPastEnd:
        return QStringLiteral("data pikselnya dimulai pada byte %1, di luar file yang panjangnya %2 byte")
            .arg(figure(f, 0))
            .arg(figure(f, 1));
    case TGraphicFault::PaletteTooLarge:
        return QStringLiteral("paletnya berisi %1 warna, lebih dari 256").arg(figure(f, 0));
    case TGraphicFault::NoPalette: return QStringLiteral("paletnya tidak ada");
    case TGraphicFault::PixelDataEndsEarly:
        return QStringLiteral("data pikselnya terpotong (ada %1 byte dari %2 byte yang diperlukan)")
            .arg(figure(f, 0))
            .arg(figure(f, 1));
    case TGraphicFault::RunLengthEndsEarly:
        return QStringLiteral("data pikselnya yang dipadatkan berakhir sebelum citra lengkap");
    case TGraphicFault::SignatureDamaged:
        return QStringLiteral("tanda PNG-nya rusak, seperti sesudah dipindahkan sebagai teks");
    case TGraphicFault::EndsInsideSignature:
        return QStringLiteral("file berakhir di dalam tandanya (panjangnya %1 byte)").arg(figure(f, 0));
    case TGraphicFault::SixteenBitChannels:
        return QStringLiteral("citra PNG dengan 16 bit per warna tidak didukung");
    case TGraphicFault::CompressedDataTooShort:
        return QStringLiteral("data terpadatnya, %1 byte, terlalu sedikit untuk %2 x %3 piksel")
            .arg(figure(f, 0))
            .arg(figure(f, 1))
            .arg(figure(f, 2));
    case TGraphicFault::EndsEarly:
        return QStringLiteral("file berakhir sebelum bagian penutupnya lengkap (panjangnya %1 byte)").arg(figure(f, 0));
    case TGraphicFault::ChecksumMismatch:
        return QStringLiteral("jumlah periksa salah satu bagiannya tidak cocok");
    case TGraphicFault::CompressedDataDamaged: return QStringLiteral("data terpadatnya rusak");
    case TGraphicFault::ChunksTooLarge:
        return QStringLiteral("bagian-bagiannya melebihi batas %1 byte per bagian atau %2 byte seluruhnya")
            .arg(figure(f, 0))
            .arg(figure(f, 1));
    case TGraphicFault::UnknownCriticalChunk:
        return QStringLiteral("ada bagian wajib yang tidak dikenal");
    case TGraphicFault::PaletteIndexTooLarge:
        return QStringLiteral("indeks warna %1 berada di luar paletnya yang berisi %2 warna").arg(figure(f, 0)).arg(figure(f, 1));
    case TGraphicFault::LossyFormat: {
        const qint64 format = figure(f, 0);
        const QString name = format == 3   ? QStringLiteral("JPEG")
                             : format == 4 ? QStringLiteral("GIF")
                             : format == 5 ? QStringLiteral("WebP")
                                           : QStringLiteral("yang memampatkan");
        return QStringLiteral("file itu citra %1; format yang memampatkan dengan membuang rincian merusak bit "
                              "tersembunyi, jadi ubahlah dahulu ke PNG atau BMP")
            .arg(name);
    }
    case TGraphicFault::UnknownFormat: return QStringLiteral("isinya bukan citra BMP maupun PNG");
    }
    return QStringLiteral("isinya tidak dapat dibaca sebagai citra BMP");
}

}  // namespace

QString ErrorText(const std::exception& error)
{
    if (const auto* worded = dynamic_cast<const EUserError*>(&error)) return worded->Message();
    if (const auto* io = dynamic_cast<const EInOutError*>(&error)) return ioText(*io);
    if (const auto* graphic = dynamic_cast<const EInvalidGraphic*>(&error)) {
        const QString reason = graphicReason(*graphic);
        if (graphic->Path.empty()) return QStringLiteral("Citra itu tidak dapat dibaca: %1.").arg(reason);
        // The BMP reasons come first in TGraphicFault, then those of PNG files.
        const QString kind = graphic->Reason <= TGraphicFault::RunLengthEndsEarly ? QStringLiteral("citra BMP")
                             : graphic->Reason < TGraphicFault::LossyFormat      ? QStringLiteral("citra PNG")
                                                                                  : QStringLiteral("citra");
        return QStringLiteral("File \"%1\" bukan %2 yang dapat dibaca: %3.").arg(pathOf(graphic->Path), kind, reason);
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("Memori tidak cukup untuk pekerjaan ini.");
    // Anything else is a fault of the program itself: said so, with the
    // program's own words for whoever looks into it.
    return QStringLiteral("Terjadi kesalahan di dalam program (rincian teknis: %1).").arg(QString::fromLocal8Bit(error.what()));
}

QString SystemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("izin ditolak");
    case ENOENT: return QStringLiteral("file atau folder tidak ada");
    case ENOTDIR: return QStringLiteral("salah satu bagian nama itu bukan folder");
    case EISDIR: return QStringLiteral("nama itu adalah folder, bukan file");
    case EEXIST: return QStringLiteral("nama itu sudah dipakai");
    case ENOSPC: return QStringLiteral("ruang disk penuh");
    case EDQUOT: return QStringLiteral("kuota disk habis");
    case EROFS: return QStringLiteral("media hanya dapat dibaca");
    case EFBIG: return QStringLiteral("file terlalu besar");
    case ENAMETOOLONG: return QStringLiteral("nama terlalu panjang");
    case ELOOP: return QStringLiteral("terlalu banyak tautan simbolik");
    case EMFILE:
    case ENFILE: return QStringLiteral("terlalu banyak file terbuka");
    case ENOMEM: return QStringLiteral("memori tidak cukup");
    case EIO: return QStringLiteral("kesalahan masukan/keluaran pada media");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("file sedang dipakai");
    case EXDEV: return QStringLiteral("tidak dapat dipindahkan ke sistem file lain");
    case EINVAL: return QStringLiteral("argumen tidak sah");
    case ENXIO:
    case ENODEV: return QStringLiteral("perangkat tidak ada");
    case EAGAIN: return QStringLiteral("sumber daya sementara tidak tersedia");
    case ENOTEMPTY: return QStringLiteral("folder tidak kosong");
    default: return QStringLiteral("kesalahan sistem nomor %1").arg(error);
    }
}

}  // namespace korvanta::qt
