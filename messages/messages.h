// The programs' messages in the user's language. Every text is written in
// Portuguese, the programs' own language, and looked up through gettext in
// the "vistelo" catalogues (po/): where the locale asks for a language that
// has one (English), its text is shown; elsewhere, the C locale included,
// the Portuguese text itself.
#pragma once

#include "pcx/failure.h"

#include <cstddef>
#include <string>

// The catalogues' domain; every lookup names it, so that the gdk-pixbuf
// module never touches the domain of the program it is loaded into.
extern const char* const kMessagesDomain;

// `text` in the user's language.
const char* Message(const char* text) __attribute__((format_arg(1)));

// The printf-style `text` in the user's language, filled in.
std::string FormattedMessage(const char* text, ...) __attribute__((format(printf, 1, 2)));

// Marks a text for the catalogues where it is defined; Message() looks it
// up where it is shown.
#define MESSAGE_TEXT(text) text

// Why a picture could not be read, in the user's language, for the line
// "vistelo: NAME: reason": written into `text` (always ended by '\0').
void PCXFailureText(const TPCXFailure* failure, char* text, std::size_t size);

// A folder named that holds no PCX or DCX file.
extern const char* const kEmptyFolderText;

// A picture that could not be read, where no reason is told.
extern const char* const kReadErrorText;
