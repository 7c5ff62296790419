// savetool: the player profiles of a save file in a folder that stands for
// the console memory (ruvu's --nand folder), read and written by the game's
// own save code.
//
//   savetool [--disc DIR] NAND                  lists the profiles
//   savetool [--disc DIR] NAND add NAME...      adds profiles and writes the file
//   savetool [--disc DIR] NAND delete NAME...   deletes profiles and writes the file
//
// A missing save is an empty table; "add" then makes the file and its
// banner, whose pictures come from the disc as the game's do. Exit status: 0 done, 1 the file could not be read or written, a
// name was refused or not found; 2 a bad command line.

#include <stdio.h>
#include <string.h>

#include "console/host.h"
#include "console/nand.h"
#include "game/game.h"
#include "platform/wiimu.h"

static int usage()
{
    fprintf(stderr, "usage: savetool [--disc DIR] NAND [add NAME... | delete NAME...]\n");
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

int main(int argc, char** argv)
{
    if (argc > 2 && !strcmp(argv[1], "--disc")) {
        if (strlen(argv[2]) >= sizeof hostOptions().discRoot)
            return usage();
        strcpy(hostOptions().discRoot, argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || (argc > 2 && strcmp(argv[2], "add") && strcmp(argv[2], "delete")))
        return usage();
    if (!nandHostOption(argv[1])) {
        fprintf(stderr, "savetool: can't use the folder %s\n", argv[1]);
        return 2;
    }
    sSaveGameInfos read;
    if (gGame->loadGamesInfos(read, true)) {
        gGame->saveInfos = read;
    } else if (gGame->lastLoadCode != kStorageNoFile) {
        fprintf(stderr, "savetool: the save file can't be read (%d)\n", gGame->lastLoadCode);
        return 1;
    }
    int status = 0;
    if (argc > 2) {
        bool adding = !strcmp(argv[2], "add");
        for (int i = 3; i < argc; i++) {
            int answer = adding ? gGame->addProfile(argv[i]) : gGame->deleteProfile(argv[i]);
            if (answer == -1 || answer == -2) {
                fprintf(stderr, "savetool: %s %s refused (%d)\n", argv[2], argv[i], answer);
                status = 1;
            }
        }
        if (!gGame->saveGameInfos(gGame->saveInfos, true)) {
            fprintf(stderr, "savetool: the save file can't be written\n");
            return 1;
        }
    }
    list();
    return status;
}
