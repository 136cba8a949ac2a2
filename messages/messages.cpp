/*
 * Looks each text up by its Portuguese wording, which is both the catalogue key and the fallback.
 * FormattedMessage and PCXFailureText translate the format before printf fills it in, so a
 * translation must take the same arguments as its key. FormattedMessage sizes its own string,
 * while PCXFailureText writes into the caller's buffer and cuts what does not fit.
 */
#include "messages/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libintl.h>

const char* const kMessagesDomain = "vistelo";
// This and the next constant hold the key, not its translation, so they must pass through
// Message() when shown.
const char* const kEmptyFolderText = MESSAGE_TEXT("a pasta não tem arquivos PCX nem DCX");
const char* const kReadErrorText = MESSAGE_TEXT("Erro na leitura do arquivo.");

const char* Message(const char* text) {
    // Without a translation dgettext returns `text` itself; either way the result is not the
    // caller's to free or change.
    return dgettext(kMessagesDomain, text);
}

std::string FormattedMessage(const char* text, ...) {
    const char* format = Message(text);
    va_list args;
    va_start(args, text);
    va_list again;
    // The measuring pass uses up `args`, so the writing pass needs a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the length, for the '\0' vsnprintf writes and pop_back drops: a length of
    // 5 takes 6 bytes and returns 5 characters. An empty text or a formatting error gives an empty
    // string.
    std::string filled(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0) {
        std::vsnprintf(filled.data(), filled.size(), format, again);
    }
    va_end(again);
    filled.pop_back();
    return filled;
}

void PCXFailureText(const TPCXFailure* failure, char* text, std::size_t size) {
    const TPCXFailure& f = *failure;
    switch (f.reason) {
    case kPCXNotOpened:
        // ENOTDIR means that a folder on the path is a plain file, so the picture is not there
        // either.
        if (f.systemError == ENOENT || f.systemError == ENOTDIR) {
            std::snprintf(text, size, "%s", Message("arquivo não encontrado"));
        } else if (f.systemError == EACCES || f.systemError == EPERM) {
            std::snprintf(text, size, "%s", Message("sem permissão para ler o arquivo"));
        } else {
            std::snprintf(text, size, Message("o arquivo não pode ser lido (%s)"),
                          std::strerror(f.systemError));
        }
        return;
    case kPCXHeaderShort:
        std::snprintf(text, size, Message("o cabeçalho está incompleto: %d de 128 bytes"),
                      static_cast<int>(f.lines));
        return;
    case kPCXNotPCX:
        std::snprintf(text, size,
                      Message("não é um arquivo PCX: o primeiro byte é %02Xh, e não 0Ah (nem "
                              "B1h, o começo de um arquivo DCX)"),
                      static_cast<unsigned>(f.firstByte));
        return;
    case kPCXNoSize:
        std::snprintf(text, size,
                      Message("o tamanho da imagem não é positivo: %d x %d, BytesPerLine %d, "
                              "NPlanes %d"),
                      static_cast<int>(f.width), static_cast<int>(f.height),
                      static_cast<int>(f.bytesPerLine), static_cast<int>(f.planes));
        return;
    case kPCXLineShort: {
        // One text for each of byte and bytes, bit and bits.
        const char* const texts[2][2] = {
            {MESSAGE_TEXT("o %d byte por linha do cabeçalho não comporta %d pixels de %d bit"),
             MESSAGE_TEXT("o %d byte por linha do cabeçalho não comporta %d pixels de %d bits")},
            {MESSAGE_TEXT("os %d bytes por linha do cabeçalho não comportam %d pixels de %d bit"),
             MESSAGE_TEXT(
                 "os %d bytes por linha do cabeçalho não comportam %d pixels de %d bits")}};
        // The first index follows the byte count, the second the bits: 1 byte and 8 bits pick
        // texts[0][1]. Whole sentences are kept because the article and verb change with the
        // number too.
        std::snprintf(text, size, Message(texts[f.bytesPerLine == 1 ? 0 : 1][f.bits == 1 ? 0 : 1]),
                      static_cast<int>(f.bytesPerLine), static_cast<int>(f.width),
                      static_cast<int>(f.bits));
        return;
    }
    case kPCXNoMemory:
        std::snprintf(text, size, Message("não há memória para %d x %d"), static_cast<int>(f.width),
                      static_cast<int>(f.height));
        return;
    case kPCXDataEnded:
        std::snprintf(text, size, Message("os dados da imagem terminam na linha %d de %d"),
                      static_cast<int>(f.line), static_cast<int>(f.lines));
        return;
    case kPCXNoPage:
        std::snprintf(text, size, "%s", Message("nenhuma página do arquivo DCX pode ser lida"));
        return;
    case kPCXReadOK:
        break;
    }
    // Reached for kPCXReadOK and for a reason outside the cases above, so `text` is filled in
    // whatever the reason.
    std::snprintf(text, size, "%s", Message(kReadErrorText));
}
