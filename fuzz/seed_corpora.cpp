// Writes starting corpora for the fuzz targets whose inputs are binary
// formats that random bytes reach only slowly, made with the engine's own
// writers, so that a fuzzing run starts from real archives, packages,
// compressed streams, render packets, pictures, fonts and models:
//
//     fuzz_seeds DIR        then    build/fuzz/bin/pod_fuzz DIR/pod_fuzz
//
// Each target's seeds go into DIR/<target name>/.

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "animation/skeleton_writer.h"
#include "core/codec/codec.h"
#include "core/io/compressed_writer.h"
#include "core/io/package_writer.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "animation/skeleton.h"
#include "framework/cinemat_writer.h"
#include "render/resources/model_writer.h"
#include "render/resources/renderpacket_writer.h"
#include "render/scene/skybox_writer.h"
#include "render/scene/water_writer.h"
#include "sound/sample_writer.h"

namespace {

std::string gRoot;
int gWritten;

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
    SSkeletonSource source;
    source.bones = { { "root", -1 }, { "spine", 0 }, { "head", 1 } };
    source.animations = { { "bind", "", 30.0f, 1, {} }, { "rest", "", 30.0f, 61, { { 0, "LINE_ONE" } } },
                          { "hold", "", 30.0f, 31, { { 5, "LINE_try_TWO" }, { 20, "Name_TREE" } } } };
    std::string bytes, error;
    if (writeSkeletonFile(source, bytes, error))
        writeSeed("skeleton_fuzz", "guru.skb", bytes);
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

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds DIR\n");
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
    inputScripts();
    fontDescriptors();
    models();
    skyAndWater();
    cinematics();
    samples();
    printf("%d seeds written under %s\n", gWritten, gRoot.c_str());
    return 0;
}
