// savetool: the player profiles of a save file in a folder that stands for
// the console memory (ruvu's --nand folder), read and written by the game's
// own save code.
//
//   savetool [--disc DIR] NAND                  lists the profiles
//   savetool [--disc DIR] NAND add NAME...      adds profiles and writes the file
//   savetool [--disc DIR] NAND delete NAME...   deletes profiles and writes the file
//
// A missing save is an empty table; "add" then makes the file and its
// banner, whose pictures come from the disc as the game's do. Only "add"
// makes a folder that does not exist yet: a mistyped one is otherwise
// refused rather than made empty. The names of one command are all or
// nothing: when one is refused the file is not written. Exit status: 0
// done, 1 the file could not be read or written, a name was refused or not
// found; 2 a bad command line or a folder that cannot serve.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "console/host.h"
#include "console/nand.h"
#include "game/game.h"
#include "platform/wiimu.h"

static const char kUsage[] =
    "usage: savetool [--disc DIR] NAND [add NAME... | delete NAME...]\n"
    "\n"
    "Lists, adds or deletes the player profiles of the game's save file in\n"
    "NAND, the folder that stands for the console memory (ruvu's --nand).\n"
    "\n"
    "  NAND                 lists the profiles\n"
    "  NAND add NAME...     adds profiles and writes the file (made when missing,\n"
    "                       with its banner from the disc's pictures)\n"
    "  NAND delete NAME...  deletes profiles and writes the file\n"
    "\n"
    "When any name is refused, nothing is written.\n"
    "\n"
    "options:\n"
    "  --disc DIR           the disc the banner's pictures come from (default \"disc\")\n"
    "  -h, --help           show this text\n"
    "\n"
    "A save holds at most 20 profiles; a name has 1 to 19 characters, given in\n"
    "UTF-8: printable ASCII and the letters of ISO 8859-1, the characters the\n"
    "game's font draws.\n"
    "exit status: 0 done, 1 the save could not be read or written, or a name was\n"
    "refused or not found, 2 a bad command line or a folder that cannot serve\n";

static int usage()
{
    fprintf(stderr, "%s", kUsage);
    return 2;
}

static void list()
{
    printf("%d profile%s\n", gGame->getProfileCount(), gGame->getProfileCount() == 1 ? "" : "s");
    for (int i = 0; i < gGame->getProfileCount(); i++) {
        PlayerProfiles p = gGame->getProfiles(i);
        printf("%d %s floor %d guide %d music %d sfx %d remote %d board %d\n", i, p.name, (int)p.floor,
               (int)p.guide, (int)p.musicVolume, (int)p.sfxVolume, p.useRemote, p.useBalanceBoard);
    }
}

// The game draws a name with its font, which reads UTF-8 and holds the
// printable ASCII characters and U+00A0 to U+00FF. The letters of a name
// in that set; -1 for a name that is not UTF-8 or holds a character the
// font lacks, which is then written to lacked.
static int drawableLetters(const char* name, char* lacked, int lackedSize)
{
    int letters = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p; letters++) {
        unsigned code;
        int length;
        if (p[0] < 0x80) {
            code = p[0], length = 1;
        } else if (p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
            code = (unsigned)(p[0] & 0x1F) << 6 | (p[1] & 0x3F), length = 2;
        } else {
            // Longer sequences are characters beyond U+07FF, none of which
            // the font has; a broken one is not UTF-8 at all.
            int n = p[0] >= 0xE0 && p[0] <= 0xEF ? 3 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 1;
            for (int i = 1; i < n; i++)
                if ((p[i] & 0xC0) != 0x80)
                    n = 1;
            snprintf(lacked, lackedSize, "%.*s", n, (const char*)p);
            if (n == 1)
                snprintf(lacked, lackedSize, "byte 0x%02X, which is not UTF-8", p[0]);
            return -1;
        }
        if (code > 0xFF) {
            snprintf(lacked, lackedSize, "%.*s", length, (const char*)p);
            return -1;
        }
        if (code < 0x20 || (code > 0x7E && code < 0xA0)) {
            snprintf(lacked, lackedSize, "control character U+%04X", code);
            return -1;
        }
        p += length;
    }
    return letters;
}

// Adds or deletes one profile; false, with the reason printed, when the
// save's table refuses it.
static bool change(bool adding, const char* name)
{
    if (adding) {
        char lacked[64];
        const int letters = drawableLetters(name, lacked, sizeof lacked);
        if (letters < 0) {
            fprintf(stderr, "savetool: can't add \"%s\": the game's font can't draw %s (a name takes the letters "
                            "of ISO 8859-1, written in UTF-8)\n", name, lacked);
            return false;
        }
        if (letters == 0 || letters > kMaxProfileNameLetters) {
            fprintf(stderr, "savetool: can't add \"%s\": a name has 1 to %d characters\n", name,
                    (int)kMaxProfileNameLetters);
            return false;
        }
        const int answer = gGame->addProfile(name);
        if (answer == -1)
            fprintf(stderr, "savetool: can't add \"%s\": the save already holds %d profiles, the most it can\n", name,
                    (int)kMaxProfiles);
        else if (answer == -2)
            fprintf(stderr, "savetool: can't add \"%s\": there is a profile of that name already\n", name);
        return answer >= 0;
    }
    if (gGame->deleteProfile(name) == -1) {
        fprintf(stderr, "savetool: can't delete \"%s\": there is no profile of that name\n", name);
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            printf("%s", kUsage);
            return 0;
        }
    }
    if (argc > 1 && !strcmp(argv[1], "--disc")) {
        if (argc < 3 || !argv[2][0] || strlen(argv[2]) >= sizeof hostOptions().discRoot)
            return usage();
        strcpy(hostOptions().discRoot, argv[2]);
        argc -= 2;
        argv += 2;
    }
    // Options come first; whatever else starts with '-' is a mistake, not a
    // folder's name.
    if (argc < 2 || argc == 3 || argv[1][0] == '-' ||
        (argc > 2 && strcmp(argv[2], "add") && strcmp(argv[2], "delete")))
        return usage();
    const char* folder = argv[1];
    const bool adding = argc > 2 && !strcmp(argv[2], "add");
    struct stat st;
    bool newFolder = false;
    if (stat(folder, &st) != 0) {
        if (errno != ENOENT || !adding) {
            fprintf(stderr, "savetool: no console memory folder %s: %s\n", folder, strerror(errno));
            return 2;
        }
        newFolder = true;
    } else if (!S_ISDIR(st.st_mode)) {
        fprintf(stderr, "savetool: %s is not a folder\n", folder);
        return 2;
    }
    if (!nandHostOption(folder)) {
        fprintf(stderr, "savetool: can't use the folder %s\n", folder);
        return 2;
    }
    // A folder that does not exist yet holds no save; it is made only when
    // the file is written.
    sSaveGameInfos read;
    if (!newFolder) {
        if (gGame->loadGamesInfos(read, true)) {
            gGame->saveInfos = read;
        } else if (gGame->lastLoadCode != kStorageNoFile) {
            fprintf(stderr, "savetool: the save file in %s can't be read (%d)\n", folder, gGame->lastLoadCode);
            return 1;
        } else if (argc == 2) {
            printf("No save file in %s yet\n", folder);
        }
    }
    // All or nothing: every name is tried, so that each refusal is named,
    // and the file is written only when none was refused.
    const sSaveGameInfos before = gGame->saveInfos;
    int refused = 0;
    for (int i = 3; i < argc; i++)
        if (!change(adding, argv[i]))
            refused++;
    if (refused) {
        gGame->saveInfos = before;
        fprintf(stderr, "savetool: nothing was written to %s\n", folder);
    } else if (argc > 3) {
        if (newFolder)
            printf("Making the console memory folder %s\n", folder);
        if (!gGame->saveGameInfos(gGame->saveInfos, true)) {
            fprintf(stderr, "savetool: the save file in %s can't be written\n", folder);
            return 1;
        }
    }
    list();
    return refused ? 1 : 0;
}
