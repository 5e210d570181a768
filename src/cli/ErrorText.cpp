/*
 * Turns an error into one message in the run's language. Both entry points make a fresh TWording,
 * word the error through it, and fall back to the plain English or system text unless every
 * pattern was found.
 */
#include "cli/ErrorText.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "cli/CommandSupport.h"
#include "cli/Translate.h"
#include "platform/ErrorWording.h"
#include "seal/SealWording.h"

namespace korvanta {

namespace {

// The run's catalogue, through gettext: in English nothing is translated, so
// a core error keeps its own sentence.
TWording RunWording()
{
    return TWording([](const char* english) -> std::optional<std::string> {
        const char* translated = Tr(english);
        // Compares addresses, not text: gettext hands back its own argument when it finds no
        // translation.
        if (translated == english) return std::nullopt;
        return std::string(translated);
    });
}

std::string Worded(const std::exception& error, TWording& words)
{
    // The first cast that matches decides, and whatever matches none falls through to
    // WordProgramFault.
    if (const auto* io = dynamic_cast<const EInOutError*>(&error)) return WordIoError(*io, words);
    if (const auto* graphic = dynamic_cast<const EInvalidGraphic*>(&error)) return WordGraphicError(*graphic, words);
    if (const auto* seal = dynamic_cast<const ESealError*>(&error)) return WordSealError(*seal, words);
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return words(TrLater("out of memory."));
    return WordProgramFault(error, words);
}

}  // namespace

std::string ErrorText(const std::exception& error)
{
    // Raised by korvanta-cli itself: worded in the run's language already.
    if (dynamic_cast<const ECliFailure*>(&error) != nullptr || dynamic_cast<const ECliUsage*>(&error) != nullptr)
        return error.what();
    TWording words = RunWording();
    std::string text = Worded(error, words);
    // Complete() has to be asked after Worded has run, since the lookups happen there.
    return words.Complete() ? text : error.what();
}

std::string SystemErrorText(int error)
{
    TWording words = RunWording();
    std::string text = WordSystemCause(error, words);
    return words.Complete() ? text : std::strerror(error);
}

}  // namespace korvanta
