#include "shell/TempFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/qt/ErrorTexts.h"

namespace korvanta {

TTempFolder::TTempFolder() = default;

TTempFolder::~TTempFolder() { Remove(); }

QString TTempFolder::ParentFolder()
{
    // The runtime folder counts only as the session manager makes it: a real
    // folder (not a link), this user's, closed to everyone else.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        struct stat info {};
        if (::lstat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
            (info.st_mode & 077) == 0)
            return QFile::decodeName(runtime);
    }
    // Not QDir::tempPath(): it turns a $TMPDIR that does not exist into an
    // empty name, that is the root folder.
    const QString temp = qEnvironmentVariable("TMPDIR");
    return temp.startsWith(QLatin1Char('/')) ? QDir::cleanPath(temp) : QStringLiteral("/tmp");
}

QString TTempFolder::FilePath(const QString& name)
{
    if (path_.isEmpty()) {
        const QString parent = ParentFolder();
        std::string pattern = QFile::encodeName(parent + QStringLiteral("/korvanta-XXXXXX")).toStdString();
        // mkdtemp makes a new folder with mode 0700 and fails rather than
        // reuse any name that exists, a link included.
        if (::mkdtemp(pattern.data()) == nullptr) {
            const int error = errno;
            throw qt::EUserError(QStringLiteral("Folder sementara untuk program ini tidak dapat dibuat di \"%1\": %2.")
                                     .arg(QDir::toNativeSeparators(parent), qt::SystemErrorText(error)));
        }
        path_ = QFile::decodeName(QByteArray::fromStdString(pattern));
    }
    return path_ + QLatin1Char('/') + name;
}

QString TTempFolder::Path() const { return path_; }

void TTempFolder::Remove()
{
    if (path_.isEmpty()) return;
    // Links inside are removed, never followed.
    QDir(path_).removeRecursively();
    path_.clear();
}

}  // namespace korvanta
