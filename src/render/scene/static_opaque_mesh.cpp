/*
 * Collects meshes by material and hands them to the display list as one packed block. Entries live
 * in a fixed array and are linked into hash chains; adding the node walks the chains and copies
 * them out, and the callback later unpacks that copy. The list can thus be reset before the node
 * is drawn.
 */
#include "render/scene/static_opaque_mesh.h"

#include <stdint.h>
#include <string.h>

#include "render/scene/display_list.h"

static CStaticOpaqueMeshList ourMeshList;
CStaticOpaqueMeshList* gStaticOpaqueMeshList = &ourMeshList;

void CStaticOpaqueMeshList::reset()
{
    // Old entries are not wiped; with the chains cleared nothing reaches them.
    count = 0;
    memset(chains, 0, sizeof chains);
}

bool CStaticOpaqueMeshList::add(CMesh* mesh, CMaterial* material, const CXForm& transform)
{
    if (count >= kMaxEntries)
        return false;
    SEntry& e = entries[count++];
    e.mesh = mesh;
    e.material = material;
    e.transform = transform;
    // Materials 16 KiB apart share a chain, and their meshes may then alternate in it.
    const unsigned chain = (unsigned)(((uintptr_t)material >> 4) % kChains);
    // Appended at the end of its chain, so a chain keeps the order of adding.
    SEntry** link = &chains[chain];
    while (*link)
        link = &(*link)->next;
    // The slot may hold a link from before the last reset.
    e.next = nullptr;
    *link = &e;
    return true;
}

void CStaticOpaqueMeshList::addToDisplayList(CDisplayList& dl)
{
    if (count == 0)
        return;
    CXForm identity;
    identity.identity();
    dl.instance(identity);
    const float k = 9999.9f;
    CDisplayListNode* n =
        dl.addNodeNoTrivialReject(CBoundingBox3D(CVector(-k, -k, -k), CVector(k, k, k)), displayListCallback, 5, 0,
                                  nullptr);
    if (n) {
        // count, then the meshes, the materials and the transforms.
        const int size = (int)(sizeof(int) + count * sizeof(SEntry));
        u8* block = (u8*)dl.allocUserData(size, nullptr);
        *(int*)block = count;
        // Two ints precede the pointers, keeping them 8 bytes in; the callback must use the same
        // offsets. The uncopied next pointers counted in size cover the second int.
        CMesh** meshes = (CMesh**)(block + sizeof(int) + sizeof(int));
        CMaterial** materials = (CMaterial**)(meshes + count);
        CXForm* xforms = (CXForm*)(materials + count);
        int i = 0;
        for (int c = 0; c < kChains; c++)
            for (SEntry* e = chains[c]; e; e = e->next, i++) {
                meshes[i] = e->mesh;
                materials[i] = e->material;
                memcpy(&xforms[i], &e->transform, sizeof(CXForm));
            }
        n->userData = block;
    }
    // Undoes dl.instance, whether or not a node was added.
    dl.instanceDepth--;
}

void CStaticOpaqueMeshList::displayListCallback(SDisplayListCallbackInfo* info)
{
    u8* block = (u8*)info->node->userData;
    const int n = *(int*)block;
    CMesh** meshes = (CMesh**)(block + sizeof(int) + sizeof(int));
    CMaterial** materials = (CMaterial**)(meshes + n);
    CXForm* xforms = (CXForm*)(materials + n);
    info->renderMesh(meshes, materials, n, xforms);
}
