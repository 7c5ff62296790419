// Feeds outside bytes to the level reader as "world\Fuzz.lvl" of a
// temporary disc and, when the level reads, sets its actors up and starts
// them as a level's start does, then steps the physics world a second:
// box actors (one model, "block.smb", a foot-wide block with a collision
// hull), their anchors and the joint actors that tie them, the spinners,
// water and props, over a one-room set. A level's actors either set up or
// say why; no fatal exit is expected anywhere, so any is a finding, as
// are a hang and a crash.

#include <string.h>

#include <string>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_game.h"
#include "fuzz_support.h"
#include "physics/world/physics.h"
#include "render/resources/material_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_writer.h"
#include "render/resources/texture_cache.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

std::string gWorld;
CFuzzGame* gActorsGame;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "level_actors", what);
}

void setUpOnce()
{
    if (gActorsGame)
        return;
    const std::string& dir = useFuzzDirectoryAsDisc();
    gWorld = makeFuzzDiscFolder("world");
    makeFuzzDiscFolder("models");
    writeFuzzStockMaterials({ "plain" });
    SModelFile block;
    block.materials = { "plain" };
    SModelFileCollision hull;
    hull.name = "hull";
    hull.vertices = { CVector(-0.5f, 0, -0.5f), CVector(0.5f, 0, -0.5f), CVector(0.5f, 0, 0.5f),
                      CVector(-0.5f, 0, 0.5f), CVector(0, 1, 0) };
    hull.indices = { 0, 2, 1, 0, 3, 2, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 };
    block.collisions.push_back(hull);
    block.box = CBoundingBox3D(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f));
    const std::vector<u8> bytes = writeModelFile(block);
    writeFuzzFile(dir + "/models/block.smb", bytes.data(), bytes.size());

    registerFuzzGameClasses();
    initTexture(768);
    CMaterialCache::init();
    CModelCache::init();
    static CFuzzGame game;
    gActorsGame = &game;

    // One room around everything the levels place.
    loadFuzzPhysicsRoom();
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
    if (size > (32 << 10))
        return 0;
    setUpOnce();
    writeFuzzFile(gWorld + "/Fuzz.lvl", data, size);
    CGameBase& game = *gActorsGame;
    DynamicString error;
    if (!game.loadLevel("Fuzz.lvl", error)) {
        check(!error.isEmpty(), "a failed load gives its reason");
        return 0;
    }
    CStrList errors, warnings;
    const bool setUp = game.setupActors(errors, warnings);
    check(setUp || errors.n() > 0, "a failed set-up says why");
    // The actors in range start, as the frame's process list starts them.
    for (CActorBase* a = game.getFirstActor(); a; a = a->getNextInList())
        if ((a->flags & kActorFlag_Processes) && !(a->flags & kActorFlag_Processing))
            a->startProcessing();
    for (int frame = 0; frame < 30; frame++)
        gPhysics->process(1.0f / 30.0f, 2);
    game.unloadLevel();
    check(game.getFirstActor() == nullptr, "unloading empties the level");
    CModelCache::removeUnused(false);
    CMaterialCache::removeUnused(false);
    return 0;
}
