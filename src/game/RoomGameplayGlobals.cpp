// The pose room's script functions: a room's level script starts the room,
// names its icon and information video, switches the remote feedback, sets
// the breathing speed, reads the player's key and reads or sets the state.

#include "core/script_binding.h"
#include "core/script_checks.h"
#include "game/RoomGameplay.h"

namespace {

// Supplies this module's name to the shared argument check. The callers treat null as nothing to
// do, so the current icon or video then stays.
const char* stringArgument(const CScriptArgs& args, int slot, const char* function)
{
    return scriptStringArgument(args, slot, "RoomGameplayGlobals", function);
}

// Each proxy has this same signature so that one table can hold them all, and reads its arguments
// from the block by position. The script's enum arrives as a plain int and is cast without a range
// test.
void RoomGameplayGlobals_initializePoseRoom_proxy(void* block)
{
    CScriptArgs args(block);
    initializePoseRoom((ERoomFeedback)args.getInt(0));
}

void RoomGameplayGlobals_setPoseIcon_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = stringArgument(args, 0, "setPoseIcon"))
        setPoseIcon(name);
}

void RoomGameplayGlobals_setPoseVideo_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = stringArgument(args, 0, "setPoseVideo"))
        setPoseVideo(name);
}

// Only the flag changes here. setPoseIcon looks at it when it loads the remote's variant of the
// icon, so a script has to call this first.
void RoomGameplayGlobals_setWiiMoteFeedback_proxy(void* block)
{
    CScriptArgs args(block);
    gRoomGameplay->remoteFeedbackEnabled = args.getBool(0);
}

// A result is written to slot 0 of the same block that carries arguments in the other proxies.
void RoomGameplayGlobals_isWiiMoteFeedbackEnabled_proxy(void* block)
{
    CScriptArgs args(block);
    args.setBool(0, gRoomGameplay->remoteFeedbackEnabled);
}

void RoomGameplayGlobals_getUserInputForPoseRoom_proxy(void* block)
{
    CScriptArgs args(block);
    args.setInt(0, getUserInputForPoseRoom());
}

// Both rates apply from the next frame drawn, and the phase is not reset, so a change in
// mid-breath goes on from the current picture. A rate of 0 holds the breath at that picture.
void RoomGameplayGlobals_setPoseBreathingSpeed_proxy(void* block)
{
    CScriptArgs args(block);
    gRoomGameplay->inhaleRate = args.getFloat(0);
    gRoomGameplay->exhaleRate = args.getFloat(1);
}

// The state is simply replaced; nothing is started or stopped here.
void RoomGameplayGlobals_setPoseRoomState_proxy(void* block)
{
    CScriptArgs args(block);
    gRoomState = (ERoomState)args.getInt(0);
}

void RoomGameplayGlobals_getPoseRoomState_proxy(void* block)
{
    CScriptArgs args(block);
    args.setInt(0, gRoomState);
}

// The declaration is what the script compiles against, so its parameter order and types must agree
// with the slots its proxy reads: aInhale is float slot 0 and aExhale float slot 1.
const struct {
    const char* declaration;
    ScriptNativeFunction proxy;
} kRoomFunctions[] = {
    { "void initializePoseRoom(ERoomFeedback aFeedbackMethod)", RoomGameplayGlobals_initializePoseRoom_proxy },
    { "void setPoseIcon(string aPoseImage)", RoomGameplayGlobals_setPoseIcon_proxy },
    { "void setPoseVideo(string aPoseVideo)", RoomGameplayGlobals_setPoseVideo_proxy },
    { "void setWiiMoteFeedback(bool aFlag)", RoomGameplayGlobals_setWiiMoteFeedback_proxy },
    { "bool isWiiMoteFeedbackEnabled()", RoomGameplayGlobals_isWiiMoteFeedbackEnabled_proxy },
    { "ERoomKey getUserInputForPoseRoom()", RoomGameplayGlobals_getUserInputForPoseRoom_proxy },
    { "void setPoseBreathingSpeed(float aInhale, float aExhale)", RoomGameplayGlobals_setPoseBreathingSpeed_proxy },
    { "void setPoseRoomState(ERoomState aState)", RoomGameplayGlobals_setPoseRoomState_proxy },
    { "ERoomState getPoseRoomState()", RoomGameplayGlobals_getPoseRoomState_proxy },
};

struct SEnumValue {
    const char* name;
    int value;
};

// States cross between script and C++ as bare numbers, so these values must equal those of
// ERoomState. If one side were renumbered alone, a script would set a different state without any
// error.
const SEnumValue kRoomStates[] = {
    { "ROOM_STATE_NONE", 0 },
    { "ROOM_STATE_WELCOME", 1 },
    { "ROOM_STATE_VIEW", 2 },
    { "ROOM_STATE_PICK_ACCESSORY", 3 },
    { "ROOM_STATE_TRY_WIIMOTE", 4 },
    { "ROOM_STATE_TRY_BLC_SETUP", 5 },
    { "ROOM_STATE_TRY_BLC_LOAD_CHECK", 6 },
    { "ROOM_STATE_TRY_BLC", 7 },
    { "ROOM_STATE_TRY", 8 },
    { "ROOM_STATE_BLC_OPCHECK", 9 },
    { "ROOM_STATE_BLC_BATTERY_LOW", 10 },
    { "ROOM_STATE_BLC_LOAD_EXCEED", 11 },
    { "ROOM_STATE_EXIT", 12 },
};
const SEnumValue kRoomKeys[] = {
    { "ROOM_KEY_NONE", 0 }, { "ROOM_KEY_A", 1 },     { "ROOM_KEY_B", 2 },    { "ROOM_KEY_LEFT", 3 },
    { "ROOM_KEY_RIGHT", 4 }, { "ROOM_KEY_UP", 5 }, { "ROOM_KEY_DOWN", 6 },
};
// The values 1 to 6 also select the row of the ramp tables, after subtracting 1.
const SEnumValue kRoomFeedbacks[] = {
    { "ROOM_FEEDBACK_NONE", 0 },       { "ROOM_FEEDBACK_FOOT_LEFT", 1 }, { "ROOM_FEEDBACK_FOOT_RIGHT", 2 },
    { "ROOM_FEEDBACK_FOOT_BOTH", 3 },  { "ROOM_FEEDBACK_HAND_LEFT", 4 }, { "ROOM_FEEDBACK_HAND_RIGHT", 5 },
    { "ROOM_FEEDBACK_HAND_BOTH", 6 },
};

// The array's length is deduced from the reference, so a row added to a table is exported without
// a count to update.
template <int N>
void exportEnum(const char* name, const SEnumValue (&values)[N])
{
    scriptExportEnum(name);
    for (const SEnumValue& v : values)
        scriptExportEnumValue(name, v.name, v.value);
}

} // namespace

void RoomGameplayGlobals::initClass()
{
    initClass_IMPL();
}

void RoomGameplayGlobals::initClass_IMPL()
{
    // The enums are exported first because the function declarations below use their names as
    // types.
    exportEnum("ERoomState", kRoomStates);
    exportEnum("ERoomKey", kRoomKeys);
    exportEnum("ERoomFeedback", kRoomFeedbacks);
    for (const auto& f : kRoomFunctions)
        scriptExportNativeFunction(nullptr, f.declaration, f.proxy);
}
