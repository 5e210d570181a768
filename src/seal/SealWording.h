#pragma once
// SealWording: the words of a sealed container's errors, written once for
// korvanta-cli and the desktop program, in the patterns of a front end's
// language (platform/Wording.h): worded from the error's kind and figures.

#include <string>

#include "platform/Wording.h"
#include "seal/Container.h"

namespace korvanta {

// "This passphrase does not open the sealed file in the picture, ..." and
// the like; a container that is not one, or is malformed, is "damaged".
std::string WordSealError(const ESealError& error, TWording& words);

}  // namespace korvanta
