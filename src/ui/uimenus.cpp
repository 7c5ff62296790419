/*
 * Lays menu screens out in the safe area, turns controller presses into results and draws the
 * widgets. The base works in two steps: a scan reduces B and A to a small code, and a second
 * method maps that code to a result by screen type and whether a level runs. The table screen
 * shares the scan but answers a select with the chosen widget's action id. Its pictures have to be
 * cached before it draws a background, hints or cursor.
 */
#include "ui/uimenus.h"

#include "core/text/text_depot.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/chudpoly.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "ui/menu.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"
#include "ui/uimenus_coded.h"

namespace {

enum { kButtonA = 0, kButtonB = 1 };

// The cast is unchecked, so the font passed in must really be a CBitFont; null stays null.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

void drawPicture(textureStruct* texture, float x, float y, float w, float h, EPolyBlend blend)
{
    CHUDPoly poly;
    poly.reset();
    poly.x = x;
    poly.y = y;
    poly.width = w;
    poly.height = h;
    poly.texture = texture;
    poly.colour = 0xFFFFFFFFu;
    poly.draw(blend, 3);
}

} // namespace

// ---- CMenu ------------------------------------------------------------------------------

CMenu::CMenu()
    : safeLeft(0), safeRight(0), safeTop(0), safeBottom(0), safeWidth(0), safeHeight(0), safeCentreX(0),
      safeCentreY(0), titleY(0), type(-1), nextMenu(-1), background(1)
{
}

CMenu::~CMenu()
{
    // Entries such as the title and the table are members of the screen, so only the array's own
    // storage is released.
    items.freeMemory();
}

// Without a game base the former values stay. A border of 32 by 24 around an area of 576 by 432
// gives a centre of (320, 240) and a titleY of 24 + 64.8 = 88.8.
void CMenu::resize()
{
    if (!gGameBase)
        return;
    safeLeft = (float)gGameBase->getSafeAreaBorderX();
    safeTop = (float)gGameBase->getSafeAreaBorderY();
    safeWidth = (float)gGameBase->getSafeAreaSizeX();
    safeHeight = (float)gGameBase->getSafeAreaSizeY();
    safeRight = safeLeft + safeWidth;
    safeBottom = safeTop + safeHeight;
    safeCentreX = safeLeft + safeWidth * 0.5f;
    safeCentreY = safeTop + safeHeight * 0.5f;
    titleY = safeTop + safeHeight * 0.15f;
}

// Works from the safe area as last stored, so resize has to run first; until then it is all zeros.
void CMenu::layout()
{
    title.setBounds(safeLeft, safeTop, safeWidth, menuFontHeight(title.getFont()));
    const float h2 = menuFontHeight(gSmallFont);
    buttonBar.setBounds(safeLeft, safeBottom - h2, safeWidth, h2);
}

int CMenu::processUntakenPresses()
{
    dropTakenPresses();
    const int pressed = scanBackAndSelect();
    // The record's press is answered here: its key, which the controllers
    // fed as well, goes with it, or the screen that opens next would take
    // the same press again (B backing out of two screens at once).
    if (pressed == 1)
        gKey.debounce(kMenuKeyCancel);
    else if (pressed == 2)
        gKey.debounce(kMenuKeyConfirm);
    // The scan has already cleared the press from the record, so the answer comes from the kept
    // code; scanning again would miss it.
    return resultOfBackAndSelect(pressed);
}

void CMenu::setCodedTitle(const char* text)
{
    title.setText(text, eJustifyLeft);
    title.setFont(bitFont(gTitleFont));
    title.setBounds(safeLeft, safeTop, safeWidth, menuFontHeight(gTitleFont));
    items.add(&title);
}

void CMenu::render()
{
    float a, r, g, b;
    for (int i = 0; i < items.n(); i++) {
        if (!items[i])
            continue;
        // The current colour is saved and put back around each item, so every item starts from
        // white and none tints the next.
        CMini3D::getARGB(&a, &r, &g, &b);
        CMini3D::setARGB(0xFFFFFFFFu);
        if (menuDeveloperMode())
            items[i]->render(false);
        CMini3D::setARGB(a, r, g, b);
    }
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setARGB(0xFFFFFFFFu);
    flushAllFonts();
    CMini3D::setARGB(a, r, g, b);
}

// Stops at the first press and leaves the rest unread: with A and B both set on one record it
// returns 1 and A stays set. On the start screen B is still cleared, but the scan goes on to A.
int CMenu::scanBackAndSelect()
{
    for (int i = 0; i < kMaxControllers; i++) {
        SController& c = gController[i];
        if (c.type == eControllerNone || c.type == eControllerKeyboard)
            continue;
        const bool back = c.pressed[kButtonB] != 0;
        c.pressed[kButtonB] = 0;
        if (back && type != eMenuStart)
            return 1;
        const bool select = c.pressed[kButtonA] != 0;
        c.pressed[kButtonA] = 0;
        if (select)
            return 2;
    }
    return 0;
}

int CMenu::processInput()
{
    return resultOfBackAndSelect(scanBackAndSelect());
}

int CMenu::resultOfBackAndSelect(int pressed) const
{
    switch (pressed) {
    case 1: return type == eMenuPause ? eMenuResultResume : eMenuResultBack;
    case 2: return gMenuGame->inTheGame() ? eMenuResultResume : eMenuResultNothing;
    default: return eMenuResultNothing;
    }
}

// ---- CDynamicMenu ----------------------------------------------------------------------------

CDynamicMenu::CDynamicMenu(const char* file, int menuType)
    : texturesCached(false), layoutFile(file ? file : ""), initialRow(-1), initialColumn(-1)
{
    // Set in the body because both fields belong to the base, whose constructor has already given
    // them -1 and 1.
    type = menuType;
    background = 2;
}

CDynamicMenu::~CDynamicMenu()
{
    // A widget may fill several cells: only its first cell deletes it.
    Array<int> repeated;
    // Repeats are collected before anything is deleted, so no freed pointer is compared. For cells
    // P, Q, P, P the list becomes 2, 3, 3; the double entry does no harm, as the list is only
    // searched.
    for (int i = 0; i < table.cells.n(); i++)
        for (int j = i + 1; j < table.cells.n(); j++)
            if (table.cells[j] && table.cells[j] == table.cells[i])
                repeated.add(j);
    for (int i = 0; i < table.cells.n(); i++) {
        bool skip = false;
        for (int k = 0; k < repeated.n() && !skip; k++)
            skip = repeated[k] == i;
        if (!skip && table.cells[i]) {
            delete table.cells[i];
            table.cells[i] = nullptr;
        }
    }
    // The skipped repeats still point at deleted widgets, so the cells must go before the table
    // itself is destroyed.
    table.empty();
}

// Pictures are only named here and loaded by cachePictures, so this has to run before the screen
// is cached or opened.
void CDynamicMenu::init()
{
    updateTable();
    items.add(&table);
    handCursor.setName("ui\\HandCursor.tga");
    aButton.setName("ui\\Interface\\IngameHUD\\MessageDialog\\a_btn.tga");
    bButton.setName("ui\\Interface\\IngameHUD\\MessageDialog\\b_btn.tga");
}

void CDynamicMenu::setBackgroundPicture(const char* name)
{
    backgroundName = name ? name : "";
    // A fresh record keeps nothing of the former picture. The new one is not loaded until
    // cachePictures next runs.
    backgroundPicture = textureStruct();
    backgroundPicture.setName(backgroundName);
}

void CDynamicMenu::layout()
{
    CMenu::layout();
    for (int i = 0; i < table.cells.n(); i++)
        if (table.cells[i])
            table.cells[i]->applyPercentageBounds();
}

void CDynamicMenu::cachePictures()
{
    if (!backgroundName.isEmpty())
        CMini3D::cacheTextureUngracefully(&backgroundPicture);
    for (int i = 0; i < table.cells.n(); i++)
        if (table.cells[i])
            table.cells[i]->cache();
    CMini3D::cacheTextureUngracefully(&handCursor);
    CMini3D::cacheTextureUngracefully(&aButton);
    CMini3D::cacheTextureUngracefully(&bButton);
    texturesCached = true;
}

void CDynamicMenu::cache()
{
    cachePictures();
}

void CDynamicMenu::aboutToOpen()
{
    const CMenu* activeMenu = gMenuController ? gMenuController->getActiveMenu() : nullptr;
    // A screen opened over the pause screen skips the loading, so it needs an earlier cache();
    // otherwise render stops after the items.
    if (!activeMenu || activeMenu->getType() != eMenuPause)
        cachePictures();
    if (initialRow != -1 && initialColumn != -1)
        table.setSelection(initialRow, initialColumn);
}

void CDynamicMenu::selectUnderPointer()
{
    float px = 10.0f, py = 8.0f;
    gController[0].setPointerOn(true);
    gController[0].getPointerXY(px, py);
    for (int i = 0; i < table.cells.n(); i++) {
        CMenuItem* cell = table.cells[i];
        if (!cell || !cell->IsSelectable() || cell->getTypeFlags() != kImageButtonFlags)
            continue;
        // The flag test above is what permits this downcast, so it must stay ahead of it. The loop
        // does not stop at a hit: where buttons overlap, the last cell under the pointer is
        // selected last.
        if (static_cast<CImageButtonItem*>(cell)->IsOverButton((int)px, (int)py))
            table.setSelection(table.getRow(i), table.getColumn(i));
    }
}

int CDynamicMenu::processInput()
{
    // B leaves before the table or pointer can move the selection. A is acted on only after both
    // have run, so it picks the button under the pointer in this same frame.
    const int pressed = scanBackAndSelect();
    if (pressed == 1)
        return type == eMenuPause ? eMenuResultNothing : eMenuResultBack;
    table.processInput();
    selectUnderPointer();
    if (pressed == 2) {
        if (CMenuItem* item = table.getSelectedItem()) {
            nextMenu = item->nextMenu;
            return item->actionId;
        }
    }
    // The base's answer: its presses were taken above, so nothing.
    return eMenuResultNothing;
}

void CDynamicMenu::renderHints()
{
    CBitFont* font = bitFont(gRuvuFont);
    if (!font)
        return;
    // The font is shared, so its size is worked out here and restored at the end: a scale of 0.5
    // on a nominal height of 32 is saved as 16.
    const float savedSize = font->scale * font->nominalHeight;
    font->setFontSize(8.0f);
    // Positions scale with the screen but the icon stays 32 pixels wide. At a width of 640 it
    // covers 448 to 480, just where the text at 0.75 begins.
    drawPicture(&aButton, 0.70f * PIXX, 0.89f * PIXY, 32.0f, 32.0f, ePolyBlendAlpha);
    font->drawTextF((int)(0.75f * PIXX), (int)(0.90f * PIXY), 0xFFFFFFFFu, 0xFF000000u, "%s",
                    (const char*)theTextDepot.translate("MNU_TXT_SELECT"));
    drawPicture(&bButton, 0.85f * PIXX, 0.89f * PIXY, 32.0f, 32.0f, ePolyBlendAlpha);
    font->drawTextF((int)(0.90f * PIXX), (int)(0.90f * PIXY), 0xFFFFFFFFu, 0xFF000000u, "%s",
                    (const char*)theTextDepot.translate("MNU_TXT_BACK"));
    font->setFontSize(savedSize);
}

void CDynamicMenu::renderCursor()
{
    // Static, so the last position is kept between frames and shared by all screens of this class.
    static float cursorX, cursorY;
    if (gController[0].pointerValid <= 1)
        return;
    gController[0].setPointerOn(true);
    gController[0].getPointerXY(cursorX, cursorY);
    drawPicture(&handCursor, cursorX, cursorY, 32.0f, 32.0f, ePolyBlendAlpha);
}

void CDynamicMenu::render()
{
    // Refreshes the safe area only; widget bounds change when layout runs. Drawing then goes from
    // back to front: background, items, hints, and the cursor on top.
    resize();
    if (!backgroundName.isEmpty() && texturesCached)
        drawPicture(&backgroundPicture, 0.0f, 0.0f, (float)PIXX, (float)PIXY, ePolyBlendOpaque);
    CMenu::render();
    if (!texturesCached)
        return;
    if (type != eMenuHUD && type != eMenuStart && type != eMenuPause)
        renderHints();
    if (type != eMenuHUD)
        renderCursor();
}
