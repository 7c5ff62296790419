#include "core/math/clip_volume.h"

#include <float.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"

void CClipVolume::setEmpty()
{
    count = 1;
    entries[0].normal = CVector(1.0f, 0.0f, 0.0f);
    entries[0].lo = FLT_MAX;
    entries[0].hi = FLT_MIN;
}

void CClipVolume::setToBox(const CBoundingBox3D& box)
{
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        setEmpty();
        return;
    }
    count = 3;
    entries[0].normal = CVector(1.0f, 0.0f, 0.0f);
    entries[0].lo = box.min.x;
    entries[0].hi = box.max.x;
    entries[1].normal = CVector(0.0f, 1.0f, 0.0f);
    entries[1].lo = box.min.y;
    entries[1].hi = box.max.y;
    entries[2].normal = CVector(0.0f, 0.0f, 1.0f);
    entries[2].lo = box.min.z;
    entries[2].hi = box.max.z;
}

// Two face normals closer than this to opposite directions share a slab.
static const float kOppositeDot = -0.9999f;

void CClipVolume::setup(const CConvexPolyhedron& model)
{
    if (model.isEmpty()) {
        setEmpty();
        return;
    }
    count = 0;
    for (const CWingedEdgeModel::SFace* f = model.faces; f; f = f->next) {
        const CVector& n = f->normal;
        if (n.lengthSq() < 0.7f)
            continue;   // a face without a plane bounds nothing
        float lo = FLT_MAX;
        float hi = -FLT_MAX;
        for (const CWingedEdgeModel::SVert* v = model.verts; v; v = v->next) {
            float s = n * v->pos;
            if (s < lo) lo = s;
            if (s > hi) hi = s;
        }
        int k;
        for (k = 0; k < count; k++)
            if (entries[k].normal * n < kOppositeDot)
                break;
        if (k < count) {
            // The opposite face closes the slab's low side: N'·p >= -hi.
            if (-hi > entries[k].lo)
                entries[k].lo = -hi;
            continue;
        }
        if (count == kMaxEntries)
            continue;
        entries[count].normal = n;
        entries[count].lo = lo;
        entries[count].hi = hi;
        count++;
    }
    if (count == 0)
        setEmpty();
}

bool CClipVolume::isEmpty() const
{
    for (int i = 0; i < count; i++)
        if (entries[i].lo > entries[i].hi)
            return true;
    return false;
}

bool CClipVolume::containsPoint(const CVector& p, float slack) const
{
    for (int i = 0; i < count; i++) {
        float s = entries[i].normal * p;
        if (s < entries[i].lo - slack || s > entries[i].hi + slack)
            return false;
    }
    return true;
}
