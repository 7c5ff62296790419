// The rooms of a level set: their records, parts, box and reference point,
// switching parts by name and their memory for the report.
#include <math.h>

#include <algorithm>
#include <new>
#include <string.h>

#include "collision/portbvt.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"
#include "world/portbvt_set.h"
#include "world/set_record_reader.h"
#include "world/world_hooks.h"

namespace {

// The lowest top height of a room with no part that has one.
const float kNoLowestTop = 9999.9f;
// The reference point stands at most this far above the room's floor.
const float kReferenceHeight = 5.0f;

// A box that is flat on an axis still passes; one whose minimum exceeds its maximum on any axis
// fails.
bool validBox(const CBoundingBox3D& b)
{
    return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
}

// Counts in a record read against what the arrays hold.
bool countFits(int count, int max, const char* what, String& refusal)
{
    if (count >= 0 && count <= max)
        return true;
    refusal.printf("CRoom::loadBinaryBasic - %d %s (at most %d)", count, what, max);
    return false;
}

// Parts keep only this hash, not their names. Lookups therefore ignore case, and two names with
// the same hash would be switched together.
u32 nameHash(const char* name)
{
    return computeStringHashIgnoreCase(name, 0);
}

// The largest collision part a face of the tree names, -1 for no face.
int highestFacePart(const CBoundingVolumeNode* node)
{
    if (!node)
        return -1;
    if (!node->isLeaf())
        return std::max(highestFacePart(node->firstChild), highestFacePart(node->secondChild()));
    // The top 11 bits of a face word hold its part number: 0x00600005 >> 21 is 3. An empty leaf
    // gives -1, which never raises the maximum.
    const CBoundingVolumeLeaf* leaf = node->leaf();
    int highest = -1;
    for (int i = 0; i < leaf->faceCount; i++)
        highest = std::max(highest, (int)(leaf->faces[i] >> 21));
    return highest;
}

// Adds up the leaves' face counts, so a face listed in two leaves would count twice.
int countFaces(const CBoundingVolumeNode* node)
{
    if (!node)
        return 0;
    if (!node->isLeaf())
        return countFaces(node->firstChild) + countFaces(node->secondChild());
    return node->leaf()->faceCount;
}

} // namespace

// ---- Records --------------------------------------------------------------------------------

bool SStreamingTexture::readBinary(CInStream& in)
{
    SSetRecordReader r(in);
    // Reads the record straight over the object, which makes the member layout the file format.
    // The two assertions stop the build if a change of layout would break that.
    r.bytes(this, (int)sizeof *this);
    static_assert(sizeof(SStreamingTexture) == 100, "the texture record is 100 bytes");
    static_assert(sizeof(textureStruct) == 72, "the handle is 72 bytes of the record");
    FixBytes(texture.slotSerial);
    FixBytes(texture.slot);
    // The stored slot and serial mean nothing in this run, so both are replaced.
    texture.slotSerial = 0;
    texture.slot = -1;   // never bound: looked up by name on first use
    // Ends the name even if the record fills the whole field, so later string reads stay inside
    // it.
    texture.name[textureStruct::kMaxNameLength] = 0;
    FixBytes(format.type);
    FixBytes(format.width);
    FixBytes(format.height);
    FixBytes(format.alphaKind);
    FixBytes(format.mipLevels);
    FixBytes(format.spareFloat);
    FixBytes(format.spareInt);
    // The fields are adjusted even after a short read, so the caller must check this result and
    // drop the record if it is false.
    return r.ok;
}

bool CRenderPart::readBinary(CInStream& in, String& refusal)
{
    SSetRecordReader r(in);
    materialIndex = r.u16v();
    char name[kNameSize];
    r.text(name, kNameSize);
    nameHash = ::nameHash(name);
    flags = r.u32v();
    renderType = r.i32();
    // The record has two shapes. A part with this flag ends with an instance number, while any
    // other goes on with a header of its own geometry.
    if (flags & kFlagBrushInstance)
        brushInstance = r.i32();
    if (!r.ok) {
        refusal = "CRoom::loadBinaryBasic - A render part ends early";
        return false;
    }
    if (flags & kFlagBrushInstance) {
        // Only a negative number can be refused here, because the set's instance count is not at
        // hand. computeBoundingBox checks the upper end.
        if (brushInstance < 0) {
            refusal.printf("CRoom::loadBinaryBasic - Brush instance %d", brushInstance);
            return false;
        }
        return true;
    }
    if (!readHeader(in, refusal))
        return false;
    // A starting value; computeBoundingBox sets the world box again, and is what fills it for
    // brush instances.
    worldBox = box;
    return true;
}

bool CCollisionPart::readBinary(CInStream& in)
{
    SSetRecordReader r(in);
    char name[kNameSize];
    r.text(name, kNameSize);
    nameHash = ::nameHash(name);
    groundType = r.u32v();
    flags = r.u32v();
    box = r.box();
    // Not part of the record; -1 marks that no breaker is assigned yet.
    breakerIndex = -1;
    return r.ok;
}

// ---- Life --------------------------------------------------------------------------------------

CRoom::CRoom() : collisionParts(nullptr), streamedTextures(nullptr), probePositions(nullptr), renderParts(nullptr),
                 tree(nullptr), ownsRenderParts(false)
{
    reset();
}

CRoom::~CRoom()
{
    freeMemory();
}

// Overwrites the pointers without freeing them, so owned memory must be released first, as
// freeMemory does. The constructor can call it directly because it owns nothing yet.
void CRoom::reset()
{
    linkCount = 0;
    pointCount = 0;
    collisionPartCount = 0;
    collisionParts = nullptr;
    memset(name, 0, sizeof name);
    // An empty texture name is what cache and getMemoryUsage take as "no light map", so zeroing
    // the record is enough to remove it.
    memset((void*)&lightMap, 0, sizeof lightMap);
    streamedTextureCount = 0;
    streamedTextures = nullptr;
    probeCount = 0;
    probePositions = nullptr;
    outdoor = 0;
    simpleVisibility = 0;
    reverbType = 0;
    renderWord = 0;
    renderFloat = 50.0f;
    skyLayer = 0;
    inSimList = false;
    renderPartCount = 0;
    renderParts = nullptr;
    ownsRenderParts = false;
    tree = nullptr;
    box.empty();
    referencePoint = CVector(0.0f, 0.0f, 0.0f);
    simDistance = 0.0f;
    simEntryPoint = CVector(0.0f, 0.0f, 0.0f);
    adjacentDoorwayCount = 0;
    adjacentRoomCount = 0;
    pvsCount = 0;
    staticLightCount = 0;
    streamOffset = -1;
    streamSize = 0;
    streamAddress = nullptr;
    streamLoaded = false;
    keepResident = false;
    renderCounter = 0;
    lowestTopHeight = kNoLowestTop;
    sky = 0;
}

void CRoom::freeGeometry()
{
    // The set-level tree points into this room's tree.
    if (tree)
        freeSetBVT();
    // Render parts may be an array the room does not own; then only the pointer is dropped.
    if (ownsRenderParts)
        delete[] renderParts;
    renderParts = nullptr;
    renderPartCount = 0;
    ownsRenderParts = false;
    delete[] collisionParts;
    collisionParts = nullptr;
    collisionPartCount = 0;
    delete tree;
    tree = nullptr;
}

// Geometry goes first, while tree is still set, because freeGeometry uses that pointer to decide
// whether the set-level tree must go as well. reset would have cleared it.
void CRoom::freeMemory()
{
    freeGeometry();
    delete[] streamedTextures;
    delete[] probePositions;
    reset();
}

// Replaces the room's geometry with empty arrays of the given sizes. The old geometry is freed
// before the counts are checked, so it is gone even when this returns false.
bool CRoom::allocGeometryMemory(int renderPartCount, int collisionPartCount)
{
    freeGeometry();
    if (renderPartCount < 0 || renderPartCount > kMaxRenderParts || collisionPartCount < 0 ||
        collisionPartCount > kMaxCollisionParts)
        return false;
    if (renderPartCount > 0) {
        renderParts = new (std::nothrow) CRenderPart[renderPartCount];
        if (!renderParts)
            GTFO("Out of memory");
        ownsRenderParts = true;
    }
    if (collisionPartCount > 0) {
        collisionParts = new (std::nothrow) CCollisionPart[collisionPartCount];
        if (!collisionParts)
            GTFO("Out of memory");
    }
    // Made even when both counts are zero, since loadBinaryBasic reads into the tree without
    // testing it.
    tree = new (std::nothrow) CBoundingVolumeTree;
    if (!tree)
        GTFO("Out of memory");
    // The parameters hide the members of the same name, hence this->. The counts stay at zero
    // until the arrays exist.
    this->renderPartCount = renderPartCount;
    this->collisionPartCount = collisionPartCount;
    return true;
}

// ---- The record -------------------------------------------------------------------------------

bool CRoom::loadBinaryBasic(CInStream& in, int setRoomCount, String& refusal)
{
    // Reads the record strictly in stored order; the parts, textures and tree take their bytes
    // from the same stream, so no read can be moved. Each count is checked before it sizes or
    // fills an array. A refused record leaves the room empty with the reason in refusal, whereas
    // running out of memory goes to GTFO.
    freeMemory();
    SSetRecordReader r(in);
    // A null reason means refusal already holds a more exact message, from countFits, a nested
    // reader or the line before, which must not be overwritten.
    auto refuse = [&](const char* reason) {
        if (reason)
            refusal = reason;
        freeMemory();
        return false;
    };
    auto ended = [&]() { return refuse("CRoom::loadBinaryBasic - The room's record ends early"); };

    r.text(name, kNameSize);
    outdoor = r.i32() != 0;
    simpleVisibility = r.i32() != 0;
    sky = r.i32() != 0;
    reverbType = r.i32();
    renderWord = r.i32();
    r.i32();   // a word the room does not keep
    skyLayer = r.i32();
    if (!r.ok || !lightMap.readBinary(in))
        return ended();

    const int textures = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(textures, kMaxStreamedTextures, "streamed textures", refusal))
        return refuse(nullptr);
    if (textures > 0) {
        streamedTextures = new (std::nothrow) SStreamingTexture[textures];
        if (!streamedTextures)
            GTFO("Out of memory");
        for (int i = 0; i < textures; i++)
            if (!streamedTextures[i].readBinary(in))
                return ended();
        // Set only after all records have been read, as are the other list counts here, so a count
        // does not cover half-read entries.
        streamedTextureCount = textures;
    }

    const int probeIndices = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(probeIndices, kMaxProbes, "probes", refusal))
        return refuse(nullptr);
    for (int i = 0; i < probeIndices; i++) {
        probes[i] = r.i32();
        // The value is judged only if the read worked. When the record runs out inside the loop,
        // the next check of r.ok reports it as ended early instead of blaming a probe number.
        if (r.ok && (probes[i] < 0 || probes[i] >= CPortalSet::kMaxProbes)) {
            refusal.printf("CRoom::loadBinaryBasic - Probe %d", probes[i]);
            return refuse(nullptr);
        }
    }
    probeCount = probeIndices;

    const int renderCount = r.i32();
    const int collisionCount = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(renderCount, kMaxRenderParts, "render parts", refusal) ||
        !countFits(collisionCount, kMaxCollisionParts, "collision parts", refusal))
        return refuse(nullptr);
    // The result can be ignored: both counts have just passed the same limits that this call
    // tests.
    allocGeometryMemory(renderCount, collisionCount);
    for (int i = 0; i < renderCount; i++)
        if (!renderParts[i].readBinary(in, refusal))
            return refuse(nullptr);
    for (int i = 0; i < collisionCount; i++)
        if (!collisionParts[i].readBinary(in))
            return ended();
    if (!tree->readBinary(in, this, refusal))
        return refuse(nullptr);
    // Each face names the collision part it belongs to; the queries read
    // that part.
    const int highest = highestFacePart(tree->getTree());
    // With four parts the valid numbers are 0 to 3, so a face naming 4 is refused. A tree without
    // faces gives -1 and passes even when there are no parts.
    if (highest >= collisionCount) {
        refusal.printf("CRoom::loadBinaryBasic - A face names collision part %d of %d", highest, collisionCount);
        return refuse(nullptr);
    }

    const int visible = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(visible, kMaxPvsEntries, "visible rooms", refusal))
        return refuse(nullptr);
    for (int i = 0; i < visible; i++) {
        pvs[i] = r.u32v();
        // Entries with the doorway link flag are not plain room numbers, so the room limit does
        // not apply to them.
        if (r.ok && !(pvs[i] & kDoorwayLinkFlag) && (int)pvs[i] >= setRoomCount) {
            refusal.printf("CRoom::loadBinaryBasic - Visible room %d of %d", (int)pvs[i], setRoomCount);
            return refuse(nullptr);
        }
    }
    pvsCount = visible;

    const int lights = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(lights, kMaxStaticLights, "lights", refusal))
        return refuse(nullptr);
    for (int i = 0; i < lights; i++) {
        staticLights[i] = r.i32();
        if (r.ok && (staticLights[i] < 0 || staticLights[i] >= CPortalSet::kMaxLights)) {
            refusal.printf("CRoom::loadBinaryBasic - Light %d", staticLights[i]);
            return refuse(nullptr);
        }
    }
    staticLightCount = lights;

    const int adjacent = r.i32();
    if (!r.ok)
        return ended();
    if (!countFits(adjacent, kMaxAdjacentRooms, "adjacent rooms", refusal))
        return refuse(nullptr);
    for (int i = 0; i < adjacent; i++) {
        adjacentRooms[i] = r.i32();
        // Later code indexes the set's rooms with these numbers, so each must lie below the number
        // of rooms in the set.
        if (r.ok && (adjacentRooms[i] < 0 || adjacentRooms[i] >= setRoomCount)) {
            refusal.printf("CRoom::loadBinaryBasic - Adjacent room %d of %d", adjacentRooms[i], setRoomCount);
            return refuse(nullptr);
        }
    }
    adjacentRoomCount = adjacent;

    streamOffset = r.i32();
    streamSize = r.i32();
    box = r.box();
    if (!r.ok)
        return ended();
    // Only the size is checked. The offset is taken as it comes, and reset uses -1 for a room
    // without one.
    if (streamSize < 0) {
        refusal.printf("CRoom::loadBinaryBasic - Streamed block of %d bytes", streamSize);
        return refuse(nullptr);
    }
    // Clears any disabled flags that came with the record, so a loaded room starts with its parts
    // switched on.
    resetState();
    return true;
}

// ---- State ----------------------------------------------------------------------------------------

void CRoom::resetState()
{
    // Other flag bits are kept, among them the one that makes a part switchable. The flags are
    // changed directly, without the cache invalidation and events that enableParts adds.
    for (int i = 0; i < renderPartCount; i++)
        renderParts[i].flags &= ~(u32)kRoomPartDisabled;
    for (int i = 0; i < collisionPartCount; i++)
        collisionParts[i].flags &= ~(u32)kRoomPartDisabled;
    simDistance = 0.0f;
    keepResident = false;
}

// Takes the room's own box as given by the record and derives the rest from it: the parts' world
// boxes, the reference point and the corner points. The set's brush instances and meshes must be
// in place first.
void CRoom::computeBoundingBox(const CPortalSet& set)
{
    for (int i = 0; i < renderPartCount; i++) {
        CRenderPart& part = renderParts[i];
        if (part.flags & CRenderPart::kFlagBrushInstance) {
            // Starts empty, so an instance number outside the set's range leaves the part with an
            // empty world box instead of an old one.
            part.worldBox.empty();
            if (part.brushInstance >= 0 && part.brushInstance < set.getBrushInstanceCount()) {
                const SBrushInstance& b = set.getBrushInstance(part.brushInstance);
                const CBoundingBox3D& meshBox = set.getBrushMesh(b.meshIndex)->box;
                // All eight corners are needed because a turned box reaches further than its two
                // extreme corners show: a 2 by 2 square turned by 45 degrees is about 2.83 wide.
                for (int k = 0; k < 8; k++)
                    part.worldBox.add(b.position + b.orientation.xformB2I(meshBox.corner(k)));
            }
        } else {
            part.worldBox = part.box;
        }
    }
    // The world boxes above are done by now, so only the reference point and the corner points
    // fall back to nothing.
    if (!validBox(box)) {
        debugPrintf("WARNING: Empty bounding box for room '%s'\n", name);
        referencePoint = CVector(0.0f, 0.0f, 0.0f);
        pointCount = 0;
        return;
    }
    const float height = box.max.y - box.min.y;
    // floorf(0.5 + v) rounds to the nearest whole number, also for negative values. The height is
    // the middle of the room or five above the floor, whichever is lower: a box from 10 to 30
    // gives 15, one from 10 to 14 gives 12.
    referencePoint.x = floorf(0.5f + (box.min.x + box.max.x) * 0.5f);
    referencePoint.y = floorf(0.5f + box.min.y + std::min(height * 0.5f, kReferenceHeight));
    referencePoint.z = floorf(0.5f + (box.min.z + box.max.z) * 0.5f);
    pointCount = kMaxPoints;
    for (int i = 0; i < kMaxPoints; i++)
        points[i] = box.corner(i);
}

// Works from the box, not from the stored points, so it does not depend on computeBoundingBox. out
// needs space for eight vectors; it is left untouched when the result is 0.
int CRoom::getPoints(CVector* out) const
{
    if (!validBox(box))
        return 0;
    for (int i = 0; i < 8; i++)
        out[i] = box.corner(i);
    return 8;
}

// Flag 1 switches the named parts on and 0 switches them off; any other value only counts them.
// The result is the number of switchable parts with that name, changed or not: three matches of
// which two are already off give 3 for flag 0, though one changes.
int CRoom::enableParts(const char* partName, int flag)
{
    const u32 hash = nameHash(partName);
    int count = 0;
    bool renderChanged = false, collisionChanged = false;
    // Returns true only for a real change, so repeating a call wakes no actors and sends no event.
    // Parts that are not switchable are neither counted nor touched.
    auto apply = [&](u32& flags) {
        if (!(flags & kRoomPartSwitchable))
            return false;
        count++;
        if (flag == 1 && (flags & kRoomPartDisabled)) {
            flags &= ~(u32)kRoomPartDisabled;
            return true;
        }
        if (flag == 0 && !(flags & kRoomPartDisabled)) {
            flags |= kRoomPartDisabled;
            return true;
        }
        return false;
    };
    for (int i = 0; i < renderPartCount; i++)
        if (renderParts[i].nameHash == hash && apply(renderParts[i].flags))
            renderChanged = true;
    for (int i = 0; i < collisionPartCount; i++) {
        CCollisionPart& part = collisionParts[i];
        if (part.nameHash == hash && apply(part.flags)) {
            // The wake-up covers a sphere around the box's centre with half its diagonal as
            // radius. A box of 6 by 8 by 0 has diagonal 10, so radius 5.
            collisionChanged = true;
            // Actors resting on or against the part wake up.
            gPortalSet->notifyActorsGeometryChanged(part.box.center(), (part.box.max - part.box.min).length() * 0.5f);
        }
    }
    // The walks' cached triangle lists were gathered under the old flags.
    if (collisionChanged)
        invalidateCollisionCache();
    // Sent once per call, after all flags are set and the cache is invalidated, so a listener sees
    // the finished state.
    if (renderChanged || collisionChanged)
        gWorldEvents->setGeometryPartStatusChanged(this, renderChanged, collisionChanged);
    return count;
}

// Carries on after a failure so that errors lists all textures that could not be read, and returns
// false if there was at least one. Only headers are cached here.
bool CRoom::cache(CStrList& errors, CStrList& warnings)
{
    bool ok = true;
    DynamicString error;
    auto cacheHeader = [&](SStreamingTexture& t) {
        // An empty name means there is no texture, which is not an error.
        if (!t.texture.name[0])
            return;
        if (!CMini3D::cacheTextureHeader(&t.format, &t.texture, error, warnings)) {
            errors.add(error);
            ok = false;
        }
    };
    cacheHeader(lightMap);
    for (int i = 0; i < streamedTextureCount; i++)
        cacheHeader(streamedTextures[i]);
    return ok;
}

void CRoom::getMemoryUsage(SStats* stats, const CPortalSet& set) const
{
    memset(stats, 0, sizeof *stats);
    stats->renderParts = renderPartCount;
    for (int i = 0; i < renderPartCount; i++) {
        int fixed = 0, data = 0;
        renderParts[i].getMemoryUsage(&fixed, &data, 0);
        stats->renderPolygons += renderParts[i].faceCount;
        stats->renderBytes += fixed + data;
    }
    stats->collisionParts = collisionPartCount;
    stats->collisionBytes = collisionPartCount * (int)CCollisionPart::kRecordSize;
    // The tree is absent until geometry has been allocated and again after it is freed.
    if (tree) {
        stats->collisionPolygons = countFaces(tree->getTree());
        // The block and what the reader keeps beside it for the ray walk.
        stats->collisionBytes += tree->getMemoryUsage() + tree->getLaneMemoryUsage();
    }
    stats->overhead = (int)sizeof(CRoom) + renderPartCount * (int)sizeof(CRenderPart) +
                      collisionPartCount * (int)sizeof(CCollisionPart);
    stats->lightMapBytes = lightMap.texture.name[0] ? lightMap.format.getMemorySizeInBytes() : 0;
    // Each room counts the probes it names in full, so adding up several rooms counts a shared
    // probe more than once. Numbers outside the set's present range are skipped.
    for (int i = 0; i < probeCount; i++) {
        const int p = probes[i];
        if (p >= 0 && p < set.getLightingProbeCount())
            stats->probeBytes += set.getLightingProbe(p)->envTexture.format.getMemorySizeInBytes();
    }
    for (int i = 0; i < streamedTextureCount; i++)
        stats->streamedTextureBytes += streamedTextures[i].format.getMemorySizeInBytes();
}

// ---- Lists ------------------------------------------------------------------------------------------

bool CRoom::addLink(u32 entry)
{
    // A full list is left as it is and the caller gets false. Duplicates are not looked for.
    if (linkCount >= kMaxLinks)
        return false;
    links[linkCount++] = entry;
    return true;
}

// The room number is stored unchecked, unlike in loadBinaryBasic, so the caller must pass a valid
// one.
bool CRoom::addAdjacentRoom(int room)
{
    if (adjacentRoomCount >= kMaxAdjacentRooms)
        return false;
    adjacentRooms[adjacentRoomCount++] = room;
    return true;
}

bool CRoom::addStaticLight(int light)
{
    if (staticLightCount >= kMaxStaticLights)
        return false;
    staticLights[staticLightCount++] = light;
    return true;
}

bool CRoom::addAdjacentDoorway(int doorway)
{
    // Looks for the doorway before testing for space, so adding one that is already listed
    // succeeds even when the list is full, and no doorway is entered twice.
    for (int i = 0; i < adjacentDoorwayCount; i++)
        if (adjacentDoorways[i] == doorway)
            return true;
    if (adjacentDoorwayCount >= kMaxAdjacentDoorways)
        return false;
    adjacentDoorways[adjacentDoorwayCount++] = doorway;
    return true;
}
