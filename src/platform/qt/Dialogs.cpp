#include "platform/qt/Dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <string>

#include "platform/qt/DialogDriver.h"

namespace korvanta::qt {

QStringList TCommonFileDialog::QtNameFilters() const
{
    QStringList filters;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            for (const QString& variant : {pattern.trimmed(), pattern.trimmed().toLower(), pattern.trimmed().toUpper()})
                if (!patterns.contains(variant)) patterns << variant;
        }
        // QFileDialog reads the patterns from the last parentheses of the
        // filter, so the description keeps its own text in front of them.
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

bool TCommonFileDialog::Execute()
{
    if (DialogDriver::Active()) {
        const std::optional<QString> answer =
            DialogDriver::TakeFileAnswer({save_, Title, Filter, FileName});
        if (!answer) return false;
        FileName = *answer;
        return true;
    }

    const QString title = !Title.isEmpty() ? Title
                          : save_         ? QStringLiteral("Simpan sebagai")
                                          : QStringLiteral("Buka");
    QFileDialog dialog(parent_, title);
    dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode((!save_ && (Options & ofFileMustExist)) ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
    if (save_ && !(Options & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = QtNameFilters();
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!FileName.isEmpty()) {
        const QFileInfo info(FileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = chosen.front();
    return true;
}

std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

QString FromLocalPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace korvanta::qt
