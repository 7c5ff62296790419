// Reading ".skb" skeleton files: the bones, ranges, variable definitions,
// animation records (with their events, ranges and blend nodes) and the
// head and eye bones. The counts of fixed tables are checked before they are
// filled and every index a record holds is checked against what it names:
// a skeleton that does not fit is refused with the reason (the file comes
// from the disc; its damage is the level's error, not the game's end).

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "animation/animation_file.h"
#include "animation/animation_file_cache.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/io/file_path_manip.h"
#include "core/io/record_reader.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/first_reason.h"
#include "core/text/woxstring.h"
#include "framework/asset_build_list.h"

namespace {

// Lists beyond this many entries are refused before anything is allocated.
const int kMaxListEntries = 65535;

// The skeleton file's fields, with its halves, user data and tables.
struct SReader : SRecordReader {
    SReader(CInStream& in, const char* name, String& error)
        : SRecordReader(in, name, error, "CSkeleton::loadStreamBinary")
    {
    }
    void userData(CUserDataList& list)
    {
        if (!failed() && !list.loadBinary(in))
            fail("CSkeleton::loadStreamBinary - '%s' ends early", name);
    }
    template <typename T>
    T* allocate(int n)
    {
        if (n <= 0 || failed())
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

bool CSkeletalAnimation::loadStreamBinary(CInStream& in, const CSkeleton* skeleton, String& error,
                                          CStrList* warned)
{
    SReader r{ in, skeleton->name[0] ? skeleton->name : "skeleton", error };
    freeMemory();
    if (!name.readBinary(in, 64) || !fileName.readBinary(in, 128)) {
        r.fail("CSkeleton::loadStreamBinary - '%s' ends early", r.name);
        return false;
    }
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

    if (r.word() != 0 && !r.failed()) {
        blendNode = new (std::nothrow) CBlendNode;
        if (!blendNode)
            GTFO("Out of memory");
        for (s32& a : blendNode->animations)
            a = r.word();
        blendNode->kind = r.word();
        blendNode->variable = r.word();
        return !r.failed();
    }
    if (r.failed())
        return false;
    if (flags & eFlagNoPreload) {
        if (CSkeletalAnimationFile* cached = CSkeletalAnimationFileCache::find(fileName))
            setAnimationDataPtr(skeleton, cached);
        return true;
    }
    // A file that could not be cached is named once per skeleton, however
    // many of its records name it.
    if (warned && warned->find(fileName) >= 0)
        return true;
    DynamicString why;
    if (!cacheAnimationFile(skeleton, why)) {
        debugPrintf("**WARNING** Unable to cache animation file %s in skeleton %s.  %s\n", (const char*)fileName,
                    skeleton->name, (const char*)why);
        if (warned)
            warned->add(fileName);
    }
    return true;
}

bool CSkeleton::loadStreamBinary(CInStream& in, const char* loadName, String& error)
{
    error.empty();
    const bool loaded = readStreamBinary(in, loadName, error);
    if (!loaded) {
        // Nothing half read stays: the skeleton is as a new one.
        freeAnimations();
        boneCount = 0;
        variableDefCount = 0;
        rangeCount = 0;
        headBone = eyeBones[0] = eyeBones[1] = -1;
    }
    return loaded;
}

bool CSkeleton::readStreamBinary(CInStream& in, const char* loadName, String& error)
{
    SReader r{ in, loadName, error };
    freeAnimations();
    boneCount = 0;
    variableDefCount = 0;
    rangeCount = 0;
    headBone = eyeBones[0] = eyeBones[1] = -1;
    // The name first: the animation records' warnings name the skeleton.
    char named[kMaxPath];
    snprintf(named, sizeof named, "%s", loadName);
    changeExtension(named, ".skl");
    copyCut(name, sizeof name, named);

    const s32 version = r.word();
    if (r.failed())
        return false;
    if (version != kVersion) {
        r.fail("CSkeleton::loadStreamBinary - Bad version %d must be %d", (int)version, (int)kVersion);
        return false;
    }
    if (!readPastAssetBuildDependencyList(in)) {
        r.fail("CSkeleton::loadStreamBinary - '%s' ends early", loadName);
        return false;
    }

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
            b.lastDescendant >= bonesRead) {
            r.fail("CSkeleton::loadStreamBinary - '%s': bone %d (%s) names a parent %d, mirror %d or last "
                   "descendant %d outside its %d bones",
                   loadName, i, b.name, (int)b.parent, (int)b.mirror, (int)b.lastDescendant, bonesRead);
            return false;
        }
    }
    if (r.failed())
        return false;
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
    if (r.failed())
        return false;
    // Each record takes at least its two names' bytes: a count beyond what
    // the file holds is refused before the records are made.
    const int left = in.bytesLeft();
    if (animationsRead < 0 || (left >= 0 && animationsRead > left / 8)) {
        r.fail("CSkeleton::loadStreamBinary - '%s' has %d animations", loadName, (int)animationsRead);
        return false;
    }
    if (animationsRead > 0) {
        animations = new (std::nothrow) CSkeletalAnimation[animationsRead];
        if (!animations)
            GTFO("Out of memory");
        animationCount = animationsRead;
        CStrList warned;
        for (int i = 0; i < animationsRead; i++)
            if (!animations[i].loadStreamBinary(in, this, error, &warned))
                return false;
    }

    headBone = r.word();
    eyeBones[0] = r.word();
    eyeBones[1] = r.word();
    if (r.failed())
        return false;
    for (s32 bone : { headBone, eyeBones[0], eyeBones[1] })
        if (bone < -1 || bone >= boneCount) {
            r.fail("CSkeleton::loadStreamBinary - '%s': head or eye bone %d outside its %d bones", loadName,
                   (int)bone, boneCount);
            return false;
        }

    return checkBlendNodes(error);
}

bool CSkeleton::checkBlendNodes(String& error) const
{
    for (int i = 0; i < animationCount; i++) {
        const CBlendNode* node = animations[i].blendNode;
        if (!node)
            continue;
        for (s32 a : node->animations)
            if (a < -1 || a >= animationCount) {
                error.printf("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' names animation %d of %d",
                             name, (const char*)animations[i].name, (int)a, animationCount);
                return false;
            }
        const bool readsVariable = node->kind == CBlendNode::eTween || node->kind == CBlendNode::eFrameByVariable;
        if (readsVariable && (node->variable >= variableDefCount ||
                              (node->kind == CBlendNode::eFrameByVariable && node->variable < 0))) {
            error.printf("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' reads variable %d of %d", name,
                         (const char*)animations[i].name, (int)node->variable, (int)variableDefCount);
            return false;
        }
    }
    // A node that reaches itself through other nodes would recurse without
    // end; nodes may nest as deep as the file likes (each level's temporary
    // poses go to the heap once the scratch stack is short). A depth-first
    // walk: kOnPath marks the nodes on the current path.
    enum { kUnknown = 0, kOnPath = 1, kDone = 2 };
    u8* mark = new (std::nothrow) u8[animationCount > 0 ? animationCount : 1];
    if (!mark)
        GTFO("Out of memory");
    memset(mark, kUnknown, animationCount > 0 ? animationCount : 1);
    struct SWalk {
        const CSkeleton* skeleton;
        u8* mark;
        // False when animation a leads back to a node on the path.
        bool walk(int a)
        {
            if (mark[a] == kOnPath)
                return false;
            if (mark[a] == kDone)
                return true;
            const CBlendNode* node = skeleton->animations[a].blendNode;
            mark[a] = kOnPath;
            if (node) {
                for (s32 next : node->animations)
                    if (next >= 0 && !walk(next))
                        return false;
            }
            mark[a] = kDone;
            return true;
        }
    } walker{ this, mark };
    for (int i = 0; i < animationCount; i++) {
        if (walker.walk(i))
            continue;
        delete[] mark;
        error.printf("CSkeleton::loadStreamBinary - '%s': the blend node of '%s' leads back to itself", name,
                     (const char*)animations[i].name);
        return false;
    }
    delete[] mark;
    return true;
}
