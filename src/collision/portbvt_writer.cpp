#include "collision/portbvt_writer.h"

#include <string.h>

#include <algorithm>

#include "core/math/box3d.h"

namespace {

const u32 kAllFlags = 0x3F;

struct STreeWriter {
    const CVector* vertices;
    const u16* indices;
    STriangleTreeOptions options;
    std::vector<u8> out;
    u32 units = 0;

    void put32(u32 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 4); }
    void put16(u16 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 2); }
    void putFloat(float f) { out.insert(out.end(), (u8*)&f, (u8*)&f + 4); }

    CBoundingBox3D boxOf(const std::vector<int>& tris) const
    {
        CBoundingBox3D box;
        box.empty();
        for (int t : tris)
            for (int k = 0; k < 3; k++)
                box.add(vertices[indices[t * 3 + k]]);
        return box;
    }

    void writeNode(std::vector<int> tris)
    {
        const CBoundingBox3D box = boxOf(tris);
        const float b[6] = { box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z };
        for (float f : b)
            putFloat(f);
        units += 40;
        if ((int)tris.size() <= options.leafTriangles) {
            put32(0);
            writeLeaf(tris);
            return;
        }
        put32(1);
        units += 80;   // both children are placed before either is read
        const CVector size = box.max - box.min;
        const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
        auto centre = [&](int t) {
            float c = 0;
            for (int k = 0; k < 3; k++) {
                const CVector& v = vertices[indices[t * 3 + k]];
                c += axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            }
            return c;
        };
        std::stable_sort(tris.begin(), tris.end(), [&](int a, int b) { return centre(a) < centre(b); });
        const size_t half = tris.size() / 2;
        writeChild(std::vector<int>(tris.begin(), tris.begin() + half));
        writeChild(std::vector<int>(tris.begin() + half, tris.end()));
    }

    // A child's record; its node units were counted with its parent.
    void writeChild(const std::vector<int>& tris)
    {
        units -= 40;
        writeNode(tris);
    }

    void writeLeaf(const std::vector<int>& tris)
    {
        std::vector<u16> used;
        std::vector<u32> faces;
        for (int t : tris) {
            const u32 flags = options.flags ? options.flags[t] & 0x3F : kAllFlags;
            const u32 part = options.parts ? options.parts[t] & 0x7FF : 0;
            u32 face = flags << 15 | part << 21;
            for (int k = 0; k < 3; k++) {
                const u16 v = indices[t * 3 + k];
                auto at = std::find(used.begin(), used.end(), v);
                if (at == used.end())
                    at = used.insert(used.end(), v);
                face |= (u32)(at - used.begin()) << (5 * k);
            }
            faces.push_back(face);
        }
        put16((u16)used.size());
        put16((u16)faces.size());
        for (u16 v : used) {
            putFloat(vertices[v].x);
            putFloat(vertices[v].y);
            putFloat(vertices[v].z);
        }
        for (u32 f : faces)
            put32(f);
        units += 12 + 12 * (u32)used.size() + 4 * (u32)faces.size();
    }
};

} // namespace

std::vector<u8> writeTriangleTree(const CVector* vertices, int vertexCount, const u16* indices, int triangleCount,
                                  const STriangleTreeOptions& options)
{
    (void)vertexCount;
    STreeWriter w{ vertices, indices, options, {} };
    if (w.options.leafTriangles < 1 || w.options.leafTriangles > 16)
        w.options.leafTriangles = 8;
    w.put32(3);
    w.put32(0);   // the size, filled in below
    if (triangleCount <= 0)
        return w.out;
    std::vector<int> all(triangleCount);
    for (int i = 0; i < triangleCount; i++)
        all[i] = i;
    w.writeNode(all);
    memcpy(&w.out[4], &w.units, 4);
    return w.out;
}
