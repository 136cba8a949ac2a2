#include "viewer/vistelo.h"

#include "convert/convert.h"
#include "mode13/mode13.h"
#include "emulated_pc/pc.h"

const char* const kUsageText = "Uso: vistelo arquivo.pcx";
const char* const kHelpText = "  Use as teclas Left, Right, Up, Down, Home, PageUp, PageDown, "
                              "Ctrl+Left e Ctrl+Right para mover e as teclas + e - para zoom.\n"
                              "ESC sai do programa.";
const char* const kReadErrorText = "Erro na leitura do arquivo.";

std::int16_t VisteloMain(std::int16_t ArgC, const char* const* ArgV) {
    if (ArgC < 2) {
        pc::puts(kUsageText);
        pc::puts(kHelpText);
        return 1;
    }
    TPCX* pcx = LoadPCX(ArgV[1]);
    if (pcx == nullptr) {
        pc::puts(kReadErrorText);
        return 1;
    }
    // Every kind of PCX is drawn as 8 bits in one plane; a picture that
    // cannot be brought to that is shown as it was read.
    ConvertPCX(pcx);
    // Without a VGA there is nothing to show the picture on; the machine
    // has already said why.
    if (!DetectVGA()) {
        FreePCX(pcx);
        return 1;
    }
    ViewPCX(pcx);
    FreePCX(pcx);
    RestoreOldVideoMode();
    return 0;
}
