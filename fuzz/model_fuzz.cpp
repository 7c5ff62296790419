// Feeds outside bytes to the model loader as the game loads its models: the
// bytes are "models\Fuzz.smb" on a temporary disc whose materials are the
// stock ones and "plain" (no textures), read through CModelCache::load. A
// model that loads is walked: every node's name is terminated, every part
// names a palette entry, every collision triangle names its mesh's
// vertices, and the node transforms and boxes are asked for at several
// frames. Then it leaves the cache.

#include <string.h>

#include <string>
#include <vector>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/mesh.h"
#include "render/resources/model_cache.h"
#include "render/resources/texture_cache.h"

namespace {

std::string gModelPath;

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "model", what);
}

void setUpOnce()
{
    if (!gModelPath.empty())
        return;
    const std::string& dir = useFuzzDirectoryAsDisc();
    makeFuzzDiscFolder("models");
    writeFuzzStockMaterials({ "plain" });
    gModelPath = dir + "/models/Fuzz.smb";
    initTexture(768);
    CMaterialCache::init();
    CModelCache::init();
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
    writeFuzzFile(gModelPath, data, size);
    DynamicString error;
    CStrList warnings;
    CModel* m = CModelCache::load("Fuzz", error, warnings);
    if (!m) {
        check(!error.isEmpty(), "a failed load gives its reason");
        check(CModelCache::getCount() == 0, "a failed load leaves no model");
        return 0;
    }
    const int nodes = m->getNodeCount();
    for (int n = 0; n < nodes; n++)
        check(memchr(m->getNodeName(n), 0, CModel::kNameSize) != nullptr, "node names are terminated");
    for (int i = 0; i < m->parts.n(); i++) {
        check(m->parts[i].materialIndex >= 0 && m->parts[i].materialIndex < m->materialCount,
              "parts name palette entries");
        check(m->materialPal[m->parts[i].materialIndex] != nullptr, "the palette is whole");
    }
    for (int c = 0; c < m->collisionPartCount; c++) {
        const CCollisionMesh* mesh = m->getCollisionPartByIndex(c);
        for (int t = 0; t < 3 * mesh->triangleCount; t++)
            check(mesh->indices[t] < mesh->vertexCount, "collision triangles name their vertices");
    }
    CBoundingBox3D box;
    m->calcBoundingBox(&box, nullptr, nullptr);
    // The time form takes only real nodes (a negative one is a fatal exit on
    // an animated model); the frame form answers the identity for one.
    for (float frame : { -1.0f, 0.0f, 0.5f, 1.5f, (float)m->frameCount })
        for (int n = 0; n < nodes; n++)
            m->getPartToWorldMatrix(n, frame);
    m->getPartToWorldMatrix(-1, 0);
    CXForm tag;
    m->getTagToBodyMatrix("tag", &tag, 0.5f);
    CModelCache::removeReference(m);
    check(CModelCache::getCount() == 0, "the last reference frees the model");
    return 0;
}
