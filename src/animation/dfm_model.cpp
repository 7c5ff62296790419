#include "animation/dfm_model.h"

#include <stdio.h>
#include <string.h>
#include <new>

#include "render/resources/bone_packet.h"
#include "animation/pose.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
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

struct SModelReader {
    CInStream& in;
    const char* name;

    void bytes(void* out, int n)
    {
        if (n < 0 || in.read(out, n) != n)
            GTFO("CDeformableModel::loadHeader - '%s' ends early", name);
    }
    s32 word()
    {
        s32 v;
        bytes(&v, 4);
        FixBytes(v);
        return v;
    }
    f32 real()
    {
        f32 v;
        bytes(&v, 4);
        FixBytes(v);
        return v;
    }
    void field(char* out, int size)
    {
        bytes(out, size);
        out[size - 1] = 0;
    }
    int count(int limit, const char* what)
    {
        const s32 n = word();
        if (n < 0 || n > limit)
            GTFO("CDeformableModel::loadHeader - '%s' has %d %s (at most %d)", name, (int)n, what, limit);
        return n;
    }
    // An index into a table of count entries (lowest allowed: -1 or 0).
    s32 index(s32 value, int lowest, int count, const char* what)
    {
        if (value < lowest || value >= count)
            GTFO("CDeformableModel::loadHeader - '%s' names %s %d of %d", name, what, (int)value, count);
        return value;
    }
};

} // namespace

CDeformableModel::CDeformableModel()
    : lodCount(0), materialCount(0), materials(nullptr), partCount(0), bonePaletteCount(0), bonePalettes(nullptr),
      morphNameCount(0), morphNames(nullptr), tagCount(0), tags(nullptr), headerSize(0), streaming(false),
      boneCount(0), skeleton(nullptr)
{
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
    for (int i = 0; i < kMaxBones; i++) {
        boneOrigins[i] = bodyBoneOrigins[i] = CVector(0.0f, 0.0f, 0.0f);
        boneBoxes[i].empty();
        boneValues[i] = 0;
        childBones[i] = 0;
    }
}

void CDeformableModel::freeBonePackets()
{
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
    for (int i = 0; i < materialCount; i++)
        if (materials)
            CMaterialCache::removeReference(materials[i]);
    delete[] materials;
    materials = nullptr;
    materialCount = 0;
    if (morphNames)
        delete[] morphNames[0];
    delete[] morphNames;
    morphNames = nullptr;
    morphNameCount = 0;
    partCount = 0;
    lodCount = 0;
    name[0] = 0;
    skeletonName[0] = 0;
    if (skeleton)
        skeleton->removeRef();
    skeleton = nullptr;
    delete[] tags;
    tags = nullptr;
    tagCount = 0;
    boneCount = 0;
    clearBoneArrays();
}

void CDeformableModel::allocMemory(int lods_, int materials_, int parts_, int tags_, int morphs)
{
    freeMemory();
    if (lods_ > 0 && materials_ < 1)
        GTFO("CDeformableModel::allocMemory - must have one texture");
    if (parts_ > kMaxParts)
        GTFO("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", (int)kMaxParts, parts_);
    if (lods_ > kMaxLods)
        GTFO("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", (int)kMaxLods, lods_);
    partCount = parts_;
    lodCount = lods_;
    for (int l = 0; l < lodCount; l++) {
        lods[l].parameters[0] = 1;
        lods[l].parameters[1] = 0;
    }
    if (materials_ > 0) {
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
        char* block = new (std::nothrow) char[kMorphNameSize * morphs]();
        if (!block)
            GTFO("CDeformableModel::allocMemory - Out of memory for morph names");
        for (int i = 0; i < morphs; i++)
            morphNames[i] = block + kMorphNameSize * i;
    }
    morphNameCount = morphs;
}

bool CDeformableModel::loadBinaryHeaderVersion(CInStream& in, String& error, EPlatform platform)
{
    static const char* const kWhat[4] = { ".bfm", ".mtb", "render packet", "bone packet" };
    const s32 current[4] = { kVersion, getCurrentCMaterialVersionBinary((int)platform),
                             CRenderPacket::kHeaderVersion, kBonePacketVersion };
    s32 read[4];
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

void CDeformableModel::loadHeader(CInStream& in, const char* modelName)
{
    SModelReader r{ in, modelName };
    const int start = in.tell();
    if (start < 0)
        GTFO("CDeformableModel::loadHeader - '%s': the stream cannot say where it is", modelName);
    DynamicString error;
    if (!loadBinaryHeaderVersion(in, error, (EPlatform)0))
        GTFO("Error loading '%s'.  %s", modelName, (const char*)error);
    skipAssetBuildDependencyList(in);
    const s32 lodsRead = r.word();
    const s32 partsRead = r.word();
    const int bones = r.count(kMaxBones, "bones");
    const s32 materialsRead = r.word();
    const int tagsRead = r.count(kMaxListEntries, "tags");
    const int palettes = r.count(kMaxListEntries, "bone palettes");
    const int morphs = r.count(kMaxListEntries, "morph names");
    if (lodsRead < 0 || partsRead < 0 || materialsRead < 0 || materialsRead > kMaxListEntries)
        GTFO("CDeformableModel::loadHeader - '%s' has %d LODs, %d parts and %d materials", modelName, (int)lodsRead,
             (int)partsRead, (int)materialsRead);
    allocMemory(lodsRead, materialsRead, partsRead, tagsRead, morphs);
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
    for (int m = 0; m < materialCount; m++)
        materials[m] = CMaterialCache::loadBinary(in, kGeometryTypes);
    for (int b = 0; b < bones; b++) {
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
    for (int p = 0; p < palettes; p++) {
        SBonePalette& palette = bonePalettes[p];
        palette.count = (u32)r.count(SBonePalette::kMaxBones, "bones in a palette");
        for (u32 k = 0; k < palette.count; k++)
            palette.bones[k] = (u32)r.index(r.word(), 0, bones, "palette bone");
    }
    for (int m = 0; m < morphNameCount; m++)
        r.field(morphNames[m], kMorphNameSize);
    for (int l = 0; l < lodCount; l++) {
        SLod& lod = lods[l];
        const int packets = r.count(kMaxPackets, "bone packets in a LOD");
        if (packets > 0) {
            lod.bonePackets = new (std::nothrow) CBonePacket[packets];
            if (!lod.bonePackets)
                GTFO("CDeformableModel::loadHeader - Out of memory");
        }
        lod.bonePacketCount = packets;
        for (int k = 0; k < packets; k++) {
            CBonePacket& packet = lod.bonePackets[k];
            packet.loadHeader(in);
            r.index(packet.materialIndex, 0, materialCount, "material");
            r.index(packet.bonePaletteIndex, -1, bonePaletteCount, "bone palette");
            for (int i = 0; i < packet.showPartCount; i++)
                r.index(packet.showParts[i], 0, partCount, "show part");
            for (int i = 0; i < packet.hidePartCount; i++)
                r.index(packet.hideParts[i], 0, partCount, "hide part");
        }
    }
    // Names are bounded by the field; a package chunk's may be longer.
    snprintf(name, sizeof name, "%s", modelName);
    int position = in.tell();
    while ((position - start) % 16 != 0) {
        u8 zero;
        r.bytes(&zero, 1);
        position++;
    }
    headerSize = position - start;
}

void CDeformableModel::loadData(CInStream& in)
{
    for (int l = 0; l < lodCount; l++)
        for (int k = 0; k < lods[l].bonePacketCount; k++)
            lods[l].bonePackets[k].loadData(in);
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
    loadHeader(in, modelName);
    loadData(in);
    in.close();
    return true;
}

bool CDeformableModel::cache(String& error, CStrList& warnings)
{
    return cache(true, error, warnings);
}

bool CDeformableModel::cache(bool, String& error, CStrList& warnings)
{
    if (!skeleton) {
        DynamicString why;
        CSkeleton* loaded = CSkeletonCache::load(skeletonName, why, warnings);
        if (!loaded) {
            error.printf("Can't cache skeleton %s.  %s", skeletonName, (const char*)why);
            return false;
        }
        setSkeletonPtr(loaded, error);
        loaded->removeRef();
    }
    for (int m = 0; m < materialCount; m++)
        if (materials[m] && !materials[m]->cache(error, warnings))
            return false;
    return skeleton->cache(error, warnings);
}

bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String&)
{
    if (!newSkeleton)
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    newSkeleton->addRef();
    if (skeleton)
        skeleton->removeRef();
    skeleton = newSkeleton;
    // A parent comes before its bones: one pass gives every body origin.
    for (int b = 0; b < skeleton->boneCount; b++) {
        const int parent = skeleton->bones[b].parent;
        bodyBoneOrigins[b] = parent >= 0 ? boneOrigins[b] + bodyBoneOrigins[parent] : boneOrigins[b];
    }
    return true;
}

CSkeleton* CDeformableModel::getSkeletonPtr() const
{
    if (!skeleton)
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    return skeleton;
}

int CDeformableModel::findPartByName(const char* partName, char* error) const
{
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
    const CSkeleton* s = getSkeletonPtr();
    s->getPoseFrame(info);
    addDefaultBoneOrgToPose(info.pose, boneOrigins, info.boneSet ? info.boneSet : &s->allBonesSet);
    PROFILE_EXIT(gTagGetPoseFrame);
}

int CDeformableModel::getMemoryUsage(int, bool excludePacketData) const
{
    int bytes = (int)sizeof(CDeformableModel) + partCount * (int)sizeof(SPart);
    for (int l = 0; l < lodCount; l++)
        for (int k = 0; k < lods[l].bonePacketCount; k++) {
            int fixed = 0, data = 0;
            lods[l].bonePackets[k].getMemoryUsage(&fixed, &data, 0);
            bytes += (int)sizeof(CBonePacket) + fixed + (excludePacketData ? 0 : data);
        }
    return bytes;
}
