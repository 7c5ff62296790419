// The disc builder's script assembler, and the sample disc's programs run in
// the script machine.

#include "discbuild/dromel_build.h"

#include <gtest/gtest.h>

#include "characters/actor_base.h"
#include "core/script_binding.h"
#include "core/text/tagged_text.h"
#include "discbuild/cinemat_build.h"
#include "framework/dromel_fixture.h"
#include "framework/dromel_isa.h"
#include "game/game.h"
#include "game/game_globals.h"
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
              "  MOVS [name], \"a;b // c\"\n"
              "  ADDI [counter], [counter], enum(\"EFlag eFlagHigh\")\n"
              "  ADDI [counter], [counter], sizeof(\"Vector\")\n"
              "  CALL code(\"void helper(int)\"), 12, zero\n"
              "  RET\n"
              "func \"void helper(int)\"\n"
              "  ADDI [counter], [counter], 100\n"
              "  RET\n");
    EXPECT_EQ(intVariable("int gCounter"), 16 + 12 + 100);
    EXPECT_EQ(stringVariable("string gName"), "a;b // c");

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

// The sample disc's programs: "global", then the sample level's (named after
// Room_Sample.lvl), whose setupLevel runs to its end and whose main idles
// every frame. They call the game's script functions too, and the level's
// opening cinematic is cached, cued and started from its disc file.
// The pose room's functions the sample level starts its room with, as the
// script calls them.
std::string gRoomCalls;

TEST_F(DromelPrograms, SampleDiscProgramsRun)
{
    TaggedTextGlobals::initClass();
    GameGlobals::initClass_IMPL();
    GameBaseGlobals::initClass_IMPL();
    CActorBase::initClass_IMPL();
    // The room's sound functions (no sound engine runs here: they find no
    // cue and change nothing).
    SoundGlobals::initClass();
    SSfxInfo::initClass();
    gRoomCalls.clear();
    scriptExportEnum("ERoomFeedback");
    scriptExportEnumValue("ERoomFeedback", "ROOM_FEEDBACK_FOOT_BOTH", 3);
    scriptExportNativeFunction(nullptr, "void initializePoseRoom(ERoomFeedback aFeedbackMethod)", [](void* block) {
        gRoomCalls += "initializePoseRoom(" + std::to_string(CScriptArgs(block).getInt(0)) + ") ";
    });
    scriptExportNativeFunction(nullptr, "void setWiiMoteFeedback(bool aFlag)", [](void* block) {
        gRoomCalls += std::string("setWiiMoteFeedback(") + (CScriptArgs(block).getBool(0) ? "true" : "false") + ") ";
    });
    scriptExportNativeFunction(nullptr, "void setPoseIcon(string aPoseImage)", [](void* block) {
        gRoomCalls += std::string("setPoseIcon(") + CScriptArgs(block).getString(0) + ")";
    });
    initAsyncIO();
    CinematGlobals::initClass();
    // The effects the room starts: no disc here, so they only count.
    scriptExportNativeFunction(nullptr, "void cacheEffect(string effectName)", [](void*) {});
    scriptExportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                               [](void* block) { CScriptArgs(block).setInt(0, 0); });
    gGame->resetMessages();
    // The mat the level's script slides.
    CActor* mat = new CActor;
    mat->setName("Mat1");
    gGame->addActorToList(mat);
    const CVector start(0.0f, 0.0f, -4.0f);
    mat->setPos(&start, nullptr);
    for (const char* name : { "global", "Room_Sample" }) {
        std::string source = readHostFile(std::string(RUVU_SOURCE_DIR "/disc-src/loose/world/") + name + ".dasm");
        ASSERT_FALSE(source.empty()) << name;
        ASSERT_EQ(addProgram(name, source), "") << name;
    }
    std::vector<u8> cinematic;
    std::string why;
    ASSERT_TRUE(convertCinematText(readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/cinemats/Room_Sample_Intro.cinsrc"),
                                   cinematic, why))
        << why;
    disc.addFile("cinemats/Room_Sample_Intro.cinemat", std::string(cinematic.begin(), cinematic.end()));
    std::string output = captureReport([&] {
        ASSERT_EQ(loadProgram("global"), "");
        ASSERT_EQ(loadProgram("Room_Sample", "global"), "");
        std::string error;
        ASSERT_EQ(runFunction("void setupLevel()", &error), eProcessTickCompleted) << error;
        DynamicString why;
        ASSERT_GE(DromelVirtualMachine::createThread("void main()", 0, DromelVirtualMachine::getProgram(2), why), 0);
        for (int frame = 0; frame < 200; frame++) {
            DromelVirtualMachine::beginTick(1.0f / 30.0f);
            ASSERT_EQ(DromelVirtualMachine::processTick(why), eProcessTickYielded) << (const char*)why;
        }
    });
    EXPECT_EQ(intVariable("int gRoomSampleFrames"), 200);
    // The room starts with both feet on the board and the remote, then
    // loads the pose's icons.
    EXPECT_EQ(gRoomCalls, "initializePoseRoom(3) setWiiMoteFeedback(true) setPoseIcon(Tree)");
    EXPECT_EQ(intVariable("int gLevelsStarted"), 1);
    EXPECT_NE(output.find("global: ready\n"), std::string::npos) << output;
    EXPECT_NE(output.find("global: starting level Room_Sample\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Room_Sample: frame 100\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Room_Sample: frame 200\n"), std::string::npos) << output;
    // Frame 100 is 20 frames into the second swing (to x = -1 ft), frame 200
    // 20 frames after its turn (x = 1 ft); y and z stay.
    EXPECT_NE(output.find("Room_Sample: Mat1 at {-1, 0, -4}\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Room_Sample: Mat1 at {1, 0, -4}\n"), std::string::npos) << output;
    EXPECT_NEAR(mat->getPos().x, 1.0f, 1e-5f);
    // The level's name was shown on screen.
    EXPECT_STREQ("Level Room_Sample", gGame->getMessage(0).text);
    CStreamingCinemat* intro = findStreamingCinemat("Room_Sample_Intro.cinemat");
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->state, CStreamingCinemat::ePlaying);
    gGame->unloadLevel();
    gGame->resetMessages();
    resetStreamingCinematCache();
    killAsyncIO();
}

} // namespace
