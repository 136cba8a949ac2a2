// The input as the desktop names it: a path, or a file:// URI.
#pragma once

#include <string>

namespace thumbnailer {

// A file:// URI (host empty or localhost) becomes its path, percent
// escapes decoded; anything not starting with "file:" is a path already.
// False for another host, a query or fragment, a malformed escape or an
// escaped NUL.
bool PathFromUri(const std::string& input, std::string* path);

} // namespace thumbnailer
