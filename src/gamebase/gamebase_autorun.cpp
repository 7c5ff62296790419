// Automation: a command file on the disc drives the game unattended (god
// mode on): levels load and unload, the game waits while a level runs,
// script functions run to their end, settings change, profiles and memory
// reports are written, and the game quits. Every step goes to a log; a
// recovery file lets a run that crashed resume further on at the next start.
//
// The command file is taken only from the disc itself (never from the
// archives or the staging area), and the reports it asks for are written
// only as plain names inside the output's "automation" folder.

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "console/os.h"
#include "console/os_calendar.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "platform/system.h"
#include "render/resources/texture_cache.h"

namespace {

// Runs a text file of commands in steps spread over many calls. enterAutorunMode parses the whole
// file once without executing it, picks the starting line and writes the recovery file;
// processAutorunFile then reopens the file on each step, skips the lines already done and executes
// commands until one needs the game to do something first. What survives between calls is
// autorunLine, the count of lines consumed, autorunState, what the run is waiting for, and
// autorunWait, the time or thread concerned. Ending a run empties the recovery file, so text left
// in it means the last run was cut short.
const char kAutorunFilename[] = "autorun.txt";
const char kAutorunLogFilename[] = "automation\\autorun.log";
const char kAutorunRecoveryLogFilename[] = "automation\\auto_recovery.log";
const char kSourceUnit[] = "gamebase_autorun.cpp";

enum {
    kMaxLine = 1024,        // a command line is read 1023 characters at a time
    kMaxLogMessage = 4096,
    kMaxName = 64,          // a command name: 63 characters
    kMaxTag = 64,
    kMaxValue = 256,
    kMaxRecoveryBytes = 256,
};

// The console's local time in asctime's form, new line included.
void localTimeText(char* out, int size)
{
    // The modulo on the weekday and month keeps the indexes inside these tables whatever the
    // calendar gives.
    static const char* const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    OSCalendarTime t;
    OSTicksToCalendarTime(OSGetTime(), &t);
    snprintf(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[t.wday % 7], kMonths[t.mon % 12], t.mday, t.hour,
             t.min, t.sec, t.year);
}

// "autorun.txt" looked up on the disc alone.
bool findAutorunFile(SFileInfo* info)
{
    memset(info, 0, sizeof *info);
    if (!info->setName(nullptr, kAutorunFilename))
        return false;
    // The guard is lifted for this one lookup and put back to its former value, not to a fixed
    // one, so a caller that had it set keeps it.
    const bool guard = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    const bool found = getLocalFileInfo(info);
    gShouldNotHitTheDisk = guard;
    return found;
}

bool openAutorunFile(CInStreamFile& in)
{
    SFileInfo info;
    if (!findAutorunFile(&info))
        return false;
    // Opening touches the disc as well, so the guard is lifted a second time; findAutorunFile has
    // already restored it.
    const bool guard = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    const bool ok = in.open(info, eFileModeText);
    gShouldNotHitTheDisk = guard;
    return ok;
}

// The recovery file, read back from where the program writes: its bytes
// (at most kMaxRecoveryBytes - 1, terminated); -1 when it cannot be read.
int readRecoveryFile(char* text)
{
    // The buffer must hold kMaxRecoveryBytes. An empty file and a failed read both give 0 with an
    // empty string, while -1 is kept for a file that cannot be opened; enterAutorunMode relies on
    // the difference.
    void* file = osFileOpen(kAutorunRecoveryLogFilename, "rb");
    if (!file)
        return -1;
    const int n = osFileRead(file, text, kMaxRecoveryBytes - 1);
    osFileClose(file);
    text[n > 0 ? n : 0] = 0;
    return n > 0 ? n : 0;
}

// The first line is fixed text and the second is the number of command file lines to skip at the
// next start. The reader looks for the number after the first line break, so the two must keep
// this order.
void writeRecoveryFile(int line)
{
    COutStreamFile out;
    if (!out.open(kAutorunRecoveryLogFilename, "wt"))
        return;
    out.printf("Please do not delete this file\n");
    if (line >= 0)
        out.printf("%d", line);
    out.close();
}

// A line as the commands see it: the comment cut, white space trimmed.
void cleanLine(char* line)
{
    // The comment goes first, because cutting it can leave spaces at the end: "wait(time=2)  //
    // settle" becomes "wait(time=2)" once both steps are done.
    removeCPlusPlusComments(line);
    trimSpace(line);
}

// A report or profile name of a command: a plain file name, never a
// path that could lead out of the automation folder.
bool isPlainFileName(const char* name)
{
    // An empty name is refused too, and so is any name with two dots in a row, even inside a word.
    if (!name[0] || strchr(name, '\\') || strchr(name, '/') || strchr(name, ':') || strstr(name, ".."))
        return false;
    return true;
}

const char* skipSpace(const char* p)
{
    // The cast matters: isspace is undefined for negative values, which a plain char can hold.
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// Copies [from, to) trimmed into out (size bytes); false when it does not fit.
bool copyTrimmed(char* out, int size, const char* from, const char* to)
{
    while (from < to && isspace((unsigned char)*from))
        from++;
    while (to > from && isspace((unsigned char)to[-1]))
        to--;
    // The size includes the terminator, so 63 characters fit a buffer of 64. On failure the buffer
    // is left untouched.
    if (to - from >= size)
        return false;
    memcpy(out, from, to - from);
    out[to - from] = 0;
    return true;
}

// What reading the autorun file's next command gave.
enum EAutorunRead { eAutorunReadCommand, eAutorunReadEnd, eAutorunReadFailed, eAutorunReadSyntax };

// Reads lines, counting each one read in lineNumber, until one holds a
// command, and parses it into its name, tags and values; blank lines and
// comments are passed over. The check on entering and the run read the file
// alike.
EAutorunRead readAutorunCommand(CInStreamFile& in, int& lineNumber, char* name, CStrList& tags, CStrList& values)
{
    char line[kMaxLine];
    for (;;) {
        if (in.eof())
            return eAutorunReadEnd;
        const int r = in.getLine(line, sizeof line);
        // The end of the file is tested before the count goes up, since no line was read. Other
        // failures are counted first, so that the log can name the line that failed.
        if (r == -1)
            return eAutorunReadEnd;
        lineNumber++;
        if (r < 0)
            return eAutorunReadFailed;
        cleanLine(line);
        if (!line[0])
            continue;
        return parseBatchCommandLine(line, name, tags, values) ? eAutorunReadCommand : eAutorunReadSyntax;
    }
}

} // namespace

// ---- The command line ------------------------------------------------------------------------

bool parseBatchCommandLine(const char* line, char* name, CStrList& tags, CStrList& values)
{
    // Splits "name(tag=value, tag=value)" into a name and two parallel lists. The line must come
    // in trimmed. The name buffer must hold kMaxName characters. False means a syntax error, and
    // the lists may then already hold the pairs read before it.
    const char* open = strchr(line, '(');
    const char* nameEnd = open ? open : line + strlen(line);
    // The length is measured before trimming, so spaces ahead of the parenthesis count towards the
    // 63 characters. Having passed this test, the copy below cannot fail.
    const int nameLength = (int)(nameEnd - line);
    if (nameLength == 0 || nameLength >= kMaxName)
        return false;
    copyTrimmed(name, kMaxName, line, nameEnd);
    const char* p = skipSpace(nameEnd);
    // A name without parentheses is a complete command with no parameters.
    if (!*p)
        return true;
    if (*p != '(')
        return false;
    p = skipSpace(p + 1);
    const char* end = p + strlen(p);
    // The closing parenthesis has to be the last character of the line. Parentheses inside a value
    // are therefore harmless: in call(prototype=void start()) just the outer one is taken off.
    if (end == p || end[-1] != ')')
        return false;
    end--;
    while (end > p && isspace((unsigned char)end[-1]))
        end--;
    while (p < end) {
        // Runs of commas and spaces count as one separator, so "a=1,,b=2" gives two parameters and
        // a trailing comma gives none.
        while (p < end && (isspace((unsigned char)*p) || *p == ','))
            p++;
        if (p >= end)
            break;
        const char* tagEnd = p;
        while (tagEnd < end && *tagEnd != ',' && *tagEnd != '=')
            tagEnd++;
        // Nothing stands before the equals sign, as in "=5".
        if (tagEnd == p)
            return false;
        char tag[kMaxTag];
        if (!copyTrimmed(tag, sizeof tag, p, tagEnd))
            return false;
        p = tagEnd;
        // A tag without an equals sign gets an empty value, so each tag still has a value at the
        // same index.
        char value[kMaxValue] = "";
        if (p < end && *p == '=') {
            p++;
            while (p < end && isspace((unsigned char)*p))
                p++;
            if (p < end && *p == '"') {
                // A quoted value may hold commas, which would end a plain one. It has no escapes,
                // so the next quote closes it, and empty quotes are a syntax error.
                const char* close = (const char*)memchr(p + 1, '"', end - (p + 1));
                if (!close || close == p + 1)
                    return false;
                if (close - (p + 1) >= kMaxValue)
                    return false;
                memcpy(value, p + 1, close - (p + 1));
                value[close - (p + 1)] = 0;
                p = close + 1;
            } else {
                // A plain value runs to the next comma and is trimmed. It may be empty, so "a=" is
                // accepted where a="" is not.
                const char* valueEnd = p;
                while (valueEnd < end && *valueEnd != ',')
                    valueEnd++;
                if (!copyTrimmed(value, sizeof value, p, valueEnd))
                    return false;
                p = valueEnd;
            }
        }
        // Added as a pair, so values.get(i) belongs to tags.get(i); the commands rely on this.
        tags.add(tag);
        values.add(value);
    }
    return true;
}

// ---- The log ------------------------------------------------------------------------------------

void CGameBase::updateAutorunLog(const char* format, ...)
{
    char text[kMaxLogMessage];
    va_list args;
    va_start(args, format);
    std::__zevi_vsprintf(text, sizeof text, format, args);
    va_end(args);
    COutStreamFile log;
    // The file is opened, appended to and closed for each message, so what was logged before a
    // crash is already written. If it cannot be opened, the message still reaches the debug
    // output.
    if (log.open(kAutorunLogFilename, "at")) {
        log.write(text, (int)strlen(text));
        log.close();
    }
    debugPrint(text);
}

void CGameBase::exitAutorunMode()
{
    // The common end of a run, used after success and failure alike. It resets the state to
    // eAutorunNext, so a caller that wants another state reported must set it afterwards.
    autorunLine = -1;
    autorunState = eAutorunNext;
    char now[64];
    localTimeText(now, sizeof now);
    updateAutorunLog("Autorun log closed %s\n", now);
    // Opening for writing empties the file. The next start then reads 0 bytes and begins from the
    // top instead of recovering.
    COutStreamFile recovery;
    if (recovery.open(kAutorunRecoveryLogFilename, "wt"))
        recovery.close();
    setDeveloperSwitch(eSwitchGodMode, 0);
}

// ---- Entering ------------------------------------------------------------------------------------

bool CGameBase::hasAutorunFile()
{
    SFileInfo info;
    return findAutorunFile(&info);
}

// Returns true when a run has started. Once the file has been found, each failure is logged and
// goes through exitAutorunMode, which also clears the recovery file, so the same failed start is
// not taken for a crash.
bool CGameBase::enterAutorunMode()
{
    SFileInfo info;
    if (!findAutorunFile(&info))
        return false;
    autorunLine = -1;
    char recovery[kMaxRecoveryBytes];
    char now[64];
    localTimeText(now, sizeof now);
    // Text in the recovery file means that the last run did not reach exitAutorunMode. The old log
    // is then kept and added to; otherwise it is emptied.
    if (readRecoveryFile(recovery) > 0) {
        updateAutorunLog("\n\nRecovering from possible crash: %s %s %s\n", kSourceUnit, __DATE__, __TIME__);
    } else {
        COutStreamFile log;
        if (log.open(kAutorunLogFilename, "wt"))
            log.close();
    }
    updateAutorunLog("Autorun log opened %s\n", now);
    updateAutorunLog("%s compiled %s %s\n", kSourceUnit, __DATE__, __TIME__);

    CInStreamFile in;
    if (!openAutorunFile(in)) {
        updateAutorunLog("Failed to open file '%s' for reading", kAutorunFilename);
        exitAutorunMode();
        return false;
    }
    // A trial pass: a syntax error on the last line stops the run before the first command
    // executes. It also leaves the number of lines in the file in this counter, which bounds the
    // recovered line below.
    int lines = 0;
    for (;;) {
        char name[kMaxName];
        // Declared inside the loop so that each command starts with empty lists; the parser only
        // adds to them.
        CStrList tags, values;
        const EAutorunRead read = readAutorunCommand(in, lines, name, tags, values);
        if (read == eAutorunReadEnd)
            break;
        if (read == eAutorunReadFailed) {
            updateAutorunLog("%s(%d) : Failed to read line", kAutorunFilename, lines);
            exitAutorunMode();
            return false;
        }
        if (read == eAutorunReadSyntax) {
            updateAutorunLog("%s(%d) : Syntax error.\n", kAutorunFilename, lines);
            exitAutorunMode();
            return false;
        }
    }
    in.close();

    int line = 0;
    autorunState = eAutorunNext;
    if (readRecoveryFile(recovery) >= 0) {
        const char* second = strchr(recovery, '\n');
        int recovered;
        if (second && sscanf(second + 1, "%d", &recovered) == 1)
            line = recovered;
    }
    // The file may have become shorter since the number was written.
    if (line > lines || line < 0) {
        updateAutorunLog("%s(%d) : Failed to recover. Skipping autorun.\n", kAutorunFilename, line);
        exitAutorunMode();
        return false;
    }
    // Nothing is left to run after skipping that many lines. This covers an empty file and a
    // recovery that has moved past the last line.
    if (line == lines) {
        updateAutorunLog("%s(%d) : Failed to execute autorun file.\n", kAutorunFilename, line);
        exitAutorunMode();
        return false;
    }
    autorunLine = line;
    // Written before any command runs, so that it is in place if the first one crashes. A fresh
    // start writes 1; after a crash the next start reads 1, skips the first line and writes 2, so
    // repeated crashes move the start on a line at a time.
    writeRecoveryFile(line + 1);
    setDeveloperSwitch(eSwitchGodMode, 1);
    return true;
}

// ---- Running ---------------------------------------------------------------------------------------

int CGameBase::processAutorunFile()
{
    // Outside a run the stored state is reported. After exitGame that is eAutorunQuit, so the
    // request to quit stays visible on later calls.
    if (!isInAutorunMode())
        return autorunState;
    switch (autorunState) {
    case eAutorunQuit:
        return eAutorunQuit;
    case eAutorunWait:
        // The time runs down by the frame's length while the game loop runs, so a 2 second wait at
        // half a second a frame ends on the fourth call. Without a running loop the wait is over
        // at once.
        if (gameLoopRunning) {
            autorunWait.seconds -= frameSeconds;
            if (autorunWait.seconds > 0.0f)
                return eAutorunWait;
        }
        break;
    case eAutorunThread: {
        // The thread is looked up again by its handle on each call, and a negative index means it
        // is gone. One that is still found but no longer live is killed before the run goes on.
        const int thread = DromelVirtualMachine::findThreadByHandle((u32)autorunWait.thread);
        if (thread >= 0 && DromelVirtualMachine::isThreadLive(thread))
            return eAutorunThread;
        if (thread >= 0)
            DromelVirtualMachine::killThread(thread);
        break;
    }
    case eAutorunNext:
    case 7:
        break;
    default:
        // Loading and unloading do not arrive here, since they are stored as eAutorunNext before
        // being returned.
        updateAutorunLog("Unexpected order of operations. Internal error.");
        exitAutorunMode();
        return eAutorunError;
    }

    // A level queued by an earlier step is dropped, so the queue holds just what this step asks
    // for.
    clearLevelQueue();
    CInStreamFile in;
    if (!openAutorunFile(in)) {
        updateAutorunLog("%s(%d) : Failed to open file", kAutorunFilename, -1);
        exitAutorunMode();
        return eAutorunError;
    }
    char line[kMaxLine];
    // The stream is not kept open between calls, so the lines already consumed are read past. They
    // are read with the same buffer size as the commands, so a line too long for it splits, and
    // counts, in the same way.
    for (int i = 0; i < autorunLine; i++) {
        if (in.getLine(line, sizeof line) < 0) {
            updateAutorunLog("%s(%d) : Failed to read from file", kAutorunFilename, autorunLine);
            exitAutorunMode();
            return eAutorunError;
        }
    }
    for (;;) {
        char name[kMaxName];
        CStrList tags, values;
        // Advances autorunLine itself, over blank lines and comments too, so the next call skips
        // exactly what has been read.
        const EAutorunRead read = readAutorunCommand(in, autorunLine, name, tags, values);
        if (read == eAutorunReadEnd) {
            exitAutorunMode();
            return eAutorunNext;
        }
        if (read == eAutorunReadFailed) {
            updateAutorunLog("%s(%d) : Failed to read next command.\n", kAutorunFilename, autorunLine);
            exitAutorunMode();
            return eAutorunError;
        }
        if (read == eAutorunReadSyntax) {
            updateAutorunLog("%s(%d) : Syntax error.\n", kAutorunFilename, autorunLine);
            exitAutorunMode();
            return eAutorunError;
        }
        updateAutorunLog("%s(%d) : Processing command '%s'\n", kAutorunFilename, autorunLine, name);
        const int result = executeAutorunCommand(name, tags, values);
        // Stored before the switch because a wait or a thread has to be recognised by the next
        // call.
        autorunState = result;
        switch (result) {
        case eAutorunNext:
            continue;
        case eAutorunQuit:
            exitAutorunMode();
            // Set after the exit, which has just put the state back to eAutorunNext.
            autorunState = eAutorunQuit;
            return eAutorunQuit;
        case eAutorunWait:
            // A wait of zero or less, or one outside the game loop, goes straight on to the next
            // command.
            if (gameLoopRunning && autorunWait.seconds > 0.0f)
                return eAutorunWait;
            continue;
        case eAutorunLoadLevel:
        case eAutorunUnloadLevel:
            // The caller carries out the level change, and the next call then carries on with the
            // following command.
            autorunState = eAutorunNext;
            return result;
        case eAutorunThread:
            // The caller is told to wait, while the stored state stays eAutorunThread so that the
            // next call checks the thread and not the clock.
            return eAutorunWait;
        default:
            exitAutorunMode();
            return eAutorunError;
        }
    }
}

// ---- The commands ----------------------------------------------------------------------------------

namespace {

// The optional file name of a dump command: its value, or null for none;
// false after logging when the parameters are wrong.
bool dumpFileName(CGameBase& game, const char* command, CStrList& tags, CStrList& values, const char** name)
{
    *name = nullptr;
    const char* error = nullptr;
    // Declared outside the branches because error points into it until the message is logged.
    char token[kMaxTag + 64];
    if (tags.n() > 1) {
        snprintf(token, sizeof token, "Expecting no more than 1 parameter for command '%s'.\n", command);
        error = token;
    } else if (tags.n() == 1 && __zevi_stricmp(tags.get(0), "filename") != 0) {
        snprintf(token, sizeof token, "Invalid token '%.63s' in command '%s'.\n", tags.get(0), command);
        error = token;
    } else if (tags.n() == 1 && !isPlainFileName(values.get(0))) {
        snprintf(token, sizeof token, "Invalid file name in command '%s'.\n", command);
        error = token;
    }
    if (error) {
        game.updateAutorunLog("%s", error);
        game.updateAutorunLog("Syntax is %s([filename=<filename>]).\n", command);
        return false;
    }
    if (tags.n() == 1)
        *name = values.get(0);
    return true;
}

// The value of a command that takes exactly one named parameter, or null
// after logging when the parameter is missing, extra or misnamed.
const char* singleValue(CGameBase& game, const char* command, const char* tag, const char* syntax, CStrList& tags,
                        CStrList& values)
{
    if (tags.n() != 1) {
        game.updateAutorunLog("Expecting 1 parameter for command '%s'.\n", command);
        return nullptr;
    }
    // The tag is compared without regard to case, as the command names are.
    if (__zevi_stricmp(tags.get(0), tag) != 0) {
        game.updateAutorunLog("Invalid tag. Syntax is '%s'.\n", syntax);
        return nullptr;
    }
    return values.get(0);
}

// Only the start of the text has to be a number: "2.5s" reads as 2.5, and the integer form reads
// "3.7" as 3.
bool parseNumber(const char* text, float* out) { return sscanf(text, "%f", out) == 1; }
bool parseNumber(const char* text, int* out) { return sscanf(text, "%d", out) == 1; }

// Reads the number of a command that takes exactly one named parameter;
// false after logging when the parameter is wrong or is not a number.
template <typename T>
bool singleNumber(CGameBase& game, const char* command, const char* tag, const char* syntax, CStrList& tags,
                  CStrList& values, T* out)
{
    const char* text = singleValue(game, command, tag, syntax, tags, values);
    if (!text)
        return false;
    if (!parseNumber(text, out)) {
        game.updateAutorunLog("Invalid value parameter. Syntax is '%s'.\n", syntax);
        return false;
    }
    return true;
}

// The three parameters must come in the order category, label, value. Errors are logged and the
// run goes on, since each path returns eAutorunNext.
int setGlobalVariable(CGameBase& game, CStrList& tags, CStrList& values)
{
    const char* const kSyntax =
        "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n";
    if (tags.n() != 3) {
        game.updateAutorunLog("Expecting 3 parameters for command 'setGlobalVariable'.\n");
        game.updateAutorunLog("%s", kSyntax);
        return CGameBase::eAutorunNext;
    }
    if (__zevi_stricmp(tags.get(0), "category") != 0 || __zevi_stricmp(tags.get(1), "label") != 0 ||
        __zevi_stricmp(tags.get(2), "value") != 0) {
        game.updateAutorunLog("Parse error. Possibly a spelling mistake.\n");
        game.updateAutorunLog("%s", kSyntax);
        return CGameBase::eAutorunNext;
    }
    const char* label = values.get(1);
    const char* text = values.get(2);
    CGlobalVariable* v = gGVars->findMember(values.get(0), label);
    if (!v) {
        game.updateAutorunLog("Failed to find global variable by name '%s'.\n", label);
        return CGameBase::eAutorunNext;
    }
    // The type decides how the untyped value pointer is written. A text that does not parse is
    // logged and leaves the variable as it was.
    switch (v->type) {
    case eGlobalVarInt: {
        int i;
        if (sscanf(text, "%d", &i) != 1)
            game.updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a int.\n", tags.get(1),
                                  text);
        else
            *(int*)v->value = i;
        break;
    }
    case eGlobalVarFloat: {
        float f;
        if (sscanf(text, "%f", &f) != 1)
            game.updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a float.\n",
                                  tags.get(1), text);
        else
            *(float*)v->value = f;
        break;
    }
    case eGlobalVarBool:
        if (__zevi_stricmp(text, "yes") == 0)
            *(bool*)v->value = true;
        else if (__zevi_stricmp(text, "no") == 0)
            *(bool*)v->value = false;
        else
            game.updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be either 'yes' or 'no'.\n",
                                  tags.get(1), text);
        break;
    default:
        game.updateAutorunLog("Undefined global variable type '%s'.\n", label);
        break;
    }
    return CGameBase::eAutorunNext;
}

} // namespace

// Executes one command and returns the state the run goes into. Where a bad parameter returns
// eAutorunError the run ends; the dump commands and setGlobalVariable log it and go on. An unknown
// name also ends the run, though only when it is reached, as the trial pass checks the syntax and
// not the names.
int CGameBase::executeAutorunCommand(const char* name, CStrList& tags, CStrList& values)
{
    if (__zevi_stricmp(name, "loadLevel") == 0) {
        const char* level = singleValue(*this, "loadLevel", "levelname", "loadLevel(levelname=<filename>", tags, values);
        if (!level)
            return eAutorunError;
        // Only queues the level; the returned state asks the caller to load it.
        queueLevel(level);
        updateAutorunLog("\tLoading level->%s\n", queuedLevel());
        return eAutorunLoadLevel;
    }
    if (__zevi_stricmp(name, "unloadLevel") == 0) {
        if (tags.n() != 0) {
            updateAutorunLog("Expecting no parameter for command 'unloadLevel'.\n");
            return eAutorunError;
        }
        updateAutorunLog("\tLevel Unloaded\n\n");
        return eAutorunUnloadLevel;
    }
    if (__zevi_stricmp(name, "wait") == 0) {
        float seconds;
        if (!singleNumber(*this, "wait", "time", "wait(time=<seconds>", tags, values, &seconds))
            return eAutorunError;
        autorunWait.seconds = seconds;
        return eAutorunWait;
    }
    if (__zevi_stricmp(name, "skipFirstMIP") == 0) {
        int value;
        if (!singleNumber(*this, "skipFirstMIP", "value", "skipFirstMIP(value=<0|1>)", tags, values, &value))
            return eAutorunError;
        gForceSkipFirstMIP = value != 0;
        return eAutorunNext;
    }
    if (__zevi_stricmp(name, "call") == 0) {
        const char* const kSyntax = "Syntax is call(prototype=<function-prototype>).\n";
        if (tags.n() != 1) {
            updateAutorunLog("Expecting 1 parameter for command 'call'.\n");
            updateAutorunLog("%s", kSyntax);
            return eAutorunError;
        }
        if (__zevi_stricmp(tags.get(0), "prototype") != 0 && __zevi_stricmp(tags.get(0), "signature") != 0) {
            updateAutorunLog("Invalid token '%s' in command 'call'.\n", tags.get(0));
            updateAutorunLog("%s", kSyntax);
            return eAutorunError;
        }
        // A thread starts with no arguments, so only a function without
        // parameters can be called.
        const char* signature = values.get(0);
        // The pattern accepts a signature such as "void startRace()" and refuses one with anything
        // between the parentheses.
        if (!simplePatternMatch("void *()", signature, false)) {
            updateAutorunLog("Function prototype needs to match 'void *()'.\n");
            updateAutorunLog("%s", kSyntax);
            return eAutorunError;
        }
        const DromelExport* function = DromelVirtualMachine::findExport(signature);
        // An export can be something other than code, and its value is then not a place to start a
        // thread.
        if (!function || function->kind != DromelExport::eCode) {
            updateAutorunLog("Failed to function '%s' in script.\n", signature);
            updateAutorunLog("%s", kSyntax);
            return eAutorunError;
        }
        DromelProgram* program = nullptr;
        // The export knows its program by id alone, so the loaded programs are searched for it.
        // Without a match the thread is created with a null program.
        for (int i = 0; i < DromelVirtualMachine::getProgramCount(); i++)
            if (DromelVirtualMachine::getProgram(i)->getId() == function->programId)
                program = DromelVirtualMachine::getProgram(i);
        DynamicString error;
        const int thread = DromelVirtualMachine::createThread(function->value, 0, program, error);
        if (thread < 0) {
            updateAutorunLog("Failed to start a thread to execute function '%s' in script.\n", signature);
            return eAutorunError;
        }
        // The handle is kept instead of the index, because processAutorunFile has to find this
        // same thread again on later calls.
        autorunWait.thread = (int)DromelVirtualMachine::getThread(thread)->handle;
        return eAutorunThread;
    }
    if (__zevi_stricmp(name, "dumpProfile") == 0) {
        const char* file;
        if (!dumpFileName(*this, "dumpProfile", tags, values, &file))
            return eAutorunNext;
        char path[kMaxPath];
        if (file)
            snprintf(path, sizeof path, "%s", file);
        else
            snprintf(path, sizeof path, "automation\\%s.tpf", levelName);
        PROFILE_DUMP_FILENAME(path);
        return eAutorunNext;
    }
    if (__zevi_stricmp(name, "setGlobalVariable") == 0)
        return setGlobalVariable(*this, tags, values);
    if (__zevi_stricmp(name, "exitGame") == 0) {
        // Extra parameters are logged but do not stop the game from quitting.
        if (tags.n() != 0) {
            updateAutorunLog("Expecting no parameters for command 'exitGame'.\n");
            updateAutorunLog("Syntax is exitGame().\n");
        }
        return eAutorunQuit;
    }
    if (__zevi_stricmp(name, "dumpMemoryReport") == 0) {
        const char* file;
        if (!dumpFileName(*this, "dumpMemoryReport", tags, values, &file))
            return eAutorunNext;
        char path[kMaxPath];
        // The report goes into the automation folder under the given name, or under one made from
        // the level's name: with level "dock" it is mem_dock.txt.
        if (file)
            snprintf(path, sizeof path, "automation\\%s", file);
        else
            snprintf(path, sizeof path, "automation\\mem_%s.txt", levelName);
        COutStreamFile out;
        if (out.open(path, "wt")) {
            getMemoryUsageReport(out, false);
            dumpHeapStats(&gOurHeap, 1, &out);
            getMemoryUsageReport(out, true);
            out.close();
        }
        return eAutorunNext;
    }
    // These names are recognised so that a file using them is not ended by the error below. Their
    // parameters are checked as for the other dumps, and the run goes on.
    for (const char* command : { "dumpMemoryUsageSummary", "dumpMemoryUsageDetail" }) {
        if (__zevi_stricmp(name, command) == 0) {
            const char* file;
            if (dumpFileName(*this, command, tags, values, &file))
                updateAutorunLog("%s command is only supported when __MEMDBG__ is defined. Command ignored.\n",
                                 command);
            return eAutorunNext;
        }
    }
    return eAutorunError;
}
