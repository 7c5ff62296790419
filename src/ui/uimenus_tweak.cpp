/*
 * Builds the tweak pages as lists of rows that edit the engine's variables in place, through
 * pointers bound to their toggles, sliders and check boxes. Opening a page deletes the rows made
 * for the one before, refills the list, lays it out and then restores the selection. CTweakMenu
 * moves between its main page and a category page by pageMode, and processInput notes the current
 * row of each kind so that a rebuild can return to it. CRuntimeTweakMenu reuses the row builder
 * for the marked variables and feeds the list with presses taken from a second controller.
 */
#include "ui/uimenus_tweak.h"

#include <stdio.h>
#include <string.h>

#include "core/vartable.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "ui/menu.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"
#include "ui/uimenus_prompts.h"

namespace {

// The cast is unchecked, so the font passed in must really be a CBitFont; null stays null.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

const char kBuildText[] = "Oct 31 2009 22:21:19 Build 1";

// Without a game base the slew counts as off, so the main page then offers "Enable Slew".
bool slewIsOn()
{
    return gGameBase && gGameBase->getDeveloperSwitch(CGameBase::eSwitchSlew) != 0;
}

void switchSlew()
{
    if (slewIsOn())
        gMenuGame->endSlew();
    else
        gMenuGame->startSlew();
}

} // namespace

// ---- CTweakMenu -----------------------------------------------------------------------------

CTweakMenu::CTweakMenu() : developerFlag(false), mainRow(0), categoryRow(0), pageMode(false)
{
    type = eMenuTweak;
    background = 2;
    categoryName[0] = 0;
}

CTweakMenu::~CTweakMenu()
{
    deleteOwned();
}

// Frees what was made with new for the current page. Both page builders call it first, since it
// also clears the list they are about to refill.
void CTweakMenu::deleteOwned()
{
    // The list holds members too: it is emptied, never left to delete them.
    list.empty();
    for (int i = 0; i < owned.n(); i++)
        delete owned[i];
    owned.empty();
}

void CTweakMenu::init()
{
    // Remembered so that processInput can notice developer mode changing while the menu is open.
    developerFlag = menuDeveloperMode();
    buildLabel.setFont(bitFont(gSmallFont));
    buildLabel.setText(kBuildText, eJustifyLeft);
}

void CTweakMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    buildLabel.setBounds(safeLeft, safeTop + menuFontHeight(gTitleFont), safeWidth, h);
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    // The list ends two text lines above the safe bottom, and the button bar takes the last one.
    // With titleY 100, safeBottom 440 and h 20 the list is 300 high and ends at 400, and the bar
    // starts at 420.
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - 2.0f * h);
    list.layout();
    buttonBar.setBounds(safeLeft, safeBottom - h, safeWidth, h);
}

void CTweakMenu::aboutToOpen()
{
    menuLog("Developer");
    cacheCodedMenuArt();
    prepareMainMenu();
    buildLabel.visible = menuDeveloperMode();
}

void CTweakMenu::selectRow(int row)
{
    const int last = list.items.n() - 1;
    // Clamps to the rows present: with 5 rows, 9 becomes 4 and -1 becomes 0. The list must
    // therefore be filled before this is called. On an empty list last is -1, so row 0 is passed
    // on as -1.
    list.setSelectedRow(row < 0 ? 0 : row > last ? last : row);
}

void CTweakMenu::prepareMainMenu()
{
    // The fixed rows are members added again on each rebuild, so the list and items are emptied
    // first or they would appear twice.
    deleteOwned();
    items.empty();
    pageMode = false;
    setCodedTitle(menuText("Developer"));
    buildLabel.visible = menuDeveloperMode();
    items.add(&buildLabel);
    slewEntry.setText(menuText(slewIsOn() ? "Disable Slew" : "Enable Slew"), eJustifyLeft);
    removeTags.setText(menuText("Remove all tags"), eJustifyLeft);
    saveIni.setText(menuText("Save to ini file"), eJustifyLeft);
    // These three rows are members and must not go into owned, which is deleted entry by entry;
    // the category rows below are made with new and do go there.
    list.addItem(&slewEntry);
    list.addItem(&removeTags);
    list.addItem(&saveIni);
    const int categories = gGVars ? gGVars->getCategoryCount() : 0;
    for (int i = 0; i < categories; i++) {
        CTextItem* row = new CTextItem;
        row->setText(gGVars->getCategoryName(i), eJustifyLeft);
        owned.add(row);
        list.addItem(row);
    }
    list.setHighlightSelection(true);
    items.add(&list);
    resize();
    layout();
    selectRow(mainRow);
}

void CTweakMenu::prepareSubMenu()
{
    deleteOwned();
    items.empty();
    pageMode = true;
    // categoryName must already hold the chosen category, as it supplies both the title and the
    // key for the table lookups below.
    setCodedTitle(categoryName);
    buildLabel.visible = menuDeveloperMode();
    items.add(&buildLabel);
    const int members = gGVars ? gGVars->getCategoryMemberCount(categoryName) : 0;
    for (int i = 0; i < members; i++)
        addGlobalVariable(gGVars->findMember(categoryName, gGVars->getCategoryMemberName(categoryName, i)));
    list.setHighlightSelection(true);
    items.add(&list);
    char bar[CMenuButtonBar::kTextSize];
    snprintf(bar, sizeof bar, "@@cancelButtonName@@ %s    @@TagButtonName@@ %s    @@ok2ButtonName@@ %s",
             menuText("Cancel"), menuText("Tag Item"), menuText("Toggle Menu Display"));
    buttonBar.setFont(bitFont(gSmallFont));
    buttonBar.setText(bar);
    items.add(&buttonBar);
    resize();
    layout();
    // One categoryRow serves all categories, so a page opens at the row last used on whichever
    // category was open, cut to its own length by selectRow.
    selectRow(categoryRow);
}

void CTweakMenu::addGlobalVariable(CGlobalVariable* variable)
{
    // A variable without storage gets no row, as the toggle or slider would have nothing to edit.
    if (!variable || !variable->value)
        return;
    resize();
    const float h = menuFontHeight(gMediumFont), w = safeWidth;
    CCheckBox* box = new CCheckBox;
    // Centred in the height of the row: with h 20 the 12 pixel box starts at 4.
    box->setBounds(4.0f, (h - 12.0f) / 2.0f, 12.0f, 12.0f);
    // Bound to the mark itself, the same field that CRuntimeTweakMenu::aboutToOpen reads to choose
    // its rows.
    box->setDataModel(eMenuDataBool, &variable->runTimeDisplay);
    CTextItem* name = new CTextItem;
    name->setBounds(20.0f, 0.0f, w, h);
    name->setText(variable->name, eJustifyLeft);
    CMenuItem* value;
    // Two values one step apart make a toggle, anything else a slider. 0 to 1 by 1 reads
    // False/True, 2 to 3 by 1 reads Off/On, and 0 to 1 by 0.25 is a slider. The comparisons are
    // exact, without a tolerance.
    const bool unitRange = variable->minimum == 0.0f && variable->maximum == 1.0f && variable->step == 1.0f;
    if (unitRange || variable->maximum - variable->minimum == variable->step) {
        CTextToggle* toggle = new CTextToggle;
        toggle->setBounds(w - 4.0f, 0.0f, w, h);
        toggle->setText(menuText(unitRange ? "False" : "Off"), menuText(unitRange ? "True" : "On"));
        toggle->setDataModel(variable->type, variable->value, 0);
        value = toggle;
    } else {
        CSliderWithText* slider = new CSliderWithText;
        slider->active = true;
        slider->setFont(bitFont(gMediumFont));
        // The slider takes the last quarter of the row less 4 pixels: with w 600 it runs from 450
        // to 596.
        slider->setBounds(0.75f * w, 0.0f, 0.25f * w - 4.0f, h);
        slider->setDataModel(variable->type, variable->value, variable->minimum, variable->maximum, variable->step);
        value = slider;
    }
    CMenuComponent* row = new CMenuComponent;
    row->setSize(w, h);
    // The box must stay the first child: processInput looks at child 0 for the check box to
    // refresh.
    row->add(box);
    row->add(name);
    row->add(value);
    list.addItem(row);
    owned.add(box);
    owned.add(name);
    owned.add(value);
    owned.add(row);
}

void CTweakMenu::clearAllTags()
{
    if (gGVars)
        for (int c = 0; c < gGVars->getCategoryCount(); c++) {
            const char* category = gGVars->getCategoryName(c);
            for (int m = 0; m < gGVars->getCategoryMemberCount(category); m++) {
                const char* name = gGVars->getCategoryMemberName(category, m);
                // The table offers a toggle here, so unmarked variables have to be skipped or they
                // would become marked.
                if (gGVars->getRunTimeDisplay(category, name))
                    gGVars->toggleRunTimeDisplay(category, name);
            }
        }
    prepareMainMenu();
}

int CTweakMenu::processInput()
{
    list.processInput();
    // The list has had its turn with left and right by now; what remains of them is taken and
    // dropped.
    takeMenuKey(kMenuKeyLeft);
    takeMenuKey(kMenuKeyRight);
    // Both keys are read before either is acted on. With both down in one call, only the display
    // toggle is carried out.
    const bool toggleDrawing = takeMenuKey(kMenuKeyReassign);
    const bool tag = takeMenuKey(kMenuKeyToggle);
    if (menuDeveloperMode() != developerFlag) {
        developerFlag = menuDeveloperMode();
        buildLabel.visible = developerFlag;
    }
    if (toggleDrawing) {
        if (gMenuController)
            gMenuController->toggleMenuRendering();
        return eMenuResultNothing;
    }
    if (tag) {
        // Only a category page lists variables: its row r is member r.
        const int row = list.getSelectedRow();
        if (pageMode && gGVars && row >= 0 && row < gGVars->getCategoryMemberCount(categoryName)) {
            const char* name = gGVars->getCategoryMemberName(categoryName, row);
            gGVars->toggleRunTimeDisplay(categoryName, name);
            CMenuItem* item = list.getSelectedItem();
            // The type flags are tested before each static_cast, so a row of another shape is left
            // alone.
            if (item && (item->getTypeFlags() & kComponentFlag)) {
                CMenuComponent* component = static_cast<CMenuComponent*>(item);
                if (component->getChildCount() > 0 && (component->getChild(0)->getTypeFlags() & kCheckBoxFlag))
                    static_cast<CCheckBox*>(component->getChild(0))
                        ->setChecked(gGVars->getRunTimeDisplay(categoryName, name) != 0);
            }
        }
        return eMenuResultNothing;
    }
    // Confirm is looked at only on the main page; on a category page the test stops at pageMode
    // and control goes to the cancel and menu keys.
    if (!pageMode && takeMenuKey(kMenuKeyConfirm)) {
        CMenuItem* chosen = list.getSelectedItem();
        // The fixed rows are recognised by address. Any other text row is taken for a category,
        // and its text is the category's name.
        if (chosen == &slewEntry) {
            switchSlew();
            return eMenuResultResume;
        }
        if (chosen == &removeTags) {
            clearAllTags();
            CDialogMenu::prompt(CDialogMenu::eDialogOk, "Flags cleared", "All run-time render flags have been cleared",
                                false);
            return eMenuResultNothing;
        }
        if (chosen == &saveIni) {
            if (gGVars && gGVars->saveIni(false))
                CDialogMenu::prompt(CDialogMenu::eDialogOk, menuText("File saved"),
                                    menuText("Values saved to the ini file"), false);
            else
                CDialogMenu::prompt(CDialogMenu::eDialogOk, menuText("Error"), menuText("Could not save ini file"),
                                    false);
            prepareMainMenu();
            return eMenuResultNothing;
        }
        if (chosen && (chosen->getTypeFlags() & kTextItemFlag)) {
            // The name is copied before prepareSubMenu runs, because that call deletes the row
            // holding the text.
            copyMenuText(categoryName, kCategoryNameSize, static_cast<CTextItem*>(chosen)->getText());
            prepareSubMenu();
        }
    } else {
        if (takeMenuKey(kMenuKeyCancel)) {
            if (!pageMode)
                return eMenuResultBack;
            prepareMainMenu();
            return eMenuResultNothing;
        }
        if (takeMenuKey(kMenuKeyMenu))
            return eMenuResultResume;
    }
    // pageMode may have changed in this very call: after a category opens, the new page's row is
    // stored here and mainRow keeps its place for the way back.
    if (pageMode)
        categoryRow = list.getSelectedRow();
    else
        mainRow = list.getSelectedRow();
    return eMenuResultNothing;
}

// ---- CRuntimeTweakMenu ----------------------------------------------------------------------

CRuntimeTweakMenu::CRuntimeTweakMenu() : tagCount(0)
{
    type = eMenuRuntimeTweak;
}

CRuntimeTweakMenu::~CRuntimeTweakMenu() {}

void CRuntimeTweakMenu::aboutToOpen()
{
    tagCount = 0;
    deleteOwned();
    int marked = 0;
    // A null table ends this loop at once and leaves marked at 0, so the return below also
    // protects the second loop, which uses gGVars unchecked.
    for (int i = 0; i < CGlobalVarTable::getMaxVariableCount() && gGVars; i++) {
        const CGlobalVariable* v = gGVars->getVariable(i);
        if (v && v->runTimeDisplay)
            marked++;
    }
    if (marked == 0)
        return;
    list.setHighlightSelection(true);
    items.empty();
    items.add(&list);
    for (int i = 0; i < CGlobalVarTable::getMaxVariableCount(); i++) {
        CGlobalVariable* v = gGVars->getVariable(i);
        if (v && v->runTimeDisplay)
            addGlobalVariable(v);
    }
    tagCount = marked;
}

int CRuntimeTweakMenu::processInput()
{
    const int playerPort = gGameBase ? gGameBase->getPlayerPhysicalControllerPort(0) : 0;
    for (int i = 0; i < kMaxControllers; i++) {
        SController& c = gController[i];
        if (c.type == eControllerNone || c.type == eControllerKeyboard || i == playerPort)
            continue;
        static const struct {
            int button, key;
        } kDirections[] = { { 6, kMenuKeyLeft }, { 7, kMenuKeyRight }, { 8, kMenuKeyUp }, { 9, kMenuKeyDown } };
        for (const auto& d : kDirections)
            if (c.pressed[d.button]) {
                // The press is cleared on the controller and handed on as a menu key, so it counts
                // once. For instance, pressed[8] becomes kMenuKeyUp.
                c.pressed[d.button] = 0;
                gKey.press(d.key);
            }
        // Only the first controller that passes the test above is read, even if it has nothing
        // pressed.
        break;
    }
    // Runs after the loop so that the list sees keys pressed there in the same call.
    // CTweakMenu::processInput is not called, so tagging, confirm and cancel have no effect here.
    list.processInput();
    return eMenuResultNothing;
}
