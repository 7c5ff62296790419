/*
 * Animates and draws a tree of HUD elements. An element has a state, which moves between inactive
 * and active, and timed properties that run from a start to a target: setters give a new target,
 * process computes the current values and then counts the timers down, and render uses the current
 * values. Position, scale, bank and opacity are combined with the parents' when they are asked
 * for, so changing a parent changes its whole subtree. The derived elements extend the base's
 * reset, which must run first in theirs because it sets the shared fields and empties the child
 * list.
 */
#include "ui/overlay_element.h"

#include <math.h>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "gamebase/gamebase.h"
#include "render/resources/chudpoly.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_instance.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

// The property rule: start + (1 - timer / duration) x (target - start) while
// the duration is positive, else the target.
float fractionDone(float timer, float duration)
{
    // The duration must not be zero, which the callers test first. A timer at 1.5 of a duration of
    // 2 gives 0.25 done, and a timer at 0 gives 1.
    return 1.0f - timer / duration;
}

template <typename T>
void computeLinear(CHudElement::SProperty<T>& p)
{
    p.current = p.duration > 0.0f ? p.start + (p.target - p.start) * fractionDone(p.timer, p.duration) : p.target;
}

// Each 8-bit channel is blended alone, since blending the packed number would carry from one
// channel into the next. Halfway from 0x00 to 0xFF is 127.5, cut to 0x7F.
void computeColour(CHudElement::SProperty<u32>& p)
{
    if (p.duration <= 0.0f) {
        p.current = p.target;
        return;
    }
    const float f = fractionDone(p.timer, p.duration);
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = (float)((p.start >> shift) & 0xFF), b = (float)((p.target >> shift) & 0xFF);
        out |= ((u32)(a + (b - a) * f) & 0xFF) << shift;
    }
    p.current = out;
}

// A new target for a property: a first or instant move starts from the
// current value; a move during a move carries the fraction already done.
template <typename T>
void retarget(CHudElement::SProperty<T>& p, const T& target, float time)
{
    if (time <= 0.0f || p.duration <= 0.0f) {
        p.start = p.current;
        // A time of zero leaves the duration at zero, which the compute functions read as standing
        // on the target.
        p.timer = p.duration = time;
    } else {
        // Going from 0 to 10 over 2, a property with its timer at 1.5 stands at 2.5. Sent back to
        // 0 over 2, it gets start 10 and timer 0.5, which is 0.75 done and again 2.5, so turning
        // back makes no jump. A finished move keeps its duration and comes here too: its timer of
        // 0 gives a full move from the old target.
        p.start = p.target;
        p.timer = fractionDone(p.timer, p.duration) * time;
        p.duration = time;
    }
    p.target = target;
}

// Stopping at zero keeps the fraction done from passing 1, so a long frame cannot carry a value
// beyond its target.
void countDown(float& timer, float dt)
{
    timer -= dt;
    if (timer < 0.0f)
        timer = 0.0f;
}

template <typename T>
void resetProperty(CHudElement::SProperty<T>& p, const T& value)
{
    p.current = p.start = p.target = value;
    p.timer = p.duration = 0.0f;
}

// Indexed by the state's value in renderDebug, so the order must follow EState.
const char* const kStateNames[] = { "inactive", "activating", "active", "deactivating" };

} // namespace

// ---- CHudElement -------------------------------------------------------------------------

CHudElement::CHudElement() : parent(nullptr)
{
    // Inside this constructor the call reaches only CHudElement::reset, even when a derived
    // element is being built. That is why CHudImage and CHudModel call reset again in their own
    // constructors.
    reset();
}

CHudElement::~CHudElement()
{
    children.freeMemory();
}

void CHudElement::reset()
{
    enabled = true;
    debug = false;
    state = eActive;
    stateTimer = stateDuration = 0.0f;
    resetProperty(position, CVector(0.0f, 0.0f, 0.0f));
    resetProperty(bank, 0.0f);
    resetProperty(scale, 1.0f);
    resetProperty(opacity, 1.0f);
    resetProperty(color, 0xFFFFFFFFu);
    // Resetting the children first also clears their parent links, so neither side keeps pointing
    // at the other once the list is emptied. The tree must then be built again with addChild.
    for (int i = 0; i < children.n(); i++)
        children[i]->reset();
    children.empty();
    parent = nullptr;
}

// The enabled flag holds back activation only; a disabled element can still be deactivated.
void CHudElement::activate(float time)
{
    if (!enabled)
        return;
    changeState(eInactive, eDeactivating, eActivating, eActive, time);
}

void CHudElement::deactivate(float time)
{
    changeState(eActive, eActivating, eDeactivating, eInactive, time);
}

// Acts only from the opposite resting state or while moving the other way, so a repeated activate
// or deactivate does not restart the change. Turning round midway keeps the progress: with 1.5 of
// 2 left, deactivating is 0.25 done, so activate(4) has only 1 of its 4 to run. A time of zero
// goes straight to the resting state.
void CHudElement::changeState(EState from, EState reversing, EState moving, EState to, float time)
{
    if (state != from && state != reversing)
        return;
    const bool turning = state == reversing;
    // leave and enter are both called before the state field changes, so during them it still
    // holds the old state.
    leave(state, time);
    if (turning && time > 0.0f && stateDuration > 0.0f) {
        stateTimer = fractionDone(stateTimer, stateDuration) * time;
        stateDuration = time;
        enter(moving, time);
        state = moving;
    } else if (!turning && time > 0.0f) {
        enter(moving, time);
        state = moving;
        stateTimer = stateDuration = time;
    } else {
        enter(to, time);
        state = to;
        stateTimer = stateDuration = 0.0f;
    }
}

void CHudElement::computeProperties()
{
    computeLinear(position);
    computeLinear(bank);
    // Only the current angle is wrapped; start and target stay as given, so the turn keeps its
    // direction and length.
    if (bank.duration > 0.0f)
        bank.current = wrap2Pi(bank.current);
    computeLinear(scale);
    computeLinear(opacity);
    computeColour(color);
}

// The values are computed before the timers count down, so a change ends in the call after the one
// that ran its timer out: activate(1) with a dt of 0.5 becomes active in the third call. An
// inactive element returns at once, and its timers and children stand still.
void CHudElement::process(float dt)
{
    if (state == eInactive)
        return;
    computeProperties();
    for (int i = 0; i < children.n(); i++)
        children[i]->process(dt);
    if (state == eDeactivating && stateTimer <= 0.0f) {
        enter(eInactive, 0.0f);
        state = eInactive;
    }
    if (state == eActivating && stateTimer <= 0.0f) {
        enter(eActive, 0.0f);
        state = eActive;
    }
    countDown(stateTimer, dt);
    countDown(position.timer, dt);
    countDown(bank.timer, dt);
    countDown(scale.timer, dt);
    countDown(opacity.timer, dt);
    countDown(color.timer, dt);
}

// A deactivating element is still processed and drawn, but neither it nor its children get input.
void CHudElement::processInput(float dt)
{
    if (state != eActivating && state != eActive)
        return;
    for (int i = 0; i < children.n(); i++)
        children[i]->processInput(dt);
}

// Children draw in list order, so a later one lies over an earlier one.
void CHudElement::render()
{
    if (state == eInactive)
        return;
    for (int i = 0; i < children.n(); i++)
        children[i]->render();
}

// x and y are shared through the whole tree: each printed line moves y down by the font's scaled
// height, and the children continue below. They are visited even when this element's own debug
// flag is off.
void CHudElement::renderDebug(int& x, int& y)
{
    if (debug && gDebugFont) {
        const int step = (int)((float)gDebugFont->getNominalHeight() * gDebugFont->getScale());
        const u32 colour = 0xFFD0E0F0u;
        char line[160];
        auto print = [&](u32 c) {
            gDebugFont->drawText(x, y, c, 0, line);
            y += step;
        };
        const CVector screen = getScreenPosition();
        snprintf(line, sizeof line, "[%.2f/%.2f] state: %s", stateTimer, stateDuration, kStateNames[state]);
        print(colour);
        snprintf(line, sizeof line, "[%.2f/%.2f] pos: [%.2f, %.2f, %.2f] | [%.2f, %.2f, %.2f]", position.timer,
                 position.duration, screen.x, screen.y, screen.z, position.current.x, position.current.y,
                 position.current.z);
        print(colour);
        snprintf(line, sizeof line, "[%.2f/%.2f] bank: %.2f | %.2f", bank.timer, bank.duration, bank.current,
                 bank.current);
        print(colour);
        snprintf(line, sizeof line, "[%.2f/%.2f] scale: %.2f | %.2f", scale.timer, scale.duration, scale.current,
                 scale.current);
        print(colour);
        snprintf(line, sizeof line, "[%.2f/%.2f] opacity: %.2f | %.2f", opacity.timer, opacity.duration,
                 opacity.current, opacity.current);
        print(colour);
        snprintf(line, sizeof line, "[%.2f/%.2f] color: 0x%x | 0x%x", color.timer, color.duration, color.current,
                 color.current);
        print(colour);
        snprintf(line, sizeof line, "transform");
        print(0xFFF0F03Cu);
        const CXForm t = getTransform();
        for (int row = 0; row < 4; row++) {
            snprintf(line, sizeof line, "| %0.02f %0.02f %0.02f |", t.e[row * 4], t.e[row * 4 + 1], t.e[row * 4 + 2]);
            print(colour);
        }
    }
    for (int i = 0; i < children.n(); i++)
        children[i]->renderDebug(x, y);
}

void CHudElement::addChild(CHudElement* child)
{
    if (!child)
        return;
    // The screen functions climb this link; without it the child would be placed as if it were a
    // root.
    child->parent = this;
    children.add(child);
}

void CHudElement::setPosition(float x, float y, float time)
{
    retarget(position, CVector(x, y, 0.0f), time);
    // Computing the value now lets an instant move show even if render comes before the next
    // process.
    computeLinear(position);
}

void CHudElement::setScale(float s, float time)
{
    retarget(scale, s, time);
    computeLinear(scale);
}

// The left factor applies first: the element is turned and scaled about its own origin and then
// moved, so its own bank and scale do not shift its position.
CXForm CHudElement::getTransform() const
{
    CXForm rotate, scaling, move;
    rotate.setupRotZ(bank.current);
    scaling.setupScale(scale.current);
    move.setupTranslate(position.current);
    return rotate * scaling * move;
}

// The element's own transform applies first, then each parent's up to the root. A child at (10, 0)
// under a parent at (100, 50) with scale 2 lands at (120, 50).
CXForm CHudElement::getLocalToScreenTransform() const
{
    return parent ? getTransform() * parent->getLocalToScreenTransform() : getTransform();
}

CVector CHudElement::getScreenPosition() const
{
    return getLocalToScreenTransform().extractTrans();
}

float CHudElement::getScreenScale() const
{
    return parent ? scale.current * parent->getScreenScale() : scale.current;
}

float CHudElement::getScreenBank() const
{
    return parent ? bank.current + parent->getScreenBank() : bank.current;
}

// Opacities multiply, so 0.5 under a parent at 0.5 gives 0.25, and fading a parent fades its
// subtree.
float CHudElement::getScreenOpacity() const
{
    return parent ? opacity.current * parent->getScreenOpacity() : opacity.current;
}

// ---- CHudImage ---------------------------------------------------------------------------

CHudImage::CHudImage()
{
    reset();
}

void CHudImage::reset()
{
    CHudElement::reset();
    hAlign = eHAlignCentre;
    vAlign = eVAlignCentre;
    previous = current = nullptr;
    fadeTimer = fadeDuration = 0.0f;
}

void CHudImage::setImage(SHudImage* picture, float fadeTime, EHAlignment h, EVAlignment v)
{
    hAlign = h;
    vAlign = v;
    // The alignment is taken even for the same picture, but a running fade is left alone, so a
    // caller may set the picture every frame.
    if (picture == current)
        return;
    previous = current;
    current = picture;
    if (fadeTime <= 0.0f || fadeDuration <= 0.0f) {
        fadeTimer = fadeDuration = fadeTime;
    } else {
        // Swapping back midway keeps the mix. With 0.75 of 1 left the old picture weighs 0.75;
        // swapped back over 1, the timer becomes 0.25 and that picture, now the current one, still
        // weighs 0.75.
        fadeTimer = fractionDone(fadeTimer, fadeDuration) * fadeTime;
        fadeDuration = fadeTime;
    }
}

void CHudImage::process(float dt)
{
    // The fade stands still while the element is inactive and goes on when it is shown again.
    if (state != eInactive)
        countDown(fadeTimer, dt);
    CHudElement::process(dt);
}

// The outgoing picture's share falls from 1 to 0 over the fade, and is 0 without one; the current
// picture gets the rest.
float CHudImage::getPreviousWeight() const
{
    return fadeTimer > 0.0f && fadeDuration > 0.0f ? fadeTimer / fadeDuration : 0.0f;
}

void CHudImage::render()
{
    // The children draw first, so the element's own pictures lie over them.
    CHudElement::render();
    if (state == eInactive)
        return;
    const float previousWeight = getPreviousWeight();
    const SHudImage* pictures[2] = { previous, current };
    const float weights[2] = { previousWeight, 1.0f - previousWeight };
    const CVector at = getScreenPosition();
    const float screenScale = getScreenScale(), screenOpacity = getScreenOpacity();
    for (int i = 0; i < 2; i++) {
        const SHudImage* picture = pictures[i];
        const float alpha = weights[i] * screenOpacity;
        // A null picture draws nothing, so a change to or from no picture simply fades the other
        // one.
        if (!picture || weights[i] <= 0.0f || alpha <= 0.0f)
            continue;
        CHUDPoly poly;
        poly.reset();
        poly.multiTextureBlend = 0;
        poly.x = at.x;
        poly.y = at.y;
        poly.rotation = getScreenBank();
        poly.width = picture->width * screenScale;
        poly.height = picture->height * screenScale;
        poly.texture = picture->texture;
        poly.u0 = picture->u0;
        poly.u1 = picture->u1;
        poly.v0 = picture->v0;
        poly.v1 = picture->v1;
        poly.alignX = hAlign;
        poly.alignY = vAlign;
        // The colour's own alpha byte is dropped for the fade weight times the screen opacity: 0.5
        // x 0.5 gives 63.75, cut to 63.
        poly.colour = (color.current & 0x00FFFFFFu) | ((u32)(255.0f * alpha) << 24);
        poly.draw(ePolyBlendAlpha, 3);
    }
}

// ---- CHudModel ---------------------------------------------------------------------------

CHudModel::CHudModel() : model(nullptr)
{
    reset();
}

// Called by reset, so lights and ambient set by scripts last until the element's next reset.
void CHudModel::defaultLights()
{
    for (int i = 0; i < kLights; i++) {
        lightDirection[i] = CVector(0.0f, 0.0f, 1.0f);
        lightColor[i][0] = lightColor[i][1] = lightColor[i][2] = 1.0f;
    }
    ambient[0] = ambient[1] = ambient[2] = 1.0f;
}

void CHudModel::reset()
{
    CHudElement::reset();
    defaultLights();
    // The model pointer is left as it is, but with the display time at zero an active element that
    // has a model starts to deactivate at its next process.
    fadeOutTime = displayTimer = 0.0f;
    modelPosition = CVector(0.0f, 0.0f, 0.0f);
    rotation = spin = CEulerAngles(0.0f, 0.0f, 0.0f);
    fitScale = 1.0f;
    setWindowRect(0.0f, 1.0f, 0.0f, 1.0f);
}

void CHudModel::setupLight(CVector direction, float r, float g, float b, int index)
{
    // Scripts hand the index in: one outside the three lights is refused.
    if (index < 0 || index >= kLights) {
        debugPrintf("setHudModelLight: light index %d is outside 0 to %d\n", index, kLights - 1);
        return;
    }
    lightDirection[index] = direction;
    lightColor[index][0] = r;
    lightColor[index][1] = g;
    lightColor[index][2] = b;
}

void CHudModel::process(float dt)
{
    // Without a model the base's process is skipped too, so the state and property timers also
    // wait.
    if (state == eInactive || !model)
        return;
    CHudElement::process(dt);
    // Reached on every call once the display time has run out; changeState ignores the repeats
    // while the element is already deactivating.
    if (displayTimer <= 0.0f)
        deactivate(fadeOutTime);
    countDown(displayTimer, dt);
    // The spin is an angle per call; dt takes no part in it.
    rotation.pitch += spin.pitch;
    rotation.heading += spin.heading;
    rotation.bank += spin.bank;
}

void CHudModel::render()
{
    CHudElement::render();
    if (state == eInactive || !model || !model->isCached())
        return;
    // These settings, with the colour and window read below, are put back after the draw, so that
    // the elements drawn next find them unchanged.
    const int savedMtb = CMini3D::mtb, savedBlend = CMini3D::blendFlag, savedLighting = CMini3D::useLighting;
    const u32 savedPolyFlag = CMini3D::polyFlag;
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::polyFlag = 192;
    CMini3D::setLightEnable(1);

    CMini3D::setProjectionMode(1);
    CMini3D::setZoom(1.0f, (EZoomMethod)0);
    CMini3D::setNearFarClippingPlane(1.0f, 2550.0f);
    CMini3D::setWindow(wx1 * windowX1, wy1 * windowY1, wx2 * windowX2, wy2 * windowY2);
    CMini3D::clear(2);
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    for (int i = 0; i < kLights; i++) {
        CMini3D::setLightColor(lightColor[i][0], lightColor[i][1], lightColor[i][2], i);
        CMini3D::setLightVector(lightDirection[i], i);
    }

    const CBoundingBox3D& box = model->getBoundingBox();
    // The extents are measured from the model's origin, not the box's centre, because the model
    // turns about its origin: a box from -1 to 3 has an extent of 3.
    const float ex = fmaxf(fabsf(box.min.x), fabsf(box.max.x));
    const float ey = fmaxf(fabsf(box.min.y), fabsf(box.max.y));
    const float ez = fmaxf(fabsf(box.min.z), fabsf(box.max.z));
    const float zoomY = CMini3D::zoomY, larger = fmaxf(ex, ez);
    // The extent that looks largest decides the scale, with the height weighted by zoomY. For
    // extents 2, 4, 1 and zoomY 2, the height counts as 8, so fitScale is 1 / 16. The y scale is
    // then 1 / 8 and the height 0.5, which zoomY brings back to 1. The last case keeps an empty
    // box from dividing by zero.
    if (ey * zoomY > larger)
        fitScale = 1.0f / (ey * zoomY * zoomY);
    else
        fitScale = larger > 0.0f ? 1.0f / larger : 1.0f;
    CXForm fit, place;
    fit.identity();
    fit.e[0] = fitScale;
    fit.e[5] = fitScale * zoomY;
    fit.e[10] = fitScale;
    place.setupLocalToParent(modelPosition, rotation);
    // The fit applies first, along the model's own axes, and the rotation and position after it.
    CMini3D::instance(fit * place);
    model->render();
    CMini3D::instanceRestore();
    CMini3D::setValidStates();

    CMini3D::setWindow(wx1, wy1, wx2, wy2);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::setARGB(a, r, g, b);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setMultiTextureBlend(savedMtb);
}

// ---- CHudRootElement ---------------------------------------------------------------------

void CHudRootElement::reset()
{
    // Comes first because it empties the child list; adding the children before it would lose
    // them.
    CHudElement::reset();
    model.reset();
    // A reset element is active, so the model and the image are switched off at once, while the
    // cursor stays on.
    model.deactivate(0.0f);
    addChild(&model);
    image.reset();
    image.deactivate(0.0f);
    addChild(&image);
    cursor.reset();
    // Added last, so the cursor draws over the model and the image.
    addChild(&cursor);
}
