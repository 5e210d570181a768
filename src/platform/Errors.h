#pragma once
// Errors raised by the core. Each carries a complete sentence for the user that
// names the file (where there is one) and what is wrong; only the desktop
// program turns them into message boxes and only korvanta-cli into stderr lines.

#include <stdexcept>
#include <string>

namespace korvanta {

class EKorvantaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be opened, read, written, renamed or closed. ErrorCode is
// the operating system's errno (0 when the cause was not a system call, such
// as a file that ended early).
class EInOutError : public EKorvantaError {
public:
    EInOutError(const std::string& message, int errorCode)
        : EKorvantaError(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// A picture file was refused: not a BMP, malformed, truncated, or too large.
class EInvalidGraphic : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

// An operation was asked for in a state or with arguments it does not accept
// (a gauge maximum below its minimum, a cipher key too short, ...).
class EInvalidOperation : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

}  // namespace korvanta
