// Full-screen moments of the game base: videos queued by scripts and played
// between frames, the credits, the load screens drawn while a level loads,
// the letterbox bars of cinematic scenes, the skipping of a cinematic and
// the title-safe area.

#include <stdio.h>
#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "platform/asyncload.h"
#include "render/resources/chudpoly.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_struct.h"
#include "sound/st_sound_engine.h"

// ---- Videos ------------------------------------------------------------------------------

void CGameBase::queueVideo(const char* name)
{
    if (queuedVideoCount >= kMaxQueuedVideos)
        GTFO("CGame::queueVideo - too many");
    // Only the file-name part counts: a name cannot lead outside "video".
    char fileName[kMaxPath];
    splitFilename(name ? name : "", nullptr, nullptr, fileName, nullptr);
    char entry[kMaxPath];
    mergeFilename(entry, nullptr, "video", fileName, nullptr);
    char* queued = queuedVideos[queuedVideoCount];
    strncpy(queued, entry, kNameLength - 1);
    queued[kNameLength - 1] = 0;
    debugPrintf("GAME: video queued '%s'\n", queued);
    queuedVideoCount++;
}

void CGameBase::queueCredits()
{
    queueVideo("credits");
}

void CGameBase::playQueuedVideos(bool keepSoundStopped)
{
    for (int i = 0; i < queuedVideoCount; i++) {
        gSound->stopMusic();
        gSound->stopAmbience();
        gSound->pause(true, true);
        playVideo(queuedVideos[i], 0, 0);
        gAsyncLoadManager->process();
        gSound->process(0.0f);
        if (!keepSoundStopped) {
            gSound->startMusic();
            gSound->startAmbience();
            gSound->pause(false, true);
        }
    }
    queuedVideoCount = 0;
}

void CGameBase::renderCredits(const char* video, const char*, unsigned int skipButton)
{
    // The credits are a film like any other here; the message lines over it
    // belong to the game's message display.
    playVideo(video, 0, skipButton);
}

// ---- Load screens -------------------------------------------------------------------------


static void beginLoadScreen()
{
    CMini3D::setValidStates();
    CMini3D::setWindow(0.0f, 0.0f, (float)PIXX, (float)PIXY);
    CMini3D::clear(1 | 2);
    CMini3D::setDefaultMaterialStates();
}

// A white HUD polygon of the whole picture over the rectangle, at the depth,
// blended by the picture's alpha (the pose cards' rounded corners are
// clear). A picture that is not cached (a disc without it, or a cache reset
// since) draws white.
static void drawScreenQuad(textureStruct* picture, float x1, float y1, float x2, float y2, float z)
{
    CHUDPoly poly;
    poly.x = x1;
    poly.y = y1;
    poly.width = x2 - x1;
    poly.height = y2 - y1;
    poly.z = z;
    poly.texture = picture && picture->name[0] && CMini3D::isTextureInCache(picture) ? picture : nullptr;
    poly.draw(ePolyBlendAlpha, 3);
}

void CGameBase::renderLoadScreen(textureStruct* texture)
{
    beginLoadScreen();
    CMini3D::polyFlag = 0;
    CMini3D::setupFlags();
    drawScreenQuad(texture, 0.0f, 0.0f, (float)PIXX, (float)PIXY, 1.5f);
    CMini3D::polyFlag = 192;
    CMini3D::setupFlags();
}

void CGameBase::renderLoadScreenAnimated(textureStruct* background, textureStruct* picture)
{
    beginLoadScreen();
    const float w = (float)PIXX;
    const float h = (float)PIXY;
    drawScreenQuad(background, 0.0f, 0.0f, w, h, 1.2f);
    drawScreenQuad(picture, 0.109f * w, 0.148f * h, (0.109f + 0.404f) * w, (0.148f + 0.535f) * h, 1.3f);
}

// ---- Letterbox and cinematics ---------------------------------------------------------------

void CGameBase::setLetterboxMode(int mode)
{
    letterboxMode = mode;
    setAllowHeroDamageEnable(mode == 0);
    setAllowEnemyAttackEnable(mode == 0);
    setAllowHeroControlsEnable(mode == 0);
}

// The height of each bar at full size, in pixels.
int CGameBase::getLetterboxBarHeight() const
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float aspect = CMini3D::wideScreenFlag ? 4.0f / 3.0f : 1.0f;
    const float bar = ((y2 - y1) - aspect * (x2 - x1) / 2.0f) / 2.0f;
    return bar > 0.0f ? (int)bar : 0;
}

void CGameBase::advanceLetterbox()
{
    const float step = clampedFrameSeconds / 0.35f;
    letterboxAmount += letterboxMode ? step : -step;
    if (letterboxAmount < 0.0f)
        letterboxAmount = 0.0f;
    if (letterboxAmount > 1.0f)
        letterboxAmount = 1.0f;
}

void CGameBase::renderLetterbox()
{
    advanceLetterbox();
    if (letterboxAmount <= 0.0f)
        return;
    const int bar = (int)(letterboxAmount * (float)getLetterboxBarHeight());
    if (bar <= 0)
        return;
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    CMini3D::setARGB(0xFF000000u);
    CMini3D::boxFill((int)x1, (int)y1, (int)x2 - 1, (int)y1 + bar - 1);
    CMini3D::boxFill((int)x1, (int)y2 - bar, (int)x2 - 1, (int)y2 - 1);
}

bool CGameBase::canSkipCinematic()
{
    return letterboxMode != 0;
}

bool CGameBase::skipCinematic()
{
    if (!canSkipCinematic())
        return false;
    DromelVirtualMachine::selectThread(0);
    DynamicString error;
    if (DromelVirtualMachine::handleExceptionOnCurrentThread(error) < 0)
        debugPrintf("WARNING: Error skipping thread. %s\n", (const char*)error);
    return true;
}

// ---- The title-safe area ---------------------------------------------------------------------

void CGameBase::renderSafeArea()
{
    const int w = getSafeAreaSizeX();
    const int h = getSafeAreaSizeY();
    const int x = getSafeAreaBorderX();
    const int y = getSafeAreaBorderY();
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    const int blend = CMini3D::blendFlag;
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFFFF0000u);
    for (int i = 0; i < 3; i++) {
        CMini3D::hLine(x - i, y - i, x + w - 1 + i);
        CMini3D::hLine(x - i, y + h - 1 + i, x + w - 1 + i);
        CMini3D::vLine(x - i, y - i, y + h - 1 + i);
        CMini3D::vLine(x + w - 1 + i, y - i, y + h - 1 + i);
    }
    CMini3D::setARGB(a, r, g, b);
    CMini3D::blendFlag = blend;
}
