// The messages of code loaded into another program (the gdk-pixbuf
// module): the program's locale is its own business, so nothing is set
// but where the "vistelo" catalogues are and that their texts come in
// UTF-8, as GLib's messages must.
#pragma once

#include "pcx/failure.h"

#include <cstddef>

// `text`, one of the messages (messages.h), in the program's language, in
// UTF-8.
const char* ModuleMessage(const char* text);

// Why the read that left `failure` failed, in the program's language, in
// UTF-8; the bare read error when no reason was left.
void ModuleFailureText(const TPCXFailure* failure, char* text, std::size_t size);
