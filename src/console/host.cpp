/*
 * Turns the command line into the options record the program reads, checks at start-up that its
 * directories and window can be used, and keeps the count of frames and the way out of the
 * process. Parsing looks each argument up in one table, which also prints the help, and calls that
 * row's function to store or pass on the value. Names of files to write go through the path
 * builder here, which keeps them under the output directory and makes missing folders, so the
 * options must be parsed before the directories are checked or a path is built. The frame counter
 * presses the power button at the frame limit. Leaving runs the registered hooks once, settles the
 * exit status and ends the process.
 */
#include "console/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "console/frame_writer.h"
#include "console/gx_state.h"
#include "console/host_input.h"
#include "console/host_window.h"
#include "console/nand.h"
#include "console/os.h"
#include "console/remote_output.h"
#include "console/sound_output.h"
#include "console/vi.h"

// The values a run has when an option is not given. The option functions write straight into this
// record. The clock and the frame limit may also change after parsing, when a window is asked for.
static SHostOptions gHostOptions = {
    "disc",              // discRoot
    "out",               // outputDir
    600,                 // frameLimit: 20 seconds at 30 Hz
    kHostClockVirtual,   // clock
    1,                   // language: English
    1,                   // soundMode: stereo
    0,                   // progressive: off
    "",                  // level: none
    0,                   // collision: not drawn
    0,                   // effectsList: not shown
    0,                   // physicsDebug: not drawn
    0,                   // verbose: routine lines left out
};

SHostOptions& hostOptions()
{
    return gHostOptions;
}

// ---- Command line ------------------------------------------------------------

static bool copyOption(char* field, int size, const char* value)
{
    // A length equal to the size is refused too, because the terminator needs a byte: a field of 8
    // takes at most 7 characters. A refused value leaves the field as it was.
    if (strlen(value) >= (size_t)size)
        return false;
    strcpy(field, value);
    return true;
}

// Takes a whole decimal number from lo to hi, both included. On failure *out keeps its old value,
// so a caller can hand over a field of the options directly.
static bool parseInt(const char* text, int lo, int hi, int* out)
{
    char* end;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    long v = strtol(text, &end, 10);
    // end == text catches an empty or wordy value, *end catches a tail as in "12x". The range is
    // checked while the value is still a long, before the cast could cut it.
    if (errno || end == text || *end || v < lo || v > hi)
        return false;
    *out = (int)v;
    return true;
}

// An empty directory name is refused: for the output it would be the root
// directory.
static bool optDisc(const char* v)  { return *v && copyOption(gHostOptions.discRoot, sizeof gHostOptions.discRoot, v); }
static bool optOut(const char* v)   { return *v && copyOption(gHostOptions.outputDir, sizeof gHostOptions.outputDir, v); }
// Set when --frames appears, whatever its value. An explicit 600 equals the default, so the value
// alone could not tell whether --window may replace it.
static bool gFramesGiven;
static bool optFrames(const char* v)
{
    gFramesGiven = true;
    return parseInt(v, 0, 0x7FFFFFFF, &gHostOptions.frameLimit);
}

// The same for --clock: "--clock virtual --window" has to keep the virtual clock although that is
// also the default.
static bool gClockGiven;

static bool optClock(const char* v)
{
    gClockGiven = true;
    if (!strcmp(v, "virtual")) { gHostOptions.clock = kHostClockVirtual; return true; }
    if (!strcmp(v, "real"))    { gHostOptions.clock = kHostClockReal;    return true; }
    return false;
}

// A name gives its place in the list, so "de" stores 2, and "2" stores the same. Numbers up to 255
// are taken, also those past the last name.
static bool optLanguage(const char* v)
{
    // The console's language codes, in its order.
    static const char* const kNames[] = { "ja", "en", "de", "fr", "es", "it", "nl" };
    for (int i = 0; i < (int)(sizeof kNames / sizeof kNames[0]); i++) {
        if (!strcmp(v, kNames[i])) {
            gHostOptions.language = i;
            return true;
        }
    }
    return parseInt(v, 0, 255, &gHostOptions.language);
}

static bool optSound(const char* v)
{
    // The index is the value stored: mono 0, stereo 1, surround 2. Unlike the language, a number
    // is not accepted here.
    static const char* const kModes[] = { "mono", "stereo", "surround" };
    for (int i = 0; i < 3; i++) {
        if (!strcmp(v, kModes[i])) {
            gHostOptions.soundMode = i;
            return true;
        }
    }
    return false;
}

// The threads that rasterise are the GX stand-in's; 0 gives the default.
static bool optThreads(const char* v)
{
    // Parsed into a local first, so that the setter is called only with a number in range.
    int n;
    if (!parseInt(v, 0, 64, &n))
        return false;
    gxSetRasterThreads(n);
    return true;
}

// Frames before this one are not drawn (console/gx_state.h).
static bool optDrawFrom(const char* v)
{
    int n;
    if (!parseInt(v, 0, 0x7FFFFFFF, &n))
        return false;
    gxSetDrawFrom(n);
    return true;
}

static bool optDrawNear(const char* v)
{
    int n;
    if (!parseInt(v, 0, 0x7FFFFFFF, &n))
        return false;
    gxSetDrawNear(n);
    return true;
}

// An empty name is refused because the empty string in the record already means that no level was
// asked for.
static bool optLevel(const char* v) { return *v && copyOption(gHostOptions.level, sizeof gHostOptions.level, v); }
static bool optCollision(const char* v) { return parseInt(v, 0, 3, &gHostOptions.collision); }
static bool optEffectsList(const char*) { gHostOptions.effectsList = 1; return true; }
static bool optPhysicsDebug(const char*) { gHostOptions.physicsDebug = 1; return true; }
static bool optVerbose(const char*) { gHostOptions.verbose = 1; return true; }
// This and the next switch write the same field, so the later one on the command line wins.
static bool optProgressive(const char*) { gHostOptions.progressive = 1; return true; }
static bool optInterlaced(const char*)  { gHostOptions.progressive = 0; return true; }

// One row of the option table, used both for parsing and for the help text.
struct SHostOption {
    const char* name;
    const char* argument;   // null for a switch
    const char* help;
    // Stores or passes on the value; false makes parsing stop with the usage status. A switch is
    // called with an empty string, not null.
    bool (*apply)(const char* value);
};

// The order here is the order of the help. A name that begins another, such as --wav and
// --wav-remotes, may stand before it, since the parser demands that the argument ends or has '='
// right after the name.
static const SHostOption kHostOptionTable[] = {
    { "--disc",        "DIR",   "directory that stands for the disc (default \"disc\")", optDisc },
    { "--out",         "DIR",   "directory for everything the program writes (default \"out\")", optOut },
    { "--frames",      "N",     "frames to run before pressing the power button; 0 runs until Ctrl-C (default 600)", optFrames },
    { "--clock",       "KIND",  "virtual (advanced by the frame flip; reproducible, the default) or real", optClock },
    { "--language",    "LANG",  "console language: ja, en, de, fr, es, it, nl or a code (default en)", optLanguage },
    { "--sound",       "MODE",  "console sound mode: mono, stereo or surround (default stereo)", optSound },
    { "--progressive", nullptr, "progressive scan on", optProgressive },
    { "--interlaced",  nullptr, "progressive scan off (the default)", optInterlaced },
    { "--input",       "FILE",  "input script: remote, balance board and pad events by frame or time", hostInputOption },
    { "--nand",        "DIR",   "directory that stands for the console memory (default \"nand\" in the output directory)", nandHostOption },
    { "--tv",          "FORMAT", "the console's TV format: ntsc (the default), pal, mpal or eurgb60", viTvOption },
    { "--png-every",   "N",     "write every Nth frame copied for display as frames/frame_NNNNNN.png in the output directory", frameWriterEveryOption },
    { "--png-at",      "N,...", "write these frames too (up to 64 frame numbers), as --png-every does", frameWriterAtOption },
    { "--png-last",    nullptr, "write the last frame shown (the fatal screen after a fatal error) as last_frame.png in the output directory", frameWriterLastOption },
    { "--window",      nullptr, "show the frames in a window, play the sound, and take the keyboard, mouse and a game controller as the remote and keys as the balance board (implies --clock real and --frames 0 unless given)", hostWindowOption },
    { "--level",       "NAME",  "start this level of the disc's world directory at once, in place of the start screen", optLevel },
    { "--collision",   "MODE",  "draw the level's collision triangles, coloured by ground type with their edges: 1 alone, 2 only see-through parts', 3 over the scene (default 0: not at all)", optCollision },
    { "--effects-list", nullptr, "list the running effects over the game's picture: cached and running counts, memory, times, and each effect's handle, name, state, age and position", optEffectsList },
    { "--physics-debug", nullptr, "draw the physics geoms over the game's picture in the colours of their state: static, asleep, resting, awake or locked", optPhysicsDebug },
    { "--draw-from",   "N",     "draw the pictures from frame N on alone (those before show only their clears; the game runs as always): a run kept for its late frames gets there sooner (default 0: every one)", optDrawFrom },
    { "--draw-near",   "N",     "draw only the pictures of the N frames up to each frame written (--png-at, --png-every; every one with --png-last), as --draw-from does (default 0: every one)", optDrawNear },
    { "--threads",     "N",     "host threads that draw the console's pictures, up to 64 (default 0: one for each CPU the process may use)", optThreads },
    { "--wav",         "FILE",  "write the console's sound output (48 kHz 16-bit stereo, in step with the clock) as a WAV file in the output directory", soundOutputWavOption },
    { "--verbose",     nullptr, "print the routine lines a run can do without too: the optional packages the disc lacks, the staging-area check and what the caches still hold when a level is left", optVerbose },
    { "--wav-remotes", "FILE",  "write the remotes' speakers (6 kHz 16-bit, a channel for each of remotes 1 to 4, in step with the clock) as a WAV file in the output directory", remoteOutputWavOption },
};

void hostPrintUsage()
{
    printf("usage: ruvu [options]\n\n"
           "Runs the game on a directory that stands for the disc, headless unless\n"
           "--window opens a window to play in.\n\n"
           "options:\n");
    for (const SHostOption& o : kHostOptionTable) {
        // Name and argument are joined first so that the pair can be padded as one column; a pair
        // longer than 22 characters pushes its help text to the right.
        char left[64];
        snprintf(left, sizeof left, "%s%s%s", o.name, o.argument ? " " : "", o.argument ? o.argument : "");
        printf("  %-22s %s\n", left, o.help);
    }
    printf("  %-22s %s\n", "-h, --help", "show this text");
    printf("\nCtrl-C presses the console's power button, Ctrl-\\ its reset button.\n"
           "exit status: 0 quit or powered off, 1 fatal error, 2 bad command line,\n"
           "3 reset, 4 return to the system menu, 5 data management screen\n");
}

// The options naming a file the run writes in the output directory.
static bool isOutputFileOption(bool (*apply)(const char*))
{
    // The option is told by its function, so a new option that writes a file in the output
    // directory must be added here to get the fuller message for a bad name.
    return apply == soundOutputWavOption || apply == remoteOutputWavOption;
}

// True means the run goes on, and *exitStatus is then left alone. False means the caller should
// leave with *exitStatus: the quit status after the help, the usage status after an error. Options
// applied before the error stay applied.
bool hostParseOptions(int argc, char** argv, int* exitStatus)
{
    // Only these two marks are reset for each call; the options themselves keep what they held.
    gClockGiven = false;
    gFramesGiven = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            hostPrintUsage();
            *exitStatus = kHostExitQuit;
            return false;
        }
        const SHostOption* found = nullptr;
        const char* value = nullptr;
        for (const SHostOption& o : kHostOptionTable) {
            size_t n = strlen(o.name);
            // Accepts "--frames=300" and "--frames 300". The '=' form counts only for options with
            // an argument, so "--window=1" is an unknown option.
            if (!strncmp(arg, o.name, n) && (arg[n] == 0 || (arg[n] == '=' && o.argument))) {
                found = &o;
                // For "--frames=" the value is an empty string, not null, so the next argument is
                // not taken in its place and the option's function judges the empty value.
                value = arg[n] == '=' ? arg + n + 1 : nullptr;
                break;
            }
        }
        if (!found) {
            fprintf(stderr, "ruvu: unknown option '%s' (try --help)\n", arg);
            *exitStatus = kHostExitUsage;
            return false;
        }
        if (found->argument && !value) {
            if (i + 1 >= argc) {
                fprintf(stderr, "ruvu: option '%s' needs %s\n", found->name, found->argument);
                *exitStatus = kHostExitUsage;
                return false;
            }
            // The next argument is taken whatever it looks like: "--out --window" names a
            // directory "--window". Advancing i keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        if (!found->apply(value ? value : "")) {
            // The files the run writes go in the output directory: a name
            // that would leave it is told as such.
            if (isOutputFileOption(found->apply) && value && !hostOutputNameAllowed(value))
                fprintf(stderr,
                        "ruvu: bad value '%s' for %s: the file is written in the output directory (--out DIR), so "
                        "its name is relative to it and may not climb out of it; give --out the folder instead\n",
                        value, found->name);
            else
                fprintf(stderr, "ruvu: bad value '%s' for %s\n", value ? value : "", found->name);
            *exitStatus = kHostExitUsage;
            return false;
        }
    }
    // A player at a window wants the game at its own pace, until the
    // window is closed.
    if (hostWindowRequested() && !gClockGiven)
        gHostOptions.clock = kHostClockReal;
    // Done after the loop, so the order of the options does not matter: "--frames 100 --window"
    // and "--window --frames 100" both stop at 100. A limit of 0 turns the stop in hostCountFrame
    // off.
    if (hostWindowRequested() && !gFramesGiven)
        gHostOptions.frameLimit = 0;
    return true;
}

// ---- Output directory --------------------------------------------------------

bool hostMakeParentDirectories(char* path)
{
    // An empty path has no parents, and the loop below starts at the second character, which would
    // lie past its terminator.
    if (!path[0])
        return true;
    // Starting at the second character skips the root's slash. "a/b/c.png" makes "a" and "a/b" but
    // not the last part; with a slash at the end, as in "out/", the last directory is made too.
    for (char* p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        // The path is cut at this slash for the call, so it must be in writable memory. A name
        // that already exists is no failure, as the folders often remain from an earlier run.
        bool ok = mkdir(path, 0777) == 0 || errno == EEXIST;
        *p = '/';
        // The slash is back by now, so the caller gets its path whole even on failure, with errno
        // still telling why.
        if (!ok)
            return false;
    }
    return true;
}

bool hostOutputNameAllowed(const char* name)
{
    // A leading separator would make the name absolute. Both kinds of slash count as separators
    // here and below.
    if (!name || !*name || name[0] == '/' || name[0] == '\\')
        return false;
    bool any = false;
    for (const char* p = name; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        int len = (int)(end - p);
        // Only parts that are exactly "." or ".." are refused; a name such as "..a" passes.
        if ((len == 2 && p[0] == '.' && p[1] == '.') || (len == 1 && p[0] == '.'))
            return false;
        any = any || len > 0;
        p = *end ? end + 1 : end;
    }
    // A separator at the end would name a directory, not a file.
    return any && name[strlen(name) - 1] != '/' && name[strlen(name) - 1] != '\\';
}

// The same for callers that do not report why; the reason is written to a small buffer, cut to
// fit, and dropped.
bool hostOutputPath(const char* name, char* path, int pathSize)
{
    char reason[32];
    return hostOutputPathWithReason(name, path, pathSize, reason, sizeof reason);
}

// Joins the output directory and the name, and makes the directories on the way. The path is to be
// used only when this returns true, as a failure can leave part of it written; the reason means
// something only on false.
bool hostOutputPathWithReason(const char* name, char* path, int pathSize, char* reason, int reasonSize)
{
    // Set beforehand for the refusals that return without a text of their own; the others
    // overwrite it.
    snprintf(reason, reasonSize, "%s", "the name must stay inside the output directory");
    if (!name || !*name || name[0] == '/' || name[0] == '\\')
        return false;
    // From here on n is the length of the path so far: "out" gives "out/" and 4.
    int n = snprintf(path, pathSize, "%s/", gHostOptions.outputDir);
    // snprintf returns the length it wanted, so a result of pathSize or more means the text was
    // cut.
    if (n < 0 || n >= pathSize) {
        snprintf(reason, reasonSize, "%s", "the path is too long");
        return false;
    }
    // Copy part by part, refusing parts that climb out.
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        int len = (int)(end - p);
        if ((len == 2 && p[0] == '.' && p[1] == '.') || (len == 1 && p[0] == '.'))
            return false;
        if (len > 0) {
            // The 2 leaves room for a separator and the terminator. With 16 bytes and "out/" in
            // place, a part of 10 characters fits (4 + 10 + 2 = 16) and one of 11 does not.
            if (n + len + 2 > pathSize) {
                snprintf(reason, reasonSize, "%s", "the path is too long");
                return false;
            }
            memcpy(path + n, p, len);
            n += len;
            // Either separator is written as '/', and empty parts add nothing, so "a\b" and "a//b"
            // both end as "out/a/b".
            if (*end)
                path[n++] = '/';
            path[n] = 0;
        }
        p = *end ? end + 1 : end;
    }
    // A name that ends in a separator, such as "shots/", stops here as well, before any directory
    // is made.
    if (path[n - 1] == '/')
        return false;   // the name was only separators
    if (!hostMakeParentDirectories(path)) {
        snprintf(reason, reasonSize, "can't make the directories of %s: %s", path, strerror(errno));
        return false;
    }
    return true;
}

// ---- The directories at start-up ------------------------------------------------

// Makes the directory (what names it in messages) and writes a probe file
// in it; false, with the reason on stderr, when either fails.
static bool checkWritableDirectory(const char* what, const char* dir)
{
    char path[1200];
    // The added slash lets hostMakeParentDirectories make the directory itself and not just its
    // parents. The 32 bytes kept free hold the probe's name: 12 characters after the slash, the
    // process number and the terminator.
    if (snprintf(path, sizeof path, "%s/", dir) >= (int)sizeof path - 32) {
        fprintf(stderr, "ruvu: the %s '%s' has too long a name\n", what, dir);
        return false;
    }
    if (!hostMakeParentDirectories(path)) {
        fprintf(stderr, "ruvu: can't make the %s '%s': %s\n", what, dir, strerror(errno));
        return false;
    }
    // The process number keeps two runs on one directory apart, and O_EXCL makes open fail rather
    // than write over a file that is already there.
    snprintf(path, sizeof path, "%s/.ruvu-probe-%d", dir, (int)getpid());
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // One byte is really written, because a full disk may still allow an empty file to be made.
    bool ok = fd >= 0 && write(fd, "", 1) == 1;
    // Saved at once, since close and unlink below may change errno before the message is printed.
    int error = errno;
    if (fd >= 0) {
        // Some file systems report a failed write only on close. An earlier error is kept, as it
        // is the first cause.
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        // The probe is removed after a failed write too.
        unlink(path);
    }
    if (!ok) {
        fprintf(stderr, "ruvu: can't write in the %s '%s': %s\n", what, dir, strerror(error));
        return false;
    }
    return true;
}

static void printWhatADiscHolds()
{
    fprintf(stderr,
            "      The disc directory (--disc DIR, \"disc\" when not given) stands for the game's disc:\n"
            "      it holds the archives the game mounts (COMMON.POD, LANGUAGE.POD, WIISET.POD and the\n"
            "      others) and loose files such as video\\ and world\\, as the disc builder writes them:\n"
            "      \"discbuild disc-src DIR\" (\"./run-game\" builds the sample disc in\n"
            "      build/default/disc).\n");
}

static bool checkDiscDirectory()
{
    const char* dir = gHostOptions.discRoot;
    struct stat st;
    // stat follows links, so a link to a directory is accepted.
    if (stat(dir, &st) != 0) {
        if (errno == ENOENT)
            fprintf(stderr, "ruvu: the disc directory '%s' does not exist.\n", dir);
        else
            fprintf(stderr, "ruvu: can't read the disc directory '%s': %s\n", dir, strerror(errno));
        printWhatADiscHolds();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        fprintf(stderr, "ruvu: the disc directory '%s' is not a directory.\n", dir);
        printWhatADiscHolds();
        return false;
    }
    // Opening is a test of its own: stat succeeds on a directory that the user may not read.
    DIR* d = opendir(dir);
    if (!d) {
        fprintf(stderr, "ruvu: can't read the disc directory '%s': %s\n", dir, strerror(errno));
        return false;
    }
    // A disc holds its archives at its top; a folder without any is some
    // other folder, which the start-up would only end in a fatal error.
    bool empty = true, archives = false;
    while (dirent* entry = readdir(d)) {
        const char* name = entry->d_name;
        // These two are listed in an empty directory as well, so counting them would hide that it
        // is empty.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        empty = false;
        const size_t n = strlen(name);
        // The ending is compared without regard to case, so "COMMON.POD" and "common.pod" both
        // count, while a bare ".pod" does not. Only the name is looked at, and one match is
        // enough.
        archives = archives || (n > 4 && strcasecmp(name + n - 4, ".pod") == 0);
    }
    closedir(d);
    if (empty) {
        fprintf(stderr, "ruvu: the disc directory '%s' is empty: it holds no disc.\n", dir);
        printWhatADiscHolds();
        return false;
    }
    if (!archives) {
        fprintf(stderr, "ruvu: the disc directory '%s' holds no archive (.POD file): it is not a disc.\n", dir);
        printWhatADiscHolds();
        return false;
    }
    return true;
}

bool hostCheckDirectories()
{
    // The console memory in the output directory is made when first used;
    // one named apart is checked as the output directory is, and made with
    // the game's home in it at once, however early the run ends.
    if (!checkDiscDirectory() || !checkWritableDirectory("output directory", gHostOptions.outputDir))
        return false;
    // Without --nand the output directory's check is all that is needed.
    if (!nandHostRootGiven())
        return true;
    if (!checkWritableDirectory("console memory directory", nandHostRoot()))
        return false;
    if (!nandHostMakeHome()) {
        fprintf(stderr, "ruvu: can't make the game's folder in the console memory directory '%s': %s\n",
                nandHostRoot(), strerror(errno));
        return false;
    }
    return true;
}

// True also when no window was asked for, so it can be called on every run; only a display that
// can't be used gives false.
bool hostCheckWindow()
{
    if (!hostWindowRequested())
        return true;
    char reason[300];
    if (hostWindowCheckDisplay(reason, sizeof reason))
        return true;
    fprintf(stderr, "ruvu: can't open the window: %s\n", reason);
    return false;
}

// ---- Leaving -----------------------------------------------------------------

static void (*gExitHooks[16])();
static std::atomic<int> gExitHookCount;

void hostAddExitHook(void (*hook)())
{
    // fetch_add gives each caller a slot of its own, even from several threads. A hook past the
    // sixteenth is not kept, although the count still rises.
    int i = gExitHookCount.fetch_add(1);
    if (i < 16)
        gExitHooks[i] = hook;
}

void hostRunExitHooks()
{
    static std::atomic<bool> ran;
    // Only the first caller runs the hooks. Later ones, including a hook that itself leads back
    // here, return at once without waiting for them to finish.
    if (ran.exchange(true))
        return;
    int n = gExitHookCount.load();
    // The last hook added runs first, so a part set up on top of another is taken down before it.
    // The count is held to 16 because it can go past the table.
    for (int i = (n < 16 ? n : 16) - 1; i >= 0; i--)
        gExitHooks[i]();
}

// 0 means that no failure was noted.
static std::atomic<int> gFailureStatus;

void hostSetFailureStatus(int status)
{
    gFailureStatus = status;
}

// Does not return. Since _exit skips atexit functions and static destructors, work that must be
// done at the end belongs in an exit hook.
void hostExit(int status)
{
    hostRunExitHooks();
    // Checked after the hooks, so a failure noted by one of them still counts. Only a plain quit
    // is replaced; a fatal error or a reset keeps its own status.
    if (status == kHostExitQuit && gFailureStatus)
        status = gFailureStatus;
    // _exit does not write out the stdio buffers, so the last lines would be lost without this.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// ---- Frames ------------------------------------------------------------------

static std::atomic<int> gFrameCount;

void hostCountFrame()
{
    // The result of the increment is kept, so each call tests its own number even if another
    // thread counts at the same time.
    int n = ++gFrameCount;
    // Equality, not "at least", presses the button once: with a limit of 600 on the 600th call,
    // and not again on the frames that follow while the program shuts down.
    if (gHostOptions.frameLimit > 0 && n == gHostOptions.frameLimit)
        hostPressPowerButton();
}

int hostFrameCount()
{
    return gFrameCount.load();
}

int hostUsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the CPUs this process may run on: a run held to 4 of 16 gets 4.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // Used when the mask can't be read, for instance on a machine with more CPUs than cpu_set_t
    // holds. If this fails too the answer is 1, so callers get at least one.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}
