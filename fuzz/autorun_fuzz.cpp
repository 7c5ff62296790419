// Feeds outside bytes to the automation as the disc's "autorun.txt": the
// game enters automation (every line is read first, and a syntax error
// refuses the file), then its commands run one after another as the front
// end drives them, with the log and the crash-recovery file in the output
// directory. No level loads here (the target's disc has none): a level
// asked for counts as unloaded, a wait as over, a script call finds no
// function. Whatever the commands, the automation ends (its end, an error
// or its quit) within a bounded number of steps, and leaves it.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/host.h"
#include "fuzz_game.h"
#include "fuzz_support.h"

namespace {

CFuzzGame* gAutorunGame;
std::string gRecovery;

void setUpOnce()
{
    if (gAutorunGame)
        return;
    const std::string& dir = useFuzzDirectoryAsDisc();
    snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s/out", dir.c_str());
    gRecovery = dir + "/out/automation/auto_recovery.log";
    registerFuzzGameClasses();
    static CFuzzGame game;
    gAutorunGame = &game;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUpOnce();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    // Each step reads the file again up to its line: inputs stay short.
    if (size > (8 << 10))
        return 0;
    setUpOnce();
    writeFuzzFile(fuzzDirectory() + "/autorun.txt", data, size);
    // Each input starts afresh, not as the recovery from the one before.
    unlink(gRecovery.c_str());
    CGameBase& game = *gAutorunGame;
    if (!game.enterAutorunMode())
        return 0;
    // Every step takes at least one line: the lines bound the steps. The
    // file is read as text, where a CR alone ends a line as LF and CR LF do.
    int lines = 1;
    for (const u8* p = data; p < data + size; p++)
        lines += *p == '\n' || (*p == '\r' && (p + 1 == data + size || p[1] != '\n'));
    for (int step = 0; step <= lines && game.isInAutorunMode(); step++) {
        if (game.processAutorunFile() == CGameBase::eAutorunWait)
            DromelVirtualMachine::killAllThreads();   // a call's thread ends at once
    }
    checkFuzzRule(!game.isInAutorunMode(), "autorun", "the automation ends within a step a line");
    return 0;
}
