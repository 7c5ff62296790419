/*
 * Reads a skinned model's binary file into the object, binds it to a shared skeleton and answers
 * name lookups, pose requests and size queries. load runs loadHeader and then loadData on one
 * stream; the order matters because the second step fills the packets that the first one created.
 * cache comes after loading, since it finds the skeleton by the name read from the header, and
 * poses can be asked for only once a skeleton is bound. Counts and arrays are shared by all these
 * steps, and freeMemory releases them on destruction, on a new allocation and when loading fails.
 */
#include "animation/dfm_model.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <new>

#include "render/resources/bone_packet.h"
#include "animation/pose.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "core/io/file_path_manip.h"
#include "core/io/record_reader.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/first_reason.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"

static ProfileTag gTagGetPoseFrame("CDeformableModel_getPoseFrame");

namespace {

const char kDirectory[] = "skeletal";

// Counts beyond which a file is refused before anything is allocated for
// them: tags, palettes and morph names are not limited by the format, but
// a model never holds thousands.
const int kMaxListEntries = 65535;

// The model file's fields, with its own refusal of a bad index.
struct SModelReader : SRecordReader {
    SModelReader(CInStream& in, const char* name, String& error)
        : SRecordReader(in, name, error, "CDeformableModel::loadHeader")
    {
    }
    // An index into a table of count entries (lowest allowed: -1 or 0);
    // the lowest once refused.
    s32 index(s32 value, int lowest, int count, const char* what)
    {
        // The count itself is out of range: with lowest -1 and 3 entries, -1 to 2 pass and 3 is
        // refused.
        if (value < lowest || value >= count) {
            fail("CDeformableModel::loadHeader - '%s' names %s %d of %d", name, what, (int)value, count);
            // Parsing may run on with this value until the next test of failed(), which then
            // rejects the whole header.
            return lowest;
        }
        return value;
    }
};

} // namespace

CDeformableModel::CDeformableModel()
    : lodCount(0), materialCount(0), materials(nullptr), partCount(0), bonePaletteCount(0), bonePalettes(nullptr),
      morphNameCount(0), morphNames(nullptr), tagCount(0), tags(nullptr), headerSize(0), streaming(false),
      boneCount(0), skeleton(nullptr)
{
    // The packet pointers must start as null: allocMemory begins with freeMemory, which deletes
    // them even on a fresh object.
    memset(lods, 0, sizeof lods);
    memset(parts, 0, sizeof parts);
    skeletonName[0] = 0;
    name[0] = 0;
    clearBoneArrays();
}

CDeformableModel::~CDeformableModel()
{
    freeMemory();
}

void CDeformableModel::clearBoneArrays()
{
    // Covers the whole tables rather than boneCount entries, so a smaller model loaded later finds
    // no values of a larger one behind its own.
    for (int i = 0; i < kMaxBones; i++) {
        boneOrigins[i] = bodyBoneOrigins[i] = CVector(0.0f, 0.0f, 0.0f);
        boneBoxes[i].empty();
        boneValues[i] = 0;
        childBones[i] = 0;
    }
}

void CDeformableModel::freeBonePackets()
{
    // Goes over every slot, not just lodCount of them; deleting a null array does nothing, so
    // repeated calls are harmless.
    for (int l = 0; l < kMaxLods; l++) {
        delete[] lods[l].bonePackets;
        lods[l].bonePackets = nullptr;
        lods[l].bonePacketCount = 0;
    }
    delete[] bonePalettes;
    bonePalettes = nullptr;
    bonePaletteCount = 0;
}

void CDeformableModel::freeMemory()
{
    freeBonePackets();
    // The array belongs to this object but the materials belong to the cache, so each reference
    // goes back before the array is deleted.
    for (int i = 0; i < materialCount; i++)
        if (materials)
            CMaterialCache::removeReference(materials[i]);
    delete[] materials;
    materials = nullptr;
    materialCount = 0;
    // All names live in one block that starts at the first pointer, so this single delete frees
    // every name. It must come before the pointer array goes.
    if (morphNames)
        delete[] morphNames[0];
    delete[] morphNames;
    morphNames = nullptr;
    morphNameCount = 0;
    partCount = 0;
    lodCount = 0;
    name[0] = 0;
    skeletonName[0] = 0;
    // Gives back the reference that setSkeletonPtr took.
    if (skeleton)
        skeleton->removeRef();
    skeleton = nullptr;
    delete[] tags;
    tags = nullptr;
    tagCount = 0;
    boneCount = 0;
    clearBoneArrays();
}

bool CDeformableModel::allocMemory(int lods_, int materials_, int parts_, int tags_, int morphs, String& error)
{
    // Freeing comes before the checks, so a refused request also leaves the object without its old
    // contents.
    freeMemory();
    if (lods_ > 0 && materials_ < 1) {
        error = "CDeformableModel::allocMemory - must have one texture";
        return false;
    }
    // Parts and LODs sit in fixed arrays inside the object, which is why they have a hard limit
    // here; materials, tags and morph names are allocated to size.
    if (parts_ > kMaxParts) {
        error.printf("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", (int)kMaxParts,
                     parts_);
        return false;
    }
    if (lods_ > kMaxLods) {
        error.printf("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", (int)kMaxLods, lods_);
        return false;
    }
    partCount = parts_;
    lodCount = lods_;
    for (int l = 0; l < lodCount; l++) {
        lods[l].parameters[0] = 1;
        lods[l].parameters[1] = 0;
    }
    if (materials_ > 0) {
        // The slots start as null, so a material that was never read can be told from one that
        // was; cache skips null slots.
        materials = new (std::nothrow) CMaterial*[materials_]();
        if (!materials)
            GTFO("Out of memory");
    }
    materialCount = materials_;
    if (tags_ > 0) {
        tags = new (std::nothrow) STag[tags_]();
        if (!tags)
            GTFO("CDeformableModel::allocMemory - Out of memory for %d tags", tags_);
    }
    tagCount = tags_;
    if (morphs > 0) {
        morphNames = new (std::nothrow) char*[morphs];
        if (!morphNames)
            GTFO("CDeformableModel::allocMemory - Out of memory for %d morph names", morphs);
        // One zeroed block for all names, 64 bytes apart: name 3 starts at byte 192.
        char* block = new (std::nothrow) char[kMorphNameSize * morphs]();
        if (!block)
            GTFO("CDeformableModel::allocMemory - Out of memory for morph names");
        for (int i = 0; i < morphs; i++)
            morphNames[i] = block + kMorphNameSize * i;
    }
    morphNameCount = morphs;
    return true;
}

bool CDeformableModel::loadBinaryHeaderVersion(CInStream& in, String& error, EPlatform platform)
{
    static const char* const kWhat[4] = { ".bfm", ".mtb", "render packet", "bone packet" };
    const s32 current[4] = { kVersion, getCurrentCMaterialVersionBinary((int)platform),
                             CRenderPacket::kHeaderVersion, kBonePacketVersion };
    s32 read[4];
    // All four words are read before any is compared. A file that stops within them is therefore
    // reported as too short even if its first version is wrong too.
    for (int i = 0; i < 4; i++)
        if (!readBinary(in, &read[i])) {
            error.printf("Incorrect %s version - the file ends early", kWhat[i]);
            return false;
        }
    for (int i = 0; i < 4; i++)
        if (read[i] != current[i]) {
            error.printf("Incorrect %s version %d - current version is %d", kWhat[i], (int)read[i], (int)current[i]);
            return false;
        }
    return true;
}

// readHeader can give up at many points with arrays partly filled, so the clean-up is kept in this
// one place. A refusal also drops a model the object held before, even when just the version
// differs.
bool CDeformableModel::loadHeader(CInStream& in, const char* modelName, String& error)
{
    error.empty();
    if (readHeader(in, modelName, error))
        return true;
    // Nothing half read stays.
    freeMemory();
    return false;
}

bool CDeformableModel::readHeader(CInStream& in, const char* modelName, String& error)
{
    SModelReader r{ in, modelName, error };
    // The padding is measured from here and not from the start of the stream, so a header may
    // begin at any offset.
    const int start = in.tell();
    if (start < 0)
        GTFO("CDeformableModel::loadHeader - '%s': the stream cannot say where it is", modelName);
    DynamicString why;
    if (!loadBinaryHeaderVersion(in, why, (EPlatform)0)) {
        r.fail("Error loading '%s'.  %s", modelName, (const char*)why);
        return false;
    }
    if (!readPastAssetBuildDependencyList(in)) {
        r.fail("CDeformableModel::loadHeader - '%s' ends early", modelName);
        return false;
    }
    // LODs, parts and materials are taken as plain words because their limits are checked further
    // down, the first two by allocMemory with its own messages.
    const s32 lodsRead = r.word();
    const s32 partsRead = r.word();
    const int bones = r.count(kMaxBones, "bones");
    const s32 materialsRead = r.word();
    const int tagsRead = r.count(kMaxListEntries, "tags");
    const int palettes = r.count(kMaxListEntries, "bone palettes");
    const int morphs = r.count(kMaxListEntries, "morph names");
    // Tested before any of the counts is used for an allocation.
    if (r.failed())
        return false;
    if (lodsRead < 0 || partsRead < 0 || materialsRead < 0 || materialsRead > kMaxListEntries) {
        r.fail("CDeformableModel::loadHeader - '%s' has %d LODs, %d parts and %d materials", modelName,
               (int)lodsRead, (int)partsRead, (int)materialsRead);
        return false;
    }
    if (!allocMemory(lodsRead, materialsRead, partsRead, tagsRead, morphs, error))
        return false;
    // Set only now because allocMemory starts by freeing everything, which resets the bone count
    // and the palettes.
    boneCount = bones;
    if (palettes > 0) {
        bonePalettes = new (std::nothrow) SBonePalette[palettes]();
        if (!bonePalettes)
            GTFO("Out of memory");
    }
    bonePaletteCount = palettes;
    for (int l = 0; l < lodCount; l++) {
        lods[l].parameters[0] = r.word();
        lods[l].parameters[1] = r.word();
    }
    r.field(skeletonName, sizeof skeletonName);
    for (int p = 0; p < partCount; p++) {
        SPart& part = parts[p];
        r.field(part.name, sizeof part.name);
        // A part must name an existing bone; in a file without bones any part is refused, since
        // even index 0 is out of range.
        part.bone = r.index(r.word(), 0, bones, "bone");
        f32 box[6];
        for (f32& v : box)
            v = r.real();
        part.box = CBoundingBox3D(CVector(box[0], box[1], box[2]), CVector(box[3], box[4], box[5]));
    }
    for (int t = 0; t < tagCount; t++) {
        STag& tag = tags[t];
        r.field(tag.name, sizeof tag.name);
        tag.bone = r.index(r.word(), 0, bones, "bone");
        for (f32& v : tag.tagToBone.e)
            v = r.real();
    }
    // Materials read straight from the stream, so the loop stops at the first failure instead of
    // parsing the next one from an unknown position.
    for (int m = 0; m < materialCount && !r.failed(); m++) {
        DynamicString why;
        materials[m] = CMaterialCache::readBinary(in, kGeometryTypes, why);
        if (!materials[m])
            r.fail("CDeformableModel::loadHeader - '%s': %s", modelName, (const char*)why);
    }
    if (r.failed())
        return false;
    for (int b = 0; b < bones; b++) {
        // Read into named variables because the order in which constructor arguments are evaluated
        // is not fixed; reading inside the call could swap the coordinates.
        const f32 x = r.real(), y = r.real(), z = r.real();
        boneOrigins[b] = CVector(x, y, z);
    }
    for (int b = 0; b < bones; b++) {
        f32 box[6];
        for (f32& v : box)
            v = r.real();
        boneBoxes[b] = CBoundingBox3D(CVector(box[0], box[1], box[2]), CVector(box[3], box[4], box[5]));
    }
    for (int b = 0; b < bones; b++)
        boneValues[b] = r.word();
    for (int b = 0; b < bones; b++)
        childBones[b] = r.index(r.word(), -1, bones, "child bone");
    for (int p = 0; p < palettes && !r.failed(); p++) {
        SBonePalette& palette = bonePalettes[p];
        palette.count = (u32)r.count(SBonePalette::kMaxBones, "bones in a palette");
        // Palette entries are bone numbers of the model, so the limit is the file's bone count and
        // not the size of the palette.
        for (u32 k = 0; k < palette.count; k++)
            palette.bones[k] = (u32)r.index(r.word(), 0, bones, "palette bone");
    }
    for (int m = 0; m < morphNameCount; m++)
        r.field(morphNames[m], kMorphNameSize);
    for (int l = 0; l < lodCount && !r.failed(); l++) {
        SLod& lod = lods[l];
        const int packets = r.count(kMaxPackets, "bone packets in a LOD");
        if (packets > 0) {
            lod.bonePackets = new (std::nothrow) CBonePacket[packets];
            if (!lod.bonePackets)
                GTFO("CDeformableModel::loadHeader - Out of memory");
        }
        lod.bonePacketCount = packets;
        // Packet headers vary in content and each one must be understood to find the next, so a
        // bad one ends the reading at once.
        for (int k = 0; k < packets && !r.failed(); k++) {
            CBonePacket& packet = lod.bonePackets[k];
            DynamicString why;
            if (!packet.readHeader(in, why)) {
                r.fail("CDeformableModel::loadHeader - '%s': %s", modelName, (const char*)why);
                return false;
            }
            // These calls serve only as checks and their results are dropped: a bad index marks
            // the reader as failed, which is tested after the loops. A palette index of -1 is
            // allowed and means none.
            r.index(packet.materialIndex, 0, materialCount, "material");
            r.index(packet.bonePaletteIndex, -1, bonePaletteCount, "bone palette");
            for (int i = 0; i < packet.showPartCount; i++)
                r.index(packet.showParts[i], 0, partCount, "show part");
            for (int i = 0; i < packet.hidePartCount; i++)
                r.index(packet.hideParts[i], 0, partCount, "hide part");
        }
    }
    if (r.failed())
        return false;
    // Names are bounded by the field; a package chunk's may be longer.
    snprintf(name, sizeof name, "%s", modelName);
    int position = in.tell();
    // Skips to the next multiple of 16. A header that ends 100 bytes after start reads 12 more,
    // giving a headerSize of 112. The position is counted by hand, so the loop ends after at most
    // 15 steps even if reading fails.
    while ((position - start) % 16 != 0) {
        u8 zero;
        r.bytes(&zero, 1);
        position++;
    }
    headerSize = position - start;
    // Catches a stream that ends inside the padding.
    return !r.failed();
}

// The stream must stand right behind the header's padding, and the data follows in the same order
// as the packet headers. On failure the packets stay allocated, so the caller has to free them.
bool CDeformableModel::loadData(CInStream& in, String& error)
{
    for (int l = 0; l < lodCount; l++)
        for (int k = 0; k < lods[l].bonePacketCount; k++) {
            DynamicString why;
            if (!lods[l].bonePackets[k].readData(in, why)) {
                error.printf("CDeformableModel::loadData - '%s': %s", name, (const char*)why);
                return false;
            }
        }
    return true;
}

bool CDeformableModel::load(const char* modelName, String& error)
{
    debugPrintf("CDeformableModel::load(%s)\n", modelName);
    char file[kMaxPath];
    snprintf(file, sizeof file, "%s", modelName);
    changeExtension(file, ".bfm");
    CInStreamFile in;
    if (!isRelativeDiscPath(file) || !in.open(kDirectory, file, eFileModeBinary)) {
        error.printf("Can't open file '%s'", file);
        return false;
    }
    // The messages name the file read, not the model's own name.
    DynamicString why;
    // The data is read only if the header was accepted, because the packets to fill come from it.
    const bool loaded = loadHeader(in, file, why) && loadData(in, why);
    in.close();
    if (!loaded) {
        error.printf("'%s\\%s' is damaged: %s", kDirectory, file, (const char*)why);
        // Needed for a failure in loadData; after a refused header everything is already gone and
        // the second call changes nothing.
        freeMemory();
        return false;
    }
    // loadHeader stored the file name with its extension, which the messages of loadData use; on
    // success the caller's name replaces it.
    snprintf(name, sizeof name, "%s", modelName);
    return true;
}

bool CDeformableModel::cache(String& error, CStrList& warnings)
{
    return cache(true, error, warnings);
}

// The flag has no effect; both overloads do the same work.
bool CDeformableModel::cache(bool, String& error, CStrList& warnings)
{
    // A skeleton that is already bound is kept, so a repeated call does not load it again.
    if (!skeleton) {
        DynamicString why;
        CSkeleton* loaded = CSkeletonCache::load(skeletonName, why, warnings);
        if (!loaded) {
            error.printf("Can't cache skeleton %s.  %s", skeletonName, (const char*)why);
            return false;
        }
        setSkeletonPtr(loaded, error);
        // setSkeletonPtr took a reference of its own, so the one that came with the load is given
        // back and the model ends up holding exactly one.
        loaded->removeRef();
    }
    // A failure here returns with the skeleton still bound; freeMemory or the destructor releases
    // it.
    for (int m = 0; m < materialCount; m++)
        if (materials[m] && !materials[m]->cache(error, warnings))
            return false;
    return skeleton->cache(error, warnings);
}

bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String&)
{
    if (!newSkeleton)
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    // The new reference is taken before the old one is dropped, so binding the same skeleton again
    // cannot destroy it in between.
    newSkeleton->addRef();
    if (skeleton)
        skeleton->removeRef();
    skeleton = newSkeleton;
    // A parent comes before its bones: one pass gives every body origin.
    for (int b = 0; b < skeleton->boneCount; b++) {
        const int parent = skeleton->bones[b].parent;
        // A root keeps its own origin. With a parent at (0, 1, 0) in body space, a bone offset by
        // (0, 0.5, 0) ends at (0, 1.5, 0).
        bodyBoneOrigins[b] = parent >= 0 ? boneOrigins[b] + bodyBoneOrigins[parent] : boneOrigins[b];
    }
    return true;
}

// Adds no reference: a caller that keeps the pointer beyond the model's binding has to take its
// own.
CSkeleton* CDeformableModel::getSkeletonPtr() const
{
    if (!skeleton)
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    return skeleton;
}

int CDeformableModel::findPartByName(const char* partName, char* error) const
{
    // The first match in file order wins, so a later part with the same name is never returned.
    for (int i = 0; i < partCount; i++)
        if (__zevi_stricmp(parts[i].name, partName) == 0)
            return i;
    if (error)
        sprintf(error, "Can't find part %.64s in model %s", partName, name);
    return -1;
}

int CDeformableModel::findTagByName(const char* tagName) const
{
    for (int i = 0; i < tagCount; i++)
        if (__zevi_stricmp(tags[i].name, tagName) == 0)
            return i;
    return -1;
}

void CDeformableModel::getPoseFrame(const SGetPoseInfo& info) const
{
    PROFILE_ENTER(gTagGetPoseFrame);
    // Fatal when no skeleton is bound, so a pose can be requested only after setSkeletonPtr or
    // cache.
    const CSkeleton* s = getSkeletonPtr();
    s->getPoseFrame(info);
    // Comes after the skeleton's pass because the origins are added to the pose that pass wrote.
    // The parent-relative origins are used, not those in body space.
    addDefaultBoneOrgToPose(info.pose, boneOrigins, info.boneSet ? info.boneSet : &s->allBonesSet);
    PROFILE_EXIT(gTagGetPoseFrame);
}

int CDeformableModel::getMemoryUsage(int, bool excludePacketData) const
{
    int bytes = (int)sizeof(CDeformableModel) + partCount * (int)sizeof(SPart);
    for (int l = 0; l < lodCount; l++)
        for (int k = 0; k < lods[l].bonePacketCount; k++) {
            int fixed = 0, data = 0;
            // A packet reports its fixed part and its data separately, so the data can be left out
            // of the sum. With 200 fixed and 5000 data bytes it adds 200 or 5200 on top of its
            // record.
            lods[l].bonePackets[k].getMemoryUsage(&fixed, &data, 0);
            bytes += (int)sizeof(CBonePacket) + fixed + (excludePacketData ? 0 : data);
        }
    return bytes;
}
