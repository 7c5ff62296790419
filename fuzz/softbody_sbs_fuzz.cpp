// Feeds arbitrary bytes to the soft-body description reader,
// CSoftBodySim::load: a description it refuses must give its reason and
// leave no bones or links; one it reads holds 1 to 32 bones of the joint and
// geom kinds the simulation builds, at most 10 links and names within their
// fields. A description that reads is then bound to a strip of six bones in
// a world kept for all inputs, started with a hit, stepped, tweened and stopped; a
// bone the strip lacks is refused with its reason, and a root or pinned
// bone whose joint the world anchor cannot take is a deliberate fatal exit,
// caught here.

#include <string.h>

#include <string>

#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "physics/core/collision_space.h"
#include "physics/core/stepfast.h"
#include "physics/core/velocity.h"
#include "physics/world/soft_body.h"

namespace {

CSkeleton* gSkeleton;
CDeformableModel* gModel;
CDeformableModelInstance* gInstance;
// One world for every input: a soft body's bones destroy their own bodies,
// geoms and joints, also after a caught fatal exit.
phWorld* gWorld;
phSpace* gSpace;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "softbody_sbs", what);
}

void setUpOnce()
{
    if (gSkeleton)
        return;
    const SFuzzBoneStrip& strip = fuzzBoneStrip();
    gSkeleton = strip.skeleton;
    gModel = strip.model;
    gInstance = strip.instance;
    gWorld = WorldCreate();
    WorldSetGravity(gWorld, 0.0f, -32.0f, 0.0f);
    gSpace = SimpleSpaceCreate(nullptr);
}

bool isRefusal(const std::string& message)
{
    for (const char* text : { "CSoftBodySim::startSBS - Don't know what to do",
                              "CSoftBodySim::process - Don't know what to do",
                              "CSoftBodyBone::process - Don't know what to do", "CSoftBodySim::load - Out of memory" })
        if (message.compare(0, strlen(text), text) == 0)
            return true;
    return false;
}

void checkDescription(const CSoftBodySim& sim)
{
    check(sim.boneCount >= 1 && sim.boneCount <= CSoftBodySim::kMaxBones, "1 to 32 bones");
    check(sim.linkCount >= 0 && sim.linkCount <= CSoftBodySim::kMaxLinks, "at most 10 links");
    for (int i = 0; i < sim.boneCount; i++) {
        const CSoftBodyBone* b = sim.bones[i];
        check(b != nullptr, "every counted bone exists");
        check(memchr(b->name, 0, sizeof b->name) != nullptr, "bone names end within their field");
        check(b->jointType >= 0 && b->jointType <= 4 && b->geomType >= 0 && b->geomType <= 3 &&
                  (b->hingeAxis == 0 || b->hingeAxis == 1),
              "only the kinds the simulation builds");
    }
    for (int i = 0; i < sim.linkCount; i++)
        check(memchr(sim.links[i]->boneName1, 0, CSoftBodyBone::kNameSize) != nullptr &&
                  memchr(sim.links[i]->boneName2, 0, CSoftBodyBone::kNameSize) != nullptr,
              "link names end within their fields");
}

void run(CSoftBodySim& sim)
{
    phWorld* world = gWorld;
    DynamicString error;
    gInstance->poseToHome(nullptr);
    if (sim.setup(gInstance, error, world, gSpace)) {
        CVector position(0, 0, 0), impulse(1, 0, 0), hit(0, -2, 0), unused(0, 0, 0);
        CMatrix orientation;
        orientation.identity();
        sim.startSBS(nullptr, gInstance, &position, &orientation, &impulse, &hit, 0);
        for (int i = 0; i < 3; i++) {
            sim.process(1.0f / 30.0f, gInstance, &unused, &position, &orientation, i == 1, 0);
            WorldStepIterative(world, 1.0f / 30.0f, 1);
        }
        sim.getDelta();
        sim.processBonesim(1.0f / 30.0f, gInstance, &unused, &position, &orientation);
        sim.tweenToAnimation(0, 0.0f, 0.1f);
        for (int i = 0; i < 4; i++)
            sim.process(1.0f / 30.0f, gInstance, &unused, &position, &orientation, 0, 0);
        sim.stopSBS();
    } else {
        check(strncmp(error.text, "Bone '", 6) == 0, "a binding refusal names the bone");
    }
    sim.reset();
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
    CSoftBodySim* sim = new CSoftBodySim;
    std::string message;
    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                DynamicString error;
                if (sim->load(in, error)) {
                    checkDescription(*sim);
                    run(*sim);
                } else {
                    check(error.text[0] != 0, "a refusal gives its reason");
                    check(sim->boneCount == 0 && sim->linkCount == 0, "a refused description keeps nothing");
                }
            },
            &message) &&
        !isRefusal(message))
        expectFatalMessage(message, {});
    delete sim;
    return 0;
}
