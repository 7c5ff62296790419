// Loading a set from "sets": its binary file "<name>.bst" (header, settings,
// sky, materials, rooms, lights, probes, doorways, breakers, brushes, the
// rooms' water flags, the BSP and the navigation block; the rooms' streamed
// blocks follow, read by the streaming), with its water "<name>.wdf" beside
// it.
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "world/navmesh.h"
#include "world/portal_set.h"
#include "world/portbrek.h"
#include "world/set_record_reader.h"
#include "world/skybox.h"
#include "world/water.h"

namespace {

// The navigation data's version.
const s32 kNavVersion = 62;

// The set's files are named by its base name alone, so that a name from a
// level never reaches outside "sets".
void setBaseName(const char* setName, char* base)
{
    // Only the base name is asked for. No size goes along with the pointer, so a caller must give
    // room for kMaxPath characters, as the three callers below do.
    splitFilename(setName, nullptr, nullptr, base, nullptr);
}

// Joins name and extension, so "harbor" and ".bst" open "harbor.bst" in "sets". The stream's own
// result is returned and no message is set; reporting is left to the caller.
bool openSetFile(CInStreamFile& in, const char* base, const char* extension, EFileMode mode)
{
    // The eight extra characters leave room for the four-character extension and its terminator
    // behind a full-length base; snprintf would cut a longer name rather than overrun the array.
    char fileName[kMaxPath + 8];
    snprintf(fileName, sizeof fileName, "%s%s", base, extension);
    return in.open("sets", fileName, mode);
}

// The render textures the water draws with: 0 the sky's reflection, 2 the
// copy of the last frame (1 is not used by it).
void requestWaterRenderTextures()
{
    static const s32 sizes[3][2] = { { 256, 256 }, { 8, 8 }, { 256, 256 } };
    // Sizes already asked for are kept. With a count of 1, entry 0 stays as it is and only entries
    // 1 and 2 get the sizes from the table.
    for (int i = 0; i < 3; i++) {
        if (i < gSpecialTextures.userTextureCount)
            continue;
        gSpecialTextures.userTextureSize[i][0] = sizes[i][0];
        gSpecialTextures.userTextureSize[i][1] = sizes[i][1];
    }
    // The count is only ever raised, so a larger request made earlier survives and a second call
    // changes nothing.
    if (gSpecialTextures.userTextureCount < 3)
        gSpecialTextures.userTextureCount = 3;
}

} // namespace

// Reads just the front of the .bst: version words, dependency list and the first two words of
// settings block A. It walks the same order as readBst, so a change to the file's start must be
// made in both places. None of the set's own tables are filled here.
bool CPortalSet::loadInitializationData(const char* setName, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                        String& error)
{
    // Both outputs are optional. They get their defaults before anything can fail, so a caller
    // that ignores the result still sees 0 and false.
    if (streamingHeapSize)
        *streamingHeapSize = 0;
    if (wantsOutdoorShadowMaps)
        *wantsOutdoorShadowMaps = false;
    // The render textures are made before the set loads: a set with water
    // asks for the water's now.
    char base[kMaxPath];
    setBaseName(setName ? setName : "", base);
    CInStreamFile water;
    // The presence of the .wdf file decides, since the water word of the .bst lies much deeper in
    // the settings. Opening the file is the whole test, so it is closed again unread.
    if (base[0] && openSetFile(water, base, ".wdf", eFileModeBinary)) {
        water.close();
        requestWaterRenderTextures();
    }
    CInStreamFile in;
    // An empty base is refused first; otherwise the file asked for would be plain ".bst".
    if (!base[0] || !openSetFile(in, base, ".bst", eFileModeBinary)) {
        error.printf("Can't open %s.bst", base);
        return false;
    }
    bool ok = loadVersionHeaderBinary(in, error, 0);
    if (ok && !readPastAssetBuildDependencyList(in)) {
        error = "The set ends inside its asset build dependency list";
        ok = false;
    }
    if (ok) {
        SSetRecordReader r(in);
        const s32 size = r.i32();
        const s32 flag = r.i32();
        // One test after both reads is enough, and the outputs are written only when both words
        // were there.
        ok = r.ok;
        if (!ok)
            error = "The set ends inside its settings";
        else {
            if (streamingHeapSize)
                *streamingHeapSize = size;
            if (wantsOutdoorShadowMaps)
                *wantsOutdoorShadowMaps = flag != 0;
        }
    }
    in.close();
    return ok;
}

// Clears the old set, reads the new one through loadBst and then sets up the streaming heap, which
// has to come last because its size is computed from the loaded set.
bool CPortalSet::load(const char* name, String& error, CStrList& warnings)
{
    // This comes before the name is checked, so a call without a name also drops the set that was
    // loaded.
    unload();
    // The object lives until the function returns, so its scope takes in the streaming heap's
    // set-up as well as the reading.
    CHeapUse counted("set geometry");
    if (!name || !name[0]) {
        error = "The level names no set";
        return false;
    }
    char base[kMaxPath];
    setBaseName(name, base);
    // The cause is collected apart from `error`, so that the final text can put the set's name in
    // front of it: "Error loading set harbor. Can't open harbor.bst."
    DynamicString reason;
    const bool ok = loadBst(base, reason, warnings);
    if (!ok) {
        error.printf("Error loading set %s. %s", name, (const char*)reason);
        unload();
        return false;
    }
    strncpy(setName, base, sizeof setName - 1);
    // strncpy leaves no terminator when the source fills the whole count, so the last character is
    // set by hand.
    setName[sizeof setName - 1] = 0;
    loaded = true;
    if (!initStreamingHeap(computeStreamingNeed(), error))
        return false;
    checkStreamingHeap();
    return true;
}

// ---- The binary set file -----------------------------------------------------------------

namespace {

// One accepted version word. The message is a printf format that must take two integers: the word
// found, then the current version.
struct SVersionWord {
    u32 current;
    u32 alternative;   // also accepted; the current one is reported
    const char* message;
};

// The header's version words in file order.
const SVersionWord kSetVersions[] = {
    { 127, 127, "Wrong .BST version %d, current version is %d." },
    { 7, 7, "Wrong Texture version %d, current version is %d" },
    { kMaterialVersionBinary, kMaterialVersionBinary,
      "Wrong Material version %d, current version is %d" },
    { CMesh::kMeshVersion, CMesh::kMeshVersion, "Wrong mesh version %d, current version is %d" },
    { CRenderPacket::kHeaderVersion, CRenderPacket::kHeaderVersion,
      "Wrong render packet version %d, current version is %d" },
    { CBreaker::kVersion, CBreaker::kVersion, "Wrong breaker version %d, current version is %d" },
    { CBreakerProperties::kVersion, CBreakerProperties::kVersion,
      "Wrong breaker properties version %d, current version is %d" },
    { 1, 1, "Wrong event version %d, current version is %d" },
    { 41, 40, "Wrong light properties version %d, current version is %d" },
};

bool openBst(CInStreamFile& in, const char* base, String& error)
{
    if (openSetFile(in, base, ".bst", eFileModeBinary))
        return true;
    error.printf("Can't open %s.bst.", base);
    return false;
}

// A count the loader allocates by: negative is none, above the limit refused.
bool readCount(SSetRecordReader& r, int limit, const char* what, int* count, String& error)
{
    // With a limit of 64, a stored 64 passes, 65 is refused and -1 becomes 0. The callers fill
    // tables by this count, so the upper limit must be tested before any entry is read. On failure
    // *count is left unwritten.
    const s32 n = r.i32();
    if (!r.ok) {
        error.printf("The set ends before its %s", what);
        return false;
    }
    if (n > limit) {
        error.printf("The set has %d %s, more than %d", (int)n, what, limit);
        return false;
    }
    *count = n > 0 ? n : 0;
    return true;
}

} // namespace

// The unnamed last parameter is not used; both callers here pass 0.
bool CPortalSet::loadVersionHeaderBinary(CInStream& in, String& error, int)
{
    // The table is the layout: each entry takes one 32-bit word from the stream, so adding or
    // moving an entry changes the file format. The first mismatch ends the read. For the light
    // properties 41 and 40 both pass, while 39 gives "Wrong light properties version 39, current
    // version is 41".
    for (const SVersionWord& v : kSetVersions) {
        u32 word = 0;
        if (!readBinary(in, &word)) {
            error = "The set ends inside its header";
            return false;
        }
        if (word != v.current && word != v.alternative) {
            error.printf(v.message, (int)word, (int)v.current);
            return false;
        }
    }
    return true;
}

// Opens the file and leaves the parsing to loadBstStream. The name is reduced to its base here
// too, so a path can be passed directly.
bool CPortalSet::loadBst(const char* name, String& error, CStrList& warnings)
{
    debugPrintf("CPortalSet::load(%s)\n", name);
    unload();
    char base[kMaxPath];
    setBaseName(name, base);
    CInStreamFile in;
    if (!openBst(in, base, error))
        return false;
    // The result is held back until the stream is closed, so a failed read closes the file as
    // well.
    const bool ok = loadBstStream(in, base, error, warnings);
    in.close();
    return ok;
}

// Parses from any stream, with `base` serving to name the set and to find its water file. Either
// the whole set is read and marked loaded, or it is unloaded again.
bool CPortalSet::loadBstStream(CInStream& in, const char* base, String& error, CStrList& warnings)
{
    unload();
    if (!readBst(in, base, error, warnings)) {
        // A failure can come halfway through. The read functions advance the set's counts entry by
        // entry, so at this point they tell how far the tables were filled.
        unload();
        return false;
    }
    finishedLoading();
    strncpy(setName, base, sizeof setName - 1);
    setName[sizeof setName - 1] = 0;
    loaded = true;
    return true;
}

// Takes the file strictly in order, as the fields carry no tags. Values go into the set as they
// are read, so after a failure it holds a mixture, which loadBstStream clears.
bool CPortalSet::readBst(CInStream& in, const char* base, String& error, CStrList& warnings)
{
    if (!loadVersionHeaderBinary(in, error, 0))
        return false;
    if (!readPastAssetBuildDependencyList(in)) {
        error = "The set ends inside its asset build dependency list";
        return false;
    }
    SSetRecordReader r(in);

    // Settings block A.
    streamingHeapPreset = r.i32();
    initializationFlag = r.i32() != 0;
    const CVector ambient = r.vector();
    const CVector moon = r.vector();
    moonLightsActors = r.i32() != 0;
    setIntSetting = r.i32();
    if (!r.ok) {
        error = "The set ends inside its settings";
        return false;
    }
    // Applied only after the test above, so that values from a stream that ended early are never
    // used. The ambient colour waits until block B is read as well.
    setMoonAmbient(moon.x, moon.y, moon.z);
    // The sky reads from `in` directly, the same stream `r` wraps. The two can take turns only
    // because the reader holds no bytes read ahead.
    if (!gSkyBox->LoadBinary(in, error, warnings))
        return false;

    // Settings block B; the moon word is kept as stored, only tested for 0.
    u32 moonWord = 0;
    r.bytes(&moonWord, 4);
    moonEnabled = moonWord != 0;
    fogOn = r.i32();
    int fog[3];
    for (int& c : fog)
        c = r.i32();
    // Initializers in one declaration run from left to right, which gives the file's order near,
    // far, max. Written as arguments of a single call, the three reads could happen in any order.
    const float fogNear = r.f32v(), fogFar = r.f32v(), fogMax = r.f32v();
    volFogOn = r.i32();
    volFogCount = r.i32();
    volFogSize = r.f32v();
    volFogAlphaScale = r.f32v();
    volFogVelocity = r.vector();
    waterPresent = r.i32();
    waterHeight = r.f32v();
    for (int& c : water.colour)
        c = r.i32();
    water.value = r.f32v();
    water.useMaterial = r.i32();
    // This text is the one field of the block without a fixed length. The writer pads it to a
    // multiple of 4, and the values after it are found only if the padding is consumed too. The
    // reader's state is tested first, so no text is read after an early end.
    if (!r.ok || !water.materialName.readBinary(in, -4)) {
        error = "The set ends inside its settings";
        return false;
    }
    for (float& v : water.values)
        v = r.f32v();
    for (int& v : water.ints)
        v = r.i32();
    largeAllOutdoorSetFlag = r.i32();
    lastSetting = r.i32();
    if (!r.ok) {
        error = "The set ends inside its settings";
        return false;
    }
    setAmbientLight(ambient.x, ambient.y, ambient.z, 0.0f);
    setFog(fog[0], fog[1], fog[2], fogNear, fogFar, fogMax, 0.0f);

    // The order is the file's, and && stops at the first failure. Later steps also lean on earlier
    // ones: rooms are checked against the materials, lights and doorways against the room count,
    // and brush instances against the rooms' parts.
    return readBstMaterials(r, error) && readBstRooms(r, error) && readBstLightsAndProbes(r, error) &&
           readBstDoorwaysAndBreakers(r, error) && readBstBrushes(r, error) && readBstTail(r, base, error);
}

bool CPortalSet::readBstMaterials(SSetRecordReader& r, String& error)
{
    int count;
    if (!readCount(r, kMaxMaterials, "materials", &count, error))
        return false;
    for (int i = 0; i < count; i++) {
        CMaterial* material = CMaterialCache::readBinary(r.in, 4, error);
        if (!material)
            return false;
        // Each material is entered as soon as it is read and both counts move with it, so after a
        // failure they cover exactly the materials that were made.
        setMaterialTable[setMaterialCount++] = material;
        ownedMaterialCount = setMaterialCount;
    }
    // The masks stand together behind the last material, two bytes each, rather than beside the
    // material they belong to.
    for (int i = 0; i < count; i++)
        streamedTextureMasks[i] = r.u16v();
    if (!r.ok) {
        error = "The set ends inside its materials";
        return false;
    }
    setMaterials(setMaterialTable, setMaterialCount);
    return true;
}

bool CPortalSet::readBstRooms(SSetRecordReader& r, String& error)
{
    int count;
    if (!readCount(r, kMaxRooms, "rooms", &count, error))
        return false;
    debugPrintf("Loading %d rooms\n", count);
    // The file's length, when the stream knows it: the streamed blocks are
    // read from the file later, and past its end (in an archive, its entry's
    // end) lie another file's bytes.
    const int position = r.in.tell(), left = r.in.bytesLeft();
    // At position 1000 with 500 bytes left the length is 1500. The sum is made in 64 bits so that
    // it can't overflow, and -1 means the length is unknown, which turns off the check below.
    const long long fileLength = position >= 0 && left >= 0 ? (long long)position + left : -1;
    for (int i = 0; i < count; i++) {
        CRoom* room = new (std::nothrow) CRoom;
        if (!room)
            GTFO("CPortalSet::allocMemory - out of it");
        // The room enters the table before its record is read, so one that fails halfway is still
        // held by the set and not lost on the early return.
        rooms[roomCount++] = room;
        // The full count is passed because roomCount reaches it only in the last round of this
        // loop.
        if (!room->loadBinaryBasic(r.in, count, error))
            return false;
        // With a file of 1000 bytes, 200 bytes from offset 900 would end at 1100 and are refused.
        // Rooms that stream nothing are not tested.
        if (fileLength >= 0 && room->streamSize > 0 && room->streamOffset >= 0 &&
            (long long)room->streamOffset + room->streamSize > fileLength) {
            error.printf("Room '%s' streams %d bytes from %d, past the end of the set's %lld bytes", room->name,
                         room->streamSize, room->streamOffset, fileLength);
            return false;
        }
        room->ownsRenderParts = true;
        for (int k = 0; k < room->renderPartCount; k++) {
            const CRenderPart& part = room->renderParts[k];
            // The materials are already complete, so their indices can be tested here. Parts
            // placed by a brush are passed over, as the instance count is not read yet;
            // readBstBrushes tests those.
            if (!(part.flags & CRenderPart::kFlagBrushInstance) && part.materialIndex >= setMaterialCount) {
                error.printf("Room '%s' draws with material %d of %d", room->name, (int)part.materialIndex,
                             setMaterialCount);
                return false;
            }
        }
    }
    return true;
}

bool CPortalSet::readBstLightsAndProbes(SSetRecordReader& r, String& error)
{
    int count;
    if (!readCount(r, kMaxLights, "lights", &count, error))
        return false;
    debugPrintf("Loading %d lights\n", count);
    for (int i = 0; i < count; i++) {
        // By now roomCount is final, so it can serve as the bound for the rooms a light names. The
        // light is counted only after it has loaded.
        if (!lights[i].loadBinary(r.in, roomCount, error))
            return false;
        lightCount = i + 1;
    }
    if (!readCount(r, kMaxProbes, "lighting probes", &count, error))
        return false;
    for (int i = 0; i < count; i++) {
        if (!probes[i].loadBinary(r.in)) {
            error = "The set ends inside its lighting probes";
            return false;
        }
        probeCount = i + 1;
        // The ambient sample reads six faces of 4 x 4 words from the cube's
        // texels: any other picture would be read past its end.
        const SStreamingTexture& cube = probes[i].cubeTexture;
        // An empty name means the probe has no cube, and its format is then not looked at. An 8 x
        // 8 cube, for instance, is refused here even if it is otherwise well formed.
        if (cube.texture.name[0] && (cube.format.type != eTextureTypeCubeMap32Bit || cube.format.width != 4 ||
                                     cube.format.height != 4 || cube.format.mipLevels != 0)) {
            error.printf("Lighting probe %d: its cube texture '%s' is not a 32-bit cube of six 4 x 4 faces", i,
                         cube.texture.name);
            return false;
        }
    }
    return true;
}

bool CPortalSet::readBstDoorwaysAndBreakers(SSetRecordReader& r, String& error)
{
    int count;
    if (!readCount(r, kMaxDoorways, "doorways", &count, error))
        return false;
    debugPrintf("Doorway count : %d\n", count);
    for (int i = 0; i < count; i++) {
        // The record is taken whole into a buffer and decoded from there, so the stream stands at
        // the next doorway whatever the decoding reads.
        u8 record[SDoorway::kRecordSize];
        if (!r.bytes(record, sizeof record)) {
            error = "The set ends inside its doorways";
            return false;
        }
        if (!doorways[i].readBinary(record, roomCount, error))
            return false;
        doorwayCount = i + 1;
    }
    // The rooms' lists name lights, probes and doorways: all are read now.
    if (!checkRoomReferences(error) || !checkStreamedTextureNames(error))
        return false;
    if (!readCount(r, kMaxBreakers, "breakers", &count, error))
        return false;
    for (int i = 0; i < count; i++) {
        CBreaker* breaker = new CBreaker;
        // checkPartMap gets the set itself, so rooms and their parts must be loaded by now. Until
        // addBreaker takes the breaker, this function owns it and has to delete it on failure.
        if (!breaker->loadBinary(r.in, error) || !breaker->checkPartMap(*this, error)) {
            delete breaker;
            return false;
        }
        addBreaker(breaker);
    }
    return true;
}

bool CPortalSet::readBstBrushes(SSetRecordReader& r, String& error)
{
    int meshCount, instanceCount;
    // Both counts stand ahead of the data, and the instances come before the meshes. That is why
    // an instance's mesh index can be tested before any mesh is read.
    if (!readCount(r, kMaxBrushes, "brush meshes", &meshCount, error) ||
        !readCount(r, kMaxBrushes, "brush instances", &instanceCount, error))
        return false;
    // A count of zero allocates nothing and leaves a null pointer, so null means out of memory
    // only where the count is not zero.
    SBrushInstance* instances = instanceCount ? new (std::nothrow) SBrushInstance[instanceCount] : nullptr;
    CMesh* meshes = meshCount ? new (std::nothrow) CMesh[meshCount] : nullptr;
    if ((instanceCount && !instances) || (meshCount && !meshes))
        GTFO("CPortalSet::allocHardwareBrushMemory - Out of memory");
    // The set takes the arrays before they are filled, so the early returns below need not free
    // them.
    ownedBrushInstances = instances;
    ownedBrushMeshes = meshes;
    setBrushInstances(instances, instanceCount, meshes, meshCount);
    for (int i = 0; i < instanceCount; i++) {
        instances[i].meshIndex = r.i32();
        instances[i].position = r.vector();
        for (float& v : instances[i].orientation.m)
            v = r.f32v();
        // Once the stream has ended the index means nothing, so r.ok keeps it from being reported;
        // the message after the loop tells of the early end instead.
        if (r.ok && (instances[i].meshIndex < 0 || instances[i].meshIndex >= meshCount)) {
            error.printf("Brush instance %d names mesh %d of %d", i, instances[i].meshIndex, meshCount);
            return false;
        }
    }
    if (!r.ok) {
        error = "The set ends inside its brushes";
        return false;
    }
    for (int i = 0; i < meshCount; i++)
        if (!meshes[i].readHeader(r.in, error) || !meshes[i].readData(r.in, error))
            return false;
    // A part placed by a brush names one of them.
    for (int i = 0; i < roomCount; i++)
        for (int k = 0; k < rooms[i]->renderPartCount; k++) {
            const CRenderPart& part = rooms[i]->renderParts[k];
            // The second half of the test begun in readBstRooms: with three instances, 0 to 2 pass
            // and 3 is refused.
            if ((part.flags & CRenderPart::kFlagBrushInstance) && part.brushInstance >= instanceCount) {
                error.printf("Room '%s' places brush instance %d of %d", rooms[i]->name, part.brushInstance,
                             instanceCount);
                return false;
            }
        }
    return true;
}

bool CPortalSet::readBstTail(SSetRecordReader& r, const char* base, String& error)
{
    // One byte per room, read straight into the table; a set without rooms has no such bytes and
    // skips the read.
    if (roomCount > 0 && !r.bytes(globalWaterVis, roomCount)) {
        error = "The set ends before its rooms' water flags";
        return false;
    }
    if (!loadBspBinary(r.in, error))
        return false;
    if (!loadNavBinary(r.in, error))
        return false;
    if (waterPresent) {
        if (!gWater->loadBinary(base, error))
            return false;
        // The height belongs to the .bst settings, not to the .wdf. Setting it after the load
        // gives the .bst the last word.
        gWater->setHeight(waterHeight, 0.0f);
    }
    return true;
}

bool CPortalSet::loadNavBinary(CInStream& in, String& error)
{
    // The version word stands in front of the navigation block and is consumed here, so the mesh's
    // loader starts at the block itself.
    u32 version = 0;
    if (!readBinary(in, &version)) {
        error = "The set ends before its navigation block";
        return false;
    }
    // Refused rather than fatal: the set file is outside input.
    if (version != (u32)kNavVersion) {
        error.printf("Bad Navigation data file version. Current version is %d", (int)kNavVersion);
        return false;
    }
    debugPrintf("LOADING: navigation mesh\n");
    if (!gNavMesh->loadBinary(in)) {
        error = "The navigation data is damaged";
        return false;
    }
    return true;
}
