#include "discbuild/set_build.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "console/png_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/material_build.h"
#include "discbuild/model_build.h"
#include "discbuild/navmesh_build.h"
#include "discbuild/sky_build.h"
#include "discbuild/texture_build.h"
#include "framework/gamebase.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/material.h"
#include "render/resources/texture_writer.h"
#include "render/resources/model_writer.h"
#include "render/scene/skybox_writer.h"
#include "world/portal_set_writer.h"

namespace {

// How far a room's volume reaches beyond its model's box: a floor, a wall
// or a ceiling lies on the model's box.
const float kRoomMargin = 0.05f;

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first "<pod>/<folder>/<file>" under root.
std::string findInPods(const std::string& root, const std::string& folder, const std::string& file)
{
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return std::string();
    std::vector<std::string> pods;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            pods.push_back(e->d_name);
    closedir(dir);
    std::sort(pods.begin(), pods.end());
    for (const std::string& pod : pods) {
        const std::string path = root + "/" + pod + "/" + folder + "/" + file;
        if (fileExists(path))
            return path;
    }
    return std::string();
}

// "<pod>/models/<name>.gltf" of the first pod under root that has it.
std::string findModel(const std::string& root, const std::string& name)
{
    return findInPods(root, "models", name + ".gltf");
}

struct SProbeText {
    CVector position{ 0, 0, 0 };
    CVector orientation{ 0, 0, 0 };   // pitch, heading, bank
    CVector vector{ 0, -1, 0 };
    std::string cube, environment;    // pictures "<name>.png" beside the set
};

struct SRoomText {
    std::string name, model;
    int skyLayer = -1;
    std::vector<SLightSource> lights;
    std::vector<std::string> streamedTextures;
    std::vector<SProbeText> probes;
};

struct SDoorwayText {
    std::string rooms[2];
    std::vector<CVector> points;
};

struct SSetParser {
    CReader& reader;
    std::string& error;
    DynamicString why;

    bool fail()
    {
        error = (const char*)why;
        return false;
    }

    // Walks a block's properties, handing each tag to take; nested blocks
    // go to nested.
    template <class Take, class Nested>
    bool block(const char* name, Take take, Nested nested)
    {
        if (!reader.beginBlock(name, why))
            return fail();
        DynamicString tag;
        for (;;) {
            const int next = reader.peek(tag, why);
            if (next == eRWTagBlockEnd)
                break;
            if (next == eRWTagNone) {
                error = std::string("The block <") + name + "> ends early";
                return false;
            }
            if (next < 0)
                return fail();
            bool ok;
            if (next == eRWTagBlockStart)
                ok = nested((const char*)tag);
            else
                ok = take((const char*)tag);
            if (!ok)
                return error.empty() ? fail() : false;
        }
        return reader.endBlock(why) || fail();
    }

    bool text(const char* tag, std::string& out)
    {
        char buf[256];
        if (!reader.read_cstring(tag, buf, sizeof buf - 1, why))
            return false;
        out = buf;
        return true;
    }

    bool light(SLightSource& l, int index)
    {
        l.name = "Light" + std::to_string(index);
        // Not in any light map: it lights the room's parts as they are drawn.
        l.lightMapped = 0;
        CVector colour(255, 255, 255);
        const bool ok = block("light",
                              [&](const char* tag) {
                                  if (!strcasecmp(tag, "name"))
                                      return text(tag, l.name);
                                  if (!strcasecmp(tag, "pos"))
                                      return reader.read_CVector(tag, &l.position, why);
                                  if (!strcasecmp(tag, "colour"))
                                      return reader.read_CVector(tag, &colour, why);
                                  if (!strcasecmp(tag, "size"))
                                      return reader.read_CVector(tag, &l.size, why);
                                  if (!strcasecmp(tag, "intensity"))
                                      return reader.read_float(tag, &l.intensity, why);
                                  error = std::string("Unknown light entry '") + tag + "'";
                                  return false;
                              },
                              [&](const char* tag) {
                                  error = std::string("Unknown light entry '") + tag + "'";
                                  return false;
                              });
        if (!ok)
            return false;
        if (!(l.size.x > 0 && l.size.y > 0 && l.size.z > 0)) {
            error = "A light's size must be above 0";
            return false;
        }
        auto byte = [](float c) { return (u32)(c <= 0 ? 0 : c >= 255 ? 255 : (int)(c + 0.5f)); };
        l.colour = byte(colour.x) << 16 | byte(colour.y) << 8 | byte(colour.z);
        return true;
    }

    bool probe(SProbeText& p)
    {
        return block("probe",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "pos"))
                             return reader.read_CVector(tag, &p.position, why);
                         if (!strcasecmp(tag, "orientation"))
                             return reader.read_CVector(tag, &p.orientation, why);
                         if (!strcasecmp(tag, "vector"))
                             return reader.read_CVector(tag, &p.vector, why);
                         if (!strcasecmp(tag, "cube"))
                             return text(tag, p.cube);
                         if (!strcasecmp(tag, "environment"))
                             return text(tag, p.environment);
                         error = std::string("Unknown probe entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         error = std::string("Unknown probe entry '") + tag + "'";
                         return false;
                     });
    }

    bool room(SRoomText& r, int& lightIndex)
    {
        return block("room",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "name"))
                             return text(tag, r.name);
                         if (!strcasecmp(tag, "model"))
                             return text(tag, r.model);
                         if (!strcasecmp(tag, "sky-layer"))
                             return reader.read_int(tag, &r.skyLayer, why);
                         if (!strcasecmp(tag, "stream-texture")) {
                             r.streamedTextures.emplace_back();
                             return text(tag, r.streamedTextures.back());
                         }
                         error = std::string("Unknown room entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "probe")) {
                             r.probes.emplace_back();
                             return probe(r.probes.back());
                         }
                         if (strcasecmp(tag, "light")) {
                             error = std::string("Unknown room entry '") + tag + "'";
                             return false;
                         }
                         r.lights.emplace_back();
                         return light(r.lights.back(), lightIndex++);
                     });
    }

    bool doorway(SDoorwayText& d)
    {
        return block("doorway",
                     [&](const char* tag) {
                         if (!strcasecmp(tag, "room-a"))
                             return text(tag, d.rooms[0]);
                         if (!strcasecmp(tag, "room-b"))
                             return text(tag, d.rooms[1]);
                         if (!strcasecmp(tag, "point")) {
                             CVector p;
                             if (!reader.read_CVector(tag, &p, why))
                                 return false;
                             d.points.push_back(p);
                             return true;
                         }
                         error = std::string("Unknown doorway entry '") + tag + "'";
                         return false;
                     },
                     [&](const char* tag) {
                         error = std::string("Unknown doorway entry '") + tag + "'";
                         return false;
                     });
    }
};

bool overlapsBeyondMargins(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    const float slack = 2.0f * kRoomMargin + 0.001f;
    return std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x) > slack &&
           std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y) > slack &&
           std::min(a.max.z, b.max.z) - std::max(a.min.z, b.min.z) > slack;
}

// Each room's visible set: the rooms and doorways its doorways lead to,
// however far.
void floodVisibility(SSetFileSource& set)
{
    const int rooms = (int)set.rooms.size();
    for (int start = 0; start < rooms; start++) {
        std::vector<bool> seenRoom(rooms, false), seenDoor(set.doorways.size(), false);
        std::vector<int> queue{ start };
        seenRoom[start] = true;
        std::vector<u32>& pvs = set.rooms[start].pvs;
        pvs.clear();
        for (size_t head = 0; head < queue.size(); head++)
            for (size_t d = 0; d < set.doorways.size(); d++) {
                const SDoorwaySource& door = set.doorways[d];
                if (seenDoor[d] || (door.rooms[0] != queue[head] && door.rooms[1] != queue[head]))
                    continue;
                seenDoor[d] = true;
                pvs.push_back((u32)d | 0x80000000u);
                const int other = door.rooms[0] == queue[head] ? door.rooms[1] : door.rooms[0];
                if (!seenRoom[other]) {
                    seenRoom[other] = true;
                    pvs.push_back((u32)other);
                    queue.push_back(other);
                }
            }
    }
}

bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
           b.min.z < a.max.z;
}

// A light lights the room it is written in and every other room its box
// (its size about its position) reaches, so a room cut in two stays lit as
// it was whole; each room lists its lights in the set's order.
void lightReachedRooms(SSetFileSource& set)
{
    for (SRoomSource& room : set.rooms)
        room.lights.clear();
    for (size_t l = 0; l < set.lights.size(); l++) {
        SLightSource& light = set.lights[l];
        const CVector half = light.size * 0.5f;
        const CBoundingBox3D reach(light.position - half, light.position + half);
        const s32 own = light.rooms[0];
        for (size_t r = 0; r < set.rooms.size(); r++)
            if ((s32)r != own && boxesOverlap(reach, set.rooms[r].box))
                light.rooms.push_back((s32)r);
        std::sort(light.rooms.begin(), light.rooms.end());
        for (s32 r : light.rooms)
            set.rooms[(size_t)r].lights.push_back((s32)l);
    }
}

// ---- Streamed textures and lighting probes -----------------------------------------------

// A texture's name as the game caches it ("floor.tga", "ui\\x.tga") to its
// picture's path below art/ without the extension.
std::string pictureStem(const std::string& name)
{
    std::string stem = name;
    std::replace(stem.begin(), stem.end(), '\\', '/');
    const size_t dot = stem.rfind('.');
    const size_t slash = stem.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.erase(dot);
    return stem;
}

// The format and texels of a ".tex" file: what a room's block carries for
// the texture, exactly what the game's streamed texture registers.
bool texelsOfTexture(const std::string& name, const std::vector<u8>& tex, SAPITextureFormat& format,
                     std::vector<u8>& texels, std::string& error)
{
    CInStreamMemory in(tex.data(), (int)tex.size());
    u32 version = 0;
    s32 words[7] = {};
    if (in.read(&version, 4) != 4 || !readPastAssetBuildDependencyList(in) || in.read(words, sizeof words) != 28) {
        error = "The texture '" + name + "' has no header";
        return false;
    }
    format.type = words[0];
    format.width = words[1];
    format.height = words[2];
    format.alphaKind = words[3];
    format.mipLevels = words[4];
    memcpy(&format.spareFloat, &words[5], 4);
    format.spareInt = words[6];
    const int size = format.getMemorySizeInBytes();
    // A type whose file keeps its texels in another layout than its memory
    // (a palette apart, an opacity map) cannot be read straight from a block.
    if (size <= 0 || textureFileDataSize(format) != size) {
        error = "The texture '" + name + "' is of type " + std::to_string(format.type) + ", which cannot stream";
        return false;
    }
    const int at = in.tell();
    if ((int)tex.size() - at < size) {
        error = "The texture '" + name + "' ends early";
        return false;
    }
    texels.assign(tex.begin() + at, tex.begin() + at + size);
    return true;
}

// A streamed texture of a room: its picture "art/<stem>.png" in any pod,
// converted with its settings as the disc's own texture would be.
bool streamedTexture(const std::string& modelRoot, const std::string& name, STextureRecordSource& record,
                     std::vector<u8>& texels, std::string& error)
{
    const std::string stem = pictureStem(name);
    const std::string path = findInPods(modelRoot, "art", stem + ".png");
    if (name.empty() || name.size() > 63 || path.empty()) {
        error = "The streamed texture '" + name + "' has no picture art/" + stem + ".png";
        return false;
    }
    std::string discName = "art/" + stem + ".png", bytes;
    if (!buildTextureSource(path, discName, bytes, error)) {
        error = "The streamed texture '" + name + "': " + error;
        return false;
    }
    record.name = name;
    return texelsOfTexture(name, std::vector<u8>(bytes.begin(), bytes.end()), record.format, texels, error);
}

// A probe's picture "<setDir>/<name>.png": a strip of six 4 x 4 faces
// (+x, -x, +y, -y, +z, -z) side by side, made a 32-bit cube.
bool probePicture(const std::string& setDir, const std::string& name, const char* what,
                  STextureRecordSource& record, std::vector<u8>& texels, std::string& error)
{
    if (name.empty() || name.size() > 63) {
        error = std::string("A probe needs its ") + what + " picture (a name of 1 to 63 characters)";
        return false;
    }
    std::vector<u8> rgba;
    int width = 0, height = 0;
    if (!pngRead((setDir + "/" + name + ".png").c_str(), rgba, &width, &height)) {
        error = std::string("The probe's ") + what + " picture " + name + ".png can't be read";
        return false;
    }
    if (width != 24 || height != 4) {
        error = std::string("The probe's ") + what + " picture " + name + ".png is " + std::to_string(width) +
                " x " + std::to_string(height) + ": it must be a strip of six 4 x 4 faces, 24 x 4";
        return false;
    }
    std::vector<u8> faces[6];
    const u8* facePointers[6];
    for (int f = 0; f < 6; f++) {
        for (int y = 0; y < 4; y++) {
            const u8* row = rgba.data() + ((size_t)y * 24 + (size_t)f * 4) * 4;
            faces[f].insert(faces[f].end(), row, row + 16);
        }
        facePointers[f] = faces[f].data();
    }
    STextureWriteOptions options;
    options.type = eTextureTypeCubeMap32Bit;
    std::vector<u8> tex;
    DynamicString why;
    if (!writeTextureFile(facePointers, 4, 4, options, tex, why)) {
        error = (const char*)why;
        return false;
    }
    record.name = name;
    return texelsOfTexture(name, tex, record.format, texels, error);
}

// The room's streamed textures and probes: their records in the room and
// the set, their texels in the order the room's block carries them.
bool roomStreamedPictures(const SRoomText& text, const std::string& modelRoot, const std::string& setDir,
                          SRoomSource& room, std::vector<SProbeSource>& probes, std::vector<std::vector<u8>>& texels,
                          std::string& error)
{
    for (const std::string& name : text.streamedTextures) {
        STextureRecordSource record;
        texels.emplace_back();
        if (!streamedTexture(modelRoot, name, record, texels.back(), error))
            return false;
        room.streamedTextures.push_back(record);
    }
    for (const SProbeText& p : text.probes) {
        if (probes.size() >= 256) {
            error = "The set has more than 256 probes";
            return false;
        }
        if (room.probes.size() >= 64) {
            error = "The room '" + text.name + "' has more than 64 probes";
            return false;
        }
        SProbeSource probe;
        probe.position = p.position;
        probe.orientation = CEulerAngles(p.orientation.x, p.orientation.y, p.orientation.z);
        probe.vector = p.vector;
        texels.emplace_back();
        if (!probePicture(setDir, p.cube, "cube", probe.cubeTexture, texels.back(), error))
            return false;
        texels.emplace_back();
        if (!probePicture(setDir, p.environment, "environment", probe.envTexture, texels.back(), error))
            return false;
        room.probes.push_back((s32)probes.size());
        probes.push_back(probe);
    }
    return true;
}

// Every picture streams with one room only: the game loads a texture from
// one block at a time.
bool streamedNamesAreUnique(const SSetFileSource& set, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> seen;   // name, room
    auto add = [&](const std::string& name, const std::string& room) {
        for (const auto& s : seen)
            if (!strcasecmp(s.first.c_str(), name.c_str())) {
                error = "The picture '" + name + "' streams with the room '" + s.second + "' and the room '" + room +
                        "'";
                return false;
            }
        seen.emplace_back(name, room);
        return true;
    };
    for (const SRoomSource& room : set.rooms) {
        for (const STextureRecordSource& t : room.streamedTextures)
            if (!add(t.name, room.name))
                return false;
        for (s32 p : room.probes)
            if (!add(set.probes[(size_t)p].cubeTexture.name, room.name) ||
                !add(set.probes[(size_t)p].envTexture.name, room.name))
                return false;
    }
    return true;
}

// Each material's mask: bit k for its stage k (materialStageTexture) when
// that texture streams with a room. A material without a readable source
// in the pods streams nothing.
bool streamedTextureMasks(const std::string& modelRoot, const std::vector<std::string>& materialNames,
                          SSetFileSource& set, std::string& error)
{
    set.streamedTextureMasks.assign(materialNames.size(), 0);
    for (size_t m = 0; m < materialNames.size(); m++) {
        const std::string path = findInPods(modelRoot, "materials", materialNames[m] + ".mat");
        std::string text;
        if (path.empty() || !readHostFile(path, text))
            continue;
        CMaterialGen2 material;
        material.setDefaults();
        if (!parseMaterialText(text, material, error)) {
            error = "The material '" + materialNames[m] + "': " + error;
            return false;
        }
        for (int k = 0; k < kMaterialStageCount; k++) {
            const char* texture = material.textures[materialStageTexture(k)].name;
            for (const SRoomSource& room : set.rooms)
                for (const STextureRecordSource& t : room.streamedTextures)
                    if (texture[0] && !strcasecmp(t.name.c_str(), texture))
                        set.streamedTextureMasks[m] |= (u16)(1u << k);
        }
    }
    return true;
}

} // namespace

bool parseSetText(const std::string& text, const std::string& setDir, const std::string& base,
                  const std::string& modelRoot, SSetFileSource& set, std::string& error)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    SSetParser p{ reader, error, {} };
    std::vector<SRoomText> rooms;
    std::vector<SDoorwayText> doorways;
    int lightIndex = 0;
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, p.why);
        if (next == eRWTagNone)
            break;
        if (next < 0)
            return p.fail();
        bool ok;
        if (next == eRWTagBlockStart && !strcasecmp(tag, "room")) {
            rooms.emplace_back();
            ok = p.room(rooms.back(), lightIndex);
        } else if (next == eRWTagBlockStart && !strcasecmp(tag, "doorway")) {
            doorways.emplace_back();
            ok = p.doorway(doorways.back());
        } else if (next == eRWTagProperty && !strcasecmp(tag, "ambient")) {
            ok = reader.read_CVector(tag, &set.ambient, p.why);
        } else if (next == eRWTagProperty && !strcasecmp(tag, "water-height")) {
            ok = reader.read_float(tag, &set.waterHeight, p.why);
        } else {
            error = std::string("Unknown set entry '") + (const char*)tag + "'";
            return false;
        }
        if (!ok)
            return error.empty() ? p.fail() : false;
    }
    if (rooms.size() > 512) {
        error = "The set has more than 512 rooms";
        return false;
    }

    std::vector<std::string> materialNames;
    for (size_t r = 0; r < rooms.size(); r++) {
        const SRoomText& text = rooms[r];
        if (text.name.empty() || text.model.empty()) {
            error = "The room '" + text.name + "' needs a name and a model";
            return false;
        }
        const std::string path = findModel(modelRoot, text.model);
        if (path.empty()) {
            error = "The room '" + text.name + "': no models/" + text.model + ".gltf";
            return false;
        }
        SModelFile model;
        if (!readGltfModelFile(path, model, error)) {
            error = "The room '" + text.name + "': " + error;
            return false;
        }
        SRoomSource room;
        room.name = text.name;
        room.sky = text.skyLayer >= 0;
        room.skyLayer = text.skyLayer >= 0 ? text.skyLayer : 0;
        room.box = model.box;
        room.box.min -= CVector(kRoomMargin, kRoomMargin, kRoomMargin);
        room.box.max += CVector(kRoomMargin, kRoomMargin, kRoomMargin);
        std::vector<std::vector<u8>> packets;
        for (const SModelFilePart& part : model.parts) {
            const std::string& material = model.materials[(size_t)part.material];
            auto found = std::find(materialNames.begin(), materialNames.end(), material);
            if (found == materialNames.end())
                found = materialNames.insert(materialNames.end(), material);
            SRenderPartSource source;
            source.name = part.name;
            source.material = (u16)(found - materialNames.begin());
            source.kind = 7;   // lit per part as it is drawn
            source.box = part.box;
            source.dataSize = (s32)part.packet.size();
            source.vertexCount = part.vertexCount;
            source.faceCount = part.polygonCount;
            room.renderParts.push_back(source);
            packets.push_back(part.packet);
        }
        for (SLightSource light : text.lights) {
            light.rooms = { (s32)r };
            set.lights.push_back(light);
        }
        for (size_t o = 0; o < r; o++)
            if (overlapsBeyondMargins(room.box, set.rooms[o].box)) {
                error = "The rooms '" + set.rooms[o].name + "' and '" + room.name + "' overlap";
                return false;
            }
        std::vector<std::vector<u8>> pictures;
        if (!roomStreamedPictures(text, modelRoot, setDir, room, set.probes, pictures, error))
            return false;
        set.rooms.push_back(room);
        set.roomBlocks.push_back(writeRoomBlock(packets, pictures));
    }
    if (!streamedNamesAreUnique(set, error))
        return false;
    lightReachedRooms(set);
    if (materialNames.size() > 768) {
        error = "The set has more than 768 materials";
        return false;
    }
    for (const std::string& name : materialNames) {
        // A material record by name, padded to 4 bytes.
        std::vector<u8> record(name.begin(), name.end());
        record.push_back(0);
        record.resize((record.size() + 3) & ~(size_t)3, 0);
        set.materials.push_back(record);
    }
    if (!streamedTextureMasks(modelRoot, materialNames, set, error))
        return false;

    auto roomIndex = [&](const std::string& name) {
        for (size_t r = 0; r < set.rooms.size(); r++)
            if (!strcasecmp(set.rooms[r].name.c_str(), name.c_str()))
                return (int)r;
        return -1;
    };
    for (const SDoorwayText& d : doorways) {
        SDoorwaySource door;
        for (int k = 0; k < 2; k++) {
            door.rooms[k] = roomIndex(d.rooms[k]);
            if (door.rooms[k] < 0) {
                error = "A doorway names the missing room '" + d.rooms[k] + "'";
                return false;
            }
        }
        if (d.points.size() < 3 || d.points.size() > 11) {
            error = "A doorway needs three to eleven points";
            return false;
        }
        door.points = d.points;
        set.doorways.push_back(door);
        SRoomSource& a = set.rooms[(size_t)door.rooms[0]];
        SRoomSource& b = set.rooms[(size_t)door.rooms[1]];
        if (std::find(a.adjacentRooms.begin(), a.adjacentRooms.end(), door.rooms[1]) == a.adjacentRooms.end()) {
            a.adjacentRooms.push_back(door.rooms[1]);
            b.adjacentRooms.push_back(door.rooms[0]);
        }
    }
    floodVisibility(set);

    const std::string sky = setDir + "/" + base + ".sky";
    if (fileExists(sky)) {
        std::string skyText;
        SSkySource source;
        if (!readHostFile(sky, skyText) || !parseSkyText(skyText, source, error)) {
            error = base + ".sky: " + (error.empty() ? std::string("can't read it") : error);
            return false;
        }
        writeSkyRecord(set.sky, source);
    }
    const std::string walkable = setDir + "/" + base + ".gltf";
    if (fileExists(walkable)) {
        std::vector<u8> nav;
        if (!convertWalkableGltf(walkable, nav, error))
            return false;
        // The navigation block follows its version word, which the set writes.
        set.navMesh.assign(nav.begin() + 4, nav.end());
    }
    set.waterEnabled = fileExists(setDir + "/" + base + ".water") ? 1 : 0;
    return true;
}

bool buildSetSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read it";
        return false;
    }
    const size_t slash = sourcePath.rfind('/');
    const std::string setDir = slash == std::string::npos ? "." : sourcePath.substr(0, slash);
    const std::string file = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string base = file.substr(0, file.rfind('.'));
    // The set sits in "<pods>/<pod>/sets": the models are in the pods beside.
    const std::string modelRoot = setDir + "/../..";
    SSetFileSource set;
    if (!parseSetText(text, setDir, base, modelRoot, set, error))
        return false;
    std::vector<u8> out;
    DynamicString why;
    if (!writeSetFile(set, out, why)) {
        error = (const char*)why;
        return false;
    }
    bytes.assign((const char*)out.data(), out.size());
    discName = discName.substr(0, discName.rfind('.')) + ".bst";
    return true;
}

namespace {

// The readable set "<base>.set" beside a source file "<base>.<ext>".
bool hasSetBeside(const std::string& sourcePath)
{
    const size_t dot = sourcePath.rfind('.');
    const size_t slash = sourcePath.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return fileExists(sourcePath.substr(0, dot) + ".set");
}

bool inSetsFolder(const std::string& discName)
{
    return strncasecmp(discName.c_str(), "sets\\", 5) == 0 || strncasecmp(discName.c_str(), "sets/", 5) == 0;
}

} // namespace

bool buildSetSkySource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (hasSetBeside(sourcePath)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildSkySource(sourcePath, discName, bytes, error);
}

bool buildSetGltfSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (inSetsFolder(discName) && hasSetBeside(sourcePath)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildGltfSource(sourcePath, discName, bytes, error);
}

bool buildSetPngSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    if (inSetsFolder(discName)) {
        discName.clear();
        bytes.clear();
        return true;
    }
    return buildTextureSource(sourcePath, discName, bytes, error);
}
