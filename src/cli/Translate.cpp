#include "cli/Translate.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace korvanta {

namespace {

// The catalogues' folder beside the running program; the configured
// installation folder when the program cannot find itself.
std::string CatalogueFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return KORVANTA_INSTALL_LOCALEDIR;
    return (program.parent_path().parent_path() / "share" / "locale").string();
}

// The locale the environment asks for the messages category, as setlocale
// would pick it; empty when none is asked.
std::string AskedMessagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

// "id_ID.UTF-8@euro" -> "id_ID": the part of a locale name gettext's
// LANGUAGE takes.
std::string LanguageOf(const std::string& locale)
{
    return locale.substr(0, locale.find_first_of(".@"));
}

// Whether gettext would surely answer every text with its English key: under
// the C locale, which ignores LANGUAGE, and under C.UTF-8 when LANGUAGE names
// no language (no catalogue is named after C). Scripts and build machines run
// so; knowing it spares each run loading the locale and searching for a
// catalogue, which on a busy machine is a good part of a short command.
bool SurelyEnglish(const std::string& asked)
{
    if (asked.empty() || asked == "C" || asked == "POSIX") return true;
    const char* language = std::getenv("LANGUAGE");
    return (asked == "C.UTF-8" || asked == "C.utf8") && (language == nullptr || *language == '\0');
}

// Set when SurelyEnglish held: Tr then gives every text as it is.
bool englishOnly = false;

}  // namespace

void SetUpLanguage()
{
    if (SurelyEnglish(AskedMessagesLocale())) {
        englishOnly = true;
        return;
    }
    if (std::setlocale(LC_MESSAGES, "") == nullptr) {
        const std::string asked = LanguageOf(AskedMessagesLocale());
        // glibc's gettext ignores LANGUAGE under the C locale: C.UTF-8, which
        // glibc always has, lets it through.
        if (std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr && !asked.empty() && asked != "C" &&
            asked != "POSIX") {
            const char* language = std::getenv("LANGUAGE");
            if (language == nullptr || *language == '\0') ::setenv("LANGUAGE", asked.c_str(), 1);
        }
    }
    ::bindtextdomain(kTextDomain, CatalogueFolder().c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
    ::textdomain(kTextDomain);
}

const char* Tr(const char* english) { return englishOnly ? english : ::dgettext(kTextDomain, english); }

bool HasTranslation(const char* english) { return Tr(english) != english; }

const char* TrN(const char* singular, const char* plural, unsigned long n)
{
    if (englishOnly) return n == 1 ? singular : plural;
    return ::dngettext(kTextDomain, singular, plural, n);
}

}  // namespace korvanta
