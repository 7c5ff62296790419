// The debug output: a line-buffered text channel to the platform's report
// output, split into named channels that can be silenced one by one, with
// nesting by indentation.
#pragma once

// The channels the engine names.
extern const char* DEBUG_CHANNEL_AI;
extern const char* DEBUG_CHANNEL_NAVIGATION;
extern const char* DEBUG_CHANNEL_SOUND;
extern const char* DEBUG_CHANNEL_CHARACTER;
extern const char* DEBUG_CHANNEL_SYSTEM;
extern const char* DEBUG_CHANNEL_GENERAL;
extern const char* DEBUG_CHANNEL_MATERIAL;
extern const char* DEBUG_CHANNEL_TEXTURE;
extern const char* DEBUG_CHANNEL_VIZAROVEV;
extern const char* DEBUG_CHANNEL_MODEL;
extern const char* DEBUG_CHANNEL_SKELETON;
extern const char* DEBUG_CHANNEL_SET;
extern const char* DEBUG_CHANNEL_SCRIPT;
extern const char* DEBUG_CHANNEL_FONT;

enum {
    kMaxDebugChannels = 20,
    kDebugChannelShow = 1,     // status bit that lets a channel print
    kDebugChannelDefault = 3,  // status of a new channel
};

// The report output itself (the console's OSReport), unbuffered.
void osDebugPrint(const char* text);

void debugPrint(const char* text);   // on "GENERAL", not formatted
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugText(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As debugText; the function name is accepted and not printed.
void debugTextFunc(const char* channel, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A routine line a developer may want and a player's run can do without
// (an optional file that is absent, what a cache still holds): printed as
// debugText prints it, on its channel, while routine lines show. They show
// until setDebugDetailShown(false); the host's "--verbose" keeps them on.
void debugDetail(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setDebugDetailShown(bool shown);
bool debugDetailShown();
// +1 or -1: nested work indents its lines by 5 spaces a level (never below 0).
void debugPrintIndent(int delta);
// Registers the channel when new; a null name only sets the table up.
void setChannelStatus(const char* channel, int status);
int  getChannelStatus(const char* channel);   // -1 for an unknown channel
// Ends a pending line (text printed without a line feed); the program's exit
// calls it so that nothing printed is lost.
void debugPrintFlush();
void debugPrintInternal(const char* channel, const char* function, const char* text);
