/*
 * Decides from the current level's name which part of the game gets each frame, and owns the
 * single router object that does so. The kind of level is worked out anew in each call, so no
 * stored mode can disagree with the name. Create comes first, then Initialize, which makes the
 * board reader that Process and cache use without a test. The steadiness measurement stands apart:
 * it keeps its own static state and needs no router.
 */
#include "game/RuvuGame.h"

#include <string.h>

#include <new>

#include "core/memory/flib.h"
#include "core/text/strutil.h"
#include "game/BalanceBoard.h"
#include "game/FloorGameplay.h"
#include "game/RoomGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/game.h"
#include "platform/gx/apidll_table.h"
#include "ui/hud_widgets/TextureCatalog.h"

CRuvuGame* CRuvuGame::m_pInstance;

// The words match anywhere in the name and the first hit wins, so "Ballroom" is a room and a name
// with both "ROOM" and "HALL" is also a room.
CRuvuGame::ELevelKind CRuvuGame::levelKind(const char* levelName)
{
    if (!levelName)
        return eLevelOther;
    if (stristr(levelName, "ROOM") || stristr(levelName, "TRAINING"))
        return eLevelRoom;
    if (stristr(levelName, "Routine"))
        return eLevelRoutine;
    if (stristr(levelName, "Entrance"))
        return eLevelEntrance;
    if (stristr(levelName, "HALL"))
        return eLevelHall;
    return eLevelOther;
}

// ---- Life -------------------------------------------------------------------------------------

CRuvuGame* CRuvuGame::Create()
{
    if (m_pInstance)
        return nullptr;
    m_pInstance = new (std::nothrow) CRuvuGame;
    if (m_pInstance)
        CRuvuHUD::Create();
    return m_pInstance;
}

void CRuvuGame::Release()
{
    if (m_pInstance) {
        CBalanceBoard::Release();
        CTextureCatalog::DeleteInstance();
        delete m_pInstance;
        m_pInstance = nullptr;
    }
    CRuvuHUD::Destroy();
}

bool CRuvuGame::Initialize()
{
    CBalanceBoard* board = CBalanceBoard::Create();
    // On failure the listener, the HUD and the queued load are all skipped.
    if (!board || !board->Initialize())
        return false;
    board->SetListener(gRoomGameplay);
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->init();
    if (gGame)
        gGame->loadGame(0.61f * PIXX, 0.84f * PIXY);
    return true;
}

// Process and cache must not run after this, since they use the board reader without a test.
void CRuvuGame::Shutdown()
{
    if (CBalanceBoard* board = CBalanceBoard::GetInstance()) {
        board->Shutdown();
        CBalanceBoard::Release();
    }
}

// ---- The frame --------------------------------------------------------------------------------

void CRuvuGame::Process(float dt)
{
    // The board is read before the room or floor logic so that they work with this frame's
    // weights.
    CBalanceBoard::GetInstance()->Process(dt);
    switch (levelKind(gGameBase->levelName)) {
    case eLevelRoom:
        gRoomGameplay->Process(dt);
        break;
    case eLevelRoutine:
        gRoomGameplay->ProcessRoutines(dt);
        break;
    case eLevelEntrance:
        gFloorGame->ProcessEntrance(dt);
        break;
    case eLevelHall:
        gFloorGame->Process(dt);
        break;
    case eLevelOther:
        break;
    }
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->processInput();
}

void CRuvuGame::render()
{
    // Routine levels load the room's pictures in cache but do not draw this overlay here. The HUD
    // follows and so lies on top.
    if (levelKind(gGameBase->levelName) == eLevelRoom)
        gRoomGameplay->Render();
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->renderHUD();
}

bool CRuvuGame::cache(CStrList& errors, CStrList& warnings)
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->cache();
    gFloorGame->Setup();
    gFloorGame->CacheSounds();
    // The room's pictures are loaded for the levels that show them: every
    // one of them must be on the disc, and halls and other levels draw none.
    const ELevelKind kind = levelKind(gGameBase->levelName);
    // Stays true for levels that need no room pictures. The board's own caching does not affect
    // the result.
    bool ok = true;
    if (kind == eLevelRoom || kind == eLevelRoutine)
        ok = gRoomGameplay->Cache(errors, warnings);
    CBalanceBoard::GetInstance()->Cache(errors, warnings);
    return ok;
}

void CRuvuGame::onRuvuLevelChange()
{
    const char* name = gGameBase->levelName;
    // Tests the words in the same order as levelKind, so a level is released by the branch that
    // ran it, with rooms and routines sharing one.
    if (stristr(name, "ROOM") || stristr(name, "TRAINING") || stristr(name, "ROUTINE")) {
        gRoomGameplay->Release();
    } else if (stristr(name, "Entrance")) {
        gFloorGame->UnloadFloorGameplay();
        gFloorGame->ResetProcessEnt();
    } else if (stristr(name, "HALL")) {
        gFloorGame->UnloadFloorGameplay();
    }
    // The HUD's window textures are cached again with the next level.
    CTextureCatalog::UncacheAll();
}

DynamicString CRuvuGame::getPrevLvl() const
{
    // The extension goes onto a copy, so repeated calls do not pile it up on the stored name.
    DynamicString name(previousLevel);
    name += ".lvl";
    return name;
}

// ---- The remote's steadiness ------------------------------------------------------------------

// The engine's fast square root: the bit pattern halved plus the half of 1.0's.
static float approximateSqrt(float x)
{
    union {
        float f;
        s32 i;
    } v;
    v.f = x;
    // Halving the bits halves the exponent, and the constant restores its bias: 4.0 gives exactly
    // 2.0, but 2.0 gives 1.5 instead of 1.414. The input must not be negative, and 0 gives a tiny
    // positive number.
    v.i = (v.i >> 1) + kSqrShift;
    return v.f;
}

float CRuvuGame::GetWiiMoteSteadinessCoef(float time, float period, float magnitudeWeight, float vectorWeight,
                                          float offset)
{
    // These two persist between calls and are shared by all callers, so an extra call in a frame
    // would smooth twice.
    static CVector accumulated(0.0f, 0.0f, 0.0f);
    static float smoothed = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f, magnitude = 0.0f;
    if (gGame) {
        const SControlInstance& c = gGame->controlInstances[0];
        x = c.getControlState(eControlWiiMoteAccelX);
        y = c.getControlState(eControlWiiMoteAccelY);
        z = c.getControlState(eControlWiiMoteAccelZ);
        magnitude = c.getControlState(eControlWiiMoteAccel);
    }
    // With a time of 0.02 and a period of 0.5, k is 0.04, and the magnitude keeps 96% of its old
    // value. A period of 0 takes the other branch, so nothing is divided by it.
    if (time < period) {
        const float k = time / period;
        smoothed = smoothed - smoothed * k + magnitude * k;
        if (smoothed < 0.0f)
            smoothed = 0.0f;
        // Unlike the magnitude this is a decaying sum: at k 0.04 a constant reading settles at 24
        // times its value.
        accumulated = (accumulated + CVector(x, y, z)) * (1.0f - k);
    } else {
        accumulated = CVector(x, y, z);
        smoothed = magnitude;
    }
    const float a = approximateSqrt(smoothed);
    const float lengthSquared = accumulated.x * accumulated.x + accumulated.y * accumulated.y +
                                accumulated.z * accumulated.z;
    // Two roots of the squared length give roughly the square root of the length, matching the
    // root taken of the magnitude.
    const float b = approximateSqrt(approximateSqrt(lengthSquared));
    const float sum = magnitudeWeight * a + vectorWeight * b;
    // The offset is a dead zone: with an offset of 3.5, a sum of 13.5 returns 10 and anything
    // below 3.5 counts as perfectly steady.
    return sum < offset ? 0.0f : sum - offset;
}
