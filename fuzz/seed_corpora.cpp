// Writes starting corpora for the fuzz targets whose inputs are binary
// formats that random bytes reach only slowly, made with the engine's own
// writers, so that a fuzzing run starts from real archives, packages,
// compressed streams, render packets, pictures, fonts and models; and, given
// a disc, every file of that disc (loose or inside an archive) whose format
// a target reads, in the form the target takes it; and, given the folder of
// readable sets the disc's sets are built from, the blocks inside each set
// (its BSP, its rooms' triangle trees, its navigation block):
//
//     fuzz_seeds DIR [DISC [SETS]]     then    build/fuzz/bin/pod_fuzz DIR/pod_fuzz
//
// Each target's seeds go into DIR/<target name>/.

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/animation_file_writer.h"
#include "animation/character_info_writer.h"
#include "animation/dfm_writer.h"
#include "animation/skeleton.h"
#include "animation/skeleton_writer.h"
#include "collision/portbvt_writer.h"
#include "console/host.h"
#include "console/nand.h"
#include "core/codec/codec.h"
#include "core/io/compressed_writer.h"
#include "core/io/dosio.h"
#include "core/io/package_writer.h"
#include "core/io/pod.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "discbuild/effect_build.h"
#include "discbuild/film_build.h"
#include "discbuild/model_build.h"
#include "discbuild/set_build.h"
#include "game/savegame.h"
#include "gamebase/cinemat_writer.h"
#include "platform/gcsave.h"
#include "physics/world/physics_file_writer.h"
#include "platform/wiimu.h"
#include "render/resources/keyframed_argb.h"
#include "render/resources/material.h"
#include "render/resources/material_writer.h"
#include "render/resources/model_writer.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/skinned_packet_writer.h"
#include "sound/sample_writer.h"
#include "world/navmesh_writer.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/skybox_writer.h"
#include "world/water_writer.h"

namespace {

std::string gRoot;
int gWritten;
// Files made for one target that packages carry too.
std::string gSquareModel;
std::string gCinematic;

bool makeDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

void writeSeed(const char* target, const std::string& name, const std::string& bytes)
{
    std::string dir = gRoot + "/" + target;
    std::string path = dir + "/" + name;
    FILE* f = makeDirectory(dir) ? fopen(path.c_str(), "wb") : nullptr;
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "fuzz_seeds: can't write %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    gWritten++;
}

std::string readHostFile(const std::string& path)
{
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.append(chunk, n);
    fclose(f);
    return bytes;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void removeTree(const std::string& path)
{
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Text with repeats and a spread of byte values, as assets have.
std::string sampleBytes(int size)
{
    std::string s;
    for (int i = 0; i < size; i++)
        s += (i % 64 < 40) ? "the pose room, the hall, "[i % 25] : (char)((i * 37) >> 2);
    return s;
}

std::string encoded(int type, const std::string& plain)
{
    COutStreamMemory out;
    if (!compressBytes(type, plain.data(), (int)plain.size(), out))
        return "";
    return std::string((const char*)out.getBuffer(), out.getSize());
}

std::string le32(u32 v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
    return s;
}

// ---- The targets -------------------------------------------------------------------

void archives()
{
    for (int version : { 3, 4, 5 }) {
        CPodWriter writer(version);
        std::string error;
        writer.addFile("data\\tweak.txt", "[Camera]\nfov=1.5\n", 17, 0, error);
        for (int type = 1; version > 3 && type < kCompressionTypeCount; type++) {
            std::string plain = sampleBytes(300 + 40 * type);
            std::string name = "world\\entry" + std::to_string(type) + ".bin";
            writer.addFile(name.c_str(), plain.data(), (int)plain.size(), type, error);
        }
        writeSeed("pod_fuzz", "version" + std::to_string(version), writer.bytes());
    }
}

// A subtitle set: version 3, a dependency list naming one source, one line.
std::string subtitleSet()
{
    std::string s = le32(3) + std::string(16, '\x11') + "source.cin" + '\0' + std::string(16, '\x22') + '\0';
    while (s.size() % 4)
        s += '\x33';
    s += le32(1);
    for (int language = 0; language < 13; language++) {
        std::string text = language == 0 ? "Breathe in." : "";
        s += text + '\0';
        for (size_t n = text.size() + 1; n % 4; n++)
            s += '\0';
    }
    float times[2] = { 0.5f, 2.0f };
    s.append((const char*)times, sizeof times);
    return s;
}

void packages()
{
    COutStreamMemory out;
    std::string sub = subtitleSet();
    std::string texture = sampleBytes(100);
    writePackageChunk(out, "_sub", "intro", sub.data(), (int)sub.size());
    writePackageChunk(out, "1tex", "wall", texture.data(), (int)texture.size());
    writePackageEnd(out);
    writeSeed("package_fuzz", "chunks", std::string((const char*)out.getBuffer(), out.getSize()));
    // The skeletal chunks: an animation file, a skeleton that names it, a
    // skinned model on the skeleton and a model's header alone.
    COutStreamMemory skeletal;
    std::string animation, skeleton, model, error;
    SAnimationFileSource clip;
    clip.frameCount = 11;
    clip.tracks = { { "root", { 0, { { 0, { 0, 0, 0, 0 } }, { 10, { 0, 0, 2, 0 } } } } } };
    SSkeletonSource rig;
    rig.bones = { { "root", -1 }, { "spine", 0 } };
    rig.animations = { { "walk", "walk.ani", 30.0f, 11, {} } };
    SDeformableModelSource body;
    body.lodCount = 0;
    body.skeleton = "walker.skb";
    body.parts = { { "body", 1, CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)) } };
    body.boneOrigins = { CVector(0, 1, 0), CVector(0, 1, 0) };
    int header = 0;
    if (writeAnimationFile(clip, animation, error) && writeSkeletonFile(rig, skeleton, error) &&
        writeDeformableModelFile(body, model, error, &header)) {
        writePackageChunk(skeletal, "_ani", "walk.ani", animation.data(), (int)animation.size());
        writePackageChunk(skeletal, "_skl", "walker.skb", skeleton.data(), (int)skeleton.size());
        writePackageChunk(skeletal, "_dfm", "walker.dfm", model.data(), (int)model.size());
        writePackageChunk(skeletal, "sdfm", "streamed.dfm", model.data(), header);
        writePackageEnd(skeletal);
        writeSeed("package_fuzz", "skeletal", std::string((const char*)skeletal.getBuffer(), skeletal.getSize()));
    }
    COutStreamMemory empty;
    writePackageEnd(empty);
    writeSeed("package_fuzz", "end", std::string((const char*)empty.getBuffer(), empty.getSize()));
}

// The codec target's head: decoder, driving, uncompressed size (see there).
void compressedStreams()
{
    std::string plain = sampleBytes(700);
    for (int type = 0; type < kCompressionTypeCount; type++) {
        std::string stream = encoded(type, plain);
        if (stream.empty())
            continue;
        for (int mode : { 0, 1, 4, 5, 5 + 6 * 4 }) {
            std::string head = { (char)type, (char)mode, (char)(plain.size() & 0xFF), (char)(plain.size() >> 8) };
            writeSeed("codec_decoder_fuzz", "type" + std::to_string(type) + "-mode" + std::to_string(mode),
                      head + stream);
        }
        std::string header = std::string("kvz\0\0\0", 6) + (char)type + '\0' + le32((u32)plain.size());
        writeSeed("kvz_fuzz", "type" + std::to_string(type), header + stream);
    }
}

void renderPackets()
{
    const f32 positions[] = { -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0 };
    const f32 normals[] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 };
    const f32 texCoords[] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    const u32 colours[] = { 0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF };
    const u32 triangles[] = { 0, 1, 2, 0, 2, 3 };
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.texCoords = texCoords;
    mesh.vertexCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 2;
    for (int format : { 1, 2, 3, 4, 5, 7 }) {
        for (int indexSize : { 0, 1, 2 }) {
            for (bool coloured : { false, true }) {
                mesh.colours = coloured ? colours : nullptr;
                SPacketLayout layout;
                layout.format = (u8)format;
                layout.indexSize = (u8)indexSize;
                std::vector<u8> block;
                DynamicString error;
                if (!writeRenderPacket(mesh, layout, block, error))
                    continue;
                // The target's head: kind and bones, then the vertex and
                // face counts, big-endian.
                std::string head = { 0, 0, (char)mesh.vertexCount, 0, (char)mesh.triangleCount };
                writeSeed("render_packet_fuzz",
                          "format" + std::to_string(format) + "-index" + std::to_string(indexSize) +
                              (coloured ? "-colours" : ""),
                          head + std::string(block.begin(), block.end()));
            }
        }
    }
}

void bannerPictures()
{
    // A TGA head whose identification field points at a chain of a block to
    // skip and the texture block, then the picture's bytes.
    const int kBanner = 192 * 64 * 2;
    std::string tga(38, '\0');
    tga[0] = 20;   // identification field length
    tga[2] = 2;
    tga[37] = 40;   // the chain, big-endian, at byte 40
    tga += std::string(2, '\0');
    auto block = [](const char* name, u32 size) {
        std::string head(name, 8);
        for (int i = 3; i >= 0; i--)
            head += (char)(size >> (8 * i));
        return head;
    };
    tga += block("nw4r_xxx", 12 + 8) + std::string(8, '\x55');
    tga += block("nw4r_txd", 12 + kBanner) + sampleBytes(kBanner);
    writeSeed("banner_fuzz", "chain.tga", tga);
    writeSeed("banner_fuzz", "icon.raw", sampleBytes(48 * 48 * 4));
}

void userData()
{
    std::string list = le32(1) + le32(3);
    list += le32(0x1234) + le32(1) + le32(42);          // an integer
    float real = 2.5f;
    u32 bits;
    memcpy(&bits, &real, 4);
    list += le32(0x5678) + le32(2) + le32(bits);        // a float
    list += le32(0x9ABC) + le32(0) + std::string("7.25\0\0\0\0", 8);   // a text
    writeSeed("userdata_fuzz", "three", list);
}

void skeletons()
{
    // Bones with mirrors, a head and eyes, ranges and variables; animations
    // with every kind of event, ranges, integers and each kind of blend node.
    SSkeletonSource source;
    source.bones = { { "root", -1 }, { "spine", 0 }, { "head", 1 }, { "arm_L", 1, 4 }, { "arm_R", 1, 3 } };
    source.rangeNames = { "standAni" };
    source.variables = { { "Speed", 0.5f, 0.0f, 2.0f } };
    source.head = 2;
    source.eyes[0] = 3;
    source.eyes[1] = 4;
    source.animations = { { "bind", "", 30.0f, 1, {} }, { "rest", "", 30.0f, 61, { { 0, "LINE_ONE" } } },
                          { "hold", "", 30.0f, 31, { { 5, "LINE_try_TWO" }, { 20, "Name_TREE" } } } };
    source.animations[1].signals = { { 3, 7 } };
    source.animations[1].effects = { { 4, "sparks", 0.5f, 2, "tip" } };
    source.animations[1].ranges = { { 0, 0.0f, 60.0f } };
    source.animations[1].integers = { 1, 2 };
    source.animations[2].flags = 3;
    for (int kind = 1; kind <= 4; kind++) {
        SSkeletonSource::SAnimation blend;
        blend.name = "blend" + std::to_string(kind);
        blend.blended = true;
        blend.blend.kind = kind;
        blend.blend.animations[0] = 1;
        blend.blend.animations[1] = 2;
        blend.blend.animations[2] = 0;
        blend.blend.variable = 0;
        source.animations.push_back(blend);
    }
    std::string bytes, error;
    if (writeSkeletonFile(source, bytes, error))
        writeSeed("skeleton_fuzz", "guru.skb", bytes);
}

void animationFiles()
{
    // Every version, a list of every key type, root motion and a tag.
    SAnimationFileSource source;
    source.frameCount = 10;
    for (int type = 0; type <= 10; type++) {
        SAnimationKeyList list;
        list.keyType = type;
        list.keys = { { 0, { 1.0f, 0.5f, 0.25f, 0.0f } }, { 4, { 0.5f, -1.0f, 0.3f, 0.1f } },
                      { 9, { 0.0f, 0.2f, 0.4f, 0.6f } } };
        source.tracks.push_back({ "bone" + std::to_string(type % 4), list });
    }
    source.rootPosition = { { 0, { 0, 0, 0, 0 } }, { 9, { 1, 0, 2, 0 } } };
    source.rootRotation = { { 0, { 0, 0, 0, 0 } }, { 9, { 1.5f, 0, 0, 0 } } };
    source.tags = { { "grip", "bone1", { { 0, { 1, 2, 3, 0 } } }, { { 0, { 0.5f, 0, 0, 0 } } }, { { 0, { 1, 1, 1, 0 } } } } };
    for (int version = 3; version <= 7; version++) {
        source.version = version;
        std::string bytes, error;
        if (writeAnimationFile(source, bytes, error))
            writeSeed("animation_file_fuzz", "version" + std::to_string(version) + ".ani", bytes);
    }
}

void characterInfos()
{
    // Two variants on the fuzz target's banner model: part flags, a material
    // swap and a decal, one rule of each type, a voice and cloth.
    SCharacterInfoSource source;
    source.name = "banner";
    for (const char* name : { "red", "blue" }) {
        SCharacterInfoSource::SVariant v;
        v.model = "banner.dfm";
        v.name = name;
        v.clothFidelity = 1;
        v.voice = "guide";
        v.voiceBone = "flag";
        for (int p = 0; p < 5; p++)
            v.parts.push_back({ "part" + std::to_string(p), p == 0 ? 3u : 1u, -1, p == 0 ? -1 : 0, p, 0 });
        v.materials = { { "red", "plain" }, { "", "plain" } };
        v.decals = { { "plain", "mark" } };
        v.rules = { { 1, { 1, 2 }, -1 }, { 2, { 3 }, -1 }, { 3, { 4 }, 1 }, { 4, { 2 }, 3 } };
        source.variants.push_back(v);
    }
    std::vector<u8> bytes;
    std::string error;
    if (writeCharacterInfoFile(source, bytes, error))
        writeSeed("character_info_fuzz", "banner.cib", std::string(bytes.begin(), bytes.end()));
}

void boneSimTexts()
{
    // The newest cloth text (Verlet bones, collide bones, named links), an
    // old one with indexed links, and the same newest text as a "_jug" chunk.
    const std::string record17 = "0,0.98,32,0.01,1,0,-1,0,0,0.0625,-1,1,-1,1,0.5,0.75,1,1,0.0625,1";
    std::string text = "Strip\n17\nBones\n3\nName, then settings\n";
    for (int i = 1; i <= 3; i++)
        text += "b" + std::to_string(i) + "\n" + record17 + "\n";
    text += "Collide bones\n1\n\"anchor\",0.25,0.5, 0,0,0, 0,0,0, 0\nLinks\n2\n\"b1\",\"b2\",1\n\"b2\",\"b3\",1\n";
    text += "Reserved\n0\nLink scale\n1.5\n";
    writeSeed("bonesim_text_fuzz", "strip17.jug", text);
    writeSeed("bonesim_text_fuzz", "strip10.jug",
              "Strip\n10\nBones\n2\nl\nb1\n0,0.98,32,0.01,1,0,-1,0,0,0.1\nb2\n0,0.98,32,0.01,1,0,-1,0,0,0.1\n"
              "Collide\n0\nLinks\n1\n0,1,1\n");
    std::string chunk(8, '\0');
    const u32 head[2] = { 1, (u32)text.size() };
    memcpy(&chunk[0], head, 8);
    writeSeed("bonesim_text_fuzz", "strip17_chunk", chunk + text);
}

void softBodyTexts()
{
    // Descriptions of the strip's bones in the oldest one-line layout,
    // versions 2 and 6, and the labelled versions 7, 8, 11 and 13 (a
    // pinned bone, a locked ball, a hinge, links).
    writeSeed("softbody_sbs_fuzz", "strip1.sbs",
              "v\n1\nbones\n2\nlist\nb1\n0,0,0,0,0,0,-1,0,0,0,-0.5,0.5,-0.2,0.2,0,0,0,0.2,1,0.2\n"
              "b2\n0,0,0,0,0,0,-1,0,0,0,-0.5,0.5,-0.2,0.2,0,0,0,0.2,1,0.2\n");
    writeSeed("softbody_sbs_fuzz", "strip2.sbs", "v\n2\nbones\n1\nlist\nb1\n0,-1,0,0,-1,1,-1,1,0,-0.5,0,0.2,1,0.2\n");
    writeSeed("softbody_sbs_fuzz", "strip6.sbs",
              "v\n6\nbones\n2\nlist\nb1\n0,-1,0,0,-1,1,-1,1,0,-0.5,0,0.2,1,0.2,16,0,1,0,2,0\n"
              "b2\n0,-1,0,0,-1,1,-1,1,0,-0.5,0,0.2,1,0.2,16,1,0,0,1,0\n");
    const char* const labelled[] = { "7", "8", "11", "13" };
    for (const char* version : labelled) {
        const int v = atoi(version);
        std::string text = std::string("Version\n") + version + "\nBones\n3\nList\n";
        for (int i = 1; i <= 3; i++) {
            text += "b" + std::to_string(i) + "\nend\n0,-1,0\nstop0\n-0.5,0.5\nstop1\n-0.5,0.5\nstop2\n-0.1,0.1\n";
            text += "offset\n0,-0.5,0\nshape\n0.2,1,0.2\nweight\n20\njoint\n";
            text += i == 2 ? "1,0" : "0,1";
            text += v == 7 ? ",0\n" : "\n";
            text += "geom\n" + std::to_string(i % 3 == 0 ? 2 : 0) + "\n";
            if (v == 7)
                text += "ignored\n0\n";
            if (v >= 10)
                text += std::string("pinned\n") + (i == 3 && v == 13 ? "1" : "0") + "\n";
            if (v >= 11)
                text += std::string("lock\n") + (i == 1 ? "1" : "0") + "\n";
            if (v >= 13)
                text += "fixed\n0.5,0.1\n";
        }
        if (v >= 12)
            text += "Links\n1\nList\nfirst\nb1\nsecond\nb3\n";
        writeSeed("softbody_sbs_fuzz", std::string("strip") + version + ".sbs", text);
    }
}

void skinnedModels()
{
    // A model of three bones: a part, a tag, a palette and a skinned packet
    // of one triangle; and one without geometry.
    SDeformableModelSource m;
    m.skeleton = "fuzz.skb";
    m.boneOrigins = { CVector(0, 1, 0), CVector(0, 1, 0), CVector(0, 1, 0) };
    m.childBones = { 1, 2, -1 };
    m.parts = { { "body", 1, CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)) } };
    m.tags = { { "tag", 2, kXFormIdentity } };
    m.materials = { "plain" };
    m.palettes = { { 0, 1, 2 } };
    m.morphNames = { "smile" };
    std::vector<SSkinnedVertex> vertices(3);
    for (int i = 0; i < 3; i++) {
        vertices[i] = SSkinnedVertex();
        vertices[i].position[i] = 1.0f;
        vertices[i].boneCount = 1;
        vertices[i].bones[0] = (u8)i;
        vertices[i].weights[0] = 1.0f;
    }
    SDeformableModelSource::SPacket packet;
    packet.showParts = { 0 };
    packet.vertexCount = 3;
    packet.faceCount = 1;
    DynamicString why;
    std::string bytes, error;
    if (writeSkinnedRenderPacket(vertices, { 0, 1, 2 }, packet.data, why)) {
        m.packets = { packet };
        if (writeDeformableModelFile(m, bytes, error))
            writeSeed("bfm_fuzz", "skinned.bfm", bytes);
    }
    SDeformableModelSource empty = m;
    empty.lodCount = 0;
    empty.materials.clear();
    empty.packets.clear();
    if (writeDeformableModelFile(empty, bytes, error))
        writeSeed("bfm_fuzz", "parts_only.bfm", bytes);
}

void actorTexts()
{
    // Actor blocks tagged with their class, so that class reads them: a
    // bulb's gobo frames (the most it holds, and a count past them), a
    // mirror gizmo's size and an emitter's older sound key.
    std::string frames;
    for (int i = 0; i < 32; i++)
        frames += "\tgoboList_" + std::to_string(i) + " = lights\\\\gobo_" + std::to_string(i) + ".tga\n";
    writeSeed("entity_text_fuzz", "bulb_gobos",
              "<CLiteBulb>\n\tlightInfo.lightType = 2\n\tlightInfo.size = 4, 2, 6\n\tgoboCount = 32\n" + frames +
                  "\tgoboFPS = 10\n\tuseFlicker = 1\n\tinterpolateFlicker = 1\n</CLiteBulb>\n");
    writeSeed("entity_text_fuzz", "bulb_too_many_gobos",
              "<CLiteBulb>\n\tgoboCount = 33\n\tgoboList_32 = lights\\\\gobo.tga\n</CLiteBulb>\n");
    writeSeed("entity_text_fuzz", "mirror_gizmo",
              "<CMirrorGizmo>\n\tpos = 1, 2, 3\n\tsize = 4, 5.5, 1\n\tfarClip = 40\n</CMirrorGizmo>\n");
    writeSeed("entity_text_fuzz", "mirror", "<CMirror>\n\tmodelInstance = mirror.smb\n\thMirrorGizmo = Door\n</CMirror>\n");
    writeSeed("entity_text_fuzz", "emitter",
              "<CEmitter>\n\tfxName = candle_flame\n\twavName = \"sfx_crackle\"\n\temitterActiveType = 1\n</CEmitter>\n");
    // A pane, and the sizes the set-ups refuse: a pane without width, a
    // curtain of no patch, a grass field of fewer than no pieces.
    writeSeed("entity_text_fuzz", "glass",
              "<CGlass>\n\tglassSize = 4, 3, 0.1\n\tbreakOnCharCollision = 1\n\tbreakWavName = props/glass_shard\n</CGlass>\n");
    writeSeed("entity_text_fuzz", "glass_no_width", "<CGlass>\n\tglassSize = 0, 3, 0.1\n</CGlass>\n");
    writeSeed("entity_text_fuzz", "curtain_no_patch",
              "<CCurtain>\n\tcurtainSize = 4, 4.5, 0.1\n\tpatchSize = 0\n\thitFloor = 1\n</CCurtain>\n");
    writeSeed("entity_text_fuzz", "grass_negative_count",
              "<CGrass>\n\tsize = 6, 2, 6\n\tpieceCount = -1\n\tmodelInstance = grass_tuft.smb\n</CGrass>\n");
    // A part-built box with a refused material, an older sound key and an
    // anchor; a pile beyond the sweep space's slots.
    writeSeed("entity_text_fuzz", "box_actor",
              "<CBoxActor>\n\tmodelInstance = step_stool.smb\n\tgeomType = 5\n\tsimMaterial = 8\n"
              "\timpactSfxFilename = props/thud\n\tanchorType = 2\n\thAnchorActor = Door\n"
              "\tanchorJointData.axis = 0, 1, 0\n\tphysCollideFlags = 4294967295\n</CBoxActor>\n");
    writeSeed("entity_text_fuzz", "box_test",
              "<CBoxTest>\n\tboxCount = 2000\n\tsize = 20, -100, 20\n\tuseSphereModels = 1\n"
              "\tsphereModelInstance = exercise_ball.smb\n\trespawnAfterFalling = 1\n</CBoxTest>\n");
    // The moving things: a looping platform on a path, a belt and a rail.
    writeSeed("entity_text_fuzz", "platform",
              "<CPlatform>\n\tmodelInstance = lift_deck.smb\n\thPathActor = Door\n\tstate = 3\n\tloop = 1\n"
              "\tgeomType = 1\n\tgeomMaterial = 5\n\tforwardMovementRate = -2\n\tactiveSound = lift_hum\n</CPlatform>\n");
    writeSeed("entity_text_fuzz", "conbelt",
              "<CConbelt>\n\tmovementSpeed = 3\n\tcurrentDirection = 7\n\tsize = 6, 0, -2\n</CConbelt>\n");
    writeSeed("entity_text_fuzz", "barrier",
              "<CBarrier>\n\tsize = 4, 0.2, 1\n\tfilterBaseName = Ball*\n\tfilterIgnoredClasses = CBoxActor | "
              "CCharacter\n\tignoreHeroes = 1\n\tpushCamera = 1\n</CBarrier>\n");
    // The skinned props on character definitions: a cinematic model of a
    // named variant with cloth, a bone-simulation actor of a random one.
    writeSeed("entity_text_fuzz", "cinematic_model",
              "<CCinematicSkeletonModel>\n\tcharInfoFilename = pot_plant\n\tcharInfoVariantName = autumn\n"
              "\tmodelInstance = pot_plant.dfm\n\tuseCollision = 0\n\tcastShadows = 1\n"
              "\teventToRaiseAtSignal = void changeAni()\n</CCinematicSkeletonModel>\n");
    writeSeed("entity_text_fuzz", "bone_sim_actor",
              "<CBoneSimActor>\n\tcharInfoFilename = hall_banner\n\tmodelInstance = hall_banner.dfm\n"
              "\thasClothSim = 1\n\thasSoftBodySim = 0\n</CBoneSimActor>\n");
    // The main characters: one of a named variant with its death event,
    // the stranger of a random one.
    writeSeed("entity_text_fuzz", "main_character",
              "<CMainCharacter>\n\tmodelInstance = main_character.dfm\n\tcharInfoFilename = main_character\n"
              "\tcharInfoVariantName = casual\n\tdeathEvent = void heroDied(@CCharacter who)\n\tspawnType = 0\n"
              "</CMainCharacter>\n");
    writeSeed("entity_text_fuzz", "stranger",
              "<CMainCharacterStranger>\n\tpos = 12, 0, -4\n\tcharInfoFilename = stranger\n"
              "\tcharInfoVariantName = Random\n\taiInitEvent = void strangerInit(@CCharacter who)\n"
              "</CMainCharacterStranger>\n");
    // The AI's places and the small entities: a node's animation list in
    // the letter case it is read under (and one cut short), a path point,
    // an AI path of keys, a sound emitter with its overrides, a physics
    // object with its chunk event and a water surface.
    std::string names;
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 4; j++)
            names += "\t\tanimationNames_" + std::to_string(i) + "_" + std::to_string(j) + " = " +
                     (i == 0 && j == 0 ? "sit_down" : "\"\"") + "\n";
    writeSeed("entity_text_fuzz", "ainode",
              "<CAINode>\n\tidleTime = 2\n\tallowedClasses = CCharacter | CRuvuNpc\n\tfilterBaseName = Stranger*\n"
              "\theroCanUseMeFlag = 1\n\tcontextDisplayTag = NODE_TEXT\n<Animation_List>\n\t\tnumAnis = 1\n" +
                  names + "</Animation_List>\n</CAINode>\n");
    writeSeed("entity_text_fuzz", "ainode_short_list",
              "<CAINode>\n<Animation_list>\n\t\tnumAnis = 9\n\t\tanimationNames_0_0 = wave\n</Animation_list>\n</CAINode>\n");
    writeSeed("entity_text_fuzz", "path_point",
              "<CPathPoint>\n\tleftSide = 0\n\ttype = 5\n\tfleeCellRule = 1\n\tsize = 2, 3, 4\n</CPathPoint>\n");
    writeSeed("entity_text_fuzz", "ai_spline_path",
              "<CAiSplinePath>\n\tloopType = 1\n<Keys>\n\tKeyCount = 2\n<Key_1>\n\tPosition = 10, 0, 0\n</Key_1>\n"
              "<Key_0>\n\tPosition = 0, 0, 0\n\ttangentMode = 3\n</Key_0>\n</Keys>\n</CAiSplinePath>\n");
    writeSeed("entity_text_fuzz", "sound_emitter",
              "<CSoundEmitter>\n\tsoundName = SFX/SFX_Hall_Clock\n\toverrideSoundVolume = 1\n\tsoundVolume = 0.5\n"
              "\toverrideSoundMinMaxDist = 1\n\tsoundMinDist = 40\n\tsoundMaxDist = 2\n</CSoundEmitter>\n");
    writeSeed("entity_text_fuzz", "physics_object",
              "<CPhysicsObject>\n\tdefinitionName = crate.phys\n\tchunkCreatedEvent = void Crate_chunkCreated(@CPhysicsObject "
              "physicsActor, @CPhysicsObject chunk)\n</CPhysicsObject>\n");
    writeSeed("entity_text_fuzz", "water_actor", "<CWaterActor>\n\tmaxWaterX = 300\n\tsize = 0, 2, -1\n</CWaterActor>\n");
}

void inputScripts()
{
    writeSeed("input_script_fuzz", "example",
              "remote connect\n@1s\nremote press a\n@+2\nremote release a\n");
    writeSeed("input_script_fuzz", "everything",
              "# every device\n"
              "remote connect nunchuk\nremote pointer 0.5 -0.25 1.5\nremote acc 0 1 0\nremote stick 0.5 1\n"
              "remote1 connect classic\nremote1 classic-press a zl\nremote1 lstick -1 0\n"
              "board connect\nboard weights 10 12.5 9 11\nboard temperature 25\n"
              "pad0 connect\npad0 press a start\npad0 stick -128 127\n"
              "@2\nhome continue\n@+3\ndisc nodisc\n@0.5s\ndisc ready\nremote release all\n");
}

// Cinematics of each version recording the target level's camera, actor
// and skinned actor, with bones found by hint, by hash and not at all.
void cinematics()
{
    for (u32 version = 8; version <= 10; version++) {
        SCinematFile f;
        f.version = version;
        f.roomMask[0] = 3;
        f.elements.resize(3);
        f.elements[0].name = "camera";
        f.elements[0].camera = true;
        f.elements[1].name = "Walker";
        f.elements[2].name = "Guru";
        f.elements[2].boneNameHashes = { computeBoneNameHash("head"), computeBoneNameHash("spine"),
                                         computeBoneNameHash("tail") };
        f.elements[2].boneIndices = { 2, 0, 1 };
        f.frames.resize(12);
        for (int k = 0; k < 12; k++) {
            SCinematFileFrame& frame = f.frames[k];
            frame.lens = 1.5f + 0.1f * k;
            frame.roomMask[1] = (u8)k;
            frame.poses.resize(3);
            frame.poses[0].position = CVector(0, 1.6f, k < 6 ? -8.0f + k : 3.0f);   // a cut at frame 6
            frame.poses[1].position = CVector(0.3f * k, 0, 0);
            frame.poses[1].angles = CEulerAngles(0, 0.1f * k, 0);
            frame.partPoses.resize(3);
            frame.partPoses[2].resize(3);
        }
        const std::vector<u8> bytes = writeCinematFile(f);
        writeSeed("cinemat_fuzz", "version" + std::to_string(version), std::string(bytes.begin(), bytes.end()));
        gCinematic.assign(bytes.begin(), bytes.end());
    }
}

} // namespace

// Bitmap font descriptors of the three versions.
void fontDescriptors()
{
    writeSeed("font_fuzz", "v3.fnt",
              "// font\n3\n// header\n1,12,2,2,1,12,10,1,1,1,1\n// glyphs\n4\n"
              "20,0,0,0, 0, 0,0, 5,0, 0\n41,0,0,0, 0, 6,0, 10,12, 0\n"
              "c3,a9,0,0, 1, 0,0, 8,11, 1\ne2,82,ac,0, 1, 10,0, 9,12, 0\n");
    writeSeed("font_fuzz", "v2.fnt", "// font\n2\n// header\n1,12,2,2,1\nA 0, 0, 10, 10, 0\nB 10, 0, 9, 11, 1\n");
    writeSeed("font_fuzz", "v1.fnt",
              "// font\n1\n// header\n1,12,2,2,1\n// range\n65,66\n0,0, 5,6, 0, 0.1,0.2, 0.3,0.4\n"
              "5,0, 7,6, 0, 0.1,0.2, 0.3,0.4\n");
}

// Models over the model target's material "plain": a static square, and one
// of three frames with a collision part and a tag.
void models()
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
    DynamicString error;
    SPacketLayout layout;
    layout.format = 7;
    layout.indexSize = 2;
    layout.posFrac = 255;
    if (!writeRenderPacket(mesh, layout, part.packet, error))
        return;
    part.vertexCount = 4;
    part.polygonCount = 2;
    part.box = CBoundingBox3D(CVector(-1, -1, 0), CVector(1, 1, 0));
    SModelFile model;
    model.materials = { "plain" };
    model.parts.push_back(part);
    model.box = part.box;
    std::vector<u8> bytes = writeModelFile(model);
    writeSeed("model_fuzz", "static.smb", std::string(bytes.begin(), bytes.end()));
    gSquareModel.assign(bytes.begin(), bytes.end());

    SModelFileCollision hull;
    hull.name = "hull";
    hull.vertices = { CVector(-1, -1, 0), CVector(1, -1, 0), CVector(1, 1, 0), CVector(-1, 1, 0) };
    hull.indices = { 0, 1, 2, 0, 2, 3 };
    model.collisions.push_back(hull);
    model.tags = { "tag" };
    model.frameCount = 3;
    model.partTree.assign(3, 0xFFFF);
    for (int f = 0; f < 3; f++) {
        model.rotations.push_back(std::vector<CQuat>(3, CQuat(1, 0, 0, 0)));
        model.translations.push_back(std::vector<CVector>(3, CVector((float)f, 0, 0)));
    }
    bytes = writeModelFile(model);
    writeSeed("model_fuzz", "animated.smb", std::string(bytes.begin(), bytes.end()));
}

// A sky of every layer kind, and a small looping swell.
void skyAndWater()
{
    SSkySource sky;
    for (int kind = 1; kind <= 5; kind++) {
        SSkyLayerSource layer;
        layer.kind = kind;
        layer.texture = "sky.tga";
        layer.starCount = 5;
        sky.layers.push_back(layer);
    }
    std::vector<u8> bytes;
    writeSkyRecord(bytes, sky);
    writeSeed("sky_record_fuzz", "every_kind.bin", std::string(bytes.begin(), bytes.end()));

    SWaterSource water;
    water.frameCount = 2;
    water.gridSize = 8;
    makeWaterWaves(water, 3, 100, 7);
    bytes.clear();
    writeWaterFile(bytes, water);
    writeSeed("water_fuzz", "swell.wdf", std::string(bytes.begin(), bytes.end()));
}

// Samples as the disc builder writes them: a tone, and one that loops from
// the middle of a frame.
void samples()
{
    SSampleSource source;
    for (int i = 0; i < 700; i++)
        source.samples.push_back((s16)(4000.0 * sin(i * 0.15) + (i % 37) * 20));
    writeSeed("sample_fuzz", "tone", writeSampleFile(source));
    source.loop = true;
    source.loopStart = 100;
    source.loopEnd = 650;
    writeSeed("sample_fuzz", "loop", writeSampleFile(source));
}

// A save of two profiles, as the game writes it, into a console memory of
// its own: the file for the reader of save files, whole (its first byte
// even) and as its payload behind the target's own header (first byte odd,
// then the data size), and the profiles' block for their reader behind the
// name code it takes first: 1, as the game writes it, and 0, a file from
// before whose names are UTF-8 bytes.
void saves()
{
    const std::string nand = gRoot + "/.nand";
    makeDirectory(nand);
    nandHostOption(nand.c_str());
    sSaveGameInfos infos;
    memset(&infos, 0, sizeof infos);
    const char* const names[] = { "Anna", "Ben Two" };
    for (int i = 0; i < 2; i++) {
        infos.profiles[i].setDefaults();
        snprintf(infos.profiles[i].name, sizeof infos.profiles[i].name, "%s", names[i]);
        infos.profiles[i].floor = 1 + i;
        infos.profiles[i].guide = 1 + i;
    }
    infos.count = 2;
    u8 block[kProfileBlockSize];
    encodeProfileBlock(infos, block);
    if (saveGameFile(block) != kStorageOk) {
        fprintf(stderr, "fuzz_seeds: the save could not be written\n");
        exit(1);
    }
    char path[1100];
    nandHostPath("/title/ruvu/data/save1.sav", path, sizeof path);
    const std::string file = readHostFile(path);
    if (file.size() != (size_t)kFileHeaderSize + kSaveFileDataSize || (file[0] & 1)) {
        fprintf(stderr, "fuzz_seeds: the save is not the save expected\n");
        exit(1);
    }
    writeSeed("save_file_fuzz", "save1.sav", file);
    std::string head = { 1, 0, 0, (char)(kSaveFileDataSize >> 8), (char)(kSaveFileDataSize & 0xFF) };
    writeSeed("save_file_fuzz", "payload", head + file.substr(kFileHeaderSize));
    const std::string profiles((const char*)block, sizeof block);
    writeSeed("save_profiles_fuzz", "two", std::string(1, (char)kSaveNamesLatin1) + profiles);
    std::string before = profiles;
    const char* const utf8Names[] = { "Zo\xC3\xAB", "\xC3\xA9t\xC3\xA9" };
    for (int i = 0; i < 2; i++) {
        std::string field(kProfileNameSize, '\0');
        field.replace(0, strlen(utf8Names[i]), utf8Names[i]);
        before.replace(i * kProfileRecordSize, kProfileNameSize, field);
    }
    writeSeed("save_profiles_fuzz", "two_before", std::string(1, (char)kSaveNamesAsGiven) + before);
    removeTree(nand);
}

// Films as the disc builder writes them, small: a frame of a few hundred
// pixels decodes and draws in a moment, where the disc's full-screen films
// take a second an input. Each in the target's two forms: played alone
// (first byte 0) and as the game's video (1).
void films()
{
    static const struct {
        const char* name;
        const char* source;
    } kFilms[] = {
        { "tone", "width = 16\nheight = 16\nframes = 4\ntone = 440\n" },
        { "silent", "width = 32\nheight = 16\nrate = 25\nframes = 3\nquality = 40\n" },
        { "bell", "width = 16\nheight = 32\nframes = 5\nnote = 0.05 660 0.1 0.8\nfade = 0.03 0.03\n" },
    };
    const std::string dir = gRoot + "/.films";
    makeDirectory(dir);
    for (const auto& f : kFilms) {
        const std::string source = dir + "/" + f.name + ".film", film = dir + "/" + f.name + ".thp";
        FILE* out = fopen(source.c_str(), "w");
        if (!out || fputs(f.source, out) < 0 || fclose(out) != 0) {
            fprintf(stderr, "fuzz_seeds: can't write %s\n", source.c_str());
            exit(1);
        }
        char error[256];
        if (!buildFilm(source.c_str(), film.c_str(), error, sizeof error)) {
            fprintf(stderr, "fuzz_seeds: the film %s does not build: %s\n", f.name, error);
            exit(1);
        }
        const std::string bytes = readHostFile(film);
        writeSeed("thp_fuzz", std::string(f.name) + ".film", std::string(1, '\0') + bytes);
        writeSeed("thp_fuzz", std::string(f.name) + ".video", std::string(1, '\1') + bytes);
    }
    removeTree(dir);
}

// Meshes of the render packets' layouts, one with a morph target.
void meshes()
{
    const f32 positions[] = { -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0 };
    const f32 normals[] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 };
    const f32 texCoords[] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    const u32 triangles[] = { 0, 1, 2, 0, 2, 3 };
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.texCoords = texCoords;
    mesh.vertexCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 2;
    for (int format : { 1, 3, 7 }) {
        SModelFilePart part;
        SPacketLayout layout;
        layout.format = (u8)format;
        layout.indexSize = 1;
        DynamicString error;
        if (!writeRenderPacket(mesh, layout, part.packet, error))
            continue;
        part.vertexCount = 4;
        part.polygonCount = 2;
        part.box = CBoundingBox3D(CVector(-1, -1, 0), CVector(1, 1, 0));
        std::vector<u8> bytes = writeMeshFile(part);
        writeSeed("mesh_fuzz", "format" + std::to_string(format), std::string(bytes.begin(), bytes.end()));
        if (format == 7) {
            SModelFileMorph morph;
            morph.index = 0;
            morph.vertices.assign(52 * 4, 0);
            part.morphs.push_back(morph);
            bytes = writeMeshFile(part);
            writeSeed("mesh_fuzz", "morph", std::string(bytes.begin(), bytes.end()));
        }
    }
}

// Colour tracks of each kind, in their text form.
void colourTracks()
{
    for (int type : { 0, 1, 2 }) {
        CKeyFramedARGB track;
        track.type = type;
        for (int k = 0; k < type + 1; k++) {
            CKeyFramedARGB::SKeyFrame key = { 0.75f * k, 1.0f, 0.25f * k, 0.5f, 1.0f - 0.25f * k };
            track.keys.add(key);
        }
        COutStreamMemory out;
        track.saveText(out);
        writeSeed("keyframed_argb_fuzz", "type" + std::to_string(type),
                  std::string((const char*)out.getBuffer(), out.getSize()));
    }
}

// Packages for the game's own handlers: a streaming model's header ("ssmf")
// and its second stage ("_smf", the same model later in the package), a
// cinematic, a subtitle set and a material.
void handlerPackages()
{
    std::vector<u8> material;
    writePlainMaterialBinary(material);
    const std::string subtitles = subtitleSet();
    COutStreamMemory out;
    writePackageChunk(out, "ssmf", "square", gSquareModel.data(), (int)gSquareModel.size());
    writePackageChunk(out, "_mat", "materials\\square.mtb", material.data(), (int)material.size());
    writePackageChunk(out, "_cin", "cinemats\\Intro.cinemat", gCinematic.data(), (int)gCinematic.size());
    writePackageChunk(out, "_sub", "intro", subtitles.data(), (int)subtitles.size());
    writePackageChunk(out, "_smf", "square", gSquareModel.data(), (int)gSquareModel.size());
    writePackageEnd(out);
    writeSeed("package_handlers_fuzz", "every_handler", std::string((const char*)out.getBuffer(), out.getSize()));
}

// The subtitle set of the packages' seed, in the subtitle target's form:
// the cache's language first (1: the first language).
void subtitles()
{
    writeSeed("subtitle_fuzz", "one_line", std::string(1, '\1') + subtitleSet());
}

namespace {

// ---- The files of a disc -------------------------------------------------------------

const size_t kMaxDiscSeed = 1 << 20;   // larger files make slow seeds

// A seed's name from the file's disc name: its path, separators as '_'.
std::string seedName(const std::string& discName)
{
    std::string name = discName;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    return name;
}

std::string lowered(std::string s)
{
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

bool endsWith(const std::string& s, const char* end)
{
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The file, by the targets that read its format, in their forms.
void discFile(const std::string& discName, const std::string& bytes, std::vector<std::string>& sections)
{
    if (bytes.size() > kMaxDiscSeed)
        return;
    const std::string name = seedName(discName);
    const std::string lower = lowered(discName);
    struct SKind {
        const char* extension;
        const char* targets[4];
    };
    static const SKind kKinds[] = {
        { ".lvl", { "level_fuzz", "blocktext_fuzz", "entity_text_fuzz", "level_actors_fuzz" } },
        { ".sec", { "blocktext_fuzz", "entity_text_fuzz" } },
        { ".bst", { "set_file_fuzz" } },
        { ".fnt", { "font_fuzz" } },
        { ".dromel", { "dromel_load_fuzz" } },
        { ".smb", { "model_fuzz" } },
        { ".skb", { "skeleton_fuzz" } },
        { ".ani", { "animation_file_fuzz" } },
        { ".bfm", { "bfm_fuzz" } },
        { ".cib", { "character_info_fuzz" } },
        { ".jug", { "bonesim_text_fuzz" } },
        { ".sbs", { "softbody_sbs_fuzz" } },
        { ".snb", { "sound_definition_fuzz" } },
        { ".pkg", { "package_fuzz", "package_handlers_fuzz" } },
        { ".pod", { "pod_fuzz" } },
        { ".cinemat", { "cinemat_fuzz" } },
        { ".tex", { "texture_fuzz" } },
        { ".mtb", { "material_fuzz" } },
        { ".wdf", { "water_fuzz" } },
        { ".skr", { "sky_record_fuzz" } },
        { ".kvz", { "kvz_fuzz" } },
        { ".tga", { "banner_fuzz" } },
        { ".phys2b", { "phys2b_fuzz", "physics_object_fuzz" } },
        { ".zfb", { "effect_records_fuzz" } },
        { ".smp", { "sample_fuzz" } },
    };
    // Textures are many and alike: the small ones, and only so many.
    static int textures;
    if (endsWith(lower, ".tex") && (bytes.size() > 16384 || ++textures > 24))
        return;
    bool known = endsWith(lower, "readme.txt");
    for (const SKind& k : kKinds) {
        if (!endsWith(lower, k.extension))
            continue;
        known = true;
        for (const char* target : k.targets)
            if (target)
                writeSeed(target, name, bytes);
    }
    // The scanner: each format the engine's text readers use, over a font
    // descriptor from its first line of numbers on.
    if (endsWith(lower, ".fnt")) {
        static const char* const kFormats[] = {
            "%d\n", "%d,%d\n", "%d,%d,%d,%d,%d\n", "%f, %f, %f, %f, %f\n", "%15s %d, %d, %d, %d, %d\n",
            "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", "%d,%d, %d,%d, %d, %f,%f, %f,%f\n",
        };
        size_t numbers = 0;
        while (numbers < bytes.size() && !isdigit((unsigned char)bytes[numbers])) {
            const size_t next = bytes.find('\n', numbers);
            numbers = next == std::string::npos ? bytes.size() : next + 1;
        }
        for (size_t f = 0; f < sizeof kFormats / sizeof kFormats[0]; f++) {
            const std::string format = kFormats[f];
            writeSeed("scanf_fuzz", name + "-format" + std::to_string(f),
                      std::string(1, (char)format.size()) + format + bytes.substr(numbers));
        }
    }
    // A program's code words, big-endian, for the machine to run.
    if (endsWith(lower, ".dromel")) {
        std::string words;
        const size_t code = bytes.find("BEGIN CODE\n");
        const size_t end = bytes.find("END CODE", code);
        for (size_t at = code == std::string::npos ? end : bytes.find(':', code); at < end;
             at = bytes.find(':', at + 1)) {
            const size_t lineEnd = bytes.find('\n', at);
            for (size_t w = at + 1; w < lineEnd; w++) {
                if (!isxdigit((unsigned char)bytes[w]))
                    continue;
                const unsigned word = (unsigned)strtoul(bytes.c_str() + w, nullptr, 16);
                words += (char)(word >> 8);
                words += (char)word;
                while (w < lineEnd && isxdigit((unsigned char)bytes[w]))
                    w++;
            }
        }
        if (!words.empty())
            writeSeed("dromel_exec_fuzz", name, words);
    }
    // The level target takes a level, a NUL and the section it may name.
    if (endsWith(lower, ".sec"))
        sections.push_back(bytes);
    // The disc's films are full-screen and take a second an input: the film
    // target starts from small ones (films()).
    if (endsWith(lower, ".thp"))
        known = true;
    // Texts: the tweak file, the message tables, the text databases (whose
    // texts the tagged-text parser takes).
    if (endsWith(lower, "tweak.txt")) {
        known = true;
        writeSeed("tweak_fuzz", name, bytes);
    } else if (endsWith(lower, "credits.txt")) {
        known = true;
        writeSeed("credits_fuzz", name, bytes);
    } else if (endsWith(lower, "msglist.txt")) {
        known = true;
        writeSeed("msgtable_fuzz", name, bytes);
    } else if (lower.compare(0, 6, "world/") == 0 && endsWith(lower, ".txt")) {
        known = true;
        writeSeed("textdb_fuzz", name, bytes);
        // The parser's head: two width bytes, then the text.
        writeSeed("tagged_text_fuzz", name, std::string("\x01\x40") + bytes);
    }
    if (!known)
        printf("fuzz_seeds: no target reads %s\n", discName.c_str());
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The loose files below the disc's directory, with their disc names.
void looseFiles(const std::string& root, const std::string& relative, std::vector<std::string>& names)
{
    DIR* d = opendir((root + "/" + relative).c_str());
    if (!d)
        return;
    std::vector<std::string> entries;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            entries.push_back(e->d_name);
    closedir(d);
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) {
        const std::string name = relative.empty() ? e : relative + "/" + e;
        if (isDirectory(root + "/" + name))
            looseFiles(root, name, names);
        else
            names.push_back(name);
    }
}

// An archive entry's bytes, decompressed, through the engine's file stream.
bool readEntry(const char* name, std::string& bytes)
{
    SFileInfo info;
    if (!lookUpFile(nullptr, name, &info) || info.uncompressedSize < 0 ||
        (size_t)info.uncompressedSize > kMaxDiscSeed)
        return false;
    CInStreamFile in;
    if (!in.open(info, eFileModeBinary))
        return false;
    bytes.resize((size_t)info.uncompressedSize);
    int read = bytes.empty() ? 0 : in.read(&bytes[0], (int)bytes.size());
    in.close();
    return read == (int)bytes.size();
}

void discSeeds(const std::string& disc)
{
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", disc.c_str());
    resetGetFileInfoHooks();
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    std::vector<std::string> names, sections, levels;
    looseFiles(disc, "", names);
    for (const std::string& name : names) {
        const std::string bytes = readHostFile(disc + "/" + name);
        discFile(name, bytes, sections);
        if (endsWith(lowered(name), ".lvl"))
            levels.push_back(bytes);
        if (!endsWith(lowered(name), ".pod") || name.find('/') != std::string::npos)
            continue;
        // The archive's entries, each read through the file stream.
        gPod->kill();
        char error[kPodErrorSize] = "";
        if (!gPod->mountPodSet(name.c_str(), error, false)) {
            fprintf(stderr, "fuzz_seeds: can't mount %s: %s\n", name.c_str(), error);
            exit(1);
        }
        const CPodFile& pod = *gPod->getPod(0);
        for (int i = 0; i < pod.getEntryCount(); i++) {
            const char* entry = pod.getEntry(i).name;
            std::string bytes;
            if (entry && readEntry(entry, bytes)) {
                std::string discName = name + "/" + entry;
                for (char& c : discName)
                    if (c == '\\')
                        c = '/';
                discFile(discName, bytes, sections);
            }
        }
        gPod->kill();
    }
    // Each level with each section after its NUL, as the level target reads.
    for (size_t l = 0; l < levels.size(); l++)
        for (size_t s = 0; s < sections.size(); s++)
            writeSeed("level_fuzz", "level" + std::to_string(l) + "-section" + std::to_string(s),
                      levels[l] + '\0' + sections[s]);
}

} // namespace

// Trees, BSPs and the records of rooms, doorways, lights and probes, as
// the level's writers make them.
void levelRecords()
{
    std::vector<CVector> vertices;
    std::vector<u16> indices;
    for (int i = 0; i <= 12; i++) {
        vertices.push_back(CVector((float)i, 0, 0));
        vertices.push_back(CVector((float)i, 0, 1));
    }
    for (int i = 0; i < 12; i++) {
        const u16 a = (u16)(2 * i);
        indices.insert(indices.end(), { a, (u16)(a + 2), (u16)(a + 1), (u16)(a + 1), (u16)(a + 2), (u16)(a + 3) });
    }
    const std::vector<u8> tree = writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(), 24);
    writeSeed("bvt_fuzz", "strip", std::string(tree.begin(), tree.end()));

    const CBoundingBox3D rooms[4] = { CBoundingBox3D(CVector(0, 0, 0), CVector(4, 1, 1)),
                                      CBoundingBox3D(CVector(4, 0, 0), CVector(8, 1, 1)),
                                      CBoundingBox3D(CVector(0, 1, 0), CVector(8, 2, 1)),
                                      CBoundingBox3D(CVector(2, 0, 1), CVector(6, 2, 3)) };
    std::vector<SBspNodeRecord> nodes;
    int root = -1;
    DynamicString error;
    if (planBsp(rooms, 4, nodes, root, error)) {
        const std::vector<u8> bsp = writeBspBlock(nodes, root);
        writeSeed("bsp_fuzz", "four_rooms", std::string(bsp.begin(), bsp.end()));
    }

    SRoomSource room;
    room.name = "Hall";
    room.lightMap.name = "hall_light";
    room.probes = { 0 };
    SRenderPartSource part;
    part.name = "Wall";
    part.dataSize = 64;
    part.vertexCount = 3;
    part.faceCount = 1;
    room.renderParts = { part };
    room.collisionParts = { SCollisionPartSource{ "Floor", 16, kRoomPartSwitchable, rooms[0] } };
    room.tree = tree;
    room.pvs = { 1, 2 | kDoorwayLinkFlag };
    room.lights = { 0 };
    room.adjacentRooms = { 1 };
    room.box = rooms[0];
    const std::vector<u8> roomBytes = writeRoomRecord(room);
    writeSeed("room_records_fuzz", "room", std::string(1, '\0') + std::string(roomBytes.begin(), roomBytes.end()));
    SDoorwaySource doorway;
    doorway.points = { CVector(4, 0, 0), CVector(4, 1, 0), CVector(4, 1, 1), CVector(4, 0, 1) };
    doorway.rooms[0] = 0;
    doorway.rooms[1] = 1;
    const std::vector<u8> doorwayBytes = writeDoorwayRecord(doorway);
    writeSeed("room_records_fuzz", "doorway",
              std::string(1, '\1') + std::string(doorwayBytes.begin(), doorwayBytes.end()));
    SLightSource light;
    light.name = "Lamp";
    light.rooms = { 0, 1 };
    light.falloffTexture = "falloff";
    light.thirdTexture = "glow";
    const std::vector<u8> lightBytes = writeLightRecord(light);
    writeSeed("room_records_fuzz", "light", std::string(1, '\2') + std::string(lightBytes.begin(), lightBytes.end()));
    SProbeSource probe;
    probe.cubeTexture.name = "cube";
    probe.envTexture.name = "env";
    const std::vector<u8> probeBytes = writeProbeRecord(probe);
    writeSeed("room_records_fuzz", "probe", std::string(1, '\3') + std::string(probeBytes.begin(), probeBytes.end()));
    SBreakerSource breaker;
    breaker.name = "Crate";
    breaker.hurtEvent = "Crate_onGetHurt";
    breaker.chunkSound = "crunch";
    breaker.parts = { SBreakerPartSource{ 1, 0, CEulerAngles(0, 0, 0), CVector(0, 0, 0), CVector(1, 1, 1) },
                      SBreakerPartSource{ 4, 0, CEulerAngles(0, 0, 0), CVector(0, 1, 0), CVector(1, 1, 1) } };
    breaker.map = { { 0, 0, 0, false }, { 1, 0, 1, true } };
    const std::vector<u8> breakerBytes = writeBreakerRecord(breaker);
    writeSeed("room_records_fuzz", "breaker",
              std::string(1, '\4') + std::string(breakerBytes.begin(), breakerBytes.end()));

    // A 4 x 3 floor of two parts, one land, one land and air.
    std::vector<CVector> corners;
    for (int k = 0; k <= 3; k++)
        for (int i = 0; i <= 4; i++)
            corners.push_back(CVector(i * 4.0f, 0, k * 4.0f));
    std::vector<SNavFace> faces;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 4; i++) {
            const int a = k * 5 + i;
            faces.push_back(SNavFace{ { a, a + 1, a + 6, a + 5 }, i == 3 ? 1 : 0 });
        }
    SNavPartSource floor, gate;
    floor.name = "Floor";
    floor.terrainMask = 1;
    gate.name = "Gate";
    gate.spawnRules = { { 1, 2, 3, 4 } };
    SNavMeshSource mesh;
    if (buildNavMeshSource(corners, faces, { floor, gate }, 10.0f, mesh, error)) {
        const std::vector<u8> nav = writeNavMeshBlock(mesh);
        writeSeed("navmesh_fuzz", "floor", std::string(nav.begin(), nav.end()));
    }
}

// An effect's lists: a few variables (one naming another later in the
// list), an effect frame and a child of it, a region of a sphere module and
// a sound module with a box of its own.
// A level with one actor of each scenery class, every property of the
// trigger set, and a light shaft of the older version that reads "addDust".
void sceneryLevels()
{
    const std::string level = "version = 19\n"
                              "set-filename = S\n"
                              "<actor-version-list>\n"
                              "\tCTrigger = 35\n\tCSign = 2\n\tCVolFog = 6\n\tCVolLite = 4\n"
                              "\tCRTTGizmo = 1\n\tCWindActor = 1\n\tCWayPoint = 3\n"
                              "</actor-version-list>\n"
                              "<actor-list>\n"
                              "\tT = CTrigger\n\tSign = CSign\n\tFog = CVolFog\n\tShaft = CVolLite\n"
                              "\tGizmo = CRTTGizmo\n\tWind = CWindActor\n\tWP = CWayPoint\n"
                              "</actor-list>\n"
                              "<actors>\n"
                              "\t<T>\n"
                              "\t\tshape = 1\n\t\ttriggerSize = 4, 10, 4\n"
                              "\t\tallowedActorClasses = CBoxActor | CProp & CProp\n"
                              "\t\tfilterBaseName = Box*\n\t\tfilterHeroExclusive = 0\n"
                              "\t\tdamageTypes = 5\n\t\tmaxHitPoints = 100\n\t\tactivationType = 4\n"
                              "\t\tactorEnterUpStreamEvent = void T_up(@CTrigger trigger, @CActor triggerActor)\n"
                              "\t\toneShot = 1\n\t\tonEventPeriod = 2\n"
                              "\t</T>\n"
                              "\t<Sign>\n\t\tmessage = Floor 1\n\t\tscrollX = -3\n\t\tred = 99\n\t</Sign>\n"
                              "\t<Fog>\n\t\tsize = 6, 4, 6\n\t\tpieceCount = 12\n\t\tfillTime = 2\n\t</Fog>\n"
                              "\t<Shaft>\n\t\tcolor = 99\n\t\taddDust = 1\n\t\tstrobeFlash = 1\n\t</Shaft>\n"
                              "\t<Gizmo>\n\t\tzoom = 1\n\t\tfarClip = 50\n\t</Gizmo>\n"
                              "\t<Wind>\n\t\theading = 90\n\t\tmagMax = 0\n\t\tmagMin = 5\n\t</Wind>\n"
                              "\t<WP>\n\t\tpos = 1, 0, 1\n\t</WP>\n"
                              "</actors>\n";
    for (const char* target : { "level_fuzz", "entity_text_fuzz", "blocktext_fuzz" })
        writeSeed(target, "scenery", level);
}

void effectRecords()
{
    std::string b;
    auto word = [&](u32 w) {
        for (int i = 0; i < 4; i++)
            b += (char)(w >> (8 * i));
    };
    auto number = [&](float f) {
        u32 w;
        memcpy(&w, &f, 4);
        word(w);
    };
    word(4);
    for (u32 type : { 3u, 15u, 19u, 9u })
        word(type);
    number(1.0f), number(2.0f);                                             // range
    number(-1), number(-1), number(-1), number(1), number(1), number(1), word(1);   // box surface
    word(0xFFFFFFFB), word(3);                                              // the zero orientation, the curve
    word(1), word(0), word(1), word(1), word(2), word(2), number(0), number(0), number(1), number(5);   // curve
    word(2), word(3), word(4);                                              // frames
    word(0), word(0xFFFFFFFE), word(0xFFFFFFFC), word(0xFFFFFFFB);          // child of frame 0
    word(3), word(25), word(26), word(22);                                  // modules
    for (u32 w : { 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 1u, 1u, 1u })         // region of module 1
        word(w);
    for (u32 w : { 1u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 1u, 0u })             // sphere module
        word(w);
    word(0), number(0), word(0), number(2), number(2), number(2), word(1);
    for (u32 w : { 0xFFFFFFFDu, 4u, 0u })                                   // sound module, a box
        word(w);
    number(0), number(1), number(2), number(3), word(0);
    for (u32 w : { 0xFFFFFFFFu, 1u, 1u, 0u })
        word(w);
    b += std::string("Fx_Hum\0\0", 8);
    writeSeed("effect_records_fuzz", "lists.bin", b);

    // The same lists as a whole effect file: the version, an empty asset
    // build dependency list (a 16-byte record, an empty name, padding), a
    // duration and sort bias, then the effect's own record naming the
    // region and the sound module as its top level.
    const std::string lists = b;
    b.clear();
    word(9);
    b += std::string(20, '\0');
    number(2.0f), number(0.5f);
    b += lists;
    for (u32 w : { 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 0u, 2u, 0u, 2u })
        word(w);
    writeSeed("effect_records_fuzz", "file.zfb", b);

    // A particle system with every module that reaches outside it: a child
    // effect per particle, a ground plane that starts an effect at each
    // contact, and a sweep through the level that kills.
    const char* const contacts =
        "<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n"
        "<modules>\n"
        "<Petals>\ntype = particle-system\nframe = Place\n"
        "children = Emit, Life, Child, Floor, Sweep\n</Petals>\n"
        "<Emit>\ntype = emitter\nframe = Place\n<shape>\ntype = point\n</shape>\n</Emit>\n"
        "<Life>\ntype = lifetime\n</Life>\n"
        "<Child>\ntype = meta-effect\neffect = sparkle\nthreshold = one-float\nfollow = 0\n</Child>\n"
        "<Floor>\ntype = collision-plane\nframe = Place\nground = 1\nheight = 0.5\nseparate = 1\n"
        "effect = puff\n</Floor>\n"
        "<Sweep>\ntype = collision\nlabel = walls\nkill = 1\neffect = puff\n</Sweep>\n"
        "</modules>\n";
    std::vector<u8> file;
    std::string error;
    if (!buildEffectFile(contacts, file, error)) {
        fprintf(stderr, "fuzz_seeds: the contact effect does not build: %s\n", error.c_str());
        exit(1);
    }
    writeSeed("effect_records_fuzz", "contacts.zfb", std::string(file.begin(), file.end()));
}

// A particle system drawn by every renderer that has a record of its own:
// a ribbon in material mode with a scrolling texture, a shared model with a
// pivot and a skinned model per particle on a named animation.
// Shapes for the convex contact tests, in the bytes the target reads (each
// number two bytes across its range): a floor triangle, two prisms and a
// box that overlap one another and it, and a ray into the second prism.
// ---- Convex meshes --------------------------------------------------------------------

// A mesh as convex_build_fuzz reads it: the counts, the float vertices and
// the 16-bit indices, little-endian (the host's order).
std::string convexMeshInput(const std::vector<float>& verts, const std::vector<u16>& indices)
{
    const u16 counts[2] = { (u16)(verts.size() / 3), (u16)(indices.size() / 3) };
    std::string bytes((const char*)counts, sizeof counts);
    bytes.append((const char*)verts.data(), verts.size() * sizeof(float));
    bytes.append((const char*)indices.data(), indices.size() * sizeof(u16));
    return bytes;
}

// A box, and prisms of 4 to 16 sides as a cylinder's hull companion has
// them, and every collision mesh of the sample models (their glTF sources
// beside the sets: the rooms' meshes are far beyond the builder's limits,
// which is what they seed).
void convexMeshes(const std::string& sets)
{
    for (int sides : { 4, 6, 16 }) {
        std::vector<float> v;
        std::vector<u16> t;
        for (int half = 0; half < 2; half++)
            for (int i = 0; i < sides; i++) {
                const float a = 6.2831853f * (float)i / (float)sides;
                v.insert(v.end(), { sinf(a), half ? -1.0f : 1.0f, cosf(a) });
            }
        const int n = sides;
        for (int i = 0; i < n; i++) {
            const int j = (i + 1) % n;
            t.insert(t.end(), { (u16)i, (u16)(n + i), (u16)(n + j), (u16)(n + j), (u16)j, (u16)i });
        }
        for (int k = 1; k <= n - 2; k++)
            t.insert(t.end(), { 0, (u16)k, (u16)(k + 1), (u16)n, (u16)(n + k + 1), (u16)(n + k) });
        writeSeed("convex_build_fuzz", "prism" + std::to_string(sides), convexMeshInput(v, t));
    }
    const std::string models = sets + "/../../WIIMODEL.POD/models";
    DIR* d = opendir(models.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".gltf") == 0)
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SModelFile model;
        std::string error;
        if (!readGltfModelFile(models + "/" + name, model, error))
            continue;
        for (size_t c = 0; c < model.collisions.size(); c++) {
            const SModelFileCollision& mesh = model.collisions[c];
            std::vector<float> v;
            for (const CVector& p : mesh.vertices)
                v.insert(v.end(), { p.x, p.y, p.z });
            writeSeed("convex_build_fuzz", name.substr(0, name.size() - 5) + "_" + std::to_string(c),
                      convexMeshInput(v, mesh.indices));
        }
    }
}

void collidePairs()
{
    struct SShapes {
        std::string bytes;
        void number(float v, float range)
        {
            const int code = (int)lrintf((v / range + 1.0f) * 32767.5f);
            bytes += (char)(code & 0xFF);
            bytes += (char)(code >> 8 & 0xFF);
        }
        void numbers(std::initializer_list<float> vs, float range)
        {
            for (float v : vs)
                number(v, range);
        }
        void prism(int sides, float radius, float half, float x, float y, float z, float turn)
        {
            bytes += (char)(sides - 3);
            numbers({ radius, half }, 3.0f);
            numbers({ x, y, z }, 4.0f);
            numbers({ cosf(turn), sinf(turn) * 0.6f, 0.0f, sinf(turn) * 0.8f }, 1.0f);
        }
    };
    for (int variant = 0; variant < 3; variant++) {
        SShapes s;
        s.numbers({ -5, 0, -5, -5, 0, 5, 5, 0, 0 }, 6.0f);
        s.bytes += (char)(variant == 0 ? 0x3F : variant == 1 ? 0x36 : 0x09);
        s.prism(variant == 2 ? 16 : 4 + variant, 1.0f, 0.5f, 0.2f, 0.4f, 0.1f, 0.3f * (float)variant);
        s.prism(3 + 5 * variant, 0.8f, 0.7f, 0.9f, 1.1f, -0.2f, 0.5f);
        s.numbers({ 0.5f, 0.3f + 0.2f * (float)variant, 0.4f }, 4.0f);
        s.numbers({ 0.9f, 0.1f, 0.4f, 0.0f }, 1.0f);
        s.numbers({ 1.0f, 1.5f, 0.8f }, 4.0f);
        s.numbers({ 5, 5, 5, 0, 0, 0 }, 8.0f);
        s.numbers({ 0.0f, -1.0f, 0.2f }, 1.0f);
        writeSeed("collide_pairs_fuzz", "shapes" + std::to_string(variant), s.bytes);
    }
}

void rendererRecords()
{
    const char* const renderers =
        "<variables>\n<Scroll>\ntype = float-curve\nvalue = constant 0.5 times-time\n</Scroll>\n"
        "<Lift>\ntype = vector-constant\nvalue = 0, 1, 0\n</Lift>\n</variables>\n"
        "<frames>\n<Place>\ntype = effect\n</Place>\n</frames>\n"
        "<modules>\n"
        "<Drawn>\ntype = particle-system\nframe = Place\nchildren = Emit, Life, Ribbon, Crates, Petals\n</Drawn>\n"
        "<Emit>\ntype = emitter\nframe = Place\n<shape>\ntype = point\n</shape>\n</Emit>\n"
        "<Life>\ntype = lifetime\n</Life>\n"
        "<Ribbon>\ntype = strip-renderer\nstrip-orientation = 2\nuse-material = 1\nmaterial = silk\n"
        "texture-repeat = 2\ntexture-offset = Scroll\nlit = 1\n</Ribbon>\n"
        "<Crates>\ntype = model-renderer\nmodel = crate\npivot = Lift\n</Crates>\n"
        "<Petals>\ntype = deformable-model-renderer\nmodel = petal\nanimation = flutter\n</Petals>\n"
        "</modules>\n";
    std::vector<u8> file;
    std::string error;
    if (!buildEffectFile(renderers, file, error)) {
        fprintf(stderr, "fuzz_seeds: the renderers' effect does not build: %s\n", error.c_str());
        exit(1);
    }
    writeSeed("effect_records_fuzz", "renderers.zfb", std::string(file.begin(), file.end()));
}

// Credits beside the disc's own: every kind of line marker, carriage
// returns, a last line without its line feed, a line longer than a line
// keeps and more lines than the list holds.
void credits()
{
    writeSeed("credits_fuzz", "markers", "/bHeading\n/gGrey\n/\nplain\n//two slashes\n\n/b\n");
    writeSeed("credits_fuzz", "crlf", "/bTitle\r\nName\r\n\r\n/bLast");
    writeSeed("credits_fuzz", "long_line", "/b" + std::string(300, 'n') + "\nafter\n");
    std::string many;
    for (int i = 0; i < 1030; i++)
        many += (i % 3 ? "Name " : "/bTitle ") + std::to_string(i) + "\n";
    writeSeed("credits_fuzz", "many_lines", many);
}

// The blocks inside the sets built from the readable sets in setsDir, as
// their targets read them: the BSP the writer plans from the rooms' boxes,
// each room's triangle tree and the navigation block.
// The WAV recordings the disc builder turns into samples, each cut to its
// first 1024 frames (a sampler chunk's loop drawn in with it), so that a
// seed reads and converts in a few milliseconds: the whole recordings, up
// to three seconds at 48 kHz, let the target run a few inputs a second.
void wavSources(const std::string& soundsDir)
{
    DIR* d = opendir(soundsDir.c_str());
    if (!d) {
        fprintf(stderr, "fuzz_seeds: can't read the recordings in %s: %s\n", soundsDir.c_str(), strerror(errno));
        exit(1);
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (endsWith(e->d_name, ".wav"))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    const u32 kFrames = 1024;
    auto le32 = [](const std::string& b, size_t at) {
        return (u32)(u8)b[at] | (u32)(u8)b[at + 1] << 8 | (u32)(u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
    };
    auto put32 = [](std::string& b, size_t at, u32 v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (char)(v >> (8 * i));
    };
    for (const std::string& name : names) {
        const std::string wav = readHostFile(soundsDir + "/" + name);
        if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
            fprintf(stderr, "fuzz_seeds: %s is no WAV recording\n", name.c_str());
            exit(1);
        }
        // The chunks in their order; the data chunk cut to the frames kept.
        std::string out = wav.substr(0, 12);
        u32 frameBytes = 0;
        for (size_t at = 12; at + 8 <= wav.size();) {
            const u32 size = le32(wav, at + 4);
            if (size > wav.size() - at - 8)
                break;
            std::string chunk = wav.substr(at, 8 + size);
            if (chunk.compare(0, 4, "fmt ") == 0 && size >= 14)
                frameBytes = (u8)chunk[8 + 12] | (u8)chunk[8 + 13] << 8;
            if (chunk.compare(0, 4, "data") == 0 && frameBytes && size > kFrames * frameBytes) {
                chunk.resize(8 + kFrames * frameBytes);
                put32(chunk, 4, kFrames * frameBytes);
            }
            if (chunk.compare(0, 4, "smpl") == 0 && size >= 36 + 24 && le32(chunk, 8 + 28) > 0) {
                const u32 end = std::min(le32(chunk, 8 + 36 + 12), kFrames - 1);
                put32(chunk, 8 + 36 + 12, end);
                put32(chunk, 8 + 36 + 8, std::min(le32(chunk, 8 + 36 + 8), end / 2));
            }
            out += chunk;
            if (size & 1)
                out += '\0';
            at += 8 + size + (size & 1);
        }
        put32(out, 4, (u32)out.size() - 8);
        writeSeed("wav_source_fuzz", name, out);
    }
}

void setBlocks(const std::string& setsDir)
{
    DIR* d = opendir(setsDir.c_str());
    if (!d) {
        fprintf(stderr, "fuzz_seeds: can't read the sets in %s: %s\n", setsDir.c_str(), strerror(errno));
        exit(1);
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (endsWith(e->d_name, ".set"))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string base = name.substr(0, name.size() - 4);
        SSetFileSource set;
        std::string error;
        if (!parseSetText(readHostFile(setsDir + "/" + name), setsDir, base, setsDir + "/../..", set, error)) {
            fprintf(stderr, "fuzz_seeds: the set %s does not build: %s\n", name.c_str(), error.c_str());
            exit(1);
        }
        std::vector<CBoundingBox3D> boxes;
        for (size_t r = 0; r < set.rooms.size(); r++) {
            boxes.push_back(set.rooms[r].box);
            const std::vector<u8>& tree = set.rooms[r].tree;
            if (!tree.empty())
                writeSeed("bvt_fuzz", base + "-" + set.rooms[r].name, std::string(tree.begin(), tree.end()));
        }
        std::vector<SBspNodeRecord> nodes;
        int root = -1;
        DynamicString why;
        if (!boxes.empty() && planBsp(boxes.data(), (int)boxes.size(), nodes, root, why)) {
            const std::vector<u8> bsp = writeBspBlock(nodes, root);
            writeSeed("bsp_fuzz", base, std::string(bsp.begin(), bsp.end()));
        }
        if (!set.navMesh.empty())
            writeSeed("navmesh_fuzz", base, std::string(set.navMesh.begin(), set.navMesh.end()));
    }
}

// Physics object definitions: a crate drawn by nothing (the fuzz disc's
// model has no parts, so no gibs either) colliding as a box and as the
// model's hull, and a lid that breaks off a box, both through the one
// writer.
void physicsDefinitions()
{
    SPhysicsFileSource crate;
    crate.models = { "crate" };
    SPhysicsFileSource::SDefinition d;
    d.name = "crate";
    d.components.resize(2);
    d.components[0].neighbours = { 1 };
    d.logicalParts.resize(2);
    d.logicalParts[1].componentIndex = 1;
    d.logicalParts[1].type = 5;
    d.collisionParts.resize(2);
    d.collisionParts[1].type = 6;
    d.collisionParts[1].model = 0;
    d.collisionParts[1].collisionPartHandle = 0;
    crate.definitions.push_back(d);
    crate.properties.resize(2);
    crate.properties[1].rollingSound = "props/bowl_roll";
    std::string bytes, error;
    if (writePhysicsFile(crate, bytes, error))
        writeSeed("phys2b_fuzz", "crate.phys2b", bytes);
    SPhysicsFileSource lid = crate;
    lid.definitions[0].collisionParts.pop_back();
    lid.definitions.push_back(lid.definitions[0]);
    lid.definitions[0].name = "lid";
    lid.definitions[1].name = "box";
    lid.definitions[1].components[0].subDefinition = "LID";
    if (writePhysicsFile(lid, bytes, error))
        writeSeed("phys2b_fuzz", "lid_and_box.phys2b", bytes);
    // A physics object's definition as the physics object target names it
    // ("fuzz"): a crate of one component drawing the model's part, its mass
    // a cube's, a box to collide with.
    SPhysicsFileSource drawn;
    drawn.models = { "crate" };
    SPhysicsFileSource::SDefinition object;
    object.name = "fuzz";
    object.components.resize(1);
    object.components[0].maxHitPoints = 10.0f;
    object.logicalParts.resize(1);
    object.logicalParts[0].mass.mass = 2.0f;
    for (int axis = 0; axis < 3; axis++)
        object.logicalParts[0].mass.inertia[axis * 4] = 2.0f / 3.0f;
    object.renderParts.resize(1);
    object.collisionParts.resize(1);
    object.collisionParts[0].position[1] = 0.5f;
    object.totalMass.mass = 2.0f;
    drawn.definitions.push_back(object);
    drawn.properties.resize(1);
    if (writePhysicsFile(drawn, bytes, error))
        writeSeed("physics_object_fuzz", "crate_drawn.phys2b", bytes);
    // A properties record with every field set, and the defaults.
    SPhysicsFileSource::SProperties every;
    every.firstBaseFloat = 0.5f;
    every.gibChance = 0.25f;
    every.breakSound = "props/crate_break";
    every.breakEffect = "wood_splinters";
    every.slideSound = "props/crate_slide";
    every.rollingSound = "props/crate_roll";
    every.impactSound = "props/crate_knock";
    every.secondEffect = "dust";
    every.damageThreshold = 3.0f;
    every.damageScale = 0.5f;
    every.gravityScale = 0.75f;
    every.flags = 0x3C;
    every.angularDamping = 0.1f;
    every.firstDerivedFloat = 10.0f;
    every.derivedInt = 7;
    every.derivedEffect = "sparks";
    every.secondDerivedFloat = 2.5f;
    every.derivedString = "abc";
    every.thirdDerivedFloat = 4.0f;
    if (writePhysicsObjectProperties(every, bytes, error))
        writeSeed("physics_props_fuzz", "every_field", bytes);
    if (writePhysicsObjectProperties(SPhysicsFileSource::SProperties(), bytes, error))
        writeSeed("physics_props_fuzz", "defaults", bytes);
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 5) {
        fprintf(stderr, "usage: fuzz_seeds DIR [DISC [SETS [SOUNDS]]]\n");
        return 2;
    }
    gRoot = argv[1];
    if (!makeDirectory(gRoot)) {
        fprintf(stderr, "fuzz_seeds: can't make %s: %s\n", gRoot.c_str(), strerror(errno));
        return 1;
    }
    archives();
    packages();
    compressedStreams();
    renderPackets();
    bannerPictures();
    userData();
    skeletons();
    animationFiles();
    skinnedModels();
    characterInfos();
    boneSimTexts();
    softBodyTexts();
    actorTexts();
    inputScripts();
    fontDescriptors();
    models();
    skyAndWater();
    cinematics();
    samples();
    handlerPackages();
    saves();
    films();
    meshes();
    colourTracks();
    subtitles();
    levelRecords();
    sceneryLevels();
    effectRecords();
    rendererRecords();
    credits();
    collidePairs();
    physicsDefinitions();
    if (argc >= 3)
        discSeeds(argv[2]);
    if (argc >= 4) {
        setBlocks(argv[3]);
        convexMeshes(argv[3]);
    }
    if (argc == 5)
        wavSources(argv[4]);
    printf("%d seeds written under %s\n", gWritten, gRoot.c_str());
    return 0;
}
