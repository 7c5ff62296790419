// The level queue: the one level the game is to load once the running one
// (or the front end) ends. The front end and its menus, the developer's
// level picker, a level named on the command line (--level), the automation
// file and the scripts ask for a level here, and the game's frame takes it.
// gLevelToLoad is the queue's storage: code outside this file reads and
// changes it only through these functions.
#pragma once

enum { kLevelToLoadLength = 256 };

// Queues the level file name (relative to "world"), replacing what was
// queued; a longer name is cut to kLevelToLoadLength - 1 characters.
void queueLevel(const char* name);
// Queues "Floor_<floor>_Hall.lvl"-like names: the format and its argument.
void queueLevelf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clearLevelQueue();
bool isLevelQueued();
// The queued level file name; empty when none.
const char* queuedLevel();
// Moves the queued name into name (kLevelToLoadLength bytes) and empties the
// queue; false, and name empty, when nothing was queued.
bool takeQueuedLevel(char* name);

extern char gLevelToLoad[kLevelToLoadLength];   // the level queued to load
