// The checked synchronous disc read and the disc-error screens: while the
// drive reports no disc, a wrong disc, a read to retry or a fatal error, the
// game stops, silences its sound and shows a localised text until the
// problem is gone (or for good, for a fatal error).
#pragma once

#include "console/dvd.h"
#include "platform/platform_hooks.h"

// The checked synchronous disc read: size is rounded down to a multiple of
// 32; the number of bytes read, or -1. The core's file streams read through
// it (readDiscChecked, core/core_hooks.h).
int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int size, int offset);

// Handles a drive or command status (-1 fatal, 0 idle, 1 busy, 4 no disc,
// 6 wrong disc, 11 retry): shows the screen the status calls for until it
// clears. True when the caller must start its read again (a wrong disc was
// replaced).
bool checkDVDStatusCode(int status);
// The drive looked at between two frames: a problem it reports (no disc, a
// wrong disc, a read to retry, a fatal error) shows its screen now, as the
// console's drive would, rather than at the next read, which may be far off.
void checkDriveBetweenFrames();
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

