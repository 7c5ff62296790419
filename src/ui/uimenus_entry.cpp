/*
 * Builds four small screens from member widgets: start, pause, game over and a work-in-progress
 * notice. init fills items, layout places the widgets from the safe-area measures, and
 * processInput, where defined, turns the chosen entry into a result code, setting nextMenu first
 * when another screen is to open. Start and pause rebuild their tables to suit developer mode and
 * keep the selection in range. The destructors empty the tables and the list because the entries
 * are members and must not be deleted by them. Entries are told apart by address, not by position.
 */
#include "ui/uimenus_entry.h"

#include <stdio.h>
#include <string.h>

#include "gamebase/gamebase.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/chudpoly.h"
#include "render/resources/font.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"
#include "ui/uimenus_prompts.h"

// Shared by all start menus. An empty name means that there is no picture, and render then draws
// none.
textureStruct CStartMenu::backgroundTexture;

namespace {

CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

// The table's selection kept within its rows and columns after a rebuild.
void clampSelection(CMenuTable& table, int row, int column)
{
    // If developer mode goes off while row 3 of the pause table is selected, the table shrinks to
    // 3 rows and the selection moves to row 2.
    row = row >= table.rows ? table.rows - 1 : row;
    column = column >= table.columns ? table.columns - 1 : column;
    // A table without rows or columns gives -1 above, which becomes 0 here.
    table.setSelection(row < 0 ? 0 : row, column < 0 ? 0 : column);
}

// The table must already be sized to contain the cell, so updateTable calls setTableSize first.
void placeText(CMenuTable& table, CTextItem& item, const char* text, int row, int column, EJustifyText justify)
{
    item.setText(menuText(text), justify);
    table.addItem(&item, row, column);
}

} // namespace

// ---- CStartMenu -----------------------------------------------------------------------------

CStartMenu::CStartMenu()
{
    type = eMenuFirstCoded;
    background = 2;
}

CStartMenu::~CStartMenu()
{
    table.empty();
}

void CStartMenu::init()
{
    updateTable();
    items.add(&table);
}

void CStartMenu::updateTable()
{
    // The selection is saved before the table is resized and refilled, so that clampSelection can
    // restore it.
    const int row = table.selectedRow, column = table.selectedColumn;
    const bool developer = menuDeveloperMode();
    table.setTableSize(developer ? 3 : 2, 1);
    for (CTextItem* item : { &newGame, &options, &quit })
        item->setFont(bitFont(gTitleFont));
    placeText(table, newGame, "New Game", 0, 0, eJustifyCentre);
    placeText(table, options, "Options", 1, 0, eJustifyCentre);
    if (developer)
        placeText(table, quit, "Quit", 2, 0, eJustifyCentre);
    clampSelection(table, row, column);
}

// Rebuilt on each opening, so a change of developer mode since the last one adds or removes Quit.
void CStartMenu::aboutToOpen()
{
    updateTable();
}

void CStartMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gTitleFont);
    CTextItem* rows[] = { &newGame, &options, &quit };
    // Rows are 1.2 line heights apart: with h at 20 they start 0, 24 and 48 below the 80 percent
    // mark of the safe height. quit gets its place even while it is not in the table.
    for (int i = 0; i < 3; i++)
        rows[i]->setBounds(safeCentreX, safeTop + 0.8f * safeHeight + (float)i * 1.2f * h, 0.5f * safeWidth, 1.2f * h);
}

void CStartMenu::render()
{
    resize();
    // The picture fills the whole screen and is drawn before CMenu::render, so that the widgets
    // lie on top of it.
    if (backgroundTexture.name[0]) {
        CHUDPoly poly;
        poly.reset();
        poly.width = (float)PIXX;
        poly.height = (float)PIXY;
        poly.texture = &backgroundTexture;
        poly.draw(ePolyBlendOpaque, 3);
    }
    CMenu::render();
}

int CStartMenu::processInput()
{
    // Cancel is taken and dropped, as this screen has no earlier one to return to.
    takeMenuKey(kMenuKeyCancel);
    table.processInput();
    // Both keys are taken before either is tested. Joined by || in one condition, a confirm would
    // leave the menu press waiting. Either key accepts the selected entry.
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool menu = takeMenuKey(kMenuKeyMenu);
    if (!confirm && !menu)
        return processUntakenPresses();
    CMenuItem* chosen = table.getSelectedItem();
    if (chosen == &newGame) {
        nextMenu = eMenuSelectLevel;
        return eMenuResultNextMenu;
    }
    if (chosen == &options) {
        nextMenu = eMenuOptions;
        return eMenuResultNextMenu;
    }
    if (chosen == &quit)
        return quitToFrontEnd();
    return processUntakenPresses();
}

// ---- CPauseMenu -----------------------------------------------------------------------------

CPauseMenu::CPauseMenu() : developerFlag(false)
{
    type = eMenuPauseCoded;
}

CPauseMenu::~CPauseMenu()
{
    table.empty();
}

void CPauseMenu::init()
{
    // Remembers the mode the table is built for; processInput compares against it to notice a
    // change while the screen is open.
    developerFlag = menuDeveloperMode();
    setCodedTitle(menuText("Pause"));
    updateTable();
    items.add(&levelNameItem);
    items.add(&playTimeItem);
    items.add(&table);
}

// Without developer mode nothing is placed at row 1 or 2 of the second column, which is why layout
// has to allow for a null cell.
void CPauseMenu::updateTable()
{
    const int row = table.selectedRow, column = table.selectedColumn;
    const bool developer = menuDeveloperMode();
    table.setTableSize(developer ? 4 : 3, 2);
    placeText(table, resume, "Resume", 0, 0, eJustifyLeft);
    placeText(table, restart, "Restart Level", 1, 0, eJustifyLeft);
    placeText(table, quit, "Quit", 2, 0, eJustifyLeft);
    placeText(table, options, "Options", 0, 1, eJustifyLeft);
    if (developer) {
        placeText(table, tweak, "Tweak", 1, 1, eJustifyLeft);
        placeText(table, cheats, "Cheats", 2, 1, eJustifyLeft);
        placeText(table, debug, "Debug", 3, 0, eJustifyLeft);
        placeText(table, selectLevel, "Select Level", 3, 1, eJustifyLeft);
    }
    clampSelection(table, row, column);
}

void CPauseMenu::formatPlayTime(float seconds, char* out, int size)
{
    // Whole seconds; a clock beyond the int's range shows its largest value.
    const int s = !(seconds > 0.0f) ? 0 : seconds >= 2147483648.0f ? 0x7FFFFFFF : (int)seconds;
    // 3725 seconds give 1:02:05. Hours are not limited to two digits, and a negative or NaN clock
    // has become 0 above.
    snprintf(out, (size_t)size, "%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
}

// The name and time are read once per opening, so the time shown is that of the moment the screen
// opened. Without a game base they are an empty name and 0:00:00.
void CPauseMenu::aboutToOpen()
{
    cacheCodedMenuArt();
    levelNameItem.setText(gGameBase ? gGameBase->levelName : "", eJustifyRight);
    char time[32];
    formatPlayTime(gGameBase ? gGameBase->levelClock : 0.0f, time, sizeof time);
    playTimeItem.setText(time, eJustifyRight);
    menuLog("Pause (%s, %s)", levelNameItem.getText(), time);
}

void CPauseMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    levelNameItem.setBounds(safeRight, safeBottom - 4.0f * h, 0.5f * safeWidth, h);
    playTimeItem.setBounds(safeRight, safeBottom - 3.0f * h, 0.5f * safeWidth, h);
    // The width is cut to a whole unit, so 601 over two columns gives 300; the test avoids
    // dividing by zero columns.
    const float columnWidth = table.columns > 0 ? (float)(int)(safeWidth / (float)table.columns) : 0.0f;
    for (int row = 0; row < table.rows; row++) {
        float x = safeLeft;
        for (int column = 0; column < table.columns; column++) {
            CMenuItem* cell = table.itemAt(row, column);
            if (!cell)
                continue;
            cell->setBounds(x, safeTop + 0.15f * safeHeight + (float)row * h, 0.5f * safeWidth, h);
            x += columnWidth;
        }
    }
}

int CPauseMenu::processInput()
{
    if (takeMenuKey(kMenuKeyMenu) || takeMenuKey(kMenuKeyCancel))
        return eMenuResultResume;
    // The table is rebuilt before it reads input, so the selection is back in range by the time a
    // confirm is handled.
    if (menuDeveloperMode() != developerFlag) {
        updateTable();
        developerFlag = menuDeveloperMode();
    }
    table.processInput();
    if (!takeMenuKey(kMenuKeyConfirm))
        return processUntakenPresses();
    CMenuItem* chosen = table.getSelectedItem();
    if (chosen == &resume) {
        menuLog("Resume");
        return eMenuResultResume;
    }
    if (chosen == &restart) {
        gMenuGame->forgetCheckpoint();
        // The level queue empties when a level starts: the running level
        // is queued again, so that it restarts rather than ends.
        if (!isLevelQueued() && gGameBase && gGameBase->levelName[0])
            queueLevelf("%s.lvl", gGameBase->levelName);
        return eMenuResultStartLevel;
    }
    if (chosen == &quit) {
        // Asked before anything is discarded: quitToFrontEnd clears the level queue and forgets
        // the save, while a false answer leaves the pause screen as it was.
        if (!CDialogMenu::prompt(CDialogMenu::eDialogQuestion, "Quit Game?",
                                 "You will lose your unsaved progress if you quit. Are you sure?", false))
            return eMenuResultNothing;
        return quitToFrontEnd();
    }
    // These entries only open another screen, so each is paired with its menu number. The last
    // four are placed in the table in developer mode only.
    const struct {
        CTextItem* item;
        int menu;
    } kNext[] = { { &options, eMenuOptions },
                  { &tweak, eMenuTweak },
                  { &cheats, eMenuCheats },
                  { &debug, eMenuDebug },
                  { &selectLevel, eMenuSelectLevel } };
    for (const auto& n : kNext)
        if (chosen == n.item) {
            nextMenu = n.menu;
            return eMenuResultNextMenu;
        }
    // Reached when confirm falls on a cell without an entry.
    return processUntakenPresses();
}

// ---- CGameOverMenu ----------------------------------------------------------------------------

CGameOverMenu::CGameOverMenu()
{
    type = eMenuGameOver;
}

CGameOverMenu::~CGameOverMenu()
{
    list.empty();
}

void CGameOverMenu::init()
{
    items.add(&frame);
    heading.setText(menuText("Game Over"), eJustifyCentre);
    heading.setForegroundColor(kMenuHeadingColour);
    items.add(&heading);
    list.empty();
    load.setText(menuText("Load"), eJustifyCentre);
    quit.setText(menuText("Quit"), eJustifyCentre);
    list.addItem(&load);
    list.addItem(&quit);
    items.add(&list);
}

// Fonts have to be present for layout: without gMediumFont menuFontHeight gives 0 and the rows
// would have no height.
void CGameOverMenu::aboutToOpen()
{
    cacheCodedMenuArt();
}

void CGameOverMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont), w = safeWidth / 3.0f;
    frame.setBounds(safeCentreX, safeCentreY, w, 5.0f * h);
    // y is the top edge of the frame, which is 5 lines high. With h at 20 the heading starts 50
    // above the centre, load 10 above it and quit 10 below it.
    const float y = safeCentreY - 2.5f * h;
    heading.setBounds(safeCentreX, y, w, h);
    load.setBounds(safeCentreX, y + 2.0f * h, w, h);
    quit.setBounds(safeCentreX, y + 3.0f * h, w, h);
}

int CGameOverMenu::processInput()
{
    list.processInput();
    // Confirm and the menu button act alike here, and both are taken before the test so that
    // neither press is left over.
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool menu = takeMenuKey(kMenuKeyMenu);
    CMenuItem* chosen = list.getSelectedItem();
    if ((confirm || menu) && (chosen == &load || chosen == &quit))
        return quitToFrontEnd();
    // Unlike the other two keys, cancel leaves whatever the selection is.
    if (takeMenuKey(kMenuKeyCancel))
        return quitToFrontEnd();
    return eMenuResultNothing;
}

// ---- CNotDoneYetMenu ----------------------------------------------------------------------------

CNotDoneYetMenu::CNotDoneYetMenu() {}

CNotDoneYetMenu::~CNotDoneYetMenu() {}

// There is no table or list, so nothing can be selected and the destructor has nothing to empty.
void CNotDoneYetMenu::init()
{
    items.add(&frame);
    heading.setText(menuText("Work in progress"), eJustifyCentre);
    heading.setForegroundColor(kMenuHeadingColour);
    items.add(&heading);
    message.setText(menuText("This menu is not yet implemented"), eJustifyCentre);
    items.add(&message);
}

void CNotDoneYetMenu::aboutToOpen()
{
    cacheCodedMenuArt();
}

void CNotDoneYetMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont), w = safeWidth / 3.0f;
    // The frame is 4 lines high: with h at 20 the heading starts at its top edge, 40 above the
    // centre, and the message starts at the centre.
    frame.setBounds(safeCentreX, safeCentreY, w, 4.0f * h);
    heading.setBounds(safeCentreX, safeCentreY - 2.0f * h, w, h);
    message.setBounds(safeCentreX, safeCentreY, w, h);
}
