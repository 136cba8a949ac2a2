// The messages of code loaded into another program (the gdk-pixbuf
// module): the program's locale is its own business, so nothing is set
// but where the "vistelo" catalogues are and that their texts come in
// UTF-8, as GLib's messages must.
#pragma once

#include <cstddef>

// Why the last picture read on this thread failed (LastPCXFailure), in
// the program's language, in UTF-8; the bare read error when no reason
// was left.
void ModuleFailureText(char* text, std::size_t size);
