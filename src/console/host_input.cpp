/*
 * Holds the state of the remotes, the balance of the input devices and the drive status as a host
 * script sets them, and turns script lines into changes of that state. A line is split into words
 * and parsed into an event, and applying the event under the input lock changes a record. The
 * timeline parses a whole script before installing it, then applies its events in file order as
 * their frame or time comes. A remote's buttons pass through a queue, which moves on only when the
 * game reads the remote in a later frame. Events can also be written back as script lines, using
 * the same tables that parse them.
 */
#include "console/host_input.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"

// ---- Records -------------------------------------------------------------------

static pthread_mutex_t gInputMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The records below, the home choice, the button queues and the timeline are shared, and the
// functions that apply events or move the timeline hold gInputMutex while they touch them.
static SHostRemote gRemotes[4];
static SHostBoard gBoard;
static SHostPad gPads[4];
static int gHomeChoice = kHostHomeNone;

// The mutex is recursive because the calls nest: hostInputUpdate holds it while hostInputApply
// takes it again. With a plain mutex the first event of a script would block its own thread.
void hostInputLock()   { pthread_mutex_lock(&gInputMutex); }
void hostInputUnlock() { pthread_mutex_unlock(&gInputMutex); }

// These give out the record itself and take no lock, so a caller holds the input lock for as long
// as it uses the reference. The index is masked rather than checked: channel 5 gives remote 1.
SHostRemote& hostInputRemote(int channel) { return gRemotes[channel & 3]; }
SHostBoard& hostInputBoard()              { return gBoard; }
SHostPad& hostInputPad(int pad)           { return gPads[pad & 3]; }

// Clears a remote to its resting state, which is not all zeros: the battery is at 4, the top of
// the script's range, and the pointer distance is 1, the same default a pointer line without a
// distance gets. The button queue is separate, so callers clear that too.
static void resetRemote(SHostRemote& r)
{
    memset(&r, 0, sizeof r);
    r.battery = 4;
    r.pointerDistance = 1.0f;
}

// The pairing outlives the clearing, so a board that disconnects is still known as paired.
// hostInputReset drops the pairing by clearing the flag before it calls this.
static void resetBoard()
{
    bool paired = gBoard.paired;
    memset(&gBoard, 0, sizeof gBoard);
    gBoard.paired = paired;
    gBoard.battery = 4;
    gBoard.temperature = 20.0f;
}

// ---- Button changes not seen yet ---------------------------------------------------
// The game reads a remote at least once a frame (some frames more than
// once) and acts on what it read once a frame. A button pressed and let go
// before then would never be seen, so a change that undoes one not seen
// yet waits, and every change after it waits its turn. A state is seen once
// it has been read in a frame that has ended: the first read of a later
// frame takes the next state waiting.

struct SButtonQueue {
    enum { kStates = 64 };
    // A change that touches one of these bits must wait, since applying it at once would hide the
    // earlier change from the game. Bits outside the mask can change at once.
    u32 unreadHold;            // bits changed since the state was last seen
    u32 unreadClassicHold;
    bool read;                 // the state has been read ...
    int readFrame;             // ... first in this frame
    int count;                 // states waiting, oldest first
    u32 hold[kStates];
    u32 classicHold[kStates];
};
// One queue for each remote, guarded by the same lock as the records. All zeros means nothing
// unread and nothing waiting.
static SButtonQueue gButtonQueues[4];

static void clearButtonQueue(int channel)
{
    memset(&gButtonQueues[channel & 3], 0, sizeof gButtonQueues[0]);
}

// The remote's buttons as the changes so far leave them, waiting ones
// included.
static void latestButtons(const SHostRemote& r, int channel, u32* hold, u32* classicHold)
{
    // With states waiting, the newest one is the truth and the record is only what the game is
    // being shown.
    const SButtonQueue& q = gButtonQueues[channel & 3];
    *hold = q.count ? q.hold[q.count - 1] : r.hold;
    *classicHold = q.count ? q.classicHold[q.count - 1] : r.classicHold;
}

// Takes the complete new button state, not a difference. Example: A is pressed, which shows in the
// record at once and marks A unread; A is let go before a read, which would undo it, so the empty
// state waits; B is then pressed and waits behind it. Reads in three successive frames see A,
// nothing, then B.
static void changeButtons(SHostRemote& r, int channel, u32 hold, u32 classicHold)
{
    SButtonQueue& q = gButtonQueues[channel & 3];
    u32 latest, latestClassic;
    latestButtons(r, channel, &latest, &latestClassic);
    if (hold == latest && classicHold == latestClassic)
        return;
    // Only bits that both change now and are still unread count. Pressing B while A is unread
    // touches another bit, so the two merge into one state with A and B held.
    const bool undoesUnread = ((hold ^ r.hold) & q.unreadHold) || ((classicHold ^ r.classicHold) & q.unreadClassicHold);
    if (q.count == 0 && !undoesUnread) {
        q.unreadHold |= hold ^ r.hold;
        q.unreadClassicHold |= classicHold ^ r.classicHold;
        // The record now shows something new, so an earlier read no longer counts: the state must
        // be read again before it can be taken as seen.
        q.read = false;
        r.hold = hold;
        r.classicHold = classicHold;
        return;
    }
    // A queue that is full takes the newest state in place of its last.
    if (q.count < SButtonQueue::kStates)
        q.count++;
    // When all 64 places are taken the count stays and the last entry is overwritten. Changes in
    // between are lost, but the queue still ends in the buttons' true final state.
    q.hold[q.count - 1] = hold;
    q.classicHold[q.count - 1] = classicHold;
}

// Tells the queue that the game reads this remote now. It may change the record's buttons, so a
// caller that wants the state for this frame copies them after the call. It takes no lock itself.
void hostInputRemoteRead(int channel)
{
    SButtonQueue& q = gButtonQueues[channel & 3];
    SHostRemote& r = gRemotes[channel & 3];
    const int frame = hostFrameCount();
    // Several reads within one frame give the same state. A state first read in frame 10 stays
    // through frame 10 and is replaced by the first read in frame 11 or later.
    if (q.read && frame != q.readFrame) {
        // Seen: the next state waiting takes its place.
        q.unreadHold = q.unreadClassicHold = 0;
        if (q.count) {
            // The promoted state's unread bits are its differences from the state just seen, so a
            // later change that would undo one of them has to wait in turn.
            q.unreadHold = q.hold[0] ^ r.hold;
            q.unreadClassicHold = q.classicHold[0] ^ r.classicHold;
            // Makes the step below stamp the promoted state with this frame, so that it too lasts
            // until a later frame.
            q.read = false;
            r.hold = q.hold[0];
            r.classicHold = q.classicHold[0];
            q.count--;
            // The count has already gone down, so it is the number of states left to move to the
            // front. The two arrays move together, as each index is one state.
            memmove(q.hold, q.hold + 1, q.count * sizeof q.hold[0]);
            memmove(q.classicHold, q.classicHold + 1, q.count * sizeof q.classicHold[0]);
        }
    }
    if (!q.read) {
        q.read = true;
        q.readFrame = frame;
    }
}

// Applies one event to a remote; commands that a remote does not have are ignored.
static void applyRemote(SHostRemote& r, int channel, const SHostInputEvent& e)
{
    u32 hold, classicHold;
    // Presses and releases build on the newest state, waiting ones included. Built on the record
    // alone, pressing B while the release of A still waits would bring A back.
    latestButtons(r, channel, &hold, &classicHold);
    switch (e.command) {
    case kHostCmdConnect:
        // The board and remote 3 share a channel, so connecting one drops the other; applyBoard
        // does the same from its side.
        if (channel == 3 && gBoard.connected)
            resetBoard();
        // Connecting starts from a fresh record even when the remote was connected already: held
        // buttons, sticks and waiting states are gone.
        resetRemote(r);
        clearButtonQueue(channel);
        r.connected = true;
        r.extension = (u8)e.bits;
        break;
    case kHostCmdDisconnect:
        resetRemote(r);
        clearButtonQueue(channel);
        break;
    case kHostCmdExtension:
        r.extension = (u8)e.bits;
        // Changing the extension drops the waiting states. The newest buttons, fetched above
        // before the clearing, take effect at once, without C and Z and without any classic
        // buttons.
        clearButtonQueue(channel);
        r.classicHold = 0;
        r.hold = hold & ~(u32)(kRemoteC | kRemoteZ);
        break;
    // Pressing a button that is down already gives the same state, which changeButtons ignores. A
    // hold line replaces the whole set instead of adding to it.
    case kHostCmdPress:          changeButtons(r, channel, hold | e.bits, classicHold); break;
    case kHostCmdRelease:        changeButtons(r, channel, hold & ~e.bits, classicHold); break;
    case kHostCmdHold:           changeButtons(r, channel, e.bits, classicHold); break;
    case kHostCmdPointer:
        // Giving a position also turns the pointer on. Turning it off leaves the last position in
        // the record.
        r.pointerOn = true;
        r.pointer[0] = e.value[0];
        r.pointer[1] = e.value[1];
        r.pointerDistance = e.value[2];
        break;
    case kHostCmdPointerOff:     r.pointerOn = false; break;
    case kHostCmdAcc:            memcpy(r.acc, e.value, sizeof r.acc); break;
    case kHostCmdBattery:        r.battery = (u8)e.bits; break;
    case kHostCmdStick:          memcpy(r.nunchukStick, e.value, sizeof r.nunchukStick); break;
    case kHostCmdNunchukAcc:     memcpy(r.nunchukAcc, e.value, sizeof r.nunchukAcc); break;
    case kHostCmdClassicPress:   changeButtons(r, channel, hold, classicHold | e.bits); break;
    case kHostCmdClassicRelease: changeButtons(r, channel, hold, classicHold & ~e.bits); break;
    case kHostCmdClassicHold:    changeButtons(r, channel, hold, e.bits); break;
    case kHostCmdLeftStick:      memcpy(r.classicLeft, e.value, sizeof r.classicLeft); break;
    case kHostCmdRightStick:     memcpy(r.classicRight, e.value, sizeof r.classicRight); break;
    default: break;
    }
}

// Applies one event to the board. The board has no buttons, so its values go straight into the
// record.
static void applyBoard(const SHostInputEvent& e)
{
    switch (e.command) {
    case kHostCmdConnect:
        if (gRemotes[3].connected) {
            resetRemote(gRemotes[3]);
            clearButtonQueue(3);
        }
        // The clearing comes before the flags are set, since it would wipe the connected flag.
        resetBoard();
        gBoard.connected = true;
        gBoard.paired = true;
        break;
    case kHostCmdDisconnect:  resetBoard(); break;
    case kHostCmdWeights:     memcpy(gBoard.weights, e.value, sizeof gBoard.weights); break;
    case kHostCmdBattery:     gBoard.battery = (u8)e.bits; break;
    case kHostCmdTemperature: gBoard.temperature = e.value[0]; break;
    default: break;
    }
}

// Pads have no queue: changes go straight into the record, and a button pressed and let go between
// two looks at it leaves no trace.
static void applyPad(SHostPad& p, const SHostInputEvent& e)
{
    switch (e.command) {
    case kHostCmdConnect:    memset(&p, 0, sizeof p); p.connected = true; break;
    case kHostCmdDisconnect: memset(&p, 0, sizeof p); break;
    case kHostCmdPress:      p.buttons |= (u16)e.bits; break;
    case kHostCmdRelease:    p.buttons &= (u16)~e.bits; break;
    case kHostCmdHold:       p.buttons = (u16)e.bits; break;
    case kHostCmdStick:
        // The script's range for a pad stick, -128 to 127, is the range of an s8. Fractions are
        // cut towards zero, so 63.9 becomes 63.
        p.stick[0] = (s8)e.value[0];
        p.stick[1] = (s8)e.value[1];
        break;
    default: break;
    }
}

// Sends an event to its device. The range tests rely on the order of the device numbers: remotes
// from 0, then the board, the pads, home. An event for home or the disc with any other command is
// dropped without a word.
void hostInputApply(const SHostInputEvent& e)
{
    hostInputLock();
    if (e.device < kHostInputBoard)
        applyRemote(gRemotes[e.device], e.device, e);
    else if (e.device == kHostInputBoard)
        applyBoard(e);
    else if (e.device < kHostInputHome)
        applyPad(gPads[e.device - kHostInputPad0], e);
    else if (e.device == kHostInputHome && e.command == kHostCmdHomeChoice)
        gHomeChoice = (int)e.bits;
    else if (e.device == kHostInputDisc && e.command == kHostCmdDiscStatus)
        DVDHostSetDriveStatus((s32)e.bits);
    hostInputUnlock();
}

// Reads and clears the choice under one lock, so that it is handed out once. A second choice made
// before the first is taken replaces it.
int hostInputTakeHomeChoice()
{
    hostInputLock();
    int choice = gHomeChoice;
    gHomeChoice = kHostHomeNone;
    hostInputUnlock();
    return choice;
}

// ---- Words of the script -------------------------------------------------------------

struct SName {
    // The tables of these end with a null name, which the loops over them rely on. Words are
    // lower-cased before the lookup, so the names must be lower case.
    const char* name;
    u32 bits;
};

// The table order is also the order in which putButtons writes the names back.
static const SName kRemoteButtons[] = {
    { "a", kRemoteA }, { "b", kRemoteB }, { "1", kRemote1 }, { "2", kRemote2 },
    { "plus", kRemotePlus }, { "minus", kRemoteMinus }, { "home", kRemoteHome },
    { "up", kRemoteUp }, { "down", kRemoteDown }, { "left", kRemoteLeft }, { "right", kRemoteRight },
    { "c", kRemoteC }, { "z", kRemoteZ }, { nullptr, 0 },
};
static const SName kClassicButtons[] = {
    { "a", kClassicA }, { "b", kClassicB }, { "x", kClassicX }, { "y", kClassicY },
    { "l", kClassicL }, { "r", kClassicR }, { "zl", kClassicZL }, { "zr", kClassicZR },
    { "plus", kClassicPlus }, { "minus", kClassicMinus }, { "home", kClassicHome },
    { "up", kClassicUp }, { "down", kClassicDown }, { "left", kClassicLeft }, { "right", kClassicRight },
    { nullptr, 0 },
};
static const SName kPadButtons[] = {
    { "a", kPadA }, { "b", kPadB }, { "x", kPadX }, { "y", kPadY }, { "z", kPadZ },
    { "l", kPadL }, { "r", kPadR }, { "start", kPadStart },
    { "up", kPadUp }, { "down", kPadDown }, { "left", kPadLeft }, { "right", kPadRight },
    { nullptr, 0 },
};
static const SName kExtensions[] = {
    { "none", kHostExtensionNone }, { "nunchuk", kHostExtensionNunchuk },
    { "classic", kHostExtensionClassic }, { nullptr, 0 },
};
static const SName kHomeChoices[] = {
    { "continue", kHostHomeContinue }, { "menu", kHostHomeMenu }, { "reset", kHostHomeReset },
    { nullptr, 0 },
};
static const SName kDiscStates[] = {
    { "ready", (u32)kDVDStateEnd }, { "busy", (u32)kDVDStateBusy }, { "nodisc", (u32)kDVDStateNoDisc },
    { "wrong", (u32)kDVDStateWrongDisc }, { "retry", (u32)kDVDStateRetry },
    { "fatal", (u32)kDVDStateFatalError }, { nullptr, 0 },
};

enum EArgument {
    kArgNone,
    kArgOptionalExtension,   // one word of kExtensions, or nothing (none)
    kArgExtension,
    kArgButtons,             // words of the device's button table; "all"/"none" as noted
    kArgClassicButtons,
    kArgFloats,              // count floats within [lo, hi]
    kArgPointer,             // x y [distance]
    kArgLevel,               // 0 to 4
    kArgHomeChoice,
};

// Device classes as bits, so that one command can list several. Home and disc lines are parsed
// before the command table is searched, so no command names kHome.
enum { kRemotes = 1, kBoard = 2, kPads = 4, kHome = 8 };

// One row drives both parsing and writing: the name is matched on the way in and printed on the
// way out.
struct SCommand {
    const char* name;
    u8 command;
    u8 devices;
    u8 argument;
    u8 count;      // floats
    f32 lo, hi;
};

// Each row needs a command code of its own, because writing an event back finds the row by code
// alone. "pointer off" has a code but no row and is handled apart in both directions.
static const SCommand kCommands[] = {
    { "connect",         kHostCmdConnect,        kRemotes | kBoard | kPads, kArgOptionalExtension, 0, 0, 0 },
    { "disconnect",      kHostCmdDisconnect,     kRemotes | kBoard | kPads, kArgNone, 0, 0, 0 },
    { "extension",       kHostCmdExtension,      kRemotes, kArgExtension, 0, 0, 0 },
    { "press",           kHostCmdPress,          kRemotes | kPads, kArgButtons, 0, 0, 0 },
    { "release",         kHostCmdRelease,        kRemotes | kPads, kArgButtons, 0, 0, 0 },
    { "hold",            kHostCmdHold,           kRemotes | kPads, kArgButtons, 0, 0, 0 },
    { "pointer",         kHostCmdPointer,        kRemotes, kArgPointer, 0, 0, 0 },
    { "acc",             kHostCmdAcc,            kRemotes, kArgFloats, 3, -8.0f, 8.0f },
    { "battery",         kHostCmdBattery,        kRemotes | kBoard, kArgLevel, 0, 0, 0 },
    { "stick",           kHostCmdStick,          kRemotes | kPads, kArgFloats, 2, -1.0f, 1.0f },
    { "nunchuk-acc",     kHostCmdNunchukAcc,     kRemotes, kArgFloats, 3, -8.0f, 8.0f },
    { "classic-press",   kHostCmdClassicPress,   kRemotes, kArgClassicButtons, 0, 0, 0 },
    { "classic-release", kHostCmdClassicRelease, kRemotes, kArgClassicButtons, 0, 0, 0 },
    { "classic-hold",    kHostCmdClassicHold,    kRemotes, kArgClassicButtons, 0, 0, 0 },
    { "lstick",          kHostCmdLeftStick,      kRemotes, kArgFloats, 2, -1.0f, 1.0f },
    { "rstick",          kHostCmdRightStick,     kRemotes, kArgFloats, 2, -1.0f, 1.0f },
    { "weights",         kHostCmdWeights,        kBoard, kArgFloats, 4, -50.0f, 1000.0f },
    { "temperature",     kHostCmdTemperature,    kBoard, kArgFloats, 1, -128.0f, 127.0f },
};

// The pad's stick takes the pad's own range.
static const SCommand kPadStick = { "stick", kHostCmdStick, kPads, kArgFloats, 2, -128.0f, 127.0f };

// Depends on the same order of device numbers as hostInputApply. The disc falls into kHome too.
static int deviceClass(int device)
{
    if (device < kHostInputBoard) return kRemotes;
    if (device == kHostInputBoard) return kBoard;
    if (device < kHostInputHome) return kPads;
    return kHome;
}

static const SName* buttonTable(int device)
{
    return deviceClass(device) == kPads ? kPadButtons : kRemoteButtons;
}

// Needs an exact match, so it suits tables of single choices; a set of several buttons goes
// through putButtons.
static const char* nameOfBits(const SName* table, u32 bits)
{
    for (const SName* n = table; n->name; n++)
        if (n->bits == bits)
            return n->name;
    return nullptr;
}

// Leaves *bits alone when the word is not in the table.
static bool lookUp(const SName* table, const char* word, u32* bits)
{
    for (const SName* n = table; n->name; n++) {
        if (!strcmp(n->name, word)) {
            *bits = n->bits;
            return true;
        }
    }
    return false;
}

// Splits a line into at most 12 lower-case words.
struct SWords {
    // The words point into this copy of the line, so they last only as long as the struct, and a
    // copied struct would still point into the first one.
    char text[256];
    const char* word[12];
    int count;
};

// "Remote1 press A # jump" becomes "remote1", "press", "a". A # ends the line even inside a word.
// An empty or comment-only line succeeds with no words, and the callers decide what that means.
static bool splitWords(const char* line, SWords* w, char* error, int errorSize)
{
    size_t n = strlen(line);
    if (n >= sizeof w->text) {
        snprintf(error, errorSize, "line too long");
        return false;
    }
    memcpy(w->text, line, n + 1);
    w->count = 0;
    char* p = w->text;
    while (*p) {
        while (*p && isspace((unsigned char)*p))
            p++;
        if (!*p || *p == '#')
            break;
        // Checked when another word has been found, so twelve words followed by blanks or a
        // comment still pass.
        if (w->count == 12) {
            snprintf(error, errorSize, "too many words");
            return false;
        }
        w->word[w->count++] = p;
        while (*p && !isspace((unsigned char)*p) && *p != '#') {
            *p = (char)tolower((unsigned char)*p);
            p++;
        }
        if (*p == '#') {
            *p = 0;
            break;
        }
        // Ends the word in place and steps past the blank; at the end of the text the terminator
        // is there already.
        if (*p)
            *p++ = 0;
    }
    return true;
}

// The whole word must be a number within the closed range: "1.5x" fails.
static bool parseFloat(const char* word, f32 lo, f32 hi, f32* out)
{
    char* end;
    errno = 0;
    double v = strtod(word, &end);
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // is refused too.
    if (errno || end == word || *end || !(v >= lo && v <= hi))
        return false;
    *out = (f32)v;
    return true;
}

// "remote" alone means remote 0, while a pad needs its digit. Exactly one digit from 0 to 3 may
// follow, so "remote4" and "remote12" are unknown.
static bool parseDevice(const char* word, int* device)
{
    if (!strcmp(word, "remote")) { *device = kHostInputRemote0; return true; }
    if (!strcmp(word, "board"))  { *device = kHostInputBoard; return true; }
    if (!strcmp(word, "home"))   { *device = kHostInputHome; return true; }
    if (!strcmp(word, "disc"))   { *device = kHostInputDisc; return true; }
    if (!strncmp(word, "remote", 6) && word[6] >= '0' && word[6] <= '3' && !word[7]) {
        *device = kHostInputRemote0 + (word[6] - '0');
        return true;
    }
    if (!strncmp(word, "pad", 3) && word[3] >= '0' && word[3] <= '3' && !word[4]) {
        *device = kHostInputPad0 + (word[3] - '0');
        return true;
    }
    return false;
}

// Needs at least one word, which both callers check first. On failure the event may be partly
// filled and must not be used.
static bool parseWords(const SWords& w, SHostInputEvent* e, char* error, int errorSize)
{
    // Several forms rely on the zeros: "connect" without an extension, "hold none" and unused
    // values set nothing further.
    memset(e, 0, sizeof *e);
    int device;
    if (!parseDevice(w.word[0], &device)) {
        snprintf(error, errorSize, "unknown device '%s'", w.word[0]);
        return false;
    }
    e->device = (u8)device;
    if (device == kHostInputHome) {
        u32 choice;
        if (w.count != 2 || !lookUp(kHomeChoices, w.word[1], &choice)) {
            snprintf(error, errorSize, "home takes continue, menu or reset");
            return false;
        }
        e->command = kHostCmdHomeChoice;
        e->bits = choice;
        return true;
    }
    if (device == kHostInputDisc) {
        u32 state;
        if (w.count != 2 || !lookUp(kDiscStates, w.word[1], &state)) {
            snprintf(error, errorSize, "disc takes ready, busy, nodisc, wrong, retry or fatal");
            return false;
        }
        e->command = kHostCmdDiscStatus;
        e->bits = state;
        return true;
    }
    if (w.count < 2) {
        snprintf(error, errorSize, "'%s' needs a command", w.word[0]);
        return false;
    }
    const SCommand* c = nullptr;
    for (const SCommand& k : kCommands)
        if (!strcmp(k.name, w.word[1]) && (k.devices & deviceClass(device)))
            c = &k;
    // The table's stick row lists pads so that the name is found, but its range is the remote's.
    // With the swap "pad0 stick 64 -64" passes, while "remote stick 64 -64" is refused.
    if (c && c->command == kHostCmdStick && deviceClass(device) == kPads)
        c = &kPadStick;
    if (!c) {
        snprintf(error, errorSize, "'%s' has no command '%s'", w.word[0], w.word[1]);
        return false;
    }
    e->command = c->command;
    int argc = w.count - 2;
    const char* const* argv = w.word + 2;
    switch (c->argument) {
    case kArgNone:
        if (argc) {
            snprintf(error, errorSize, "'%s' takes nothing more", c->name);
            return false;
        }
        return true;
    case kArgOptionalExtension:
    case kArgExtension:
        if (argc == 0 && c->argument == kArgOptionalExtension)
            return true;
        // Only a remote may name an extension, so "board connect nunchuk" is refused although
        // "board connect" is fine.
        if (argc == 1 && deviceClass(device) == kRemotes && lookUp(kExtensions, argv[0], &e->bits))
            return true;
        snprintf(error, errorSize, "'%s' takes none, nunchuk or classic", c->name);
        return false;
    case kArgButtons:
    case kArgClassicButtons: {
        const SName* table = c->argument == kArgClassicButtons ? kClassicButtons : buttonTable(device);
        // "all" is understood for the release commands alone; after press it would be looked up as
        // a button name and refused. The value 0xFFFF is what hostInputFormatEvent turns back into
        // "all".
        if (argc == 1 && !strcmp(argv[0], "all") && (c->command == kHostCmdRelease || c->command == kHostCmdClassicRelease)) {
            e->bits = 0xFFFF;
            return true;
        }
        // The bits are still 0 from the clearing above, which is a hold of no buttons.
        if (argc == 1 && !strcmp(argv[0], "none") && (c->command == kHostCmdHold || c->command == kHostCmdClassicHold))
            return true;
        if (argc == 0) {
            snprintf(error, errorSize, "'%s' needs buttons", c->name);
            return false;
        }
        for (int i = 0; i < argc; i++) {
            u32 bit;
            if (!lookUp(table, argv[i], &bit)) {
                snprintf(error, errorSize, "unknown button '%s'", argv[i]);
                return false;
            }
            e->bits |= bit;
        }
        return true;
    }
    case kArgFloats:
        if (argc != c->count) {
            snprintf(error, errorSize, "'%s' takes %d numbers", c->name, c->count);
            return false;
        }
        for (int i = 0; i < argc; i++) {
            if (!parseFloat(argv[i], c->lo, c->hi, &e->value[i])) {
                snprintf(error, errorSize, "'%s' is not a number from %g to %g", argv[i], c->lo, c->hi);
                return false;
            }
        }
        return true;
    case kArgPointer:
        if (argc == 1 && !strcmp(argv[0], "off")) {
            e->command = kHostCmdPointerOff;
            return true;
        }
        // Set before parsing, so that "pointer 0 0" gets the distance 1 and a third number
        // replaces it.
        e->value[2] = 1.0f;
        if ((argc == 2 || argc == 3) && parseFloat(argv[0], -2.0f, 2.0f, &e->value[0]) &&
            parseFloat(argv[1], -2.0f, 2.0f, &e->value[1]) &&
            (argc == 2 || parseFloat(argv[2], 0.0f, 10.0f, &e->value[2])))
            return true;
        snprintf(error, errorSize, "pointer takes X Y [DIST] (-2 to 2, 0 to 10 m) or off");
        return false;
    case kArgLevel: {
        f32 level;
        // Only whole levels pass: 2 is taken, 2.5 is refused by the comparison with its floor.
        if (argc == 1 && parseFloat(argv[0], 0.0f, 4.0f, &level) && level == floorf(level)) {
            e->bits = (u32)level;
            return true;
        }
        snprintf(error, errorSize, "battery takes a level from 0 to 4");
        return false;
    }
    }
    return false;
}

// Parses one event without applying it. Unlike in a script, an empty or comment-only line is an
// error here, and a time mark is refused as an unknown device.
bool hostInputParseEvent(const char* line, SHostInputEvent* event, char* error, int errorSize)
{
    SWords w;
    if (!splitWords(line, &w, error, errorSize))
        return false;
    if (w.count == 0) {
        snprintf(error, errorSize, "empty line");
        return false;
    }
    return parseWords(w, event, error, errorSize);
}

// ---- Writing events back -------------------------------------------------------------

struct SText {
    // Where the next piece goes; left counts the room from here, terminator included. Once ok is
    // false it stays so.
    char* p;
    int left;
    bool ok;
};

static void put(SText& t, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void put(SText& t, const char* format, ...)
{
    // After one piece has not fitted the later ones are skipped, so callers can write a whole line
    // and test ok once at the end.
    if (!t.ok)
        return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(t.p, t.left, format, args);
    va_end(args);
    // vsnprintf answers the length it wanted without the terminator, so with 8 bytes left 7
    // characters fit and 8 count as a failure.
    if (n < 0 || n >= t.left) {
        t.ok = false;
        return;
    }
    t.p += n;
    t.left -= n;
}

// Names come out in table order: an event parsed from "b a" is written as "a b".
static void putButtons(SText& t, const SName* table, u32 bits)
{
    for (const SName* n = table; n->name; n++)
        if (bits & n->bits)
            put(t, " %s", n->name);
}

// The reverse of hostInputParseEvent. False when the text does not fit or the event has no script
// form; the buffer may then hold the start of a line.
bool hostInputFormatEvent(const SHostInputEvent& e, char* text, int size)
{
    if (size < 1)
        return false;
    SText t = { text, size, true };
    text[0] = 0;
    // Remote 0 is written without its digit; parseDevice reads both forms as the same device.
    if (e.device == kHostInputRemote0)
        put(t, "remote");
    else if (e.device < kHostInputBoard)
        put(t, "remote%d", e.device);
    else if (e.device == kHostInputBoard)
        put(t, "board");
    else if (e.device < kHostInputHome)
        put(t, "pad%d", e.device - kHostInputPad0);
    else if (e.device == kHostInputHome) {
        const char* choice = nameOfBits(kHomeChoices, e.bits);
        put(t, "home %s", choice ? choice : "continue");
        return t.ok;
    } else if (e.device == kHostInputDisc) {
        const char* state = nameOfBits(kDiscStates, e.bits);
        if (!state)
            return false;
        put(t, "disc %s", state);
        return t.ok;
    } else
        return false;

    // The search goes by code and not by device. A pad's stick finds the remote's row, which
    // serves as well, since only the name and the count of two are used here.
    const SCommand* c = nullptr;
    for (const SCommand& k : kCommands)
        if (k.command == e.command)
            c = &k;
    // Comes before the test for a missing row, because this command has none.
    if (e.command == kHostCmdPointerOff) {
        put(t, " pointer off");
        return t.ok;
    }
    if (!c)
        return false;
    put(t, " %s", c->name);
    switch (c->argument) {
    case kArgOptionalExtension:
    case kArgExtension:
        // A connect without an extension is written bare, while the extension command needs its
        // word, "none" included.
        if (e.bits || c->argument == kArgExtension)
            put(t, " %s", nameOfBits(kExtensions, e.bits) ? nameOfBits(kExtensions, e.bits) : "none");
        break;
    case kArgButtons:
    case kArgClassicButtons: {
        const SName* table = c->argument == kArgClassicButtons ? kClassicButtons : buttonTable(e.device);
        // The order of the tests matters: no bits are fine for a hold, which becomes "none", but a
        // press or release of nothing has no script form and is refused.
        if (e.bits == 0xFFFF && (e.command == kHostCmdRelease || e.command == kHostCmdClassicRelease))
            put(t, " all");
        else if (e.bits == 0 && (e.command == kHostCmdHold || e.command == kHostCmdClassicHold))
            put(t, " none");
        else if (e.bits == 0)
            return false;
        else
            putButtons(t, table, e.bits);
        break;
    }
    case kArgFloats:
        // Nine significant digits bring a 32-bit float back exactly when the line is parsed again:
        // 0.1 is written as 0.100000001.
        for (int i = 0; i < c->count; i++)
            put(t, " %.9g", e.value[i]);
        break;
    case kArgPointer:
        put(t, " %.9g %.9g %.9g", e.value[0], e.value[1], e.value[2]);
        break;
    case kArgLevel:
        put(t, " %u", e.bits);
        break;
    default:
        break;
    }
    return t.ok;
}

// ---- The timeline --------------------------------------------------------------------

enum EWhen : u8 {
    kAtOnce = 0,
    kAtFrame = 1,
    kAtTime = 2,   // console ticks
};

// The mark is counted from the moment the script was loaded, in frames or in ticks as when says;
// for kAtOnce it plays no part.
struct STimedEvent {
    EWhen when;
    s64 at;
    SHostInputEvent event;
};

// The table belongs to the timeline, which frees it when another script is loaded or on reset.
// Entries before gScriptNext have been applied.
static STimedEvent* gScript;
static int gScriptCount;
static int gScriptNext;
static s64 gScriptFrame;   // frame and time base at loading
static s64 gScriptTicks;

// Reads a mark such as "@30" (frame 30), "@1.5s" (seconds) or "@+10" (10 frames after the last
// frame mark). Frames and seconds each keep their own last mark: after "@30" and "@2s", "@+5"
// means frame 35.
static bool parseMark(const char* word, EWhen* when, s64* at, s64* lastFrame, s64* lastTicks,
                      char* error, int errorSize)
{
    const char* p = word + 1;
    bool relative = *p == '+';
    if (relative)
        p++;
    size_t n = strlen(p);
    bool seconds = n > 0 && p[n - 1] == 's';
    char number[32];
    // Subtracting the flag leaves out the closing "s". The number may have up to 31 characters,
    // leaving one byte for the terminator.
    if (n == 0 || n - seconds >= sizeof number) {
        snprintf(error, errorSize, "bad time mark '%s'", word);
        return false;
    }
    memcpy(number, p, n - seconds);
    number[n - seconds] = 0;
    char* end;
    errno = 0;
    double v = strtod(number, &end);
    // Frames must be whole, seconds may have a fraction. The upper bound keeps the conversion to
    // s64 well within range, and the negated test refuses NaN.
    if (errno || end == number || *end || !(v >= 0.0 && v < 1e7) || (!seconds && v != floor(v))) {
        snprintf(error, errorSize, "bad time mark '%s'", word);
        return false;
    }
    s64* last = seconds ? lastTicks : lastFrame;
    // Rounds to the nearest tick; a plain cast would drop a tick whenever the product came out
    // just below a whole number.
    s64 value = seconds ? (s64)llround(v * OS_TIMER_CLOCK) : (s64)v;
    if (relative)
        value += *last;
    // Only marks of the same kind are compared: "@20" after "@30" is refused, a repeated "@30" is
    // not.
    if (value < *last) {
        snprintf(error, errorSize, "time mark '%s' goes back in time", word);
        return false;
    }
    *last = value;
    *when = seconds ? kAtTime : kAtFrame;
    *at = value;
    return true;
}

// Parses the whole text into a new table and installs it only when every line was good, so a bad
// script leaves the current one running. The first bad line ends the parsing, with its number in
// the error.
bool hostInputLoadScriptText(const char* text, char* error, int errorSize)
{
    // Count lines for the event table.
    int capacity = 1;
    // One place for each line break and one for a last line without it. Blank lines and time marks
    // only leave places unused.
    for (const char* p = text; *p; p++)
        capacity += *p == '\n';
    STimedEvent* events = (STimedEvent*)calloc(capacity, sizeof(STimedEvent));
    if (!events) {
        snprintf(error, errorSize, "out of memory");
        return false;
    }
    int count = 0;
    EWhen when = kAtOnce;
    s64 at = 0, lastFrame = 0, lastTicks = 0;
    int lineNumber = 0;
    const char* p = text;
    while (*p) {
        lineNumber++;
        const char* end = strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        char line[256];
        char why[160];
        bool ok = n < sizeof line;
        if (!ok)
            snprintf(why, sizeof why, "line too long");
        if (ok) {
            memcpy(line, p, n);
            line[n] = 0;
            if (n && line[n - 1] == '\r')
                line[n - 1] = 0;
            SWords w;
            ok = splitWords(line, &w, why, sizeof why);
            if (ok && w.count > 0) {
                if (w.word[0][0] == '@') {
                    // The word count is tested first, so with extra words parseMark does not run
                    // and the message is written below. The mark applies to every event line up to
                    // the next mark.
                    ok = w.count == 1 && parseMark(w.word[0], &when, &at, &lastFrame, &lastTicks, why, sizeof why);
                    if (!ok && w.count != 1)
                        snprintf(why, sizeof why, "a time mark stands alone on its line");
                } else {
                    // Parsed straight into the next free place, which is kept only when the count
                    // moves on.
                    STimedEvent& t = events[count];
                    ok = parseWords(w, &t.event, why, sizeof why);
                    if (ok) {
                        t.when = when;
                        t.at = at;
                        count++;
                    }
                }
            }
        }
        if (!ok) {
            snprintf(error, errorSize, "input script line %d: %s", lineNumber, why);
            free(events);
            return false;
        }
        // After a last line without a line break this lands on the terminator and ends the loop.
        p = end ? end + 1 : p + n;
    }
    // The table, its count, its position and its starting point change under one lock, so
    // hostInputUpdate cannot meet a mix of the old script and the new.
    hostInputLock();
    free(gScript);
    gScript = events;
    gScriptCount = count;
    gScriptNext = 0;
    // Marks count from here: in a script loaded at frame 100, "@30" is due at frame 130.
    gScriptFrame = hostFrameCount();
    gScriptTicks = OSGetTime();
    hostInputUnlock();
    return true;
}

// Reads the whole file, then leaves the parsing and installing to hostInputLoadScriptText.
bool hostInputLoadScriptFile(const char* path, char* error, int errorSize)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(error, errorSize, "can't open input script '%s': %s", path, strerror(errno));
        return false;
    }
    // Scripts are text for people; a megabyte is far beyond any of them.
    // The buffer grows with what is read, so a short script takes little.
    enum { kMaxScript = 1 << 20 };
    size_t capacity = 4096, n = 0;
    // The extra byte, here and when growing, is for the terminator written after the last read.
    char* text = (char*)malloc(capacity + 1);
    while (text && n <= kMaxScript) {
        n += fread(text + n, 1, capacity - n, f);
        // A short read means the end of the file or an error, told apart by ferror below. A full
        // buffer may have more to come and is doubled.
        if (n < capacity)
            break;
        capacity *= 2;
        char* grown = (char*)realloc(text, capacity + 1);
        // realloc leaves the old block alone when it fails, so it is freed here; the null pointer
        // then ends the loop and is reported below.
        if (!grown)
            free(text);
        text = grown;
    }
    // Must be asked before the file is closed.
    bool readError = ferror(f);
    fclose(f);
    // A zero byte would end the text early for the parser and silently drop the rest, so such a
    // file is refused. A file of exactly 1048576 bytes still passes.
    if (!text || readError || n > kMaxScript || memchr(text, 0, n)) {
        snprintf(error, errorSize, "input script '%s' can't be read, is too long or is not text", path);
        free(text);
        return false;
    }
    text[n] = 0;
    bool ok = hostInputLoadScriptText(text, error, errorSize);
    free(text);
    return ok;
}

// Applies every event that has come due since the last call. Several can fall into one call, such
// as a press and its release, which is when the button queues matter.
void hostInputUpdate()
{
    hostInputLock();
    s64 frame = hostFrameCount() - gScriptFrame;
    s64 ticks = OSGetTime() - gScriptTicks;
    while (gScriptNext < gScriptCount) {
        const STimedEvent& t = gScript[gScriptNext];
        bool due = t.when == kAtOnce || (t.when == kAtFrame && t.at <= frame) ||
                   (t.when == kAtTime && t.at <= ticks);
        // Events go strictly in file order, so one that is not due holds back those after it: an
        // event under "@1s" that follows one under "@100" waits for frame 100 even when the second
        // has passed.
        if (!due)
            break;
        hostInputApply(t.event);
        gScriptNext++;
    }
    hostInputUnlock();
}

// False without a script, and as soon as the last event has been applied; button states may still
// be waiting in the queues then.
bool hostInputScriptPending()
{
    hostInputLock();
    bool pending = gScriptNext < gScriptCount;
    hostInputUnlock();
    return pending;
}

// Drops the script and puts every device, the home choice and the drive back to their starting
// state.
void hostInputReset()
{
    hostInputLock();
    free(gScript);
    gScript = nullptr;
    gScriptCount = gScriptNext = 0;
    for (SHostRemote& r : gRemotes)
        resetRemote(r);
    memset(gButtonQueues, 0, sizeof gButtonQueues);
    // Cleared first because resetBoard keeps the pairing it finds.
    gBoard.paired = false;
    resetBoard();
    memset(gPads, 0, sizeof gPads);
    gHomeChoice = kHostHomeNone;
    // The state that a script line "disc ready" sets.
    DVDHostSetDriveStatus(kDVDStateEnd);
    hostInputUnlock();
}

// Loads the script and, on failure, prints the reason to the standard error stream; what a false
// answer leads to is the caller's choice.
bool hostInputOption(const char* path)
{
    char error[512];
    if (hostInputLoadScriptFile(path, error, sizeof error))
        return true;
    fprintf(stderr, "ruvu: %s\n", error);
    return false;
}

// Records start as after hostInputReset: remotes with full batteries.
static struct SInitialRecords {
    // Runs before main, since static storage starts as zeros and a zeroed remote would have an
    // empty battery. The pads and button queues start correctly as zeros and need nothing here.
    SInitialRecords()
    {
        for (SHostRemote& r : gRemotes)
            resetRemote(r);
        resetBoard();
    }
} gInitialRecords;
