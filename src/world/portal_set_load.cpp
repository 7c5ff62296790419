// Loading a set from the files beside it in "sets": its description (rooms
// drawn by models, their lights, the ambient light), its sky record, its
// water and its navigation data ("<name>.nav": the version word 62, then the
// navigation block). Each file is optional; one that is present but bad
// fails the load.
#include <stdio.h>
#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/memory/debug_print.h"
#include "core/io/woxstream_file.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/model_cache.h"
#include "render/scene/skybox.h"
#include "render/scene/water.h"
#include "world/navmesh.h"
#include "world/portal_set.h"

namespace {

// The navigation data's version.
const s32 kNavVersion = 62;

// How far a room's volume reaches beyond its model's box.
const float kRoomMargin = 0.05f;

// The set's files are named by its base name alone, so that a name from a
// level never reaches outside "sets".
void setBaseName(const char* setName, char* base)
{
    splitFilename(setName, nullptr, nullptr, base, nullptr);
}

bool openSetFile(CInStreamFile& in, const char* base, const char* extension, EFileMode mode)
{
    char fileName[kMaxPath + 8];
    snprintf(fileName, sizeof fileName, "%s%s", base, extension);
    return in.open("sets", fileName, mode);
}

// The render textures the water draws with: 0 the sky's reflection, 2 the
// copy of the last frame (1 is not used by it).
void requestWaterRenderTextures()
{
    static const s32 sizes[3][2] = { { 256, 256 }, { 8, 8 }, { 256, 256 } };
    for (int i = 0; i < 3; i++) {
        if (i < gSpecialTextures.userTextureCount)
            continue;
        gSpecialTextures.userTextureSize[i][0] = sizes[i][0];
        gSpecialTextures.userTextureSize[i][1] = sizes[i][1];
    }
    if (gSpecialTextures.userTextureCount < 3)
        gSpecialTextures.userTextureCount = 3;
}

u8 colourByte(float c)
{
    return c <= 0.0f ? 0 : c >= 255.0f ? 255 : (u8)(c + 0.5f);
}

float unitClamp(float c)
{
    return c <= 0.0f ? 0.0f : c >= 1.0f ? 1.0f : c;
}

} // namespace

bool CPortalSet::loadInitializationData(const char* setName, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                        String&)
{
    if (streamingHeapSize)
        *streamingHeapSize = 0;
    if (wantsOutdoorShadowMaps)
        *wantsOutdoorShadowMaps = false;
    // The render textures are made before the set loads: a set with water
    // asks for the water's now.
    char base[kMaxPath];
    setBaseName(setName ? setName : "", base);
    CInStreamFile water;
    if (base[0] && openSetFile(water, base, ".wdf", eFileModeBinary)) {
        water.close();
        requestWaterRenderTextures();
    }
    return true;
}

bool CPortalSet::load(const char* name, String& error, CStrList& warnings)
{
    unload();
    if (!name || !name[0]) {
        error = "The level names no set";
        return false;
    }
    char base[kMaxPath];
    setBaseName(name, base);
    DynamicString reason;
    bool ok = true;
    CInStreamFile in;
    if (openSetFile(in, base, ".set", eFileModeText)) {
        ok = loadSetText(in, reason);
        in.close();
    }
    if (ok)
        ok = loadSkyAndWater(base, reason, warnings);
    if (!ok) {
        error.printf("Error loading set %s. %s", name, (const char*)reason);
        unload();
        return false;
    }
    strncpy(setName, base, sizeof setName - 1);
    setName[sizeof setName - 1] = 0;
    loaded = true;
    return true;
}

bool CPortalSet::loadSkyAndWater(const char* base, String& error, CStrList& warnings)
{
    CInStreamFile sky;
    if (openSetFile(sky, base, ".skr", eFileModeBinary)) {
        const int ok = gSkyBox->LoadBinary(sky, error, warnings);
        sky.close();
        if (!ok)
            return false;
    }
    CInStreamFile water;
    if (openSetFile(water, base, ".wdf", eFileModeBinary)) {
        const bool ok = gWater->loadBinary(water, error);
        water.close();
        if (!ok)
            return false;
        waterPresent = 1;
        gWater->setHeight(waterHeight, 0.0f);
    }
    CInStreamFile nav;
    if (openSetFile(nav, base, ".nav", eFileModeBinary)) {
        s32 version = 0;
        const bool read = readBinary(nav, &version);
        if (!read || version != kNavVersion) {
            nav.close();
            error.printf("Bad Navigation data file version. Current version is %d", (int)kNavVersion);
            return false;
        }
        debugPrintf("LOADING: navigation mesh\n");
        const bool ok = gNavMesh->loadBinary(nav);
        nav.close();
        if (!ok) {
            error = "The navigation data is damaged";
            return false;
        }
    }
    return true;
}

// ---- The description ------------------------------------------------------------------

bool CPortalSet::loadSetText(CInStream& in, String& error)
{
    CReader reader(in);
    DynamicString tag;
    CVector ambient(currentAmbient.red, currentAmbient.green, currentAmbient.blue);
    for (;;) {
        const int next = reader.peek(tag, error);
        if (next == eRWTagNone) {
            error.empty();
            break;
        }
        if (next < 0)
            return false;
        if (next == eRWTagBlockStart && __zevi_stricmp(tag, "room") == 0) {
            if (!readRoomText(reader, error))
                return false;
        } else if (next == eRWTagProperty && __zevi_stricmp(tag, "ambient") == 0) {
            if (!reader.read_CVector(tag, &ambient, error))
                return false;
        } else if (next == eRWTagProperty && __zevi_stricmp(tag, "water-height") == 0) {
            if (!reader.read_float(tag, &waterHeight, error))
                return false;
        } else {
            error.printf("Unknown set entry '%s'", (const char*)tag);
            return false;
        }
    }
    setAmbientLight(unitClamp(ambient.x), unitClamp(ambient.y), unitClamp(ambient.z), 0.0f);
    setMaterials(setMaterialTable, setMaterialCount);
    if (!buildPvsFromLinks()) {
        error = "The set's rooms see too many rooms";
        return false;
    }
    finishedLoading();
    return true;
}

bool CPortalSet::readRoomText(CReader& reader, String& error)
{
    if (!reader.beginBlock("room", error))
        return false;
    char name[CRoom::kNameSize] = "";
    char model[CModel::kNameSize] = "";
    int skyLayer = -1;
    int lights[CRoom::kMaxStaticLights];
    int lightCount = 0;
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        if (next == eRWTagBlockEnd)
            break;
        if (next == eRWTagNone) {
            error.printf("The room '%s' ends early", name);
            return false;
        }
        if (next < 0)
            return false;
        bool ok;
        if (next == eRWTagBlockStart && __zevi_stricmp(tag, "light") == 0) {
            if (lightCount >= CRoom::kMaxStaticLights) {
                error.printf("The room '%s' has more than %d lights", name, (int)CRoom::kMaxStaticLights);
                return false;
            }
            ok = readLightText(reader, &lights[lightCount++], error);
        } else if (next == eRWTagProperty && __zevi_stricmp(tag, "name") == 0) {
            ok = reader.read_cstring(tag, name, sizeof name - 1, error);
        } else if (next == eRWTagProperty && __zevi_stricmp(tag, "model") == 0) {
            ok = reader.read_cstring(tag, model, sizeof model - 1, error);
        } else if (next == eRWTagProperty && __zevi_stricmp(tag, "sky-layer") == 0) {
            ok = reader.read_int(tag, &skyLayer, error);
        } else {
            error.printf("Unknown room entry '%s'", (const char*)tag);
            return false;
        }
        if (!ok)
            return false;
    }
    if (!reader.endBlock(error))
        return false;
    return addModelRoom(name, model, skyLayer, lights, lightCount, error);
}

bool CPortalSet::readLightText(CReader& reader, int* index, String& error)
{
    if (!reader.beginBlock("light", error))
        return false;
    CBasicLightInfo light;
    light.setDefaults();
    // Not in any light map: it lights the room's parts as they are drawn.
    light.lightMapped = false;
    // The level's script finds lights by name: one without a name of its
    // own is named after its place in the set.
    snprintf(light.name, sizeof light.name, "Light%d", lightCount);
    CVector colour(255.0f, 255.0f, 255.0f);
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        if (next == eRWTagBlockEnd)
            break;
        if (next == eRWTagNone) {
            error = "A light ends early";
            return false;
        }
        if (next < 0)
            return false;
        bool ok;
        if (next != eRWTagProperty) {
            error.printf("Unknown light entry '%s'", (const char*)tag);
            return false;
        } else if (__zevi_stricmp(tag, "name") == 0) {
            ok = reader.read_cstring(tag, light.name, sizeof light.name - 1, error);
        } else if (__zevi_stricmp(tag, "pos") == 0) {
            ok = reader.read_CVector(tag, &light.position, error);
        } else if (__zevi_stricmp(tag, "colour") == 0) {
            ok = reader.read_CVector(tag, &colour, error);
        } else if (__zevi_stricmp(tag, "size") == 0) {
            ok = reader.read_CVector(tag, &light.size, error);
        } else if (__zevi_stricmp(tag, "intensity") == 0) {
            ok = reader.read_float(tag, &light.intensity, error);
        } else {
            error.printf("Unknown light entry '%s'", (const char*)tag);
            return false;
        }
        if (!ok)
            return false;
    }
    if (!reader.endBlock(error))
        return false;
    if (!(light.size.x > 0.0f && light.size.y > 0.0f && light.size.z > 0.0f)) {
        error = "A light's size must be above 0";
        return false;
    }
    light.colour = (u32)colourByte(colour.x) << 16 | (u32)colourByte(colour.y) << 8 | colourByte(colour.z);
    light.precomputeStuff();
    *index = addLight(light);
    if (*index < 0) {
        error.printf("The set has more than %d lights", (int)kMaxLights);
        return false;
    }
    return true;
}

bool CPortalSet::addModelRoom(const char* name, const char* modelName, int skyLayer, const int* lights,
                              int lightCount, String& error)
{
    if (!name[0] || !modelName[0]) {
        error.printf("The room '%s' needs a name and a model", name);
        return false;
    }
    if (roomCount >= kMaxRooms) {
        error.printf("The set has more than %d rooms", (int)kMaxRooms);
        return false;
    }
    char base[kMaxPath];
    splitFilename(modelName, nullptr, nullptr, base, nullptr);
    CStrList warnings;
    DynamicString reason;
    CModel* model = CModelCache::load(base, reason, warnings);
    if (!model) {
        error.printf("The room '%s': %s", name, (const char*)reason);
        return false;
    }
    if (setMaterialCount + model->materialCount > kMaxMaterials) {
        CModelCache::removeReference(model);
        error.printf("The set has more than %d materials", (int)kMaxMaterials);
        return false;
    }
    // The room's volume holds its geometry with a margin: a floor, a wall or
    // a ceiling lies on the model's box, and what only touches the volume
    // the view draws through is left out.
    CBoundingBox3D box = model->box;
    if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) {
        box.min -= CVector(kRoomMargin, kRoomMargin, kRoomMargin);
        box.max += CVector(kRoomMargin, kRoomMargin, kRoomMargin);
    }
    CRoom* room = addRoom(name, box);
    const int r = roomCount - 1;
    roomModels[r] = model;
    room->sky = skyLayer >= 0;
    room->skyLayer = skyLayer >= 0 ? skyLayer : 0;
    for (int i = 0; i < lightCount; i++)
        room->addStaticLight(lights[i]);

    // The room stands where the model does: each part draws the model's
    // packet in place, lit as it is drawn, with the model's material moved
    // into the set's table.
    const int first = setMaterialCount;
    for (int i = 0; i < model->materialCount; i++)
        setMaterialTable[setMaterialCount++] = model->materialPal[i];
    const int partCount = model->parts.n();
    if (partCount > 0) {
        roomParts[r] = new CRenderPart[partCount];
        for (int i = 0; i < partCount; i++) {
            CRenderPart& part = roomParts[r][i];
            const CMesh& mesh = *model->parts[i].mesh;
            static_cast<SGCRenderPacket&>(part) = static_cast<const SGCRenderPacket&>(mesh);
            part.box = mesh.box;
            part.worldBox = mesh.box;
            part.renderType = 7;
            part.materialIndex = (u16)(first + model->parts[i].materialIndex);
        }
    }
    setRoomRenderParts(r, roomParts[r], partCount);
    return true;
}

void CPortalSet::freeModelRooms()
{
    for (int i = 0; i < kMaxRooms; i++) {
        if (roomParts[i]) {
            // The packets' data is the model's: the parts free none of it.
            delete[] roomParts[i];
            roomParts[i] = nullptr;
        }
        if (roomModels[i]) {
            CModelCache::removeReference(roomModels[i]);
            roomModels[i] = nullptr;
        }
    }
    setMaterialCount = 0;
    waterHeight = 0.0f;
}
