// Driving the host input records from tests with the input script language.
#pragma once

// Applies one script line (e.g. "remote press a") to the input records at
// once; a line that does not parse fails the test.
void inputLine(const char* line);

// Loads a script of timed lines to be played from now on; a script that does
// not load fails the test.
void inputScript(const char* text);

// The indices of the buttons in a controller record's pressed flags.
enum {
    kPadButtonA = 0,
    kPadButtonB = 1,
    kPadButtonPlus = 4,
    kPadButtonMinus = 5,
    kPadButtonLeft = 6,
    kPadButtonRight = 7,
    kPadButtonUp = 8,
    kPadButtonDown = 9,
};

// The keyboard's key codes that the menus' prompts and value items answer.
enum { kKeyCancel = 1, kKeyConfirm = 28, kKeyUp = 72, kKeyLeft = 75, kKeyRight = 77, kKeyDown = 80, kKeyMenu = 524 };
