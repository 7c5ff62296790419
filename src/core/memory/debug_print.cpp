/*
 * Collects text from the print functions into one shared line buffer and reports it a line at a
 * time. The formatting functions expand their text and pass it to debugPrintInternal, which finds
 * or registers the channel, indents and splits lines. Whether a line shows is decided only when it
 * ends, by the channel whose text ended it, so pieces printed on different channels can share a
 * line. The buffer, indentation and channel table are static and unlocked, so calls must not
 * overlap between threads.
 */
#include "core/memory/debug_print.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "console/os.h"

void osDebugPrint(const char* text)
{
    // Passing the text as an argument keeps percent signs in it from being read as conversions.
    OSReport("%s", text);
}

const char* DEBUG_CHANNEL_AI         = "AI";
const char* DEBUG_CHANNEL_NAVIGATION = "NAVIGATION";
const char* DEBUG_CHANNEL_SOUND      = "SOUND";
const char* DEBUG_CHANNEL_CHARACTER  = "CHARACTER";
const char* DEBUG_CHANNEL_SYSTEM     = "SYSTEM";
const char* DEBUG_CHANNEL_GENERAL    = "GENERAL";
const char* DEBUG_CHANNEL_MATERIAL   = "MATERIAL";
const char* DEBUG_CHANNEL_TEXTURE    = "TEXTURE";
const char* DEBUG_CHANNEL_VIZAROVEV  = "VIZAROVEV";
const char* DEBUG_CHANNEL_MODEL      = "MODEL";
const char* DEBUG_CHANNEL_SKELETON   = "SKELETON";
const char* DEBUG_CHANNEL_SET        = "SET";
const char* DEBUG_CHANNEL_SCRIPT     = "SCRIPT";
const char* DEBUG_CHANNEL_FONT       = "FONT";

namespace {

// An empty name marks a free record. Names must fit in 31 characters, because lookups compare the
// whole name with the stored one.
struct SChannelStatus {
    char name[32];
    int status;
};

const int kLineBufferSize = 1024;
// The longest line takes 1019 characters, a line feed and a terminator: 1021 of the buffer's 1024
// bytes.
const int kMaxLineText = 1019;     // characters of text a line holds before it breaks
// Formatted text is cut to 975 characters. A line feed lost in the cut leaves the line pending,
// and the next print continues it.
const int kFormatBufferSize = 976;
const int kMaxIndentSpaces = 500;

SChannelStatus channelStatusList[kMaxDebugChannels];
bool channelsInitialized;
char lineBuf[kLineBufferSize];
int  lineLength;
int  indentLevel;
const SChannelStatus* pendingChannel;   // the channel of the pending line's last text

void initChannels()
{
    // Without this guard a later call would wipe the registered channels and their statuses.
    if (channelsInitialized)
        return;
    for (SChannelStatus& c : channelStatusList) {
        c.name[0] = 0;
        c.status = kDebugChannelDefault;
    }
    channelsInitialized = true;
}

SChannelStatus* findChannel(const char* name)
{
    for (SChannelStatus& c : channelStatusList) {
        if (!c.name[0])
            return nullptr;   // records are used from the front without gaps
        if (!strcmp(c.name, name))
            return &c;
    }
    return nullptr;
}

// The full-table report goes to "GENERAL"; when "GENERAL" itself cannot be
// registered the report is dropped rather than recursing.
void reportTableFull(const char* name)
{
    static bool reporting;
    if (reporting)
        return;
    reporting = true;
    char text[kFormatBufferSize];
    snprintf(text, sizeof text,
             "DEBUG CHANNELS ERROR: Debug channel status array is full!  Trying to add %s\n", name);
    debugPrintInternal(DEBUG_CHANNEL_GENERAL, nullptr, text);
    reporting = false;
}

SChannelStatus* registerChannel(const char* name, int status)
{
    for (SChannelStatus& c : channelStatusList) {
        if (!c.name[0]) {
            strncpy(c.name, name, sizeof c.name - 1);
            c.name[sizeof c.name - 1] = 0;
            c.status = status;
            return &c;
        }
    }
    // With 20 records taken, a 21st name is never stored, so each print on it comes back here and
    // reports again. The null result makes endLine discard lines ended on that channel.
    reportTableFull(name);
    return nullptr;
}

// Ends the pending line and hands it to the report output when the channel
// that ended it shows.
void endLine(const SChannelStatus* channel)
{
    lineBuf[lineLength++] = '\n';
    lineBuf[lineLength] = 0;
    // Only the show bit counts: status 2 hides a channel although it is not zero. A hidden line is
    // still cleared from the buffer.
    if (channel && (channel->status & kDebugChannelShow))
        osDebugPrint(lineBuf);
    lineLength = 0;
}

void vformat(const char* channel, const char* format, va_list args)
{
    char text[kFormatBufferSize];
    vsnprintf(text, sizeof text, format, args);
    debugPrintInternal(channel, nullptr, text);
}

} // namespace

void debugPrintInternal(const char* channel, const char* function, const char* text)
{
    initChannels();
    SChannelStatus* record = nullptr;
    if (channel) {
        record = findChannel(channel);
        if (!record)
            record = registerChannel(channel, kDebugChannelDefault);
    }
    // Tested after the lookup, so even an empty text registers its channel.
    if (!text || !*text)
        return;
    for (const char* p = text; *p; p++) {
        char c = *p;
        // Dropped so that text with CR LF line ends gives plain line feeds.
        if (c == '\r')
            continue;
        if (c == '\n') {
            endLine(record);
            continue;
        }
        // The break waits for a further character, so exactly 1019 characters followed by a line
        // feed make one line, without an empty one after it.
        if (lineLength >= kMaxLineText) {
            endLine(record);
        }
        // Indentation is applied at a line's first character, so a level changed in mid-line
        // affects the next line, and empty lines get no spaces. Level 2 gives 10 spaces; level 101
        // would give 505 and is held to 500.
        if (lineLength == 0) {
            // The indentation is bounded so that text and line end always fit.
            int spaces = indentLevel * 5;
            if (spaces > kMaxIndentSpaces)
                spaces = kMaxIndentSpaces;
            memset(lineBuf, ' ', spaces);
            lineLength = spaces;
        }
        lineBuf[lineLength++] = c;
        pendingChannel = record;
    }
}

void debugPrintFlush()
{
    // An empty buffer prints nothing, so repeated flushes add no blank lines.
    if (lineLength > 0)
        endLine(pendingChannel);
}

void debugPrint(const char* text)
{
    debugPrintInternal(DEBUG_CHANNEL_GENERAL, nullptr, text);
}

void debugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vformat(DEBUG_CHANNEL_GENERAL, format, args);
    va_end(args);
}

void debugText(const char* channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vformat(channel, format, args);
    va_end(args);
}

void debugTextFunc(const char* channel, const char*, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vformat(channel, format, args);
    va_end(args);
}

static bool gDetailShown = true;

void debugDetail(const char* channel, const char* format, ...)
{
    // Leaving before the formatting also means a hidden detail line does not register its channel.
    if (!gDetailShown)
        return;
    va_list args;
    va_start(args, format);
    vformat(channel, format, args);
    va_end(args);
}

void setDebugDetailShown(bool shown)
{
    gDetailShown = shown;
}

bool debugDetailShown()
{
    return gDetailShown;
}

void debugPrintIndent(int delta)
{
    indentLevel += delta;
    // A surplus −1 at level 0 is forgotten, so a following +1 gives level 1, not 0.
    if (indentLevel < 0)
        indentLevel = 0;
}

void setChannelStatus(const char* channel, int status)
{
    initChannels();
    if (!channel)
        return;
    // A status set before a channel first prints is kept, since the print then finds the record. A
    // change also governs the pending line, whose status is read when it ends.
    if (SChannelStatus* record = findChannel(channel))
        record->status = status;
    else
        registerChannel(channel, status);
}

int getChannelStatus(const char* channel)
{
    initChannels();
    // A query does not register the name, so asking uses up no record.
    const SChannelStatus* record = channel ? findChannel(channel) : nullptr;
    return record ? record->status : -1;
}
