// Feeds outside bytes to the streaming cinematic reader as the game takes
// them: the file "cinemats\fuzz.cinemat" is cached by name in a level that
// has an actor "Walker", a skinned actor "Guru" with a three-bone skeleton
// and rooms; a header that loads is then cued, played and stepped through
// its frames, which stream from the same bytes, with the camera posed into
// a view of the target's own. A header that does not load must say why.

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "animation/dfm_instance.h"
#include "animation/skeleton.h"
#include "animation/skeleton_writer.h"
#include "actorbase/actor_base.h"
#include "console/dvd.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "fuzz_game.h"
#include "fuzz_support.h"
#include "gamebase/cinemat_stream.h"
#include "platform/system.h"
#include "platform/woxstream_async.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

class CWalker : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    static CEntityClassType classType;
};
CEntityClassType CWalker::classType("CWalker", nullptr, nullptr, 1, &CActor::classType, sizeof(CWalker));

class CSkinnedWalker : public CWalker {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &skin; }
    CDeformableModelInstance skin;
};

class CFuzzView : public IStreamingCinematView {
public:
    float getFocalLength() const override { return focal; }
    void setFocalLength(float f) override { focal = f; }
    void setFocalLengthOverride(bool) override {}
    void setStreamingCinematFlag(bool) override {}
    void applyStreamingCinemat(const CVector&, const CEulerAngles&) override {}
    float focal = 28.0f;
};

CFuzzGame* gFuzzGame;
CFuzzView gView;
CSkeleton gSkeleton;
CDeformableModel gModel;

void setUpOnce()
{
    if (gFuzzGame)
        return;
    initAsyncIO();
    DromelVirtualMachine::init();
    CinematGlobals::initClass();
    static CFuzzGame game;
    gFuzzGame = &game;
    strcpy(game.levelName, "Fuzz");
    // A set of twenty rooms for the recordings' room masks.
    SSetFileSource source;
    SRoomSource room;
    room.name = "room";
    room.box = CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1));
    source.rooms.assign(20, room);
    loadFuzzSet(source, "Fuzz");
    SSkeletonSource bones;
    bones.bones = { { "root", -1 }, { "spine", -1 }, { "head", -1 } };
    loadFuzzSkeleton(gSkeleton, bones, "figure.skb");
    bindFuzzModel(gModel, "figure", gSkeleton);
    CWalker* walker = new CWalker;
    walker->setName("Walker");
    game.addActorToList(walker);
    CSkinnedWalker* guru = new CSkinnedWalker;
    guru->setName("Guru");
    guru->skin.setModelPtr(&gModel);
    game.addActorToList(guru);
    setStreamingCinematView(&gView);
}

// Waits for the stream to bring what a read needs; the drive answers on its
// own thread, and a read not done in ten seconds never will be.
void waitForFrames(CStreamingCinemat* c)
{
    const time_t start = time(nullptr);
    for (int turn = 1; !c->isFrameDataBuffered(); turn++) {
        c->stream->poll();
        sched_yield();
        if (turn % 65536 == 0 && time(nullptr) - start > 10) {
            fprintf(stderr, "cinemat fuzz: the frames never arrive\n");
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUpOnce();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();
    DVDHostSetMemoryFile("cinemats/fuzz.cinemat", data, (u32)size);
    char reason[CStreamingCinemat::kErrorSize] = "";
    if (!cacheStreamingCinemat("fuzz", reason)) {
        if (!reason[0])
            abort();
        return 0;
    }
    CStreamingCinemat* c = findStreamingCinemat("fuzz.cinemat");
    if (!c || c->frameSize <= 0 || c->frameSize > CStreamingCinemat::kMaxFrameSize || c->elements.n() < 1)
        abort();
    // A skinned actor's skeleton is always there, and no element is left
    // unresolved in a level: the one fatal exit playing may take is the
    // actors' own refusal of a position off the level's coordinates, which
    // recorded frames can carry.
    std::string message;
    const bool fatal = catchFatalExit(
        [&] {
            c->cue(0.0f);
            waitForFrames(c);
            c->play();
            if (c->state != CStreamingCinemat::ePlaying)
                abort();
            const float step = 1.0f / 30.0f;
            for (int frame = 0; frame < 64 && c->state == CStreamingCinemat::ePlaying; frame++) {
                processStreamingCinemats(step);
                if (c->state == CStreamingCinemat::ePlaying)
                    waitForFrames(c);
                applyStreamingCinemats();
            }
        },
        &message);
    if (fatal && !(message.rfind("\n**WARNING**\nActor ", 0) == 0 &&
                   message.find(" tried to move to invalid position ") != std::string::npos)) {
        fprintf(stderr, "unexpected fatal exit: %s\n", message.c_str());
        abort();
    }
    resetStreamingCinematCache();
    return 0;
}
