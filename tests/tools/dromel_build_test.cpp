// The disc builder's script assembler, and the sample disc's programs run in
// the script machine.

#include "discbuild/dromel_build.h"

#include <gtest/gtest.h>

#include "actorbase/actor_base.h"
#include "core/script_binding.h"
#include "core/text/tagged_text.h"
#include "discbuild/cinemat_build.h"
#include "framework/dromel_fixture.h"
#include "framework/dromel_isa.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "actorbase/actor_base_globals.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase_globals.h"
#include "platform/system.h"
#include "sound/st_sound_script.h"
#include "support/test_support.h"

namespace {

const char kMinimal[] = "func \"void __p_init()\"\n  RET\n";

TEST(DromelAssembler, Refusals)
{
    struct SCase {
        std::string source;
        std::string error;
    } const kCases[] = {
        { "", "the program has no code" },
        { "func \"void main()\"\n  RET\n", "the program needs its initialisation function func \"void __p_init()\"" },
        { std::string(kMinimal) + "  MOVX [fp+8], one\n", "line 3: unknown mnemonic MOVX" },
        { std::string(kMinimal) + "  MOVI [fp+8]\n", "line 3: MOVI takes 2 operands" },
        { std::string(kMinimal) + "  RET one\n", "line 3: RET takes 0 operands" },
        { std::string(kMinimal) + "  JMP nowhere\n", "line 3: undefined label nowhere" },
        { std::string(kMinimal) + "  MOVI [count], one\n", "line 3: undefined variable count" },
        { std::string(kMinimal) + "  MOVI [fp+8], 1.5.2\n", "line 3: bad operand 1.5.2" },
        { std::string(kMinimal) + "  MOVI [[fp+8]+70000], one\n",
          "line 3: an indirect operand is [[fp+N]+M] with N and M of 16 bits" },
        { std::string(kMinimal) + "  MOVS [fp+8], \"bad\\q\"\n", "line 3: bad string \"bad\\q\"" },
        { std::string(kMinimal) + "  CALL function(\"x\"), zero, zero\n", "line 3: unknown operand form 'function'" },
        { std::string(kMinimal) + "loop:\nloop:\n", "line 4: label loop defined twice" },
        { std::string(kMinimal) + "var v 0\n", "line 3: var takes a name, a size in bytes and an optional declaration" },
        { std::string(kMinimal) + "export C 1 \"void f()\"\n",
          "line 3: export makes kinds I, S and M; functions and variables export themselves" },
        { std::string(kMinimal) + "  MOVS [fp+8], \"" + std::string(600, 'x') + "\"\n",
          "a line of the program file would be longer than 511 characters: 0 \"" + std::string(37, 'x') + "..." },
        { std::string(kMinimal) + "  MOVS [fp+8], \"see http://x\"\n",
          "a line of the program file would hold \"//\", which the program loader reads as the start of a comment: "
          "0 \"see http://x\"" },
    };
    for (const SCase& c : kCases) {
        std::string program, error;
        EXPECT_FALSE(assembleDromel(c.source, "p", program, error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST(DromelAssembler, Encodings)
{
    struct SCase {
        const char* instruction;
        const char* line;   // the CODE line of the instruction at address 1
    } const kCases[] = {
        { "RET", "1 : 0000" },
        { "MOVI [fp+8], one", "1 : 0586 0008" },
        { "ADDF [fp-4], 1.5, zero", "1 : 1192 fffc 3fc0 0000" },
        { "MOVI [fp+40000], -2", "1 : 0b06 0000 9c40 fffe" },
        { "MOVI [[fp+8]+-4], [[fp+12]]", "1 : 1f86 0008 fffc 000c 0000" },
        { "JMP here\nhere:", "1 : 0225 0000 0003" },
        { "ALLOCTHREAD [fp+8], 100000, 16", "1 : 51c1 0008 0001 86a0 0010" },
    };
    for (const SCase& c : kCases) {
        std::string program, error;
        ASSERT_TRUE(assembleDromel(std::string(kMinimal) + "  " + c.instruction + "\n", "p", program, error))
            << c.instruction << ": " << error;
        EXPECT_NE(program.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.instruction << "\n"
                                                                                      << program;
    }
}

class DromelPrograms : public DromelMachine {};

// Strings, variables, exports, fixups and assumptions come through the
// loader as the source meant them.
TEST_F(DromelPrograms, AssembledProgramsRun)
{
    load("p", "var counter 4 \"int gCounter\"\n"
              "var name 4 \"string gName\"\n"
              "assume S \"sizeof(Vector)\" 12\n"
              "export I 0x10 \"EFlag eFlagHigh\"\n"
              "func \"void __p_init()\"  ; comments after code\n"
              "  CTRSTR [name], zero\n"
              "  MOVS [name], \"a;b / c\"\n"
              "  ADDI [counter], [counter], enum(\"EFlag eFlagHigh\")\n"
              "  ADDI [counter], [counter], sizeof(\"Vector\")\n"
              "  CALL code(\"void helper(int)\"), 12, zero\n"
              "  RET\n"
              "func \"void helper(int)\"\n"
              "  ADDI [counter], [counter], 100\n"
              "  RET\n");
    EXPECT_EQ(intVariable("int gCounter"), 16 + 12 + 100);
    EXPECT_EQ(stringVariable("string gName"), "a;b / c");

    std::string text, error;
    ASSERT_TRUE(assembleDromel("assume S \"sizeof(Vector)\" 16\nfunc \"void __q_init()\"\n  RET\n", "q", text, error));
    addProgramText("q", text);
    EXPECT_EQ(loadProgram("q"), "Can't load q.dromel.  Script is out of date and must be recompiled.  Assumption "
                                "sizeof(Vector)=16 at line 5 failed\n\n");
}

// A member native names its class before the function; the object comes
// after the result slots of its argument block.
TEST_F(DromelPrograms, MemberNativesAreCalledWithTheirObject)
{
    static s32 object = 21;
    scriptExportNativeFunction("CCounter", "int twice(int extra)", [](void* block) {
        CScriptArgs args(block);
        const s32* self = (const s32*)args.getPointer(1);
        args.setInt(0, 2 * *self + args.getInt(2));
    });
    DromelVirtualMachine::exportGlobalVariable("CCounter gCounterObject", &object, nullptr, nullptr);
    load("p", "var result 4 \"int gResult\"\n"
              "func \"void __p_init()\"\n"
              "  RET\n"
              "func \"void run()\"\n"
              "  MOVI [fp+12], global(\"CCounter gCounterObject\")\n"
              "  MOVI [fp+16], 3\n"
              "  CALL native(\"int CCounter::twice(int extra)\"), zero, 8\n"
              "  MOVI [result], [fp+8]\n"
              "  RET\n");
    std::string error;
    ASSERT_EQ(runFunction("void run()", &error, 16), eProcessTickCompleted) << error;
    EXPECT_EQ(intVariable("int gResult"), 45);
}

// The sample disc's programs: "global", then a pose room's (named after its
// level), whose setupLevel runs to its end and whose main idles every frame.
// They call the game's script functions too, and the level's opening
// cinematic is cached, cued and started from its disc file. Every pose room
// the halls and the menus reach runs the global program's room, so each
// starts, sounds and looks the same: the calls of the room's functions,
// effects and sound, in the order the script makes them, are recorded.
std::string gRoomCalls;

void recordCall(const std::string& call)
{
    gRoomCalls += call + " ";
}

std::string stringArgument(void* block, int slot)
{
    const char* text = CScriptArgs(block).getString(slot);
    return text ? text : "<null>";
}

void exportRoomRecorders()
{
    scriptExportEnum("ERoomFeedback");
    scriptExportEnumValue("ERoomFeedback", "ROOM_FEEDBACK_FOOT_BOTH", 3);
    scriptExportNativeFunction(nullptr, "void initializePoseRoom(ERoomFeedback aFeedbackMethod)", [](void* block) {
        recordCall("initializePoseRoom(" + std::to_string(CScriptArgs(block).getInt(0)) + ")");
    });
    scriptExportNativeFunction(nullptr, "void setWiiMoteFeedback(bool aFlag)", [](void* block) {
        recordCall(std::string("setWiiMoteFeedback(") + (CScriptArgs(block).getBool(0) ? "true" : "false") + ")");
    });
    scriptExportNativeFunction(nullptr, "void setPoseIcon(string aPoseImage)",
                               [](void* block) { recordCall("setPoseIcon(" + stringArgument(block, 0) + ")"); });
    // The effects: no disc here, so they only count.
    scriptExportNativeFunction(nullptr, "void cacheEffect(string effectName)",
                               [](void* block) { recordCall("cacheEffect(" + stringArgument(block, 0) + ")"); });
    scriptExportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                               [](void* block) {
                                   recordCall("startEffect(" + stringArgument(block, 1) + ")");
                                   CScriptArgs(block).setInt(0, 0);
                               });
    // The room is in its welcome: the lamps record their switching, and the
    // pose is never tried, so the haze is never asked to clear.
    scriptExportEnum("ERoomState");
    scriptExportEnumValue("ERoomState", "ROOM_STATE_WELCOME", 1);
    scriptExportEnumValue("ERoomState", "ROOM_STATE_TRY_WIIMOTE", 4);
    scriptExportEnumValue("ERoomState", "ROOM_STATE_TRY_BLC", 7);
    scriptExportEnumValue("ERoomState", "ROOM_STATE_TRY", 8);
    // Asked every frame by the haze's check, so not recorded.
    scriptExportNativeFunction(nullptr, "ERoomState getPoseRoomState()",
                               [](void* block) { CScriptArgs(block).setInt(0, 1); });
    scriptExportNativeFunction("CLiteBulb", "void activate(bool flag)", [](void* block) {
        CScriptArgs args(block);
        const CActorBase* lamp = scriptActorObject(args, 0, "CLiteBulb", "activate", nullptr);
        recordCall(std::string(lamp ? lamp->getName() : "<none>") + ".activate(" + (args.getBool(1) ? "true" : "false") +
                   ")");
    });
    DromelVirtualMachine::exportClass("CVolFog", "CActor", -1);
    scriptExportNativeFunction("CVolFog", "void dissipateFog()", [](void*) { recordCall("dissipateFog"); });
    // The sound: no sound engine runs here.
    SSfxInfo::initClass();
    scriptExportEnum("EControllerSpeaker");
    scriptExportEnumValue("EControllerSpeaker", "eControllerSpeaker_1", eControllerSpeaker_1);
    scriptExportEnumValue("EControllerSpeaker", "eControllerSpeaker_Only", eControllerSpeaker_Only);
    scriptExportNativeFunction(nullptr, "void loadMixSnapshot(string name)",
                               [](void* block) { recordCall("loadMixSnapshot(" + stringArgument(block, 0) + ")"); });
    scriptExportNativeFunction(nullptr, "bool setMusic(string name)",
                               [](void* block) { recordCall("setMusic(" + stringArgument(block, 1) + ")"); });
    scriptExportNativeFunction(nullptr, "bool setAmbience(string name)",
                               [](void* block) { recordCall("setAmbience(" + stringArgument(block, 1) + ")"); });
    scriptExportNativeFunction(nullptr, "bool setReverb(string name)",
                               [](void* block) { recordCall("setReverb(" + stringArgument(block, 1) + ")"); });
    scriptExportNativeFunction(nullptr, "bool cacheSfx(string name)",
                               [](void* block) { recordCall("cacheSfx(" + stringArgument(block, 1) + ")"); });
    scriptExportNativeFunction(nullptr, "void setSfxInfo(@SSfxInfo info, string name)",
                               [](void* block) { recordCall("setSfxInfo(" + stringArgument(block, 1) + ")"); });
    scriptExportNativeFunction(nullptr, "void addSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)",
                               [](void* block) {
                                   recordCall("addSfxControllerSpeakerInfo(" +
                                              std::to_string(CScriptArgs(block).getInt(1)) + ")");
                               });
    scriptExportNativeFunction(nullptr, "int startSfxInfo(@SSfxInfo info)", [](void* block) {
        recordCall("startSfxInfo");
        CScriptArgs(block).setInt(0, 0);
    });
}

TEST_F(DromelPrograms, EveryPoseRoomRunsTheSampleRoom)
{
    TaggedTextGlobals::initClass();
    GameGlobals::initClass_IMPL();
    GameBaseGlobals::initClass_IMPL();
    CActorBase::initClass_IMPL();
    exportRoomRecorders();
    initAsyncIO();
    CinematGlobals::initClass();
    gGame->resetMessages();
    // The mat the room's script slides, and one lamp of the two the room
    // lights (a room without the other skips it).
    CActor* mat = new CActor;
    mat->setName("Mat1");
    gGame->addActorToList(mat);
    CActor* lamp = new CActor;
    lamp->setName("Lamp1");
    gGame->addActorToList(lamp);
    std::vector<u8> cinematic;
    std::string why;
    ASSERT_TRUE(convertCinematText(readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/cinemats/Room_Sample_Intro.cinsrc"),
                                   cinematic, why))
        << why;
    disc.addFile("cinemats/Room_Sample_Intro.cinemat", std::string(cinematic.begin(), cinematic.end()));
    // The room starts with both feet on the board and the remote, loads the
    // pose's icons, caches its effects and lights the incense; from its
    // first frame the room's mix, no music, its air and reverb, and the
    // chime on remote 1 alone; on that frame, in the welcome, it switches
    // its lamps on; the petals bloom at frame 60.
    const std::string kCalls =
        "initializePoseRoom(3) setWiiMoteFeedback(true) setPoseIcon(Tree) cacheEffect(incense_smoke) "
        "cacheEffect(pose_bloom) startEffect(incense_smoke) "
        "loadMixSnapshot(PoseRoom) setMusic() setAmbience(AMB/AMB_PoseRoom) setReverb(Room) "
        "cacheSfx(SFX/SFX_PoseChime) setSfxInfo(SFX/SFX_PoseChime) addSfxControllerSpeakerInfo(" +
        std::to_string(eControllerSpeaker_1) + ") addSfxControllerSpeakerInfo(" +
        std::to_string(eControllerSpeaker_Only) + ") startSfxInfo Lamp1.activate(true) "
        "startEffect(pose_bloom) ";
    for (const char* room : { "Room_Sample", "Room_Tree", "Room_Tree2", "Room_Tree3", "Room_Tree4" }) {
        SCOPED_TRACE(room);
        gRoomCalls.clear();
        const CVector start(0.0f, 0.0f, -4.0f);
        mat->setPos(&start, nullptr);
        for (const char* name : { "global", room }) {
            std::string source = readHostFile(std::string(RUVU_SOURCE_DIR "/disc-src/loose/world/") + name + ".dasm");
            ASSERT_FALSE(source.empty()) << name;
            ASSERT_EQ(addProgram(name, source), "") << name;
        }
        std::string output = captureReport([&] {
            ASSERT_EQ(loadProgram("global"), "");
            ASSERT_EQ(loadProgram(room, "global"), "");
            std::string error;
            ASSERT_EQ(runFunction("void setupLevel()", &error), eProcessTickCompleted) << error;
            DynamicString why;
            DromelProgram* program = DromelVirtualMachine::getProgram(DromelVirtualMachine::findProgramByName(room));
            ASSERT_GE(DromelVirtualMachine::createThread("void main()", 0, program, why), 0);
            for (int frame = 0; frame < 200; frame++) {
                DromelVirtualMachine::beginTick(1.0f / 30.0f);
                ASSERT_EQ(DromelVirtualMachine::processTick(why), eProcessTickYielded) << (const char*)why;
            }
        });
        EXPECT_EQ(intVariable("int gPoseRoomFrames"), 200);
        EXPECT_EQ(gRoomCalls, kCalls);
        EXPECT_EQ(intVariable("int gLevelsStarted"), 1);
        const std::string name = room;
        EXPECT_NE(output.find("global: ready\n"), std::string::npos) << output;
        EXPECT_NE(output.find("global: starting level " + name + "\n"), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": cinematic frame "), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": frame 100\n"), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": frame 200\n"), std::string::npos) << output;
        // Frame 100 is 20 frames into the second swing (to x = -1 ft), frame
        // 200 20 frames after its turn (x = 1 ft); y and z stay.
        EXPECT_NE(output.find(name + ": Mat1 at {-1, 0, -4}\n"), std::string::npos) << output;
        EXPECT_NE(output.find(name + ": Mat1 at {1, 0, -4}\n"), std::string::npos) << output;
        EXPECT_NEAR(mat->getPos().x, 1.0f, 1e-5f);
        // The level's name was shown on screen.
        EXPECT_STREQ(("Level " + name).c_str(), gGame->getMessage(0).text);
        CStreamingCinemat* intro = findStreamingCinemat("Room_Sample_Intro.cinemat");
        ASSERT_TRUE(intro);
        EXPECT_EQ(intro->state, CStreamingCinemat::ePlaying);
        DromelVirtualMachine::killAllThreads();
        DromelVirtualMachine::unloadAllUserPrograms();
        gGame->resetMessages();
        resetStreamingCinematCache();
    }
    gGame->unloadLevel();
    killAsyncIO();
}

} // namespace
