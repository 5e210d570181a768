#pragma once
// ErrorTexts: the Indonesian words for what went wrong, as the desktop
// program shows them. The core reports in English for korvanta-cli and logs;
// the desktop program never shows that English text but words each error
// itself from what the error carries (its kind, the file, the system's error
// number), here, at the one door through which errors reach a message box.

#include <QString>

#include <exception>
#include <stdexcept>

namespace korvanta::qt {

// An error that the desktop program has already worded for the user, in
// Indonesian; it is shown as it is.
class EUserError : public std::runtime_error {
public:
    explicit EUserError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// What the user is told about an error that reached a message box.
QString ErrorText(const std::exception& error);

// The cause behind a system error number (errno), in Indonesian, without a
// final full stop: "izin ditolak", "ruang disk penuh", ...
QString SystemErrorText(int error);

}  // namespace korvanta::qt
