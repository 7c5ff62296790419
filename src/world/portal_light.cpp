// The static lights and the lighting probes of a level set: their records,
// and the probe's ambient sample.
#include <math.h>
#include <new>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "world/portal_set.h"
#include "world/set_record_reader.h"

// ---- Portal lights -----------------------------------------------------------------------------

CPortalLight::CPortalLight() : roomCount(0), rooms(nullptr), on(true) {}

CPortalLight::~CPortalLight()
{
    freeRooms();
    freeMemory();
}

// Resets the pointer and count as well, so it can be called again at once, as a reload or a failed
// load followed by the destructor does.
void CPortalLight::freeRooms()
{
    delete[] rooms;
    rooms = nullptr;
    roomCount = 0;
}

// The room list is duplicated, not shared, since each light deletes its own. An empty list stays
// null with count 0.
void CPortalLight::copyFrom(const CPortalLight& other)
{
    CBasicLightInfo::operator=(other);
    freeRooms();
    if (other.roomCount > 0) {
        rooms = new (std::nothrow) int[other.roomCount];
        if (!rooms)
            GTFO("CPortalLight::loadBinary - Out of memory");
        memcpy(rooms, other.rooms, sizeof(int) * other.roomCount);
        roomCount = other.roomCount;
    }
    on = other.on;
}

// Reads the fields in the order of the file, so no read may be moved. On false, refusal holds the
// reason and the light has no rooms, but other fields may already be filled from the record.
bool CPortalLight::loadBinary(CInStream& in, int setRoomCount, String& refusal)
{
    freeRooms();
    freeMemory();
    setDefaults();
    on = true;
    SSetRecordReader r(in);
    r.text(name, kNameSize);
    position = r.vector();
    orientation.pitch = r.f32v();
    orientation.heading = r.f32v();
    orientation.bank = r.f32v();
    focalLength = r.f32v();
    // Kept as a plain int until isLightType has accepted it, so lightType never takes an unknown
    // value from the file.
    const int type = r.i32();
    colour = r.u32v();
    innerRange = r.f32v();
    range = r.f32v();
    lightSetFlag = r.i32() != 0;
    loadedFlag = r.i32() != 0;
    lightActorFlag = r.i32() != 0;
    castActorShadows = r.i32() != 0;
    castSetShadows = r.i32() != 0;
    lightMapped = r.i32() != 0;
    aspect = r.f32v();
    size = r.vector();
    intensity = r.f32v();
    const int count = r.i32();
    // One check covers all the reads so far, and comes before type and count are used.
    if (!r.ok) {
        refusal = "CPortalLight::loadBinary - The light's record ends early";
        return false;
    }
    // The light's type decides its shape; the renderer knows these.
    if (!isLightType(type)) {
        refusal.printf("CPortalLight::loadBinary - Light '%s' has type %d", name, type);
        return false;
    }
    lightType = (ELightType)type;
    // The limit comes before the allocation, so a damaged count can't ask for a huge array. Zero
    // is allowed and leaves rooms null.
    if (count < 0 || count > setRoomCount) {
        refusal.printf("CPortalLight::loadBinary - Light '%s' lists %d rooms of %d", name, count, setRoomCount);
        return false;
    }
    if (count > 0) {
        rooms = new (std::nothrow) int[count];
        if (!rooms)
            GTFO("CPortalLight::loadBinary - Out of memory");
        roomCount = count;
        for (int i = 0; i < count; i++) {
            rooms[i] = r.i32();
            // A room number is judged only if its read worked; a record that ends inside the list
            // is reported by the check after the names.
            if (r.ok && (rooms[i] < 0 || rooms[i] >= setRoomCount)) {
                refusal.printf("CPortalLight::loadBinary - Light '%s' names room %d of %d", name, rooms[i],
                               setRoomCount);
                freeRooms();
                return false;
            }
        }
    }
    // The names wait in local buffers until the whole record has proved readable, so a short
    // record sets no texture.
    char falloff[64], gobo[64], third[64];
    r.text(falloff, sizeof falloff);
    r.text(gobo, sizeof gobo);
    r.text(third, sizeof third);
    if (!r.ok) {
        freeRooms();
        refusal = "CPortalLight::loadBinary - The light's record ends early";
        return false;
    }
    setFalloffTexture(falloff);
    setGoboTexture(gobo);
    // An empty third name means no texture object is made.
    if (third[0]) {
        ownedTexture = new (std::nothrow) textureStruct;
        if (!ownedTexture)
            GTFO("CPortalLight::loadBinary - Out of memory");
        ownedTexture->setName(third);
    }
    // Last, when all the fields from the record are in place.
    precomputeStuff();
    return true;
}

// ---- Lighting probes ------------------------------------------------------------------------------

textureStruct CLightingProbe::defaultEnvMap;

CLightingProbe::CLightingProbe()
{
    position = CVector(0.0f, 0.0f, 0.0f);
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    vector = CVector(0.0f, -1.0f, 0.0f);
    // Zeroed pictures have an empty name, which cache passes over without an error.
    memset((void*)&cubeTexture, 0, sizeof cubeTexture);
    memset((void*)&envTexture, 0, sizeof envTexture);
    streamState[0] = streamState[1] = 0;
}

// The pictures follow the vector in the same stream and are read from it directly, so the reader
// must not take more from the stream than it hands out. The first failure stops the chain, leaving
// later parts unread.
bool CLightingProbe::loadBinary(CInStream& in)
{
    SSetRecordReader r(in);
    position = r.vector();
    orientation.pitch = r.f32v();
    orientation.heading = r.f32v();
    orientation.bank = r.f32v();
    vector = r.vector();
    return r.ok && cubeTexture.readBinary(in) && envTexture.readBinary(in);
}

bool CLightingProbe::cache(CStrList& errors, CStrList& warnings)
{
    // Both pictures by header: their texels come with the block of the room
    // that lists the probe, and select wants both loaded.
    bool ok = true;
    DynamicString error;
    SStreamingTexture* const pictures[2] = { &cubeTexture, &envTexture };
    for (SStreamingTexture* t : pictures) {
        // A picture without a name is skipped and is no failure. An error doesn't end the loop, so
        // one call reports both pictures.
        if (t->texture.name[0] && !CMini3D::cacheTextureHeader(&t->format, &t->texture, error, warnings)) {
            errors.add(error);
            ok = false;
        }
    }
    return ok;
}

void CLightingProbe::select() const
{
    textureStruct* cube = const_cast<textureStruct*>(&cubeTexture.texture);
    textureStruct* env = const_cast<textureStruct*>(&envTexture.texture);
    if (qualifies() && CMini3D::isTextureLoaded(cube) && CMini3D::isTextureLoaded(env)) {
        CMini3D::texture(cube, 14);
        CMini3D::setTextureClamp(7, 14);
        CMini3D::texture(env, 2);
        CMini3D::setTextureClamp(7, 2);
        return;
    }
    CMini3D::selectBlackCubeTexture(14);
    CMini3D::texture(&defaultEnvMap, 2);
}

// Looks up one texel of the cube picture without filtering: the largest component of the direction
// picks the face, the other two the place on it. The texels must be 32-bit, six faces of 4 x 4 in
// a row. Returns 0 when there is no texel memory.
u32 CLightingProbe::sampleAmbient(const CVector& direction) const
{
    const u32* texels = (const u32*)getRawTextureMemory(const_cast<textureStruct*>(&cubeTexture.texture));
    if (!texels)
        return 0;
    CVector d = direction;
    const float length = d.length();
    // A zero direction skips the division and ends up on face 0, as all components tie.
    if (length > 0.0f)
        d = d * (1.0f / length);
    const float ax = fabsf(d.x), ay = fabsf(d.y), az = fabsf(d.z);
    int face;
    float s, t;
    // On a tie x goes before y, and y before z.
    if (ax >= ay && ax >= az) {
        face = d.x >= 0.0f ? 0 : 1;
        s = d.x >= 0.0f ? -d.z : d.z;
        t = d.y;
    } else if (ay >= az) {
        face = d.y >= 0.0f ? 2 : 3;
        s = d.x;
        t = d.y >= 0.0f ? -d.z : d.z;
    } else {
        face = d.z >= 0.0f ? 4 : 5;
        s = d.z >= 0.0f ? d.x : -d.x;
        t = d.y;
    }
    // For direction (0.6, 0, 0.8) the face is 4, s is 0.6 and t is 0, so u = 3 (from 3.2), v = 2
    // and the index is 64 + 8 + 3 = 75. As s and t are never the largest component of a unit
    // vector, they stay within about 0.707, which keeps u and v in 0 to 3.
    const int u = (int)(4.0f * (0.5f + 0.5f * s));
    const int v = (int)(4.0f * (0.5f + 0.5f * t));
    return texels[face * 16 + (v & 3) * 4 + (u & 3)];
}
