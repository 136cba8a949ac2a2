// The viewer's entry: the command line, the list of pictures, the viewing
// itself, and the exit code.
#pragma once

#include "pcx/pcx.h"
#include "viewer/picture_list.h"

#include <cstdint>

// Returns the exit code: 0 after the pictures were viewed, or after
// --help, --version or --modos; 1 after the usage text or when no picture
// could be read. The viewing starts in mode 13h at 1:1 unless the command
// line asks otherwise.
std::int16_t VisteloMain(std::int16_t ArgC, const char* const* ArgV);

// How the viewing of one picture ended: Esc (the picture has faded out),
// a key asking for the next or the previous picture, or files dropped on
// the window (waiting in pc::getdroppedfile).
enum TViewEnd : byte { kViewLeft, kViewNext, kViewPrevious, kViewDropped };

// The screen mode asked for with --modo: mode 13h (the start, as without
// it), one of a size, or the display's own ("tela").
enum TModeKind : byte { kModeVga, kModeSize, kModeOwn };
struct TModeRequest {
    TModeKind kind;
    std::int16_t width;
    std::int16_t height;
};
// The number the BIOS gives the mode of the display's own size.
constexpr std::uint16_t kOwnScreenMode = 0x140;
// "13h", "tela" or WIDTHxHEIGHT, in any letter case; false for anything
// else.
bool ReadModeRequest(const char* text, TModeRequest* request);

// The choices a viewing starts with, and those in force when it ends: the
// screen mode, and whether the whole picture is fitted into the screen
// (key f, option --ajustar).
struct TViewChoices {
    TModeRequest mode;
    bool fitted;
};
// Mode 13h, 1:1 at the top left: the start without options.
constexpr TViewChoices kFirstViewChoices = {{kModeVga, 320, 200}, false};

// VisteloMain starting from `*choices` (choices remembered from an earlier
// run, say) instead of kFirstViewChoices: --modo and --ajustar override
// them. When pictures were viewed, `*choices` is then what was in force as
// the viewing ended: the mode shown last (kModeVga for 13h, kModeOwn for the
// display's own mode, else kModeSize with its size) and the fit; otherwise
// (--help, a usage error, nothing readable) it is left as it was.
std::int16_t VisteloMainWith(std::int16_t ArgC, const char* const* ArgV, TViewChoices* choices);

// The choices of the viewing under way: StartViewing enters its mode and
// ViewPCX starts fitted or not from it; `m` and `f` change it.
extern TViewChoices viewChoices;

// The choices kept for this display from the last run (pc::getsettings):
// its mode and fit become viewChoices, unless the command line named a
// mode (`modeGiven`: then neither is taken, so --modo 13h is the first
// run's start) or asked for the fit (`fitGiven`: the mode kept is still
// taken). modeRemembered: the mode asked for is the one kept, so one this
// display cannot show now is replaced by the largest that fits without a
// word. KeepChoices keeps the mode now set and the fit for the next run.
extern bool modeRemembered;
void RecallChoices(bool modeGiven, bool fitGiven);
void KeepChoices();

// Enters mode 13h (then the mode viewChoices asks for) and fades the first
// picture in. Each picture's colours are made ready for the screen first
// (PrepareScreenColours), which may merge two of its entries.
void StartViewing(TPCX* pcx);
// Shows another picture at once, in its own colours, with no fade.
void ShowAtOnce(TPCX* pcx);
// Lets the user move over the picture from its top left corner at factor 1
// (or fitted, as viewChoices says) until Esc or q, or, when there are
// `several` pictures, a key to switch; viewChoices then holds the mode and
// the fit in force.
TViewEnd ViewPCX(const TPCX* pcx, bool several);

// Views the list's pictures from `first`, already loaded, at place `at`:
// fades it in, switches between them as the keys ask, adds files dropped
// on the window to the end of the list and shows the first of them (as if
// named after the others on the command line), and fades out on Esc
// or when none of them can be read any more. The picture shown last is
// released; the caller then restores the video mode.
void ViewPictures(TPictureList* list, TPCX* first, std::int32_t at);

// Loads the picture at place `*at`, converted for drawing. One that cannot
// be read is reported and taken off the list, and the next one in the
// direction `step` (1 or -1) is tried, round the end of the list, until one
// loads (its place in `*at`) or the list is empty (null). The pages of a
// DCX file in a row are searched by FindWholeDCXPage: those it passes over
// without trying are reported and taken off too.
TPCX* LoadFromList(TPictureList* list, std::int32_t* at, int step);
// Whether the picture LoadFromList returned last had its colours reduced
// from 24 bits to 256.
extern bool coloursReduced;

// Gives the screen the title of the picture at `at`: its file name, and
// its place when there are several, as "wall03.pcx (3/71)"; a page of a
// DCX file of several pages with its number, as "fax.dcx #2 (4/9)".
void ShowPictureTitle(const TPictureList* list, std::int32_t at);

extern const char* const kUsageText;
extern const char* const kHelpText;
extern const char* const kSwitchKeysText;
extern const char* const kMouseText;
extern const char* const kModeUnavailableText;
