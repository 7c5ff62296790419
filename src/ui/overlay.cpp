/*
 * Takes the overlay's tree through its life: init builds the tree, the icon pictures and the model
 * instances, cache loads what init named, process and render run while the game loop does, and
 * kill deletes the instances. init has to come before cache, which finds no instances or texture
 * names otherwise. The cursor choice is only stored until process hands it to the cursor element,
 * and render saves the CMini3D state before the tree draws and puts it back afterwards. The script
 * natives at the end work on the tree's model element through theOverlay.
 */
#include "ui/overlay.h"

#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "gamebase/gamebase.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

// Indexed by ECursorIcon, so the order must follow that enumeration. A new icon goes before
// eCursorIconPlain with its name at the same position; a shorter list would leave a null name at
// the end.
const char* const kIconTextureNames[COverlay::eCursorIconPlain] = {
    "ui\\crossHair.tga", "ui\\behind_door.tga", "ui\\guru_info.tga",
    "ui\\Lung_base.tga", "ui\\qmark.tga",       "ui\\upwardsstaircase.tga",
};
const char* const kModelNames[COverlay::kModelCount] = { "50GallonDrumGreen.smf", "weap_m16.smf" };
const float kIconSize = 15.0f;
const float kCursorScale = 4.0f;

textureStruct iconTextures[COverlay::eCursorIconPlain];
SHudImage iconImages[COverlay::eCursorIconPlain];

// Lies between the clipping planes, 1 and 2550, that CHudModel::render sets for a view at the
// origin.
const CVector kDefaultModelPosition(0.0f, 0.0f, 1000.0f);
const CEulerAngles kDefaultModelRotation(0.0f, 0.05f, 0.0f);

} // namespace

COverlay theOverlay;
COverlay* gOverlay = &theOverlay;

COverlay::COverlay()
    : enableFlag(true), cursorIcon(eCursorIconPlain), windowX1(0.0f), windowX2(0.0f), windowY1(0.0f),
      windowY2(0.0f), windowWidth(0.0f), windowHeight(0.0f), modelCount(kModelCount), pointerX(0.0f),
      pointerY(0.0f), pointerFlag(false), initialised(false)
{
    // The model instances are made by init, once the engine's heaps are up.
    for (int i = 0; i < kModelCount; i++)
        models[i] = nullptr;
}

// Pointers that kill has already set to null are harmless here, since deleting null does nothing.
COverlay::~COverlay()
{
    for (int i = 0; i < kModelCount; i++) {
        delete models[i];
        models[i] = nullptr;
    }
}

bool COverlay::inGameLoop()
{
    return gGameBase && gGameBase->gameLoopRunning;
}

// getWindow takes both corners as x1, y1, x2, y2, while the members are declared x1, x2, y1, y2.
// process calls this every frame, so a changed window moves the cursor in the same frame.
void COverlay::readWindow()
{
    CMini3D::getWindow(&windowX1, &windowY1, &windowX2, &windowY2);
    windowWidth = windowX2 - windowX1;
    windowHeight = windowY2 - windowY1;
}

// eCursorIconPlain and values out of range give null, which the cursor element takes as no
// picture.
SHudImage* COverlay::getIconImage(ECursorIcon icon)
{
    return icon >= 0 && icon < eCursorIconPlain ? &iconImages[icon] : nullptr;
}

void COverlay::init()
{
    root.reset();
    root.activate(0.0f);
    readWindow();
    pointerX = pointerY = 0.0f;
    for (int i = 0; i < eCursorIconPlain; i++) {
        iconTextures[i] = textureStruct();
        iconTextures[i].setName(kIconTextureNames[i]);
        SHudImage& image = iconImages[i];
        // The images point into the static texture array, so the pointers stay valid when init
        // runs again.
        image.texture = &iconTextures[i];
        image.u0 = image.v0 = 0.0f;
        image.u1 = image.v1 = 1.0f;
        image.width = image.height = kIconSize;
    }
    cursorIcon = eCursorIconPlain;
    pointerFlag = true;
    // Only missing instances are made, so a second init without a kill keeps the existing ones and
    // leaks nothing.
    for (int i = 0; i < modelCount; i++)
        if (!models[i]) {
            models[i] = new CModelInstance;
            models[i]->setModelName(kModelNames[i]);
        }
    initialised = true;
}

// A failing model ends the call before any icon texture is reached.
bool COverlay::cache(String& errors, CStrList& warnings)
{
    for (int i = 0; i < modelCount; i++)
        if (models[i] && !models[i]->cache(errors, warnings, true))
            return false;
    for (int i = 0; i < eCursorIconPlain; i++)
        CMini3D::cacheTextureUngracefully(&iconTextures[i]);
    return true;
}

// Only the assets go; the instances and their names stay, so cache can load them again for the
// next game loop.
void COverlay::releaseAssets()
{
    for (int i = 0; i < modelCount; i++)
        if (models[i])
            models[i]->releaseAssets();
}

void COverlay::onGameLoopStop()
{
    releaseAssets();
}

void COverlay::kill()
{
    for (int i = 0; i < modelCount; i++) {
        delete models[i];
        // The null lets init make a new instance and keeps the destructor from deleting this one
        // twice.
        models[i] = nullptr;
    }
    initialised = false;
}

// Has to follow init, because the tree's reset sets the model's position and spin to zero.
void COverlay::onGameLoopStart()
{
    root.model.setModelPosition(kDefaultModelPosition);
    root.model.setSpin(kDefaultModelRotation);
}

void COverlay::SetCursorIcon(ECursorIcon icon)
{
    cursorIcon = icon;
}

// The scale, picture and position are set on every call with no transition time, before the tree
// is processed, so the tree works with this frame's values. A window from 100 to 740 across puts
// the cursor at 100 + 0.5 x 640 = 420. Setting the same picture again does not restart anything,
// as setImage ignores it.
void COverlay::process(float dt)
{
    if (!inGameLoop())
        return;
    readWindow();
    CHudImage& cursor = root.cursor;
    cursor.setScale(kCursorScale, 0.0f);
    cursor.setImage(getIconImage(cursorIcon), 0.0f, eHAlignCentre, eVAlignCentre);
    cursor.setPosition(windowX1 + 0.5f * windowWidth, windowY1 + 0.5f * windowHeight, 0.0f);
    root.process(dt);
}

void COverlay::render()
{
    if (!inGameLoop() || !gGameBase || gGameBase->getDeveloperSwitch(CGameBase::eSwitchHudHidden))
        return;
    CMini3D::clear(2);
    // The fonts are flushed here and again after the tree, so that text from before the overlay is
    // not drawn with the state set below, and the tree's text is not drawn with the state put
    // back.
    flushAllFonts();
    // A state that an element of the tree needs changed here must also be saved here and restored
    // at the end, or it carries over into whatever draws next.
    const float savedOpacity = CMini3D::constantColorA;
    const int savedSrc = CMini3D::srcBlend, savedDest = CMini3D::destBlendFlag, savedBlend = CMini3D::blendFlag;
    const u32 savedPolyFlag = CMini3D::polyFlag;
    const int savedFog = CMini3D::fogFlag, savedMtb = CMini3D::mtb;
    CMini3D::setOpacity(1.0f);
    CMini3D::setSrcBlend((ESourceBlend)0);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
    // The 1.0 is only a filler for a missing font: the restore below makes the same null test.
    const float savedFontScale = gHudFont ? gHudFont->getScale() : 1.0f;
    if (gHudFont)
        gHudFont->setScale(1.0f);

    root.render();
    flushAllFonts();

    if (gHudFont)
        gHudFont->setScale(savedFontScale);
    CMini3D::setMultiTextureBlend(savedMtb);
    CMini3D::fogFlag = savedFog;
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::blendFlag = savedBlend;
    CMini3D::setDestBlend(savedDest);
    CMini3D::setSrcBlend((ESourceBlend)savedSrc);
    CMini3D::setOpacity(savedOpacity);
}

// Each refusal ends its line, so that the debug output shows it at once.
void COverlay::setHudModelWindowPosition(float x1, float y1, float x2, float y2)
{
    // The corners are fractions of the window. (0.25, 0.5, 0.75, 1) is accepted, while (0.5, 0,
    // 0.5, 1) is refused because its width is zero. The first failing test reports and returns,
    // leaving the old rectangle in place.
    if (x1 < 0.0f || x1 >= x2) {
        debugPrintf("**ERROR**: setHudModelWindowPosition.  Invalid x1: %f.  Must be greater than or equal to zero "
                    "and less than x2.\n",
                    x1);
        return;
    }
    // x1 is known to be at least 0 and below x2 by now, so this one test puts both inside 0 to 1.
    if (x2 > 1.0f) {
        debugPrintf("**ERROR**: setHudModelWindowPosition.  Invalid x2: %f.  Must be less than or equal to 1.0f.\n", x2);
        return;
    }
    if (y1 < 0.0f || y1 >= y2) {
        debugPrintf("**ERROR**: setHudModelWindowPosition.  Invalid y1: %f.  Must be greater than or equal to zero "
                    "and less than y2.\n",
                    y1);
        return;
    }
    if (y2 > 1.0f) {
        debugPrintf("**ERROR**: setHudModelWindowPosition.  Invalid y2: %f.  Must be less than or equal to 1.0f.\n", y2);
        return;
    }
    // The order changes here from corner pairs to x1, x2, y1, y2.
    root.model.setWindowRect(x1, x2, y1, y2);
}

// ---- Script bindings ---------------------------------------------------------------------

namespace {

void OverlayGlobals_displayHudModel_proxy(void*)
{
    // No item id names a model: the element stays empty.
    theOverlay.getRoot().model.setModel(nullptr);
    debugPrintf("Unknown item id\n");
}

// The argument index counts slots, not parameters: the vector fills 0 to 2, so the colour starts
// at 3 and the light index is 6.
void OverlayGlobals_setHudModelLight_proxy(void* block)
{
    CScriptArgs args(block);
    theOverlay.getRoot().model.setupLight(args.getVector(0), args.getFloat(3), args.getFloat(4), args.getFloat(5),
                                          args.getInt(6));
}

void OverlayGlobals_setHudModelAmbient_proxy(void* block)
{
    CScriptArgs args(block);
    theOverlay.getRoot().model.setAmbient(args.getFloat(0), args.getFloat(1), args.getFloat(2));
}

void OverlayGlobals_setHudModelWindowPosition_proxy(void* block)
{
    CScriptArgs args(block);
    theOverlay.setHudModelWindowPosition(args.getFloat(0), args.getFloat(1), args.getFloat(2), args.getFloat(3));
}

} // namespace

// Each declaration string fixes the slots its proxy reads, so a parameter added or moved in one
// must be changed in the other too.
void OverlayGlobals::initClass()
{
    DromelVirtualMachine::forwardDeclareClass("CDialogDatabaseEntry");
    scriptExportEnum("EHudModel");
    scriptExportEnumValue("EHudModel", "eHudModelItem_Test1", 0);
    scriptExportEnumValue("EHudModel", "eHudModelItem_Test2", 1);
    scriptExportEnumValue("EHudModel", "eHudModelItem_Max", 2);
    scriptExportNativeFunction(nullptr, "void displayHudModel(EHudModel itemId, float duration)",
                               OverlayGlobals_displayHudModel_proxy);
    scriptExportNativeFunction(nullptr, "void setHudModelLight(vector dir, float r, float g, float b, int index)",
                               OverlayGlobals_setHudModelLight_proxy);
    scriptExportNativeFunction(nullptr, "void setHudModelAmbient(float r, float g, float b)",
                               OverlayGlobals_setHudModelAmbient_proxy);
    scriptExportNativeFunction(nullptr, "void setHudModelWindowPosition(float x1, float y1, float x2, float y2)",
                               OverlayGlobals_setHudModelWindowPosition_proxy);
}
