// Feeds outside bytes to the physics object definition reader: as a file's
// bytes read by CPhysicsFile::loadBinary and cached (its models from a
// fuzz disc that holds one model, "crate", of two parts and a collision
// hull), and as a "phy2" package chunk. A file that reads is walked: every
// index a record holds points inside what it indexes, every sub-definition
// is a definition of the file stored before its owner, every mesh part of a
// cached file has its hull. The reader's own fatal refusals (versions, a
// negative properties index, an unresolved sub-definition, a chunk that
// cannot be cached) are allowed; anything else is a finding.

#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "physics/world/physics_file.h"
#include "render/resources/material_cache.h"
#include "render/resources/model.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_writer.h"
#include "render/resources/texture_cache.h"

namespace {

bool gReady;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "phys2b", what);
}

void setUpOnce()
{
    if (gReady)
        return;
    gReady = true;
    const std::string& dir = useFuzzDirectoryAsDisc();
    makeFuzzDiscFolder("models");
    writeFuzzStockMaterials({ "plain" });
    // No parts (a render part index is always refused here), one hull.
    SModelFile model;
    model.materials = { "plain" };
    SModelFileCollision hull;
    hull.name = "hull";
    hull.vertices = { CVector(-1, 0, -1), CVector(1, 0, -1), CVector(0, 0, 1), CVector(0, 2, 0) };
    hull.indices = { 0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3 };
    model.collisions.push_back(hull);
    model.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
    const std::vector<u8> bytes = writeModelFile(model);
    writeFuzzFile(dir + "/models/crate.smb", bytes.data(), bytes.size());
    initTexture(768);
    CMaterialCache::init();
    CModelCache::init();
}

bool inside(int i, int n)
{
    return i >= 0 && i < n;
}

void walk(const CPhysicsFile& file, bool cached)
{
    for (int s = 0; s < file.gibSets.n(); s++)
        for (int g = 0; g < file.gibSets[s].gibs.n(); g++)
            check(inside(file.gibSets[s].gibs[g].modelIndex, file.models.n()), "gibs name models");
    for (int d = 0; d < file.definitions.n(); d++) {
        const CPhysicsObjectDefinition& def = file.definitions[d];
        check(def.file == &file, "definitions know their file");
        check(inside(def.propertiesIndex, file.properties.n()), "definitions name property records");
        for (int c = 0; c < def.components.n(); c++) {
            const CPhysicsObjectComponent& comp = def.components[c];
            check(comp.neighbourCount >= 0 && comp.neighbourCount <= kMaxComponentNeighbours, "neighbours fit");
            for (int k = 0; k < comp.neighbourCount; k++)
                check(inside(comp.neighbours[k], def.components.n()), "neighbours are components");
            check(!comp.subDefinition ||
                      (comp.subDefinition > &def && comp.subDefinition < &file.definitions[0] + file.definitions.n()),
                  "a sub-definition is stored before its owner");
            check(comp.gibSetIndex == -1 || inside(comp.gibSetIndex, file.gibSets.n()), "gib sets exist");
        }
        for (int l = 0; l < def.logicalParts.n(); l++)
            check(def.logicalParts[l].type == CPhysicsObjectLogicalPart::kTypeWholeObject ||
                      inside(def.logicalParts[l].componentIndex, def.components.n()),
                  "logical parts name components");
        for (int r = 0; r < def.renderParts.n(); r++) {
            check(inside(def.renderParts[r].logicalPartIndex, def.logicalParts.n()), "render parts are logical");
            check(inside(def.renderParts[r].modelIndex, file.models.n()), "render parts name models");
        }
        for (int p = 0; p < def.collisionParts.n(); p++) {
            const CPhysicsObjectCollisionPart& part = def.collisionParts[p];
            check(inside(part.logicalPartIndex, def.logicalParts.n()), "collision parts are logical");
            if (cached && part.geomInfo.type == eGeomTypeConvex)
                check(part.geomInfo.hullVertices != nullptr, "a cached mesh part has its hull");
        }
    }
}

// The reader's refusals, by the start of their messages.
void expectRefusal(const std::string& message)
{
    for (const char* start : { "Incorrect file version ", "Incorrect base properties file version ",
                               "Incorrect properties file version ", "Invalid object def '", "Can't find object def '",
                               "Can't cache physics object " }) {
        if (message.compare(0, strlen(start), start) == 0)
            return;
    }
    expectFatalMessage(message, {});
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
    std::string message;
    CPhysicsFile* file = new CPhysicsFile;
    if (catchFatalExit(
            [&] {
                file->name = "fuzz.phys";
                CInStreamMemory in(data, (int)size);
                DynamicString error;
                if (!file->loadBinary(in, error)) {
                    check(error.text[0] != 0, "a refusal gives its reason");
                    return;
                }
                walk(*file, false);
                CStrList warnings;
                const bool cached = file->cache(error, warnings);
                check(cached || error.text[0] != 0, "a failed cache gives its reason");
                if (cached)
                    walk(*file, true);
            },
            &message))
        expectRefusal(message);
    delete file;
    check(CModelCache::getCount() == 0, "a deleted file holds no model");

    if (catchFatalExit(
            [&] {
                CInStreamMemory in(data, (int)size);
                const int cachedBefore = getPhysicsFileCacheCount();
                packageHandler_phy2((int)size, "chunk.phys", in);
                // A chunk the handler refused is not cached: the package's
                // load then fails with the handler's reason.
                if (getPhysicsFileCacheCount() == cachedBefore)
                    return;
                CStrList warnings;
                DynamicString error;
                CPhysicsFile* chunk = getPhysicsFile("CHUNK.phys", error, warnings);
                check(chunk != nullptr, "a cached chunk answers its name");
                walk(*chunk, true);
            },
            &message))
        expectRefusal(message);
    resetPhysicsManager();
    check(CModelCache::getCount() == 0, "the reset releases every model");
    return 0;
}
