// Feeds outside bytes to the script program loader through a temporary
// disc: the bytes are "world\fuzz.dromel", loaded as a program whose parent
// is the native program, with the engine's natives bound as in the game. A
// load ends in a program or a clear error (its initialisation function runs
// for a bounded number of instructions); unloading it leaves the export
// table and the threads as they were.

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "dromel_fuzz_support.h"

namespace {

std::string gProgramPath;
int gBaselineExports;

void setUp()
{
    if (!gProgramPath.empty())
        return;
    gProgramPath = startScriptMachineForFuzzing("fuzz");
    gBaselineExports = DromelVirtualMachine::getExportCount();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUp();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUp();
    writeFuzzFile(gProgramPath, data, size);
    DynamicString error;
    DromelProgram* program = DromelVirtualMachine::createProgram("fuzz", nullptr, error);
    if (!program)
        abort();
    if (!program->load(error) && error.isEmpty())
        abort();
    DromelVirtualMachine::unloadAllUserPrograms();
    if (DromelVirtualMachine::getExportCount() != gBaselineExports)
        abort();
    for (int i = 0; i < kDromelMaxThreads; i++) {
        if (DromelVirtualMachine::isThreadLive(i))
            abort();
    }
    return 0;
}
