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

}  // namespace

void SetUpLanguage()
{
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

const char* Tr(const char* english) { return ::dgettext(kTextDomain, english); }

bool HasTranslation(const char* english) { return Tr(english) != english; }

const char* TrN(const char* singular, const char* plural, unsigned long n)
{
    return ::dngettext(kTextDomain, singular, plural, n);
}

}  // namespace korvanta
