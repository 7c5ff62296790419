// Reading ".skb" skeleton files: the bones, and each animation's name,
// length and sound events. Ranges, variable definitions, effect events,
// integers, range lists and blend nodes are read past; the animation
// files themselves are not loaded.

#include <stdio.h>
#include <string.h>

#include <new>

#include "animation/skeleton.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/userdata.h"
#include "core/text/woxstring.h"
#include "framework/gamebase.h"

namespace {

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
        bytes(&v, 4);   // little-endian in the file, as on the host
        return v;
    }
    f32 real()
    {
        f32 v;
        bytes(&v, 4);
        return v;
    }
    void skip(long long n)
    {
        char buffer[256];
        while (n > 0) {
            const int step = n > (long long)sizeof buffer ? (int)sizeof buffer : (int)n;
            bytes(buffer, step);
            n -= step;
        }
    }
    // A count of records that must fit what is left of the file.
    int count(int limit, const char* what)
    {
        const s32 n = word();
        if (n < 0 || n > limit)
            GTFO("CSkeleton::loadStreamBinary - '%s' has %d %s (at most %d)", name, (int)n, what, limit);
        return n;
    }
    void field(char* out, int size)
    {
        bytes(out, size);
        out[size - 1] = 0;
    }
};

void readAnimation(SReader& r, CSkeletalAnimation& a)
{
    char file[128];
    r.field(a.name, sizeof a.name);
    r.field(file, sizeof file);
    a.framesPerSecond = r.real();
    a.frameCount = r.word();
    r.skip(4 * 5);   // tween, out-tween, follow-on start and animation, flags
    const int sounds = r.count(CSkeletalAnimation::kMaxEvents, "sound events");
    for (int i = 0; i < sounds; i++) {
        char sound[64];
        r.field(sound, sizeof sound);
        snprintf(a.soundData[i].name, sizeof a.soundData[i].name, "%s", sound);
        snprintf(a.soundData[i].cue, sizeof a.soundData[i].cue, "%s", sound);
        r.skip(4 + 4 + 24 + 4);
    }
    r.skip(68LL * r.count(0x10000, "effect events"));
    a.eventCount = r.count(CSkeletalAnimation::kMaxEvents, "events");
    for (int i = 0; i < a.eventCount; i++) {
        s16 header[2];
        r.bytes(header, sizeof header);
        const s32 data = r.word();
        SAnimationEvent& e = a.events[i];
        e.frame = header[0];
        e.kind = header[1];
        e.data = e.kind == SAnimationEvent::eSound && data >= 0 && data < sounds ? &a.soundData[data] : nullptr;
        CUserDataList user;
        if (!user.loadBinary(r.in))
            GTFO("CSkeleton::loadStreamBinary - '%s' ends early", r.name);
    }
    r.skip(4LL * r.count(0x10000, "integers"));
    const int ranges = r.count(0x10000, "ranges");
    for (int i = 0; i < ranges; i++) {
        r.skip(12);
        CUserDataList user;
        if (!user.loadBinary(r.in))
            GTFO("CSkeleton::loadStreamBinary - '%s' ends early", r.name);
    }
    if (r.word() != 0)
        r.skip(28);
}

} // namespace

void CSkeleton::loadStreamBinary(CInStream& in, const char* loadName)
{
    SReader r{ in, loadName };
    animationCount = 0;
    boneCount = 0;
    name[0] = 0;
    headBone = eyeBones[0] = eyeBones[1] = -1;
    const s32 version = r.word();
    if (version != kVersion)
        GTFO("CSkeleton::loadStreamBinary - Bad version %d must be %d", (int)version, (int)kVersion);
    skipAssetBuildDependencyList(in);
    boneCount = r.count(kMaxBones, "bones");
    for (int i = 0; i < boneCount; i++) {
        SSkeletonBone& b = bones[i];
        r.field(b.name, sizeof b.name);
        b.nameHash = r.word();
        b.parent = r.word();
        b.mirror = r.word();
        for (f32& m : b.trackAxis)
            m = r.real();
        b.lastDescendant = r.word();
    }
    r.skip(16LL * r.count(32, "ranges"));
    r.skip(44LL * r.count(32, "variable definitions"));
    const int animations = r.count(kMaxAnimations, "animations");
    for (int i = 0; i < animations; i++) {
        CSkeletalAnimation& a = this->animations[i];
        a = CSkeletalAnimation();
        readAnimation(r, a);
        animationCount = i + 1;
    }
    headBone = r.word();
    eyeBones[0] = r.word();
    eyeBones[1] = r.word();
    snprintf(name, sizeof name, "%s", loadName);
    char* dot = strrchr(name, '.');
    if (dot && !strchr(dot, '\\'))
        *dot = 0;
    if (strlen(name) + 4 < sizeof name)
        strcat(name, ".skl");
}

CSkeleton* CSkeletonCache::load(const char* name, String& error)
{
    char skeletonName[128];
    snprintf(skeletonName, sizeof skeletonName, "%s", name);
    char* dot = strrchr(skeletonName, '.');
    if (dot && !strchr(dot, '\\'))
        *dot = 0;
    char file[140];
    snprintf(file, sizeof file, "%s.skl", skeletonName);
    if (CSkeleton* cached = find(file))
        return cached;
    snprintf(file, sizeof file, "%s.skb", skeletonName);
    debugText("SKELETON", "SKELETON: loading %s\n", file);
    CInStreamFile in;
    if (!in.open("skeletal", file, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "skeletal", file);
        return nullptr;
    }
    CSkeleton* skeleton = new (std::nothrow) CSkeleton;
    if (!skeleton) {
        error.printf("Out of memory");
        return nullptr;
    }
    skeleton->loadStreamBinary(in, file);
    if (!add(skeleton)) {
        error.printf("Skeleton cache full");
        return nullptr;
    }
    return skeleton;
}
