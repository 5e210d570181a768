#pragma once
// Translate: korvanta-cli speaks one language per run, that of the locale's
// messages category as gettext reads it (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG): English, as the texts are written in the source, or the language of
// a catalogue korvanta-cli.mo (po/ holds them). Every text korvanta-cli
// prints passes through Tr, or TrN where it counts something, with the
// English text as the key. Names, figures and other words are set into a
// translated pattern with Fill (platform/Wording.h), so that a translation
// orders them as its language wants; a sentence is never glued from pieces
// of two languages.
//
// Only the messages category is taken from the environment: numbers, byte
// classes and sorting stay those of the C locale, which keeps output meant
// for scripts (--json above all) the same in every language.

#include "platform/Wording.h"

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

}  // namespace korvanta
