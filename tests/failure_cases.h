// Files that are no picture, each with the reason the programs give for it
// in Portuguese and in English: the viewer, the thumbnailer and the
// gdk-pixbuf module say the same.
#pragma once

#include "dcx_bytes.h"
#include "pcx_bytes.h"

#include <string>
#include <vector>

namespace testing_pcx {

struct FileFailure {
    const char* what;
    Bytes file;
    const char* portuguese;
    const char* english;
};

inline const std::vector<FileFailure>& FileFailures() {
    static const std::string text =
        "Dear all, the minutes of the meeting follow below, with the points that were raised "
        "and the answers given to each of them by the committee, and the dates.\n";
    static const Bytes header = Header(100, 10, 100);
    static const std::vector<FileFailure> failures = {
        {"text renamed", Bytes(text.begin(), text.end()),
         "não é um arquivo PCX: o primeiro byte é 44h, e não 0Ah (nem B1h, o começo de um "
         "arquivo DCX)",
         "not a PCX file: its first byte is 44h, not 0Ah (nor B1h, the start of a DCX file)"},
        {"header cut short", Bytes(header.begin(), header.begin() + 50),
         "o cabeçalho está incompleto: 50 de 128 bytes",
         "the header is cut short: 50 of 128 bytes"},
        {"size not positive", Header(7, 0, 7),
         "o tamanho da imagem não é positivo: 7 x 0, BytesPerLine 7, NPlanes 1",
         "the picture size is not positive: 7 x 0, BytesPerLine 7, NPlanes 1"},
        // Four and a half lines of 100 bytes, each byte a pixel.
        {"data ended", Concat({Header(100, 10, 100), Bytes(450, 5)}),
         "os dados da imagem terminam na linha 5 de 10", "the image data ends at line 5 of 10"},
        {"DCX without a readable page", DcxTable({40, 0x7FFF0000}),
         "nenhuma página do arquivo DCX pode ser lida", "no page of the DCX file can be read"},
        // A complete file of about a kilobyte that claims a gigapixel picture.
        {"a line too short for the width",
         Concat({Header(32767, 32767, 1), Encode(Bytes(32767, 0)), Palette(1)}),
         "o 1 byte por linha do cabeçalho não comporta 32767 pixels de 8 bits",
         "the header's 1 byte a line cannot hold 32767 pixels of 8 bits"},
        {"lines of 1-bit pixels too short",
         [] {
             HeaderFields f;
             f.xMax = 99;
             f.yMax = 1;
             f.bytesPerLine = 12;
             f.bitsPerPixel = 1;
             return Concat({Header(f), Bytes(24, 1)});
         }(),
         "os 12 bytes por linha do cabeçalho não comportam 100 pixels de 1 bit",
         "the header's 12 bytes a line cannot hold 100 pixels of 1 bit"},
    };
    return failures;
}

} // namespace testing_pcx
