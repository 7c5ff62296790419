// CMini3D's render states, constant colour and lights.
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "render/resources/mini3d.h"

// ---- Render states -------------------------------------------------------------------------------
void CMini3D::setSrcBlend(ESourceBlend blend)
{
    // The member is set whether or not a back end entry exists, so the recorded blend is right
    // without one.
    srcBlend = blend;
    if (pAPIDLLsetSrcBlend)
        pAPIDLLsetSrcBlend(blend);
}

void CMini3D::setDestBlend(int blend)
{
    // setupFlags copies this member to gDestBlendFunction, so that global keeps its old value
    // until setupFlags next runs.
    destBlendFlag = blend;
    if (pAPIDLLsetDestBlend)
        pAPIDLLsetDestBlend(blend);
}

void CMini3D::setOpacity(float alpha)
{
    // Clamping comes first so that the opacity byte stays within 0..255 and fits the top byte of
    // the packed colour. An alpha of 0.5 gives 127, so the top byte becomes 0x7F and the colour
    // below it is kept.
    if (alpha < 0.0f)
        alpha = 0.0f;
    if (alpha > 1.0f)
        alpha = 1.0f;
    constantColorA = alpha;
    if (APImode && pAPIDLLsetOpacity)
        pAPIDLLsetOpacity(alpha);
    gOpacity = (int)(255.0f * alpha);
    constantColorARGB = (constantColorARGB & 0x00FFFFFF) | ((u32)gOpacity << 24);
}

void CMini3D::setAlphaRef(int reference)
{
    alphaRef = reference;
    if (pAPIDLLsetAlphaRef)
        pAPIDLLsetAlphaRef(reference);
}

void CMini3D::setFog(int red, int green, int blue, float min, float max, float maxValue)
{
    // The fog colour is kept in three forms that must agree: 0..1 floats in the members, plain
    // integers in the globals of the same names, and one packed word for getFogColor.
    fogMin = min;
    fogMax = max;
    fogMaxValue = maxValue;
    const float k = 1.0f / 255.0f;
    fogRed = red * k;
    fogGreen = green * k;
    fogBlue = blue * k;
    ::fogRed = red;
    ::fogGreen = green;
    ::fogBlue = blue;
    // Nothing masks the channels, so each must be 0..255 or it would run into its neighbour. Red
    // 255, green 128, blue 0 packs to 0xFF8000.
    theFogColor32 = ((u32)red << 16) | ((u32)green << 8) | (u32)blue;
    if (APImode && pAPIDLLsetFog)
        pAPIDLLsetFog(red / 255.0f, green / 255.0f, blue / 255.0f, min, max, maxValue);
    // loadMatrix tests this flag, so its next call hands over the transform again although the
    // matrix itself hasn't changed.
    newMatrixFlag = 1;
    // Fog gained per unit of depth: min 100, max 300 and maxValue 1 give 0.005. The two distances
    // must differ.
    invFogMaxMin = maxValue / (max - min);
}

int CMini3D::getFogColor()
{
    return (int)theFogColor32;
}

void CMini3D::setFillMode(EFillMode mode)
{
    // A repeated mode never reaches the back end, so fillMode has to match what the back end was
    // last told.
    if (mode == fillMode)
        return;
    fillMode = mode;
    if (pAPIDLLsetFillMode)
        pAPIDLLsetFillMode(mode);
}

void CMini3D::setZCmpFunc(EZCmpFunc func)
{
    zCmpFunc = func;
    if (pAPIDLLsetZCmpFunc)
        pAPIDLLsetZCmpFunc(func);
}

void CMini3D::setCullMode(int mode)
{
    cullMode = mode;
    if (APImode && pAPIDLLenableCulling)
        pAPIDLLenableCulling(mode);
}

void CMini3D::setMaxSpecularPower(float power)
{
    if (pAPIDLLsetMaxSpecularPower)
        pAPIDLLsetMaxSpecularPower(power);
}

void CMini3D::setShaderGPRAllocation(int allocation)
{
    if (pAPIDLLsetShaderGPRAllocation)
        pAPIDLLsetShaderGPRAllocation(allocation);
}

void CMini3D::setupFlags()
{
    // Rebuilds the global flags from the members, so a change to blendFlag, polyFlag or fogFlag
    // counts only after the next call. With polyFlag 0xC0, no base flags, fog off and blending on,
    // gPolyFlag becomes 0x1E2.
    gPolyMRGLFlag = 0;
    gPolyFlag = polyFlag | basePolyFlag;
    if (fogFlag)
        gPolyFlag |= 8;
    if (blendFlag)
        gPolyFlag |= 0x122;
    gDestBlendFunction = destBlendFlag;
}

// ---- Constant colour -------------------------------------------------------------------------------
// A channel 0..1 as a byte; values outside are held at the ends.
static u32 channelByte(float v)
{
    // The cast truncates, so 0.5 gives 127 and 0.999 gives 254.
    return v <= 0.0f ? 0u : (v >= 1.0f ? 255u : (u32)(v * 255.0f));
}

void CMini3D::setARGB(float a, float r, float g, float b)
{
    // The float members and the back end get the values unclamped; only the packed forms are
    // limited. A red of 2.0 stays 2.0 in constantColorR but is 255 in constantColorARGB.
    constantColorA = a;
    constantColorR = r;
    constantColorG = g;
    constantColorB = b;
    if (APImode && pAPIDLLsetConstantColor)
        pAPIDLLsetConstantColor(a, r, g, b);
    constantColorARGB = (channelByte(a) << 24) | (channelByte(r) << 16) | (channelByte(g) << 8) | channelByte(b);
    gOpacity = (int)channelByte(a);
    scolor = constantColorARGB & 0x00FFFFFF;
}

void CMini3D::setARGB(u32 argb)
{
    // The members are filled before the back end call because that call reads them. 0x80FF0000
    // gives alpha 128/255, about 0.502, and red 1.0, while the packed word is stored as it came,
    // with no rounding through floats.
    constantColorA = (argb >> 24) / 255.0f;
    constantColorR = ((argb >> 16) & 255) / 255.0f;
    constantColorG = ((argb >> 8) & 255) / 255.0f;
    constantColorB = (argb & 255) / 255.0f;
    if (APImode && pAPIDLLsetConstantColor)
        pAPIDLLsetConstantColor(constantColorA, constantColorR, constantColorG, constantColorB);
    constantColorARGB = argb;
    scolor = argb & 0x00FFFFFF;
    gOpacity = (int)(argb >> 24);
}

void CMini3D::setRGB(u32 rgb)
{
    // Alpha comes from the packed colour and the top byte of rgb is ignored: 0xFFFF0000 over
    // 0x80112233 gives 0x80FF0000. constantColorA is worked out again from that byte, so an
    // opacity of 0.5 turns into 127/255.
    setARGB((rgb & 0x00FFFFFF) | (constantColorARGB & 0xFF000000));
}

void CMini3D::getARGB(float* a, float* r, float* g, float* b)
{
    *a = constantColorA;
    *r = constantColorR;
    *g = constantColorG;
    *b = constantColorB;
}

// ---- Lights -------------------------------------------------------------------------------------------
static bool validLight(int light)
{
    return light >= 0 && light < CMini3D::kMaxLights;
}

void CMini3D::setAmbientLight(float grey)
{
    setAmbientLight(grey, grey, grey);
}

void CMini3D::setAmbientLight(float r, float g, float b)
{
    ambientRed = r;
    ambientGreen = g;
    ambientBlue = b;
    if (APImode && pAPIDLLsetAmbientLightColor)
        pAPIDLLsetAmbientLightColor(r, g, b);
}

void CMini3D::getAmbientLight(float* r, float* g, float* b)
{
    if (r)
        *r = ambientRed;
    if (g)
        *g = ambientGreen;
    if (b)
        *b = ambientBlue;
}

void CMini3D::setLightVector(const CVector& direction, int light)
{
    if (!validLight(light))
        return;
    CVector d = direction;
    // Kept at unit length so that the dot product in lightPoint is the cosine of the angle to a
    // unit normal.
    d.normalize();
    iLightDir[light] = d;
}

CVector CMini3D::getLightVector(int light)
{
    if (!validLight(light))
        return CVector(0.0f, 0.0f, 0.0f);
    const CVector& d = iLightDir[light];
    // With no instance on the stack the stored direction is returned as it is. Otherwise the
    // rotation part of the matrix turns it into object space; elements 12 to 14 are left out
    // because a direction has no position.
    if (iptr == 0)
        return d;
    const float* w = getWorldToObjectMatrix();
    return CVector(d.x * w[0] + d.y * w[4] + d.z * w[8], d.x * w[1] + d.y * w[5] + d.z * w[9],
                   d.x * w[2] + d.y * w[6] + d.z * w[10]);
}

void CMini3D::setLightColor(float r, float g, float b, int light)
{
    if (!validLight(light))
        return;
    lightRed[light] = r;
    lightGreen[light] = g;
    lightBlue[light] = b;
    if (pAPIDLLsetLightColor)
        pAPIDLLsetLightColor(light, r, g, b);
}

void CMini3D::getLightColor(float* r, float* g, float* b, int light)
{
    if (!validLight(light))
        return;
    if (r)
        *r = lightRed[light];
    if (g)
        *g = lightGreen[light];
    if (b)
        *b = lightBlue[light];
}

bool CMini3D::isLightActive(int light)
{
    // The setters and getters skip a bad index quietly, but here it is fatal.
    if (!validLight(light))
        GTFO("CMini3D::isLightActive - Bad index");
    // A light counts as off when its direction is all zero; its colour plays no part.
    const CVector& d = iLightDir[light];
    return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}

void CMini3D::setLightEnable(int on)
{
    if (on == useLighting)
        return;
    useLighting = on;
    if (pAPIDLLenableLighting)
        pAPIDLLenableLighting(on);
}

void CMini3D::setOmniLight(const CVector& position, float range, float r, float g, float b)
{
    wOmniPos = position;
    // Marks the object-space copy stale, so getOmniPosObjectSpace transforms the new position on
    // its next call.
    matricesValid &= ~(u32)kOmniPosValid;
    if (pAPIDLLsetOmniLight)
        pAPIDLLsetOmniLight(range, r, g, b);
}

void CMini3D::setOmniLight(const CVector& position, float range, u32 rgb)
{
    setOmniLight(position, range, ((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f);
}

const CVector* CMini3D::getOmniPosObjectSpace()
{
    // Worked out on demand. makeCurrent and instanceRestore clear the whole of matricesValid, so a
    // change of instance also forces a new transform.
    if (!(matricesValid & kOmniPosValid)) {
        transformVectorBy4x4Matrix(&bOmniPos.x, &wOmniPos.x, getWorldToObjectMatrix());
        matricesValid |= kOmniPosValid;
    }
    return &bOmniPos;
}

void CMini3D::lightPoint(const SVertex* v, float* out)
{
    // The output order is blue, green, red, alpha.
    out[0] = ambientBlue;
    out[1] = ambientGreen;
    out[2] = ambientRed;
    out[3] = constantColorA;
    for (int i = 0; i < kMaxLights; i++) {
        const CVector l = getLightVector(i);
        const float d = v->nx * l.x + v->ny * l.y + v->nz * l.z;
        // Directions point the way the light travels, so a surface facing the light has a negative
        // product and subtracting it adds light. Normal (0,1,0) under direction (0,-1,0) gives -1,
        // and ambient red 0.2 with light red 0.5 makes 0.7. An all-zero direction gives 0 and adds
        // nothing.
        if (d < 0.0f) {
            out[0] -= d * lightBlue[i];
            out[1] -= d * lightGreen[i];
            out[2] -= d * lightRed[i];
        }
    }
    for (int c = 0; c < 3; c++)
        if (out[c] > 1.0f)
            out[c] = 1.0f;
}
