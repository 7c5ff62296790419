// Streaming cinematic files: their headers from files and package chunks,
// the elements named after the level's actors and the camera, the cache of
// 64 and the script functions that read a cinematic's time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/dfm_instance.h"
#include "core/io/woxstream_memory.h"
#include "gamebase/cinemat_support.h"
#include "support/script_support.h"

namespace {

// A skinned actor: its model instance is what makes it kind 2.
class CSkinnedActor : public CLevelActor {
public:
    // The pointer leads to the actor's own member, so it is good only as long as the actor lives.
    CDeformableModelInstance* getDFMInstancePtr() override { return &skin; }
    CDeformableModelInstance skin;
};

// The well-formed base file that the other tests alter one field at a time. The version is a
// parameter so that the same content can be written in an accepted version or in one the loader
// must refuse.
SCinematFile cameraAndDoor(u32 version)
{
    SCinematFile f;
    f.version = version;
    f.elements.resize(2);
    f.elements[0].name = "camera";
    f.elements[0].camera = true;
    f.elements[1].name = "Door";
    // Hashes and indices pair up by position: part 0 is hash 11 with index 0, part 1 is hash 22
    // with index 1.
    f.elements[1].boneNameHashes = { 11, 22 };
    f.elements[1].boneIndices = { 0, 1 };
    // Only the number of frames matters to the header tests, so their contents keep the defaults.
    f.frames.resize(3);
    return f;
}

// Reads a header from memory; the error, "" when it loads.
std::string loadHeader(CStreamingCinemat& c, const std::vector<u8>& bytes, const char* name = "Test.cinemat")
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    char error[CStreamingCinemat::kErrorSize] = "";
    // The result becomes a std::string before the local buffer goes out of scope, so callers may
    // keep it.
    return c.loadHeader(in, error, name) ? "" : error;
}

TEST_F(StreamingCinemat, FrameSizeByVersion)
{
    // The camera element takes 68 more bytes a frame, each pose 20, and
    // versions 9 and 10 put 24 bytes of camera in front of every frame;
    // version 8 keeps them once, in its header.
    make("Door");
    // Worked out for version 8: the camera takes 20 + 68 = 88 bytes, and Door takes one pose of
    // its own plus two parts, 3 * 20 = 60, which makes 148. Versions 9 and 10 add 24 to reach 172,
    // and their headers are shorter by the same 24, 120 against 144.
    struct SCase {
        u32 version;
        int frameSize;
        int headerSize;
    } const kCases[] = {
        { 8, 148, 144 },
        { 9, 172, 120 },
        { 10, 172, 120 },
    };
    for (const SCase& c : kCases) {
        CStreamingCinemat cinemat;
        const SCinematFile file = cameraAndDoor(c.version);
        ASSERT_EQ(loadHeader(cinemat, writeCinematFile(file)), "") << c.version;
        EXPECT_EQ(cinemat.frameSize, c.frameSize) << c.version;
        // The loader is held both to the fixed number and to the writer's own sum, so an error
        // shared by loader and writer still shows against the table.
        EXPECT_EQ(cinemat.frameSize, cinematFrameSize(file)) << c.version;
        EXPECT_EQ(cinemat.headerSize, c.headerSize) << c.version;
        EXPECT_EQ(cinemat.headerSize, (int)writeCinematHeader(file).size()) << c.version;
        EXPECT_EQ(cinemat.frameCount, 3u);
        ASSERT_EQ(cinemat.elements.n(), 2);
        EXPECT_EQ(cinemat.elements[0].kind, CStreamingCinemat::eElementCamera);
        EXPECT_EQ(cinemat.elements[1].kind, CStreamingCinemat::eElementActor);
        EXPECT_EQ(cinemat.elements[1].parts[1].boneNameHash, 22u);
    }
}

TEST_F(StreamingCinemat, DamagedHeadersAreRefused)
{
    // Door has to exist, or the cases about its parts would stop earlier with the error for an
    // actor that is not found.
    make("Door");
    SCinematFile oldFile = cameraAndDoor(7);
    SCinematFile newFile = cameraAndDoor(11);
    SCinematFile empty = cameraAndDoor(10);
    empty.elements.clear();
    SCinematFile ghost = cameraAndDoor(10);
    ghost.elements[1].name = "Ghost";
    SCinematFile stopped = cameraAndDoor(10);
    stopped.framesPerSecond = 0.0f;
    SCinematFile huge = cameraAndDoor(10);
    // Only the hashes grow to 700; the count in the expected message follows them.
    huge.elements[1].boneNameHashes.assign(700, 5);
    std::vector<u8> truncated = writeCinematHeader(cameraAndDoor(10));
    // The header ends in Door's parts, so losing 6 bytes cuts into the last one while everything
    // before it stays whole.
    truncated.resize(truncated.size() - 6);
    // A part count the file cannot hold ends with the file.
    std::vector<u8> parts = writeCinematHeader(cameraAndDoor(10));
    // The count is stored low byte first, 20 bytes from the end, with two parts of 8 bytes after
    // it. These four bytes make it 0x7FFFFFFF, and the expected error is the end of the file, not
    // the one for too many parts.
    parts[parts.size() - 20] = 0xFF;
    parts[parts.size() - 19] = 0xFF;
    parts[parts.size() - 18] = 0xFF;
    parts[parts.size() - 17] = 0x7F;

    struct SCase {
        std::vector<u8> bytes;
        const char* error;
    } const kCases[] = {
        { writeCinematHeader(oldFile), "Old streaming cinemat Test.cinemat is version 7 (newest is 10)" },
        { writeCinematHeader(newFile), "Could not load cinemat Test.cinemat. Invalid version 11. Corrupt file?" },
        { writeCinematHeader(empty), "Could not load cinemat Test.cinemat. No elements." },
        { writeCinematHeader(ghost), "Could not load cinemat Test.cinemat.  Could not find actor/breaker for Ghost" },
        { writeCinematHeader(stopped), "Could not load cinemat Test.cinemat. Invalid frame count 3 or frame rate 0." },
        { writeCinematHeader(huge), "Could not load cinemat Test.cinemat.  Element Door has too many parts (700)" },
        { truncated, "Could not load cinemat Test.cinemat.  Unexpected end of file in the parts of element Door" },
        { parts, "Could not load cinemat Test.cinemat.  Unexpected end of file in the parts of element Door" },
        { std::vector<u8>{ 10, 0, 0, 0, 1, 0 }, "Could not load cinemat Test.cinemat. Unexpected end of file." },
    };
    for (const SCase& c : kCases) {
        CStreamingCinemat cinemat;
        EXPECT_EQ(loadHeader(cinemat, c.bytes), c.error);
        // A refused header must leave neither elements nor a frame size behind, even when the
        // error comes as late as the last element's parts.
        EXPECT_EQ(cinemat.elements.n(), 0) << c.error;
        EXPECT_EQ(cinemat.frameSize, 0) << c.error;
    }
}

TEST_F(StreamingCinemat, ElementsAreNamedAfterTheLevel)
{
    // Without a level nothing resolves, and the camera's 68 bytes are not
    // counted; an actor called "camera" is an actor.
    make<CSkinnedActor>("Guru");
    SCinematFile file;
    file.elements.resize(2);
    file.elements[0].name = "camera";
    file.elements[1].name = "GURU";
    file.frames.resize(1);
    {
        // An empty level name stands for no level. The load still succeeds, but the elements stay
        // unresolved.
        game->levelName[0] = 0;
        CStreamingCinemat cinemat;
        ASSERT_EQ(loadHeader(cinemat, writeCinematHeader(file)), "");
        EXPECT_EQ(cinemat.elements[0].kind, CStreamingCinemat::eElementUnresolved);
        EXPECT_EQ(cinemat.frameSize, 24 + 20 + 20);
        // The name goes back before the next load, which needs a level to find the camera and
        // Guru.
        strcpy(game->levelName, "Room_Test");
    }
    CStreamingCinemat cinemat;
    ASSERT_EQ(loadHeader(cinemat, writeCinematHeader(file)), "");
    EXPECT_EQ(cinemat.elements[0].kind, CStreamingCinemat::eElementCamera);
    EXPECT_EQ(cinemat.elements[1].kind, CStreamingCinemat::eElementSkinnedActor);
    // The file says GURU and the actor is Guru: the match ignores case.
    EXPECT_EQ(cinemat.elements[1].getActor(), game->findActorByName("Guru"));

    // From here on a real actor answers to the camera's name and wins over it, so the same header
    // gives 24 + 20 + 20 = 64 bytes, without the 68.
    make("Camera");
    CStreamingCinemat taken;
    ASSERT_EQ(loadHeader(taken, writeCinematHeader(file)), "");
    EXPECT_EQ(taken.elements[0].kind, CStreamingCinemat::eElementActor);
    EXPECT_EQ(taken.frameSize, 24 + 20 + 20);
}

TEST_F(StreamingCinemat, TheCacheHoldsSixtyFour)
{
    make("Door");
    // One file more than the cache holds, c0 to c64, so that c64 is refused for want of room and
    // not because its file is missing.
    for (int i = 0; i < 65; i++)
        addFile("c" + std::to_string(i), cameraAndDoor(10));
    for (int i = 0; i < 64; i++)
        ASSERT_NE(cache("c" + std::to_string(i)), nullptr);
    char reason[CStreamingCinemat::kErrorSize];
    EXPECT_FALSE(cacheStreamingCinemat("c64", reason));
    EXPECT_STREQ(reason, "Streaming cinemat cache full.  (Size is 64)");
    // A cached one is no new one; the name ends in the extension, and the
    // cache finds it by that name alone.
    EXPECT_TRUE(cacheStreamingCinemat("C3.cinemat", reason));
    EXPECT_EQ(gStreamingCinematCount, 64);
    EXPECT_NE(findStreamingCinemat("C3.CINEMAT"), nullptr);
    EXPECT_EQ(findStreamingCinemat("c3"), nullptr);
    // Emptying the cache first lets the next call get as far as opening the file; a full cache
    // would give its own reason instead.
    resetStreamingCinematCache();
    EXPECT_EQ(gStreamingCinematCount, 0);
    EXPECT_FALSE(cacheStreamingCinemat("missing", reason));
    EXPECT_STREQ(reason, "Could not open cinemat file");
}

TEST_F(StreamingCinemat, PackageChunksCarryTheHeader)
{
    make("Door");
    const std::vector<u8> header = writeCinematHeader(cameraAndDoor(10));
    CInStreamMemory in(header.data(), (int)header.size());
    // The chunk's name comes without the extension, yet the cinematic is found as intro.cinemat,
    // the same form as one cached from a file.
    CStreamingCinemat::packageHandler__cin(0, "intro", in);
    ASSERT_EQ(gStreamingCinematCount, 1);
    CStreamingCinemat* c = findStreamingCinemat("intro.cinemat");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->frameSize, 172);
    // A chunk of a cached name is passed over, a damaged one is fatal.
    CInStreamMemory again(header.data(), 4);
    // These 4 bytes hold no more than the version, so reading them as a header would be fatal.
    // Surviving shows that the name is checked first, and without regard to case.
    CStreamingCinemat::packageHandler__cin(0, "INTRO", again);
    EXPECT_EQ(gStreamingCinematCount, 1);
    // The death test runs its statement in a child process, so this process and its cache carry
    // on.
    EXPECT_DEATH(
        {
            CInStreamMemory damaged(header.data(), 20);
            CStreamingCinemat::packageHandler__cin(0, "other", damaged);
        },
        "Could not load cinemat other.cinemat. Unexpected end of file.");
}

TEST_F(StreamingCinemat, ScriptsReadTheTimeOfACinematic)
{
    make("Door");
    SCinematFile file = cameraAndDoor(10);
    file.frames.resize(31);   // 1 s at 30 frames a second
    addFile("intro", file);
    CStreamingCinemat* c = cache("intro");
    ASSERT_NE(c, nullptr);
    // The frame is the cursor times 30: 0.5 s gives 15. A negative cursor gives 0, 30.5 is past
    // the last index, 30, and still comes back as it is, and 2 s, which would be frame 60, comes
    // back as 30.
    struct SCase {
        float cursor;
        float frame;
    } const kCases[] = {
        { -1.0f, 0.0f }, { 0.5f, 15.0f }, { 1.0f, 30.0f }, { (31.0f - 0.5f) / 30.0f, 30.5f }, { 2.0f, 30.0f },
    };
    for (const SCase& k : kCases) {
        // The cursor is set directly, with no cue or play, so no frame data has to be read.
        c->cursor = k.cursor;
        // Slot 0 takes the result and slot 1 holds the string argument. A function that returns
        // nothing has its first argument in slot 0, as in the last call below.
        u32 block[2] = { 0, 0 };
        CScriptArgs args(block);
        args.setString(1, "intro.cinemat");
        ASSERT_TRUE(callScriptNative(nullptr, "float streamingCinematGetFrame(string cinematName)", block));
        EXPECT_FLOAT_EQ(args.getFloat(0), k.frame) << k.cursor;
        // The string set in the slot is released by hand on every pass, before the block goes out
        // of scope.
        scriptStringRelease(args.slotAddress(1));
    }
    u32 block[2] = { 0, 0 };
    CScriptArgs args(block);
    args.setString(1, "intro.cinemat");
    ASSERT_TRUE(callScriptNative(nullptr, "float streamingCinematGetDuration(string cinematName)", block));
    EXPECT_FLOAT_EQ(args.getFloat(0), 1.0f);
    // The name in slot 1 serves this call too; only the result in slot 0 is written over.
    ASSERT_TRUE(callScriptNative(nullptr, "bool isStreamingCinematPlaying(string cinematName)", block));
    EXPECT_FALSE(args.getBool(0));
    scriptStringRelease(args.slotAddress(1));

    // Caching a file that is not there is the calling thread's error.
    args.setString(0, "missing");
    std::string why;
    EXPECT_FALSE(callScriptNative(nullptr, "void cacheStreamingCinemat(string cinematName)", block, &why));
    EXPECT_EQ(why, "Can't cache cinemat 'missing'.  Could not open cinemat file");
    scriptStringRelease(args.slotAddress(0));
}

} // namespace
