#pragma once
// Translate: korvanta-cli speaks one language per run, that of the locale's
// messages category as gettext reads it (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG): English, as the texts are written in the source, or the language of
// a catalogue korvanta-cli.mo (po/ holds them). Every text korvanta-cli
// prints passes through Tr, or TrN where it counts something, with the
// English text as the key. Names, figures and other words are set into a
// translated pattern with Fill, so that a translation orders them as its
// language wants; a sentence is never glued from pieces of two languages.
//
// Only the messages category is taken from the environment: numbers, byte
// classes and sorting stay those of the C locale, which keeps output meant
// for scripts (--json above all) the same in every language.

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvanta {

// The gettext domain: the catalogue's file name without ".mo".
inline constexpr char kTextDomain[] = "korvanta-cli";

// Once, before the first text: takes the messages language from the
// environment and finds the catalogues at <the program's folder>/../share/locale,
// which is share/locale beside bin/ where korvanta-cli is installed (wherever
// the installation was moved) and, in the build tree, where the build puts
// them. A language whose locale is not generated on this machine (Debian
// generates few) is still spoken: the messages category falls back to
// C.UTF-8 and the language is named to gettext through LANGUAGE.
void SetUpLanguage();

// The text in the run's language; english itself when there is no
// translation (the same pointer, as gettext gives it).
const char* Tr(const char* english);
// The text for n of something: the catalogue's plural form for n.
const char* TrN(const char* singular, const char* plural, unsigned long n);
// Whether the run's catalogue translates english. Where a message comes
// whole in English from elsewhere (a core error's sentence, CLI11's words),
// korvanta-cli words it itself only in a language it has the words for.
bool HasTranslation(const char* english);
// Marks a text for extraction where it is stored before it is translated
// (a table of texts): Tr translates it where it is used.
constexpr const char* TrLater(const char* english) { return english; }

// pattern with each "{0}" ... "{9}" replaced by that value; any other brace
// stays as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace korvanta
