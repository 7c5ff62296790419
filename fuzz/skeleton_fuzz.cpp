// Feeds arbitrary bytes, unchanged, to the skeleton reader the model
// instances load ".skb" files with, then looks animations up in what it
// read. A wrong version, a file that ends early and a count beyond what the
// skeleton holds are the reader's deliberate fatal exits, caught here.

#include <stdlib.h>

#include <string>

#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CSkeleton* skeleton = new CSkeleton;
    CInStreamMemory in(data, (int)size);
    std::string message;
    if (catchFatalExit([&] { skeleton->loadStreamBinary(in, "fuzz.skb"); }, &message)) {
        // The skeleton's messages name the file and the numbers read.
        bool known = false;
        for (const char* part : { "CSkeleton::loadStreamBinary - Bad version ", "' ends early", "(at most ",
                                  "Corrupt skipping asset build dependency list",
                                  "CUserDataList - Bad file version" })
            known = known || message.find(part) != std::string::npos;
        if (!known)
            expectFatalMessage(message, {});
    } else {
        for (int i = 0; i < skeleton->getAnimationCount(); i++) {
            const CSkeletalAnimation* a = skeleton->animation(i);
            if (a->eventCount < 0 || a->eventCount > CSkeletalAnimation::kMaxEvents)
                abort();
            a->getLengthInSeconds();
            skeleton->findAnimationByName(a->name, nullptr);
        }
    }
    delete skeleton;
    return 0;
}
