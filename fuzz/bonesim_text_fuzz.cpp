// Feeds arbitrary bytes to the simulation text readers: as a cloth ".jug"
// text parsed by CClothSim::load, and as a "_jug" package chunk cached by the
// skeletal-simulation file cache and then handed out by name and parsed
// (its text refused with a reason, as a file's may be). A cloth that reads
// is bound to a strip of six bones and stepped, pushed and sub-stepped. A
// wrong chunk version and a short chunk are refused and not cached; a full
// cache and the cloth's set-up faults (bones, collide bones or links the
// skeleton lacks, too many links) are deliberate fatal exits, caught here.

#include <math.h>
#include <string.h>

#include <string>

#include "animation/bonesim.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"

namespace {

CSkeleton* gSkeleton;
CDeformableModel* gModel;
CDeformableModelInstance* gInstance;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "bonesim_text", what);
}

void setUpOnce()
{
    if (gSkeleton)
        return;
    const SFuzzBoneStrip& strip = fuzzBoneStrip();
    gSkeleton = strip.skeleton;
    gModel = strip.model;
    gInstance = strip.instance;
}

bool isRefusal(const std::string& message)
{
    for (const char* text : { "Can't find bone", "Can't setup collide bone.  ", "Can't orient bone with no children!",
                              "CClothSim::setupLinks - Didn't find two", "Too many bone links",
                              "SBoneSim::setup - invalid bone index", "Incorrect skeletal sim file package header",
                              "Error reading file", "CSkeletalSimFileCache - FULL", "Out of memory",
                              "SBoneSimList::load - Out of memory" })
        if (message.compare(0, strlen(text), text) == 0)
            return true;
    return false;
}

void run(CClothSim& cloth)
{
    DynamicString error;
    cloth.setup(gInstance, error);
    for (int b = 0; b < cloth.boneCount; b++)
        for (int l = 0; l < cloth.bones[b].linkCount; l++)
            check(cloth.bones[b].links[l] >= cloth.bones && cloth.bones[b].links[l] < cloth.bones + cloth.boneCount,
                  "links join bones of the cloth");
    CVector movement(0.1f, 0.0f, 0.0f), position(0, 0, 0);
    CMatrix orientation;
    orientation.identity();
    cloth.setWorldGroundHeight(-3.0f);
    for (int i = 0; i < 4; i++) {
        gInstance->poseToHome(nullptr);
        cloth.process(1.0f / 30.0f, gInstance, &movement, &position, &orientation, 1 + i % 2);
    }
    cloth.applyForceToSystem(CVector(1, 0, 0));
    cloth.applyForceToLocation(CVector(0, -2, 0), CVector(0, 0, 1));
    cloth.process(1.0f / 30.0f, 2, gInstance, nullptr, &position, &orientation, 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpOnce();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();
    CClothSim* cloth = new CClothSim;
    std::string message;
    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                DynamicString error;
                if (cloth->load(in, error))
                    run(*cloth);
                else
                    check(error.text[0] != 0, "a refusal gives its reason");
            },
            &message) &&
        !isRefusal(message))
        expectFatalMessage(message, {});
    delete cloth;

    CSkeletalSimFileCache::reset();
    cloth = new CClothSim;
    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                CSkeletalSimFileCache::packageHandler__jug(0, "fuzz.jug", in);
                // A damaged chunk is refused (its package fails) and not cached.
                if (CSkeletalSimFileCache::getUsedCount() == 0)
                    return;
                // A cached chunk's text is outside bytes like a file's: it may
                // be refused, with its reason, but never looked for on the disc.
                DynamicString error;
                if (cloth->load("FUZZ.jug", error))
                    run(*cloth);
                else
                    check(error.text[0] != 0 && strncmp(error.text, "Can't find file", 15) != 0,
                          "a cached chunk is found by its name, and a refusal gives its reason");
            },
            &message) &&
        !isRefusal(message))
        expectFatalMessage(message, {});
    delete cloth;
    CSkeletalSimFileCache::reset();
    return 0;
}
