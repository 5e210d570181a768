#include "platform/qt/ErrorTexts.h"

#include <QTranslator>

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/ErrorWording.h"

namespace korvanta::qt {

namespace {

const QTranslator& catalogue()
{
    static const QTranslator* const translator = [] {
        auto* loaded = new QTranslator;
        if (!loaded->load(QStringLiteral(":/i18n/korvanta_id.qm"))) qWarning("The Indonesian catalogue is missing.");
        return loaded;
    }();
    return *translator;
}

// words' text where it found every pattern; the English sentence otherwise,
// rather than a line that is half one language and half another.
QString completeOr(const std::string& text, const TWording& words, const char* english)
{
    return QString::fromStdString(words.Complete() ? text : std::string(english));
}

}  // namespace

TWording IndonesianWording()
{
    return TWording([](const char* english) -> std::optional<std::string> {
        const QString translated = catalogue().translate("", english);
        if (translated.isEmpty()) return std::nullopt;
        return translated.toStdString();
    });
}

QString ErrorText(const std::exception& error)
{
    if (const auto* worded = dynamic_cast<const EUserError*>(&error)) return worded->Message();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("Memori tidak cukup untuk pekerjaan ini.");
    TWording words = IndonesianWording();
    std::string text;
    if (const auto* io = dynamic_cast<const EInOutError*>(&error))
        text = WordIoError(*io, words);
    else if (const auto* graphic = dynamic_cast<const EInvalidGraphic*>(&error))
        text = WordGraphicError(*graphic, words);
    else
        text = WordProgramFault(error, words);
    return completeOr(text, words, error.what());
}

QString SystemErrorText(int error)
{
    TWording words = IndonesianWording();
    return completeOr(WordSystemCause(error, words), words, std::strerror(error));
}

}  // namespace korvanta::qt
