#pragma once
// ErrorTexts: the Indonesian words for what went wrong, as the desktop
// program shows them, at the one door through which errors reach a message
// box. The core's errors carry an English sentence for logs; the desktop
// program words each one afresh from what it carries (its kind, the file, the
// system's error number) with the core's words for its errors
// (platform/ErrorWording.h) and the Indonesian catalogue korvanta-cli speaks
// too (po/id.po, built into this library), so both front ends say the same.

#include <QString>

#include <exception>
#include <stdexcept>

#include "platform/Wording.h"

namespace korvanta::qt {

// An error that the desktop program has already worded for the user, in
// Indonesian; it is shown as it is.
class EUserError : public std::runtime_error {
public:
    explicit EUserError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// The desktop's words: the patterns of the built-in Indonesian catalogue.
TWording IndonesianWording();

// What the user is told about an error that reached a message box.
QString ErrorText(const std::exception& error);

// The cause behind a system error number (errno), in Indonesian, without a
// final full stop: "izin ditolak", "ruang disk penuh", ...
QString SystemErrorText(int error);

}  // namespace korvanta::qt
