/*
 * Starts a worker through the two-argument createThread and expects the stack size it reads from
 * its own thread to be 128 * 1024 = 131072 bytes.
 */
#include <gtest/gtest.h>

#include "console/os.h"
#include "platform/system.h"

namespace {

int recordStack(void* argument)
{
    *(u32*)argument = ((OSThread*)OSGetCurrentThread())->stackSize;
    return 0;
}

TEST(ThreadStart, WorkersGetA128KStack)
{
    u32 stack = 0;
    void* thread = createThread(recordStack, &stack);
    while (!OSIsThreadTerminated((OSThread*)thread))
        OSSleepTicks(OSMillisecondsToTicks(1));
    idleCheck();
    EXPECT_EQ(131072u, stack);
}

} // namespace
