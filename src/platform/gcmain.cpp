// The program's entry: the host reads its options (the console's settings,
// the disc directory) and checks the directories they name, and the display
// a window needs, before the console would start the program; then every
// library installs its seams and the platform starts the game.

#include "console/host.h"
#include "game/game.h"
#include "game/game_seams.h"
#include "platform/gcrun.h"

int main(int argc, char** argv)
{
    int status;
    if (!hostParseOptions(argc, argv, &status))
        return status;
    if (!hostCheckDirectories() || !hostCheckWindow())
        return kHostExitUsage;
    installSeams();
    hostExit(platformMain(mainProgram));
}
