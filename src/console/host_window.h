// A window to play in (SDL2): it shows each picture the console displays,
// scaled to the window, plays the console's sound through the host's audio
// device, and turns the keyboard, the mouse and a game controller into the
// remote on channel 0 and keys into the balance board. Nothing above the
// console layer sees it: the window only applies input events
// (host_input.h), as the input script does, and presses the power button
// when it is closed.
//
// The remote:
//   arrows, or the controller's pad       the remote's +Control Pad
//   Enter, left click, controller A       A
//   Backspace, right click, controller B  B
//   1, 2 (controller X, Y)                1, 2
//   + or =, - (controller Start, Back)    PLUS, MINUS
//   Escape, H (controller Guide)          HOME
//   the mouse over the picture            the pointer (away from the
//                                         picture: pointing off the screen);
//                                         the controller's right stick moves it
// The balance board:
//   Space or keypad 0       step on or off (kBoardStandingWeight kg)
//   W A S D, keypad 8 4 2 6 (7 9 1 3 for the corners)
//                           lean forward, left, back, right while held: the
//                           four sensors follow the lean
//
// The window opens at the first retrace on the program's first thread and is
// drawn and read there only; SDL's event loop runs from the retraces.
#pragma once

#include <vector>

#include "console/types.h"

enum {
    kBoardStandingWeight = 60,   // kg on the board while standing on it
};

// The "--window" option.
bool hostWindowOption(const char* value);
// True when the command line asked for a window.
bool hostWindowRequested();
void hostWindowSetRequested(bool requested);

// Whether SDL's video driver `driver` shows a window to anyone: "offscreen"
// and "dummy" draw into memory, and SDL falls back to them when no display
// answers, so they count only when `asked` (SDL_VIDEODRIVER, a name or a
// comma-separated list; may be null) names them.
bool hostWindowDriverShows(const char* driver, const char* asked);
// Starts SDL's video long enough to see which driver it takes: false, with
// the reason, when there is no display to show a window on. What the display
// libraries print meanwhile follows the reason's first line, never leads it.
bool hostWindowCheckDisplay(char* reason, int reasonSize);

// Opens the window (width × height pixels at first, resizable), the audio
// device and any game controllers, connects the remote on channel 0 and the
// balance board when they are not connected yet, and starts feeding the
// sound output to the audio device. False with the reason when the video
// cannot start; a missing audio device only costs the sound (noted on
// stderr). Opening an open window answers true.
bool hostWindowOpen(int width, int height, char* reason, int reasonSize);
// Closes everything hostWindowOpen opened (an exit hook does it too).
void hostWindowClose();
bool hostWindowIsOpen();

// Each retrace: on the first thread, opens the window when it was asked
// for and is not open yet, shows the picture on display and handles the
// host's pending events. Elsewhere it does nothing.
void hostWindowRetrace();
// Handles the host's pending events only (the retrace does it too).
void hostWindowPumpEvents();

// After a fatal error, on the first thread with the window open: shows the
// picture on display (the fatal screen) until the player closes the window
// or presses a key. Without a window it returns at once.
void hostWindowHoldFatalScreen();

// What the window shows now, read back as RGBA bytes of its drawable size.
bool hostWindowReadPixels(std::vector<u8>& rgba, int* width, int* height);
// The rectangle of the window the picture fills (4:3, centred).
void hostWindowPictureRect(int* x, int* y, int* width, int* height);
