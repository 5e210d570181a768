#pragma once
// ErrorWording: the words of the platform's errors, written once for both
// front ends. An error carries a complete English sentence for logs and what
// it is made of (its kind, the file, the system's error number, the figures);
// these functions word it afresh from those parts with the patterns of a
// front end's language (Wording.h), so that korvanta-cli and the desktop
// program say the same thing in the same words.

#include <exception>
#include <string>

#include "platform/Errors.h"
#include "platform/Wording.h"

namespace korvanta {

// The cause behind a system error number (errno), as a clause without a
// capital or a final full stop where the language allows: "permission
// denied", "izin ditolak"; an unknown cause by its number.
std::string WordSystemCause(int error, TWording& words);

// "The file "x" cannot be opened: permission denied." and the like.
std::string WordIoError(const EInOutError& error, TWording& words);

// "x" is not a readable BMP (PNG) picture, and why.
std::string WordGraphicError(const EInvalidGraphic& error, TWording& words);

// Any other error is a fault of the program itself: said so, with the
// program's own words (what()) for whoever looks into it.
std::string WordProgramFault(const std::exception& error, TWording& words);

}  // namespace korvanta
