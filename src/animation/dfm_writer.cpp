/*
 * Serialises a skinned model description into one byte string: versions, counts, fixed-width
 * records and packet headers, then zero padding to 16 bytes, then the packets' raw data. Values
 * are appended one after another, so the order of the calls is the file layout, and alignment is
 * measured from the start of the file. A refused name ends the writing with a reason; the caller's
 * string is assigned last and so stays untouched on failure.
 */
#include "animation/dfm_writer.h"

#include <string.h>

namespace {

struct SOut {
    std::string bytes;

    void word(s32 v)
    {
        // Lowest byte first whatever the host's order: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; i++)
            bytes += (char)((u32)v >> (8 * i));
    }
    void real(f32 f)
    {
        s32 v;
        // Copies the bit pattern; a cast would convert the value to an integer.
        memcpy(&v, &f, 4);
        word(v);
    }
    void half(u16 v)
    {
        bytes += (char)v;
        bytes += (char)(v >> 8);
    }
    void field(const std::string& text, size_t size)
    {
        std::string f = text;
        // Longer text would be cut without a trace, so callers check with tooLong first.
        f.resize(size, '\0');
        bytes += f;
    }
    void padTo(size_t n)
    {
        while (bytes.size() % n)
            bytes += '\0';
    }
    void box(const CBoundingBox3D& b)
    {
        for (f32 v : { b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z })
            real(v);
    }
};

bool tooLong(const std::string& name, size_t field, const char* what, std::string& error)
{
    // Strictly shorter, which leaves room for the NUL: a field of 30 takes 29 characters.
    if (name.size() < field)
        return false;
    error = std::string(what) + " '" + name + "' is longer than " + std::to_string(field - 1) + " characters";
    return true;
}

} // namespace

bool writeDeformableModelFile(const SDeformableModelSource& s, std::string& bytes, std::string& error, int* headerSize,
                              int* padding)
{
    SOut o;
    for (int v : s.versions)
        o.word(v);
    // The asset build dependency list: its record, no names, the empty name.
    o.bytes.append(16, '\0');
    o.bytes += '\0';
    // Four version words, 16 zeros and the NUL make 33 bytes, padded here to 36.
    o.padTo(4);
    const int bones = (int)s.boneOrigins.size();
    o.word(s.lodCount);
    o.word((s32)s.parts.size());
    o.word(bones);
    o.word((s32)s.materials.size());
    o.word((s32)s.tags.size());
    o.word((s32)s.palettes.size());
    o.word((s32)s.morphNames.size());
    for (int l = 0; l < s.lodCount; l++) {
        o.word(1);
        o.word(0);
    }
    if (tooLong(s.skeleton, 128, "the skeleton", error))
        return false;
    o.field(s.skeleton, 128);
    for (const SDeformableModelSource::SPart& p : s.parts) {
        if (tooLong(p.name, 30, "part", error))
            return false;
        // Nothing is padded after the name: a part takes 30 + 4 + 24 = 58 bytes.
        o.field(p.name, 30);
        o.word(p.bone);
        o.box(p.box);
    }
    for (const SDeformableModelSource::STag& t : s.tags) {
        if (tooLong(t.name, 24, "tag", error))
            return false;
        o.field(t.name, 24);
        o.word(t.bone);
        for (f32 v : t.tagToBone.e)
            o.real(v);
    }
    for (const std::string& m : s.materials) {
        if (m.empty() || tooLong(m, 64, "material", error)) {
            if (m.empty())
                error = "a material has no name";
            return false;
        }
        // The name and its NUL, padded to a multiple of 4 bytes of its own.
        std::string name = m;
        // At least one NUL is kept: 3 characters take 4 bytes, 4 characters take 8.
        name.resize((m.size() + 4) & ~(size_t)3, '\0');
        o.bytes += name;
    }
    for (const CVector& v : s.boneOrigins)
        for (f32 c : { v.x, v.y, v.z })
            o.real(c);
    for (int b = 0; b < bones; b++) {
        CBoundingBox3D empty;
        empty.empty();
        // Short lists are filled up, since each table must have one entry per bone.
        o.box(b < (int)s.boneBoxes.size() ? s.boneBoxes[b] : empty);
    }
    for (int b = 0; b < bones; b++)
        o.word(0);
    for (int b = 0; b < bones; b++)
        o.word(b < (int)s.childBones.size() ? s.childBones[b] : -1);
    for (const std::vector<int>& palette : s.palettes) {
        o.word((s32)palette.size());
        for (int bone : palette)
            o.word(bone);
    }
    for (const std::string& m : s.morphNames) {
        if (tooLong(m, 64, "morph name", error))
            return false;
        o.field(m, 64);
    }
    for (int l = 0; l < s.lodCount; l++) {
        // The first LOD gets all the packets; later ones write a count of 0.
        o.word(l == 0 ? (s32)s.packets.size() : 0);
        for (const SDeformableModelSource::SPacket& p : l == 0 ? s.packets : std::vector<SDeformableModelSource::SPacket>()) {
            o.word(s.versions[3]);
            o.word(p.material);
            o.word(p.palette);
            o.word((s32)p.showParts.size());
            for (u16 i : p.showParts)
                o.half(i);
            o.word((s32)p.hideParts.size());
            for (u16 i : p.hideParts)
                o.half(i);
            o.word(s.versions[2]);
            // Just the size goes here. The data follows the header in the same packet order, so
            // the sizes tell where each block starts.
            o.word((s32)p.data.size());
            o.word(p.vertexType);
            o.word(p.vertexCount);
            o.word(p.faceCount);
            o.word(0);   // the packet's own word
            o.word(0);   // no morph targets
        }
    }
    const size_t unpadded = o.bytes.size();
    o.padTo(16);
    // Between 0 and 15: a header of 1000 bytes grows to 1008, a padding of 8.
    if (padding)
        *padding = (int)(o.bytes.size() - unpadded);
    // Has to be taken before the packet data is appended.
    if (headerSize)
        *headerSize = (int)o.bytes.size();
    for (int l = 0; l < s.lodCount && l == 0; l++)
        for (const SDeformableModelSource::SPacket& p : s.packets)
            o.bytes.append((const char*)p.data.data(), p.data.size());
    bytes = o.bytes;
    return true;
}
