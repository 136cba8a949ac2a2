// The output written beside its final name and renamed into place once it
// is complete, so that no half-written file is ever seen under that name,
// and removed on any failure, including the signals that end the program.
#pragma once

#include <cstdio>
#include <string>

namespace thumbnailer {

struct OutputFile {
    std::string path;
    std::string temporary;
    std::FILE* fp = nullptr;
};

// Creates the temporary file in the folder of `path`.
bool OpenOutput(OutputFile* out, const std::string& path);

// Flushes and closes it and renames it to `path`. False (and the file
// removed) when any of that fails.
bool CommitOutput(OutputFile* out);

// Closes and removes the temporary file.
void DiscardOutput(OutputFile* out);

} // namespace thumbnailer
