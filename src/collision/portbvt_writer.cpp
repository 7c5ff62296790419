#include "collision/portbvt_writer.h"

#include <string.h>

#include <algorithm>

#include "collision/portbvt.h"
#include "core/math/box3d.h"

namespace {

const u32 kAllFlags = 0x3F;

// Past this depth a node is split at the median of its centres, so that a
// run of ever smaller splits cannot take the tree past the reader's depth.
const int kSahDepth = 128;

struct STreeFace {
    CBoundingBox3D box;
    CVector centre;
    int triangle;
};

struct STreeWriter {
    enum { kBins = 16 };

    static float axisOf(const CVector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
    // Half the surface area of the box (the heuristic only compares them).
    static float halfArea(const CBoundingBox3D& b)
    {
        const CVector d = b.max - b.min;
        return d.x * d.y + d.y * d.z + d.z * d.x;
    }

    const CVector* vertices;
    const u16* indices;
    STriangleTreeOptions options;
    std::vector<STreeFace> faces;
    std::vector<u8> out;
    std::vector<int>* faceOrder;
    u32 units = 0;

    void put32(u32 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 4); }
    void put16(u16 v) { out.insert(out.end(), (u8*)&v, (u8*)&v + 2); }
    void putFloat(float f) { out.insert(out.end(), (u8*)&f, (u8*)&f + 4); }

    // The bin of a face's centre among the node's centres, lo to lo + extent.
    // The place is clamped before it becomes a whole number: a set's
    // vertices are read from outside, and a centre that is not a number (or
    // an extent that overflowed) has no whole number to become.
    static int binOf(const STreeFace& f, int a, float lo, float extent)
    {
        const float t = (axisOf(f.centre, a) - lo) / extent * (float)kBins;
        return t >= 1.0f ? (t < (float)kBins ? (int)t : kBins - 1) : 0;
    }

    // The vertices the faces name, each once: a leaf holds at most 32.
    int vertexCount(int begin, int end) const
    {
        u16 used[3 * CBoundingVolumeTree::kMaxLeafFaces];
        int count = 0;
        for (int i = begin; i < end; i++)
            for (int k = 0; k < 3; k++) {
                const u16 v = indices[faces[i].triangle * 3 + k];
                if (std::find(used, used + count, v) == used + count)
                    used[count++] = v;
            }
        return count;
    }

    // What a leaf of n faces costs against a box test: the walk tests a
    // leaf's faces four at a time.
    static float leafCost(int n) { return (float)((n + 3) / 4) * kGroupCost; }
    static constexpr float kGroupCost = 1.0f;

    // The split of faces begin .. end - 1 that costs least by the
    // surface-area heuristic (one box test for the node, each child's
    // faces weighted by the child's share of the node's surface), the
    // faces reordered so the first child's come first; begin when a leaf
    // costs no more. A leaf must keep the format's and the options' limits.
    int split(int begin, int end, const CBoundingBox3D& box, const CBoundingBox3D& centres, int depth)
    {
        const int n = end - begin;
        const bool mayLeaf =
            n <= options.leafTriangles && vertexCount(begin, end) <= CBoundingVolumeTree::kMaxLeafVertices;
        if (options.split == ETreeSplit::median)
            return mayLeaf ? begin : splitAtMedian(begin, end, box);
        if (options.split == ETreeSplit::surfaceAreaInMedianOrder)
            return splitInOrder(begin, end, box, mayLeaf, depth);
        const float area = halfArea(box);
        float bestCost = mayLeaf ? leafCost(n) * area : 1e30f;
        int bestAxis = -1, bestBin = 0;
        for (int a = 0; a < 3 && depth < kSahDepth; a++) {
            const float lo = axisOf(centres.min, a), extent = axisOf(centres.max, a) - lo;
            if (!(extent > 0.0f))
                continue;
            CBoundingBox3D bins[kBins], right[kBins];
            int count[kBins] = {};
            for (CBoundingBox3D& b : bins)
                b.empty();
            for (int i = begin; i < end; i++) {
                const int b = binOf(faces[i], a, lo, extent);
                bins[b].add(faces[i].box);
                count[b]++;
            }
            right[kBins - 1] = bins[kBins - 1];
            for (int b = kBins - 2; b >= 0; b--)
                (right[b] = right[b + 1]).add(bins[b]);
            CBoundingBox3D left;
            left.empty();
            for (int b = 0, below = 0; b < kBins - 1; b++) {
                left.add(bins[b]);
                below += count[b];
                if (below == 0 || below == n)
                    continue;
                const float cost =
                    area + halfArea(left) * leafCost(below) + halfArea(right[b + 1]) * leafCost(n - below);
                if (cost < bestCost)
                    bestCost = cost, bestAxis = a, bestBin = b;
            }
        }
        if (bestAxis >= 0) {
            const float lo = axisOf(centres.min, bestAxis), extent = axisOf(centres.max, bestAxis) - lo;
            return (int)(std::stable_partition(faces.begin() + begin, faces.begin() + end, [&](const STreeFace& f) {
                             return binOf(f, bestAxis, lo, extent) <= bestBin;
                         }) -
                         faces.begin());
        }
        if (mayLeaf)
            return begin;
        // No split the heuristic can weigh (every centre at one point, or
        // too deep): the median of the centres on their longest side.
        const CVector size = centres.max - centres.min;
        const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
        std::stable_sort(faces.begin() + begin, faces.begin() + end, [&](const STreeFace& x, const STreeFace& y) {
            return axisOf(x.centre, axis) < axisOf(y.centre, axis);
        });
        return begin + n / 2;
    }

    // The split of faces begin .. end - 1 by the surface-area heuristic
    // that keeps their order: the first child takes a run from the start;
    // begin for a leaf.
    int splitInOrder(int begin, int end, const CBoundingBox3D& box, bool mayLeaf, int depth)
    {
        const int n = end - begin;
        if (depth >= kSahDepth)
            return mayLeaf ? begin : begin + n / 2;
        // The boxes of the runs from the end back to each face.
        std::vector<CBoundingBox3D> tail((size_t)n);
        tail[(size_t)n - 1] = faces[end - 1].box;
        for (int i = n - 2; i >= 0; i--)
            (tail[(size_t)i] = tail[(size_t)i + 1]).add(faces[begin + i].box);
        const float area = halfArea(box);
        float bestCost = mayLeaf ? leafCost(n) * area : 1e30f;
        int best = begin;
        CBoundingBox3D head;
        head.empty();
        for (int k = 1; k < n; k++) {
            head.add(faces[begin + k - 1].box);
            const float cost = area + halfArea(head) * leafCost(k) + halfArea(tail[(size_t)k]) * leafCost(n - k);
            if (cost < bestCost)
                bestCost = cost, best = begin + k;
        }
        return best;
    }

    // The order the median split leaves the faces in, leaf after leaf.
    void orderByMedian(int begin, int end)
    {
        if (end - begin <= options.leafTriangles && vertexCount(begin, end) <= CBoundingVolumeTree::kMaxLeafVertices)
            return;
        CBoundingBox3D box;
        box.empty();
        for (int i = begin; i < end; i++)
            box.add(faces[i].box);
        const int middle = splitAtMedian(begin, end, box);
        orderByMedian(begin, middle);
        orderByMedian(middle, end);
    }

    // The faces in order of their centres on the longest side of the box,
    // parted at the middle; equal centres keep the triangles' order.
    int splitAtMedian(int begin, int end, const CBoundingBox3D& box)
    {
        const CVector size = box.max - box.min;
        const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
        // The sum of the three corners, as the centre's order needs no more.
        auto centre = [&](const STreeFace& f) {
            float c = 0;
            for (int k = 0; k < 3; k++)
                c += axisOf(vertices[indices[f.triangle * 3 + k]], axis);
            return c;
        };
        std::stable_sort(faces.begin() + begin, faces.begin() + end,
                         [&](const STreeFace& x, const STreeFace& y) { return centre(x) < centre(y); });
        return begin + (end - begin) / 2;
    }

    void writeNode(int begin, int end, int depth)
    {
        CBoundingBox3D box, centres;
        box.empty();
        centres.empty();
        for (int i = begin; i < end; i++) {
            box.add(faces[i].box);
            centres.add(faces[i].centre);
        }
        const float b[6] = { box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z };
        for (float f : b)
            putFloat(f);
        units += 40;
        const int middle = split(begin, end, box, centres, depth);
        if (middle == begin) {
            put32(0);
            writeLeaf(begin, end);
            return;
        }
        put32(1);
        units += 80;   // both children are placed before either is read
        writeChild(begin, middle, depth + 1);
        writeChild(middle, end, depth + 1);
    }

    // A child's record; its node units were counted with its parent.
    void writeChild(int begin, int end, int depth)
    {
        units -= 40;
        writeNode(begin, end, depth);
    }

    void writeLeaf(int begin, int end)
    {
        std::vector<u16> used;
        std::vector<u32> words;
        for (int i = begin; i < end; i++) {
            const int t = faces[i].triangle;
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
            words.push_back(face);
            if (faceOrder)
                faceOrder->push_back(t);
        }
        put16((u16)used.size());
        put16((u16)words.size());
        for (u16 v : used) {
            putFloat(vertices[v].x);
            putFloat(vertices[v].y);
            putFloat(vertices[v].z);
        }
        for (u32 f : words)
            put32(f);
        units += 12 + 12 * (u32)used.size() + 4 * (u32)words.size();
    }
};

} // namespace

std::vector<u8> writeTriangleTree(const CVector* vertices, int vertexCount, const u16* indices, int triangleCount,
                                  const STriangleTreeOptions& options, std::vector<int>* faceOrder)
{
    (void)vertexCount;
    if (faceOrder)
        faceOrder->clear();
    STreeWriter w{ vertices, indices, options, {}, {}, faceOrder };
    if (w.options.leafTriangles < 1 || w.options.leafTriangles > CBoundingVolumeTree::kMaxLeafFaces)
        w.options.leafTriangles = STriangleTreeOptions().leafTriangles;
    w.put32(CBoundingVolumeTree::kVersion);
    w.put32(0);   // the size, filled in below
    if (triangleCount <= 0)
        return w.out;
    w.faces.resize((size_t)triangleCount);
    for (int t = 0; t < triangleCount; t++) {
        STreeFace& f = w.faces[(size_t)t];
        f.box.empty();
        for (int k = 0; k < 3; k++)
            f.box.add(vertices[indices[t * 3 + k]]);
        f.centre = f.box.center();
        f.triangle = t;
    }
    if (w.options.split == ETreeSplit::surfaceAreaInMedianOrder)
        w.orderByMedian(0, triangleCount);
    w.writeNode(0, triangleCount, 0);
    memcpy(&w.out[4], &w.units, 4);
    return w.out;
}
