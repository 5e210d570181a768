#include "platform/qt/ErrorTexts.h"

#include <cerrno>

namespace korvanta::qt {

QString ErrorText(const std::exception& error)
{
    if (const auto* worded = dynamic_cast<const EUserError*>(&error)) return worded->Message();
    return QString::fromLocal8Bit(error.what());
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
