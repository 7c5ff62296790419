// Feeds arbitrary bytes, unchanged, to the animation file reader the
// animation file cache loads files and "_ani" chunks with. A file that
// reads is then used as poses, tags and root motion use one: every list
// evaluated before, on and between its keys and past its end. The reader
// refuses bad files with a reason and never stops the program: any fatal
// exit is a finding.

#include <string>

#include "animation/animation_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CSkeletalAnimationFile* file = new CSkeletalAnimationFile;
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    bool loaded = false;
    std::string message;
    if (catchFatalExit([&] { loaded = file->loadStreamBinary(in, error); }, &message))
        expectFatalMessage(message, {});
    checkFuzzRule(loaded || !error.isEmpty(), "animation_file", "a refused file says why");
    checkFuzzRule(loaded || (file->trackCount == 0 && file->tags == nullptr && file->keyBlock == nullptr),
                  "animation_file", "a refused file is cleared");
    if (loaded) {
        const float frames[] = { -3.0f, 0.0f, 0.5f, 1.0f, 7.25f, (float)file->frameCount, 1e12f };
        for (int i = 0; i < file->trackCount; i++)
            for (float f : frames) {
                if (file->tracks[i].keyType <= eKeyScale)
                    file->tracks[i].vector(f);
                else
                    file->tracks[i].quat(f);
            }
        for (int i = 0; i < file->tagCount; i++)
            for (float f : frames) {
                file->tags[i].getTagToBoneMatrixForFrame(f, false);
                file->tags[i].getTagToBoneMatrixForFrame(f, true);
            }
        CVector position;
        CQuat rotation;
        file->sumCanceledMovement(0.0f, (float)file->frameCount, &position, &rotation);
        SSkeletalAnimationFileStats stats;
        file->getStats(&stats);
        checkFuzzRule(stats.keyDataBytes >= 0, "animation_file", "the key data has a size");
    }
    delete file;
    return 0;
}
