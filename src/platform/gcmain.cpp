// The program's entry: the host reads its options (the console's settings,
// the disc directory) and checks the directories they name, and the display
// a window needs, before the console would start the program.

#include "console/host.h"
#include "platform/gcrun.h"

int main(int argc, char** argv)
{
    int status;
    if (!hostParseOptions(argc, argv, &status))
        return status;
    if (!hostCheckDirectories() || !hostCheckWindow())
        return kHostExitUsage;
    hostExit(platformMain());
}
