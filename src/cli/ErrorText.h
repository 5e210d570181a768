#pragma once
// ErrorText: what korvanta-cli says about an error that ends a command, in
// the run's language (see Translate.h). korvanta-cli's own failures
// (ECliFailure, ECliUsage) are worded, through Tr, where they are raised. A
// core error carries a complete English sentence and what it is made of (its
// kind, the file, the system's error number, the figures): in English that
// sentence is printed as it stands; in another language the error is worded
// from its kind with the catalogue's patterns, by the words the core keeps for
// both front ends (platform/ErrorWording.h, seal/SealWording.h). Where the
// catalogue lacks a pattern the error needs, the English sentence is printed
// whole, so that a line is never half one language and half another.

#include <exception>
#include <string>

namespace korvanta {

// The message for error, without "korvanta-cli: " and without a line end.
std::string ErrorText(const std::exception& error);

// The cause behind a system error number (errno) in the run's language, as
// a clause without a capital or a final full stop where the language allows:
// "permission denied", "izin ditolak".
std::string SystemErrorText(int error);

}  // namespace korvanta
