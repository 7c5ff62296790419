// Reading ".skb" skeleton files: the bones, ranges, variable definitions,
// animation records (with their events, ranges and blend nodes) and the
// head and eye bones. The counts of fixed tables are checked before they are
// filled and every index a record holds is checked against what it names:
// a skeleton that does not fit is fatal, as every skeleton failure is.

#include <stdio.h>
#include <string.h>

#include <new>

#include "animation/animation_file.h"
#include "animation/animation_file_cache.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"

namespace {

// Lists beyond this many entries are refused before anything is allocated.
const int kMaxListEntries = 65535;

struct SReader {
    CInStream& in;
    const char* name;

    void bytes(void* out, int n)
    {
        if (n < 0 || in.read(out, n) != n)
            GTFO("CSkeleton::loadStreamBinary - '%s' ends early", name);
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
    s16 half()
    {
        u8 b[2];
        bytes(b, 2);
        return (s16)(b[0] | b[1] << 8);
    }
    // A count of records for a table of limit entries.
    int count(int limit, const char* what)
    {
        const s32 n = word();
        if (n < 0 || n > limit)
            GTFO("CSkeleton::loadStreamBinary - '%s' has %d %s (at most %d)", name, (int)n, what, limit);
        return n;
    }
    // A fixed text field; the text ends at its first NUL.
    void field(char* out, int size)
    {
        bytes(out, size);
        out[size - 1] = 0;
    }
    void userData(CUserDataList& list)
    {
        if (!list.loadBinary(in))
            GTFO("CSkeleton::loadStreamBinary - '%s' ends early", name);
    }
    template <typename T>
    T* allocate(int n)
    {
        if (n == 0)
            return nullptr;
        T* p = new (std::nothrow) T[n];
        if (!p)
            GTFO("Out of memory");
        return p;
    }
};

// The event data of kind 1 and 2 events point into their lists; an index
// outside the list gives no data rather than a pointer past it.
template <typename T>
const void* eventData(T* list, int count, s32 index)
{
    return index >= 0 && index < count ? &list[index] : nullptr;
}

} // namespace

void CSkeletalAnimation::loadStreamBinary(CInStream& in, const CSkeleton* skeleton)
{
    SReader r{ in, skeleton->name[0] ? skeleton->name : "skeleton" };
    freeMemory();
    if (!name.readBinary(in, 64) || !fileName.readBinary(in, 128))
        GTFO("CSkeleton::loadStreamBinary - '%s' ends early", r.name);
    framesPerSecond = r.real();
    frameCount = r.word();
    defaultTweenTime = r.real();
    outTweenTime = r.real();
    followOnStartFrame = r.real();
    followOnAnimation = r.word();
    flags = (u32)r.word();
    boneCount = skeleton->boneCount;

    soundEventCount = r.count(kMaxListEntries, "sound events");
    soundEvents = r.allocate<SAnimationSoundEventData>(soundEventCount);
    for (int i = 0; i < soundEventCount; i++) {
        SAnimationSoundEventData& s = soundEvents[i];
        r.field(s.name, sizeof s.name);
        s.probability = r.real();
        s.bone = r.word();
        r.field(s.tagName, sizeof s.tagName);
        s.value = r.word();
    }

    effectEventCount = r.count(kMaxListEntries, "effect events");
    effectEvents = r.allocate<SAnimationEffectEventData>(effectEventCount);
    if (effectEventCount) {
        static_assert(sizeof(SAnimationEffectEventData) == 68, "the effect event record as stored");
        r.bytes(effectEvents, 68 * effectEventCount);
        for (int i = 0; i < effectEventCount; i++) {
            SAnimationEffectEventData& e = effectEvents[i];
            FixBytes(e.probability);
            FixBytes(e.bone);
            e.name[sizeof e.name - 1] = 0;
            e.tagName[sizeof e.tagName - 1] = 0;
        }
    }

    eventCount = r.count(kMaxListEntries, "events");
    events = r.allocate<SAnimationEvent>(eventCount);
    for (int i = 0; i < eventCount; i++) {
        SAnimationEvent& e = events[i];
        e.frame = r.half();
        e.kind = r.half();
        const s32 index = r.word();
        if (e.kind == SAnimationEvent::eSound)
            e.data = eventData(soundEvents, soundEventCount, index);
        else if (e.kind == SAnimationEvent::eEffect)
            e.data = eventData(effectEvents, effectEventCount, index);
        else
            e.value = index;
        r.userData(e.userData);
    }

    integerCount = r.count(kMaxListEntries, "integers");
    integers = r.allocate<s32>(integerCount);
    for (int i = 0; i < integerCount; i++)
        integers[i] = r.word();

    rangeCount = r.count(kMaxListEntries, "ranges of an animation");
    ranges = r.allocate<SAnimationRange>(rangeCount);
    for (int i = 0; i < rangeCount; i++) {
        SAnimationRange& g = ranges[i];
        g.rangeIndex = r.word();
        g.start = r.real();
        g.end = r.real();
        r.userData(g.userData);
    }

    if (r.word() != 0) {
        blendNode = new (std::nothrow) CBlendNode;
        if (!blendNode)
            GTFO("Out of memory");
        for (s32& a : blendNode->animations)
            a = r.word();
        blendNode->kind = r.word();
        blendNode->variable = r.word();
        return;
    }
    if (flags & eFlagNoPreload) {
        if (CSkeletalAnimationFile* cached = CSkeletalAnimationFileCache::find(fileName))
            setAnimationDataPtr(skeleton, cached);
        return;
    }
    DynamicString error;
    if (!cacheAnimationFile(skeleton, error))
        debugPrintf("**WARNING** Unable to cache animation file %s in skeleton %s.  %s\n", (const char*)fileName,
                    skeleton->name, (const char*)error);
}

void CSkeleton::loadStreamBinary(CInStream& in, const char* loadName)
{
    SReader r{ in, loadName };
    freeAnimations();
    boneCount = 0;
    name[0] = 0;
    variableDefCount = 0;
    rangeCount = 0;
    headBone = eyeBones[0] = eyeBones[1] = -1;

    const s32 version = r.word();
    if (version != kVersion)
        GTFO("CSkeleton::loadStreamBinary - Bad version %d must be %d", (int)version, (int)kVersion);
    skipAssetBuildDependencyList(in);

    const int bonesRead = r.count(kMaxBones, "bones");
    static_assert(sizeof(SSkeletonBone) == 76, "the bone record as stored");
    r.bytes(bones, 76 * bonesRead);
    for (int i = 0; i < bonesRead; i++) {
        SSkeletonBone& b = bones[i];
        b.name[sizeof b.name - 1] = 0;
        FixBytes(b.nameHash);
        FixBytes(b.parent);
        FixBytes(b.mirror);
        for (f32& m : b.trackAxis)
            FixBytes(m);
        FixBytes(b.lastDescendant);
        // Poses are built in one forward pass and bone sets from subtrees:
        // a parent must come first and a subtree end inside the skeleton.
        if (b.parent < -1 || b.parent >= i || b.mirror < -1 || b.mirror >= bonesRead || b.lastDescendant < i ||
            b.lastDescendant >= bonesRead)
            GTFO("CSkeleton::loadStreamBinary - '%s': bone %d (%s) names a parent %d, mirror %d or last "
                 "descendant %d outside its %d bones",
                 loadName, i, b.name, (int)b.parent, (int)b.mirror, (int)b.lastDescendant, bonesRead);
    }
    boneCount = bonesRead;
    computeBoneMatchupLists();
    allBonesSet.reset(this, -1);

    rangeCount = r.count(kMaxRanges, "ranges");
    r.bytes(rangeNames, kRangeNameSize * rangeCount);

    const int definitions = r.count(kMaxVariableDefs, "variable definitions");
    for (int i = 0; i < definitions; i++) {
        SAnimationVarDef& d = variableDefs[i];
        r.bytes(d.name, sizeof d.name);
        d.name[sizeof d.name - 1] = 0;
        d.defaultValue = r.real();
        d.firstFlag = r.word() != 0;
        d.secondFlag = r.word() != 0;
        d.minimum = r.real();
        d.maximum = r.real();
    }
    variableDefCount = definitions;

    const s32 animationsRead = r.word();
    if (animationsRead < 0)
        GTFO("CSkeleton::loadStreamBinary - '%s' has %d animations", loadName, (int)animationsRead);
    if (animationsRead > 0) {
        animations = new (std::nothrow) CSkeletalAnimation[animationsRead];
        if (!animations)
            GTFO("Out of memory");
        animationCount = animationsRead;
        for (int i = 0; i < animationsRead; i++)
            animations[i].loadStreamBinary(in, this);
    }

    headBone = r.word();
    eyeBones[0] = r.word();
    eyeBones[1] = r.word();
    for (s32 bone : { headBone, eyeBones[0], eyeBones[1] })
        if (bone < -1 || bone >= boneCount)
            GTFO("CSkeleton::loadStreamBinary - '%s': head or eye bone %d outside its %d bones", loadName, (int)bone,
                 boneCount);

    char named[kMaxPath];
    snprintf(named, sizeof named, "%s", loadName);
    changeExtension(named, ".skl");
    copyCut(name, sizeof name, named);
    checkBlendNodes();
}

void CSkeleton::checkBlendNodes() const
{
    for (int i = 0; i < animationCount; i++) {
        const CBlendNode* node = animations[i].blendNode;
        if (!node)
            continue;
        for (s32 a : node->animations)
            if (a < -1 || a >= animationCount)
                GTFO("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' names animation %d of %d", name,
                     (const char*)animations[i].name, (int)a, animationCount);
        const bool readsVariable = node->kind == CBlendNode::eTween || node->kind == CBlendNode::eFrameByVariable;
        if (readsVariable && (node->variable >= variableDefCount ||
                              (node->kind == CBlendNode::eFrameByVariable && node->variable < 0)))
            GTFO("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' reads variable %d of %d", name,
                 (const char*)animations[i].name, (int)node->variable, (int)variableDefCount);
    }
    // A node that reaches itself through other nodes would recurse without
    // end, and nodes nested deeply would exhaust the scratch poses each
    // level takes. The height of an animation: the blend nodes nested in it,
    // itself included; kOnPath marks the nodes on the current path.
    enum { kUnknown = -1, kOnPath = -2, kCycle = -3, kTooTall = -4 };
    int* height = new (std::nothrow) int[animationCount > 0 ? animationCount : 1];
    if (!height)
        GTFO("Out of memory");
    for (int i = 0; i < animationCount; i++)
        height[i] = kUnknown;
    struct SWalk {
        const CSkeleton* skeleton;
        int* height;
        // The height of animation a with depth nodes above it, kTooTall when
        // the two together pass the limit, or kCycle; the recursion never
        // goes deeper than the limit.
        int walk(int a, int depth)
        {
            if (height[a] == kOnPath)
                return kCycle;
            if (height[a] >= 0)
                return depth + height[a] <= kMaxBlendNodeDepth ? height[a] : kTooTall;
            const CBlendNode* node = skeleton->animations[a].blendNode;
            if (!node)
                return height[a] = 0;
            if (depth >= kMaxBlendNodeDepth)
                return kTooTall;
            height[a] = kOnPath;
            int tallest = 0;
            for (s32 next : node->animations) {
                if (next < 0)
                    continue;
                const int h = walk(next, depth + 1);
                if (h < 0)
                    return h;
                if (h > tallest)
                    tallest = h;
            }
            return height[a] = tallest + 1;
        }
    } walker{ this, height };
    for (int i = 0; i < animationCount; i++) {
        const int h = walker.walk(i, 0);
        if (h >= 0)
            continue;
        delete[] height;
        if (h == kCycle)
            GTFO("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' leads back to itself", name,
                 (const char*)animations[i].name);
        GTFO("CSkeleton::loadStreamBinary - '%s': the blend nodes of '%s' nest more than %d deep", name,
             (const char*)animations[i].name, (int)kMaxBlendNodeDepth);
    }
    delete[] height;
}
