// The checked synchronous disc read and the disc-error screens: while the
// drive reports no disc, a wrong disc, a read to retry or a fatal error, the
// game stops, silences its sound and shows a localised text until the
// problem is gone (or for good, for a fatal error).
#pragma once

#include "console/dvd.h"

// (errorCheckDVDRead is declared in core/io/woxstream_file.h.)

// Handles a drive or command status (-1 fatal, 0 idle, 1 busy, 4 no disc,
// 6 wrong disc, 11 retry): shows the screen the status calls for until it
// clears. True when the caller must start its read again (a wrong disc was
// replaced).
bool checkDVDStatusCode(int status);
// Shows text until the drive status is neither status nor busy; answers the
// new drive status.
int wiiDVDRetry(const char* text, int status);

enum EDiscErrorText {
    eDiscErrorInsertDisc,   // statuses 4 and 6; "%s" stands for the game's title
    eDiscErrorCannotRead,   // status 11
    eDiscErrorFatal,        // status -1
};
// The message key of a disc-error text in the console's language.
const char* discErrorTextKey(EDiscErrorText which);
// The text as the screen shows it: looked up in the message table, without
// its "WII:" prefix, the title put in; written into out (always terminated).
void discErrorText(EDiscErrorText which, char* out, int size);

extern const char* const kDiscTitle;   // the game's title, as the disc texts name it

// Defined by the sound engine (the platform has a silent stand-in): pauses or
// resumes it; answers whether it was paused before.
bool pauseSoundEngine(bool pause, bool all);
// Defined by the game framework (stand-in: nothing): lets a playing film
// forget the time spent on a disc-error screen.
void videoDiscErrorCallback();
