/*
 * Sets up and tears down the surroundings of one pose room test, and feeds input to the board
 * reader frame by frame. SetUp brings up the controls, the texture cache and its recording back
 * end before the board reader is made. Tests then put script lines in with inputLinef, add picture
 * files to the disc and step the board with boardFrames. The controls, cache, reader and HOME
 * flags are globals, so TearDown has to clear them for the next test.
 */
#include "room_fixture.h"

#include <stdarg.h>
#include <stdio.h>

#include "console/host_input.h"
#include "console/wpad.h"
#include "core/memory/scratch.h"
#include "game/RoomGameplay.h"
#include "platform/wiicont.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/input_support.h"
#include "support/material_support.h"

namespace {

int gNextHandle;

// Built once and shared. The counter is raised before it is returned, so the first handle is 1,
// and it is not set back between tests.
const SAPIDLLEntries& roomHandleEntries()
{
    static const SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.allocateTexture = [](const SAPITextureFormat*, int) -> int { return ++gNextHandle; };
        return c;
    }();
    return e;
}

} // namespace

void inputLinef(const char* format, ...)
{
    // Holds 255 characters and the terminator; vsnprintf cuts a longer line short.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    inputLine(line);
}

void RoomWorld::SetUp()
{
    hostInputReset();
    // The game's start-up takes the scratch stack that posing models uses.
    if (!gScratchMemory)
        initScratchMemory();
    initControls();
    CMini3D::init();
    initTexture(768);
    bindRecordingEntries(roomHandleEntries(), 1);
    board = CBalanceBoard::Create();
    board->Initialize();
    board->SetListener(gRoomGameplay);
}

void RoomWorld::TearDown()
{
    CBalanceBoard::Release();
    gRoomGameplay->Release();
    // Runs while the recording entries are still bound, so what the cache does on the way out
    // reaches them.
    killTexture();
    unbindRecordingEntries();
    killControls();
    hostInputReset();
    gDisabledHome = gDisplayHomeDisabled = false;
}

void RoomWorld::addTexture(const std::string& name, int width, int height)
{
    // The cast comes first so the product is computed in size_t. The default 8 x 8 picture takes
    // 256 bytes, all white and opaque.
    std::vector<u8> rgba((size_t)width * height * 4, 0xFF);
    disc.addFile("art/" + name + ".tex", textureFileBytes(17, width, height, rgba));
}

void RoomWorld::addRoomTextures()
{
    for (const char* name : { "nohome", "ui/foot/left_foot", "ui/foot/right_foot", "ui/hand/left_hand",
                              "ui/hand/right_hand", "ui/Lung_base", "ui/wiimote/Back", "ui/wiimote/Hand_Mark",
                              "ui/wiimote/Hand_Glow", "ui/wiimote/Hand_on_Mark", "ui/foot_double_bg",
                              "ui/icons/icon_border", "ui/icons/Step_OFF_Board", "ui/icons/Step_ON_Board",
                              "ui/icons/Switch_On_Board", "ui/icons/Information_Notice", "ui/icons/System_Notice",
                              "ui/icons/Battery_Low", "ui/icons/BOTH_Hands_on_Board", "ui/icons/LEFT_hand_on_Board",
                              "ui/icons/RIGHT_hand_on_Board", "ui/icons/LEFT_foot_on_Board",
                              "ui/icons/RIGHT_foot_on_Board", "ui/icons/both_feet_on_board", "ui/icons/Load_Exceed" })
        addTexture(name);
    char name[64];
    // The end is included: 61 names, from Breathe_0000 to Breathe_0060.
    for (int i = 0; i <= 60; i++) {
        snprintf(name, sizeof name, "ui/lungs/Breathe_%04d", i);
        addTexture(name);
    }
    for (const char* prefix : { "ui/foot/double/right/tr_", "ui/foot/double/right/br_", "ui/foot/double/left/tl_",
                                "ui/foot/double/left/bl_" })
        for (int k = 1; k <= 32; k++) {
            // Numbering starts at 1 with two digits, so the first prefix gives tr_01 to tr_32.
            snprintf(name, sizeof name, "%s%02d", prefix, k);
            addTexture(name);
        }
}

void RoomWorld::boardFrames(int n, float dt)
{
    for (int i = 0; i < n; i++) {
        WPADHostPump();
        pollControls(true);
        board->Process(dt);
    }
}
