/*
 * Keeps the picture settings as static state, moves eighteen of them gradually to their targets
 * and hands the depth-of-field planes to the Wii renderer. The setters for the moving values store
 * a target and start a move; process then blends each value from its last to its desired copy as
 * lerpTimer falls to zero. beginMainScene loads the planes and opens the oversize EFB mode before
 * the scene, and render closes that mode after it. The planes themselves change at once, without a
 * blend.
 */
#include "render/scene/post_process_fx.h"

#include <string.h>

#include "core/memory/profile.h"
#include "core/vartable.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/scene/render_switches.h"

static ProfileTag gTagRender("CPostProcessFx_render");
static ProfileTag gTagRenderDOF("CPostProcessFx_renderDOF");
static ProfileTag gTagProcess("CPostProcessFx_process");

// Aligned as the script machine wants every exported address.
alignas(8) static CPostProcessFx thePostProcessFx;
CPostProcessFx* gPostProcessFx = &thePostProcessFx;

SDOFPlanes CPostProcessFx::dofPlanes = {0.0f, 0.0f, 0.0f, 0.0f};
SDOFPlanes CPostProcessFx::desiredPlanes = {0.0f, 0.0f, 0.0f, 0.0f};
bool CPostProcessFx::enableDOF = false;
bool CPostProcessFx::enableHDR = true;
float CPostProcessFx::exposure = 1.0f, CPostProcessFx::lastExposure = 1.0f, CPostProcessFx::desiredExposure = 1.0f;
float CPostProcessFx::emissive = 1.0f, CPostProcessFx::lastEmissive = 1.0f, CPostProcessFx::desiredEmissive = 1.0f;
float CPostProcessFx::saturation = 1.0f, CPostProcessFx::lastSaturation = 1.0f,
      CPostProcessFx::desiredSaturation = 1.0f;
float CPostProcessFx::brightThreshold = 1.0f, CPostProcessFx::lastBrightThreshold = 1.0f,
      CPostProcessFx::desiredBrightThreshold = 1.0f;
float CPostProcessFx::bloomIntensity = 2.0f, CPostProcessFx::lastBloomIntensity = 2.0f,
      CPostProcessFx::desiredBloomIntensity = 2.0f;
float CPostProcessFx::bloomMultiplier = 1.0f, CPostProcessFx::lastBloomMultiplier = 1.0f,
      CPostProcessFx::desiredBloomMultiplier = 1.0f;
float CPostProcessFx::bloomSize = 1.0f, CPostProcessFx::lastBloomSize = 1.0f, CPostProcessFx::desiredBloomSize = 1.0f;
float CPostProcessFx::contrast = 1.0f, CPostProcessFx::lastContrast = 1.0f, CPostProcessFx::desiredContrast = 1.0f;
float CPostProcessFx::brightness = 0.0f, CPostProcessFx::lastBrightness = 0.0f,
      CPostProcessFx::desiredBrightness = 0.0f;
#define LEVELS {{0.0f, 1.0f, 255.0f}, {0.0f, 1.0f, 255.0f}, {0.0f, 1.0f, 255.0f}}
// Indexed by channel, then by level; each channel starts at 0, 1 and 255.
float CPostProcessFx::colourLevel[3][3] = LEVELS;
float CPostProcessFx::lastColourLevel[3][3] = LEVELS;
float CPostProcessFx::desiredColourLevel[3][3] = LEVELS;
#undef LEVELS
// The weight still given to the last values: zero means no move is running.
float CPostProcessFx::lerpTimer = 0.0f;
bool CPostProcessFx::enableFilmGrain = false;
float CPostProcessFx::grainSize = 1.2f;
float CPostProcessFx::grainValue = 0.2f;
float CPostProcessFx::blurAmount = 0.0f;

// Copies the bit pattern rather than converting the number, so 0.7f becomes 0x3F333333 and not 0.
static u32 floatBits(float f)
{
    u32 u;
    memcpy(&u, &f, sizeof u);
    return u;
}
// Slot 1 holds the raw bits of a float; the other slots are plain integers.
u32 CPostProcessFx::gen2Settings[5] = {220, floatBits(0.7f), 500, 100, 31};

namespace {

struct STriple {
    float* value;
    float* last;
    float* desired;
};

// The interpolated parameters, each with where its move starts and ends.
int getTriples(STriple* t)
{
    // The order matters: reset matches the first nine entries to its defaults by index and works
    // out the colour levels from the position after them. The caller's array needs room for all
    // eighteen.
    int n = 0;
    t[n++] = {&CPostProcessFx::exposure, &CPostProcessFx::lastExposure, &CPostProcessFx::desiredExposure};
    t[n++] = {&CPostProcessFx::emissive, &CPostProcessFx::lastEmissive, &CPostProcessFx::desiredEmissive};
    t[n++] = {&CPostProcessFx::saturation, &CPostProcessFx::lastSaturation, &CPostProcessFx::desiredSaturation};
    t[n++] = {&CPostProcessFx::brightThreshold, &CPostProcessFx::lastBrightThreshold,
              &CPostProcessFx::desiredBrightThreshold};
    t[n++] = {&CPostProcessFx::bloomIntensity, &CPostProcessFx::lastBloomIntensity,
              &CPostProcessFx::desiredBloomIntensity};
    t[n++] = {&CPostProcessFx::bloomMultiplier, &CPostProcessFx::lastBloomMultiplier,
              &CPostProcessFx::desiredBloomMultiplier};
    t[n++] = {&CPostProcessFx::bloomSize, &CPostProcessFx::lastBloomSize, &CPostProcessFx::desiredBloomSize};
    t[n++] = {&CPostProcessFx::contrast, &CPostProcessFx::lastContrast, &CPostProcessFx::desiredContrast};
    t[n++] = {&CPostProcessFx::brightness, &CPostProcessFx::lastBrightness, &CPostProcessFx::desiredBrightness};
    for (int c = 0; c < 3; c++)
        for (int w = 0; w < 3; w++)
            t[n++] = {&CPostProcessFx::colourLevel[c][w], &CPostProcessFx::lastColourLevel[c][w],
                      &CPostProcessFx::desiredColourLevel[c][w]};
    return n;
}

// Needs lo <= hi. A NaN fails both comparisons and comes back unchanged.
float clampTo(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool debugInfoRegistered = false;

} // namespace

void CPostProcessFx::initDebugInfo()
{
    // reset calls this each time, but the variables must be registered only once.
    if (debugInfoRegistered)
        return;
    debugInfoRegistered = true;
    const char* c = "PostProcessFx";
    gGVars->insertBool(c, "DOF Enable", &enableDOF);
    gGVars->insertFloat(c, "DOF near start depth", &dofPlanes.nearStartDepth, 0.0f, 100.0f, 0.5f);
    gGVars->insertFloat(c, "DOF near end depth", &dofPlanes.nearEndDepth, 0.0f, 100.0f, 0.5f);
    gGVars->insertFloat(c, "DOF far start depth", &dofPlanes.farStartDepth, 0.0f, 1000.0f, 1.0f);
    gGVars->insertFloat(c, "DOF far end depth", &dofPlanes.farEndDepth, 0.0f, 1000.0f, 1.0f);
    gGVars->insertBool(c, "enableHDR", &enableHDR);
    // This edits the live value, not the target. While a move runs, process overwrites the edit;
    // otherwise it adopts it as both last and desired.
    gGVars->insertFloat(c, "exposure", &exposure, 0.0f, 1.0f, 0.01f);
}

// Puts value, last and desired on the same number, so nothing is left to blend. The enable flags,
// blurAmount and gen2Settings keep what they had.
void CPostProcessFx::reset()
{
    initDebugInfo();
    STriple t[kInterpolatedCount];
    const int n = getTriples(t);
    // Every parameter's level default: the start values but for exposure.
    const float defaults[9] = {0.9f, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    for (int i = 0; i < n; i++) {
        // From index 9 on, the entries run channel by channel in threes. Index 13, for example,
        // gives (13 - 9) % 3 = 1, the middle level of channel 1, so 1.0.
        const float v = i < 9 ? defaults[i] : (i - 9) % 3 == 0 ? 0.0f : (i - 9) % 3 == 1 ? 1.0f : 255.0f;
        *t[i].value = *t[i].last = *t[i].desired = v;
    }
    const SDOFPlanes planes = {(float)kDefaultDOFNearStartDepth, (float)kDefaultDOFNearEndDepth,
                               (float)kDefaultDOFFarStartDepth, (float)kDefaultDOFFarEndDepth};
    dofPlanes = desiredPlanes = planes;
    lerpTimer = 0.0f;
    enableFilmGrain = false;
    grainSize = 1.2f;
    grainValue = 0.2f;
}

// Advances the running move by dt, or, when none runs, takes the current values as the start of
// the next one.
void CPostProcessFx::process(float dt)
{
    PROFILE_ENTER(gTagProcess);
    STriple tr[kInterpolatedCount];
    const int n = getTriples(tr);
    if (lerpTimer > 0.0f) {
        // Stops at zero so that a long frame cannot overshoot; at t = 0 the blend below gives
        // exactly the desired value.
        const float t = lerpTimer - dt > 0.0f ? lerpTimer - dt : 0.0f;
        // With the timer at 1 and dt 0.25, t is 0.75: an exposure going from 0.9 to 0.5 becomes
        // 0.25 * 0.5 + 0.75 * 0.9 = 0.8.
        for (int i = 0; i < n; i++)
            *tr[i].value = (1.0f - t) * *tr[i].desired + t * *tr[i].last;
        lerpTimer = t;
    } else {
        // Directly written values survive here, but a desired value stored without starting the
        // timer would be lost.
        for (int i = 0; i < n; i++)
            *tr[i].last = *tr[i].desired = *tr[i].value;
    }
    PROFILE_EXIT(gTagProcess);
}

void CPostProcessFx::beginMainScene()
{
    if (enableDOF) {
        gWiiRendDOFStrength = 1.0f;
        // Going away from the camera, the near pair runs from blurry to focused and the far pair
        // from focused to blurry.
        gWiiRendDOFNearBlurry = dofPlanes.nearStartDepth;
        gWiiRendDOFNearFocus = dofPlanes.nearEndDepth;
        gWiiRendDOFFarFocus = dofPlanes.farStartDepth;
        gWiiRendDOFFarBlurry = dofPlanes.farEndDepth;
    } else {
        // Only the strength is cleared; the renderer's plane depths keep their earlier values.
        gWiiRendDOFStrength = 0.0f;
    }
    wiiRendBeginOversizeEFBMode();
}

void CPostProcessFx::endMainScene() {}

void CPostProcessFx::render()
{
    PROFILE_ENTER(gTagRender);
    // Cube map and texture renders pass through without touching the mode or the strength set for
    // the main scene.
    if (!CMini3D::inCubeMapRender && !CMini3D::renderToTextureFlag && gRenderPostProcessFX) {
        wiiRendEndOversizeEFBMode();
        gWiiRendDOFStrength = 0.0f;
    }
    PROFILE_EXIT(gTagRender);
}

// These setters change only the target, so the visible value follows in later process calls. The
// target is stored unclamped.
void CPostProcessFx::setExposure(float v) { desiredExposure = v; startInterpolation(); }
void CPostProcessFx::setEmissive(float v) { desiredEmissive = v; startInterpolation(); }
void CPostProcessFx::setSaturation(float v) { desiredSaturation = v; startInterpolation(); }
void CPostProcessFx::setBloomIntensity(float v) { desiredBloomIntensity = v; startInterpolation(); }
// Out-of-range requests are clamped before they become the target: a contrast of 3 moves to 2.
void CPostProcessFx::setContrast(float v) { desiredContrast = clampTo(v, 0.0f, 2.0f); startInterpolation(); }
void CPostProcessFx::setBrightness(float v) { desiredBrightness = clampTo(v, -1.0f, 1.0f); startInterpolation(); }

// Zero and negative thresholds are refused with false, leaving the current target and any running
// move as they were.
bool CPostProcessFx::setBrightThreshold(float v)
{
    if (v <= 0.0f)
        return false;
    desiredBrightThreshold = v;
    startInterpolation();
    return true;
}

void CPostProcessFx::setColourLevel(int channel, int which, float v)
{
    // Bad indices are ignored silently; they would otherwise write outside the 3 by 3 table.
    if (channel < 0 || channel > 2 || which < 0 || which > 2)
        return;
    desiredColourLevel[channel][which] = v;
    startInterpolation();
}

void CPostProcessFx::setDOFPlanes(const SDOFPlanes& planes)
{
    // Both copies are written because process does not blend the planes; the next beginMainScene
    // with depth of field enabled uses them.
    dofPlanes = desiredPlanes = planes;
}

// Returns null on success, else the reason as a constant string the caller must not free.
const char* CPostProcessFx::setDOFSettingsGen2(int startDistance, int step, int opacity)
{
    if (startDistance <= 0)
        return "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0";
    if (step < 1 || step > 500)
        return "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501";
    if (opacity < 0 || opacity > 255)
        return "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255";
    // Stored only after all three checks pass, so a refused call changes nothing. Slots 0 and 1
    // are left alone.
    gen2Settings[2] = (u32)startDistance;
    gen2Settings[3] = (u32)step;
    gen2Settings[4] = (u32)opacity;
    return nullptr;
}
