// Feeds outside bytes to the physics objects as the definition file
// "physics\fuzz.phys2b" of a temporary disc: a physics object named
// "fuzz.phys" is set up from it as a level's is (the definition read and
// cached with its models, the render parts it names drawn from the model
// "crate", a square of one part with a collision hull), put above a
// one-room set, started and stepped with the physics world for a second,
// then deleted with the cache emptied. The object either sets up or says
// why; no fatal exit is expected, so any is a finding.

#include <string>
#include <vector>

#include "actors/physics_object.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_game.h"
#include "fuzz_support.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "render/resources/material_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_writer.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

std::string gPhysicsFolder;
CFuzzGame* gObjectGame;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "physics_object", what);
}

void writeCrateModel(const std::string& dir)
{
    const f32 positions[] = { -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0 };
    const f32 normals[] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 };
    const u32 triangles[] = { 0, 1, 2, 0, 2, 3 };
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.vertexCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 2;
    SModelFilePart part;
    part.name = "square";
    SPacketLayout layout;
    layout.format = 7;
    layout.indexSize = 2;
    layout.posFrac = 255;
    DynamicString error;
    if (!writeRenderPacket(mesh, layout, part.packet, error)) {
        fprintf(stderr, "physics_object fuzz set-up: %s\n", (const char*)error);
        abort();
    }
    part.vertexCount = 4;
    part.polygonCount = 2;
    part.box = CBoundingBox3D(CVector(-1, -1, 0), CVector(1, 1, 0));
    SModelFile model;
    model.materials = { "plain" };
    model.parts.push_back(part);
    SModelFileCollision hull;
    hull.name = "hull";
    hull.vertices = { CVector(-1, 0, -1), CVector(1, 0, -1), CVector(0, 0, 1), CVector(0, 2, 0) };
    hull.indices = { 0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3 };
    model.collisions.push_back(hull);
    model.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 2, 1));
    const std::vector<u8> bytes = writeModelFile(model);
    writeFuzzFile(dir + "/models/crate.smb", bytes.data(), bytes.size());
}

void setUpOnce()
{
    if (gObjectGame)
        return;
    const std::string& dir = useFuzzDirectoryAsDisc();
    gPhysicsFolder = makeFuzzDiscFolder("physics");
    makeFuzzDiscFolder("models");
    writeFuzzStockMaterials({ "plain" });
    writeCrateModel(dir);

    registerFuzzGameClasses();
    initTexture(768);
    CMaterialCache::init();
    CModelCache::init();
    static CFuzzGame game;
    gObjectGame = &game;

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
    if (size > (64 << 10))
        return 0;
    setUpOnce();
    writeFuzzFile(gPhysicsFolder + "/fuzz.phys2b", data, size);
    CPhysicsObject* object = new CPhysicsObject;
    object->definitionName = "fuzz.phys";
    object->setName("Object");
    gObjectGame->addActorToList(object);
    const CVector at(0, 4, 0);
    const CEulerAngles angles(0, 0, 0);
    object->setPosEulerAngles(&at, &angles);
    DynamicString error;
    CStrList warnings;
    if (object->setup(error, warnings)) {
        object->startProcessing();
        for (int frame = 0; frame < 30; frame++) {
            if (object->isEnabled())
                object->process(1.0f / 30.0f);
            gPhysics->process(1.0f / 30.0f, 2);
        }
    } else {
        check(!error.isEmpty(), "a failed set-up says why");
    }
    gObjectGame->unloadLevel();
    resetPhysicsManager();
    CModelCache::removeUnused(false);
    CMaterialCache::removeUnused(false);
    check(CModelCache::getCount() == 0, "the object and its definition release every model");
    return 0;
}
