#include "render/resources/model_writer.h"

#include <string.h>

#include "collision/portbvt_writer.h"

namespace {

struct SWriter {
    std::vector<u8>& out;
    void bytes(const void* p, size_t n) { out.insert(out.end(), (const u8*)p, (const u8*)p + n); }
    void s32v(s32 v) { bytes(&v, 4); }
    void f32v(f32 v) { bytes(&v, 4); }
    void u16v(u16 v) { bytes(&v, 2); }
    void vec(const CVector& v)
    {
        f32v(v.x);
        f32v(v.y);
        f32v(v.z);
    }
    void box(const CBoundingBox3D& b)
    {
        vec(b.min);
        vec(b.max);
    }
    void name48(const std::string& name)
    {
        char field[48] = {};
        strncpy(field, name.c_str(), sizeof field - 1);
        bytes(field, sizeof field);
    }
    void padTo(size_t multiple)
    {
        while (out.size() % multiple)
            out.push_back(0);
    }
};

// A part's mesh header: its version, its box, then the render packet's
// header with its morph targets.
void writeMeshHeader(SWriter& w, const SModelFilePart& p)
{
    w.s32v(2);
    w.box(p.box);
    w.s32v(9);
    w.s32v((s32)p.packet.size());
    w.s32v(p.vertexType);
    w.s32v(p.vertexCount);
    w.s32v(p.polygonCount);
    w.s32v(p.packetWord);
    w.s32v((s32)p.morphs.size());
    for (const SModelFileMorph& morph : p.morphs) {
        w.u16v(morph.index);
        w.s32v(morph.vertexChannel);
        w.s32v((s32)(morph.vertices.size() / 52));
    }
}

// A part's mesh data: the packet's data block and the morph vertices.
void writeMeshData(SWriter& w, const SModelFilePart& p)
{
    w.bytes(p.packet.data(), p.packet.size());
    for (const SModelFileMorph& morph : p.morphs)
        w.bytes(morph.vertices.data(), morph.vertices.size());
}

} // namespace

std::vector<u8> writeMeshFile(const SModelFilePart& part)
{
    std::vector<u8> out;
    SWriter w{ out };
    writeMeshHeader(w, part);
    writeMeshData(w, part);
    return out;
}

std::vector<u8> writeModelFile(const SModelFile& m)
{
    std::vector<u8> out;
    SWriter w{ out };
    for (s32 v : m.versions)
        w.s32v(v);
    // An empty asset build dependency list: its record, the empty name, and
    // padding to a word.
    const u8 record[16] = {};
    w.bytes(record, sizeof record);
    out.push_back(0);
    w.padTo(4);
    w.s32v((s32)m.parts.size());
    w.s32v((s32)m.collisions.size());
    w.s32v((s32)m.tags.size());
    w.s32v((s32)m.materials.size());
    w.s32v(m.frameCount);
    w.f32v(m.frameRate);
    for (const std::string& name : m.materials) {
        w.bytes(name.c_str(), name.size() + 1);
        w.padTo(4);
    }
    for (const SModelFileCollision& c : m.collisions) {
        w.name48(c.name);
        w.s32v(6);
        w.s32v(c.node);
        w.s32v((s32)c.vertices.size());
        const s32 triangles = (s32)(c.indices.size() / 3);
        w.s32v(triangles);
        for (const CVector& v : c.vertices)
            w.vec(v);
        for (u16 i : c.indices)
            w.u16v(i);
        for (s32 t = 0; t < triangles; t++)
            out.push_back(c.triangleBytes.empty() ? 0 : c.triangleBytes[(size_t)t]);
        if (!c.vertices.empty() && triangles > 0) {
            const std::vector<u8> tree = c.tree.empty() ? writeTriangleTree(c.vertices.data(), (int)c.vertices.size(),
                                                                            c.indices.data(), triangles)
                                                        : c.tree;
            w.bytes(tree.data(), tree.size());
        }
    }
    for (const std::string& tag : m.tags)
        w.name48(tag);
    w.box(m.box);
    for (const SModelFilePart& p : m.parts) {
        w.name48(p.name);
        w.s32v(p.material);
        writeMeshHeader(w, p);
    }
    // The loader reads the node tree and the keys only for an animated model
    // (more than one frame, or tags): a still model's are left out, so its
    // packets start where the loader looks for them. An animated model's
    // records are written as given, short tables included, so files whose
    // header promises more than they hold can be made.
    if (m.frameCount > 1 || !m.tags.empty()) {
        for (u16 entry : m.partTree)
            w.u16v(entry);
        for (size_t f = 0; f < m.rotations.size(); f++)
            for (size_t n = 0; n < m.rotations[f].size(); n++) {
                const CQuat& q = m.rotations[f][n];
                w.f32v(q.w);
                w.f32v(q.x);
                w.f32v(q.y);
                w.f32v(q.z);
                w.vec(f < m.translations.size() && n < m.translations[f].size() ? m.translations[f][n]
                                                                                 : CVector(0, 0, 0));
            }
    }
    w.padTo(16);
    for (const SModelFilePart& p : m.parts)
        writeMeshData(w, p);
    return out;
}
