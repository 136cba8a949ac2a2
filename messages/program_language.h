// A program's language, set from its environment as gettext has it:
// LANGUAGE, LC_ALL, LC_MESSAGES, then LANG.
#pragma once

// Takes the messages' locale (LC_MESSAGES) from the environment and finds
// the catalogues in
// share/locale beside the folder of the running program (/usr/bin ->
// /usr/share/locale, and the same in a build folder), else in the folder
// the build was made for.
void UseProgramLanguage();
