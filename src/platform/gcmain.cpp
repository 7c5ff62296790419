// The program's entry: the host reads its options (the console's settings,
// the disc directory) before the console would start the program.

#include "console/host.h"
#include "platform/gcrun.h"

int main(int argc, char** argv)
{
    int status;
    if (!hostParseOptions(argc, argv, &status))
        return status;
    hostExit(platformMain());
}
