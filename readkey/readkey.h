// Key presses as one 16-bit code: an ordinary key gives its character (1 to
// 255); an extended key, which the console reports as 0 and then a scan
// code, gives the scan code times 256.
#pragma once

#include <cstdint>

constexpr std::int16_t kKeyEsc = 27;
constexpr std::int16_t kKeyPlus = '+';
constexpr std::int16_t kKeyMinus = '-';
constexpr std::int16_t kKeyBackspace = 8;
constexpr std::int16_t kKeySpace = ' ';
constexpr std::int16_t kKeyN = 'n';
constexpr std::int16_t kKeyP = 'p';
constexpr std::int16_t kKeyM = 'm';
constexpr std::int16_t kKeyF = 'f';
constexpr std::int16_t kKeyQ = 'q';
constexpr std::int16_t kKeyHome = 0x4700;
constexpr std::int16_t kKeyUp = 0x4800;
constexpr std::int16_t kKeyPageUp = 0x4900;
constexpr std::int16_t kKeyLeft = 0x4B00;
constexpr std::int16_t kKeyRight = 0x4D00;
constexpr std::int16_t kKeyDown = 0x5000;
constexpr std::int16_t kKeyPageDown = 0x5100;
constexpr std::int16_t kKeyCtrlLeft = 0x7300;
constexpr std::int16_t kKeyCtrlRight = 0x7400;

// Waits for a key press.
std::int16_t ReadKeyWait();
// The waiting key's code, or 0 at once when none is waiting.
std::int16_t ReadKey();
