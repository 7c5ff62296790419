/*
 * Runs the coded option screens: the options list, the controller, audio and video settings it
 * leads to, the editors for button and axis assignments, and the choice of a gamepad. Each screen
 * fills its items in init(), places them in layout(), and in processInput() turns menu keys into a
 * result code, setting nextMenu before it asks for another screen. Sliders and switches are bound
 * to the memory they edit, so list input changes a setting directly. The editors work on player
 * 0's live mapping and call refreshAll() after a capture. Lists hold plain pointers, so
 * destructors either let go of member items or delete allocated rows.
 */
#include "ui/uimenus_options.h"

#include <stdio.h>
#include <string.h>

#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/font.h"
#include "sound/st_sound_engine.h"
#include "ui/menu.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"
#include "ui/uimenus_prompts.h"

// Runs from 0 to 1. The slider on the video screen is bound to this variable itself, so moving the
// slider changes it without a separate step to apply it.
float gameBrightness = 0.8f;

namespace {

// An unchecked cast: the font passed in must really be a CBitFont.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

// Each tag between the @@ marks stands for a button, followed by the label that setButtonBar()
// puts in place of %s.
const char kAssignmentBar[] = "@@okButtonName@@ %s    @@cancelButtonName@@ %s    @@ok2ButtonName@@ %s";

// The format must contain exactly three %s, since three labels are always passed. Labels are
// translated one by one, and a text longer than kTextSize is cut short rather than overrunning the
// buffer.
void setButtonBar(CMenuButtonBar& bar, const char* format, const char* a, const char* b, const char* c)
{
    char text[CMenuButtonBar::kTextSize];
    snprintf(text, sizeof text, format, menuText(a), menuText(b), menuText(c));
    bar.setFont(bitFont(gSmallFont));
    bar.setText(text);
}

// Player 0's mapping of the control; null when there is none.
SControlMapping* controlMapping(int control)
{
    // A control's number is its index in the mappings, and numbers outside the array, including
    // the -1 of an unused place, give null. The pointer returned leads into the live mapping, so
    // the editors change the controls by writing through it.
    SControlInstance* controls = gGameBase ? static_cast<SControlInstance*>(gGameBase->getControlInstance(0)) : nullptr;
    if (!controls || control < 0 || control >= controls->mappings.n())
        return nullptr;
    return &controls->mappings[control];
}

// The controls of player 0's mapping of a kind, in control order, at most max.
int listControls(int kind, bool namedOnly, int* out, int max)
{
    // The whole array is first set to -1, so places past the returned count never look like
    // control 0. If controls 0 and 2 are buttons and 1 is an axis, asking for buttons gives 0, 2,
    // -1 and so on, and returns 2. Control numbers themselves also stay below max, which is what
    // lets the button editor use them as an index into doubleAssigned.
    int n = 0;
    for (int i = 0; i < max; i++)
        out[i] = -1;
    for (int control = 0; control < max && gGameBase && control < gGameBase->getLogicalControlCount(); control++) {
        const SControlMapping* m = controlMapping(control);
        if (!m || m->kind != kind)
            continue;
        // The axis editor asks for named controls only because it passes the name straight to its
        // row; the button editor takes them all and shows an empty name instead.
        if (namedOnly && !gGameBase->getLogicalControlDisplayName(control))
            continue;
        out[n++] = control;
    }
    return n;
}

// The control's tag as tagged text ("@@FireWeaponButtonName@@"), which
// draws the button bound to it.
void boundButtonText(int control, char* out, int size)
{
    // A control without a tag gives just the two pairs of marks with nothing between them.
    const char* tag = gGameBase ? gGameBase->getLogicalControlParserTag(control) : nullptr;
    snprintf(out, (size_t)size, "@@%s@@", tag ? tag : "");
}

// Null when the row is missing or is not an extended text item. The flag test is needed because
// the cast that follows checks nothing.
CExtendedTextItem* assignmentRow(CMenuList& list, int row)
{
    CMenuItem* item = list.itemAt(row);
    return item && (item->getTypeFlags() & kExtendedTextFlag) ? static_cast<CExtendedTextItem*>(item) : nullptr;
}

// A CGetInputMenu run as a prompt: the controller let go first, then shown
// as the controller's dialog until it captures; the captured index, -1 none.
int captureInput(int inputType, const char* title, const char* text)
{
    CGetInputMenu* menu = new CGetInputMenu(inputType, menuText(title), menuText(text));
    if (gGameBase)
        gGameBase->initFrameTime();
    // Waits until the controller is at rest, so that the press that asked for the prompt is not
    // itself captured as the new button. Quitting or powering off ends the wait, and without a
    // controller there is none.
    SController* c = gMenuGame->playerPhysicalController(0);
    while (c && !c->isIdle() && !gQuitFlag && !shouldPowerOff)
        CGetInputMenu::idleWaitStep();
    if (gMenuController)
        gMenuController->setDialog(menu);
    // The order after this call matters: the controller must drop the dialog before it is deleted,
    // or it would keep a dangling pointer, and the captured index has to be read while the menu
    // still exists.
    menu->show();
    if (gMenuController)
        gMenuController->setDialog(nullptr);
    const int captured = menu->getCaptured();
    delete menu;
    return captured;
}

// For rows made with new, as in the two assignment editors. Emptying the list afterwards keeps it
// from holding pointers to the deleted rows. It must not be used on lists whose entries are class
// members.
void deleteRows(CMenuScrollList& list)
{
    for (int i = 0; i < list.items.n(); i++)
        delete list.items[i];
    list.empty();
}

// Binds a slider to a float from 0 to 1 that moves in steps of 0.01 and is shown on a scale of
// 100, so 0.8 reads as 80. The slider keeps working on the variable itself, so value must live as
// long as the slider does.
void makeVolumeSlider(CSliderWithText& slider, float* value)
{
    slider.active = true;
    slider.format = "%3.0f";
    slider.displayScale = 100.0f;
    slider.setFont(bitFont(gMediumFont));
    slider.setDataModel(eMenuDataFloat, value, 0.0f, 1.0f, 0.01f);
}

} // namespace

// ---- COptionsMenu --------------------------------------------------------------------------

COptionsMenu::COptionsMenu()
{
    type = eMenuOptions;
}

COptionsMenu::~COptionsMenu()
{
    // The entries are members of this class, so the list only has to let go of them; deleting them
    // as deleteRows() does would be wrong here. The controller, audio and video screens do the
    // same.
    list.empty();
}

void COptionsMenu::init()
{
    items.add(&frame);
    heading.setText(menuText("Options"), eJustifyCentre);
    heading.setForegroundColor(kMenuHeadingColour);
    items.add(&heading);
    items.add(&list);
    // The order here is the order in the list, and layout() places the entries in the same order.
    // A new entry has to go into both, and into processInput() to do something.
    const struct {
        CTextItem* item;
        const char* text;
    } kEntries[] = { { &controls, "Controls" }, { &audio, "Audio" }, { &video, "Video" },
                     { &saveGame, "Save Game" }, { &loadGame, "Load Game" } };
    for (const auto& e : kEntries) {
        e.item->setText(menuText(e.text), eJustifyCentre);
        list.addItem(e.item);
    }
}

void COptionsMenu::aboutToOpen()
{
    cacheCodedMenuArt();
    menuLog("Options");
}

void COptionsMenu::layout()
{
    CMenu::layout();
    // Lines are counted from three above the centre: the heading first, then a gap of one line,
    // then the entries. With a line height of 20 and a centre of 240 the heading is at 180 and the
    // entries at 220, 240, 260, 280 and 300.
    const float h = menuFontHeight(gMediumFont), w = safeWidth / 3.0f;
    frame.setBounds(safeCentreX, safeCentreY, w, 6.0f * h);
    float y = safeCentreY - 3.0f * h;
    heading.setBounds(safeCentreX, y, w, h);
    y += 2.0f * h;
    for (CTextItem* item : { &controls, &audio, &video, &saveGame, &loadGame }) {
        item->setBounds(safeCentreX, y, w, h);
        y += h;
    }
}

int COptionsMenu::processInput()
{
    // The list takes its input first, so a confirm in the same step acts on the entry the
    // selection has just reached. Cancel is looked at next and wins over confirm.
    list.processInput();
    if (takeMenuKey(kMenuKeyCancel))
        return eMenuResultBack;
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    // The menu button counts as a confirm only outside the game. Because of the short circuit it
    // is not taken in the game, so the press is still there for processUntakenPresses().
    const bool menu = !gMenuGame->inTheGame() && takeMenuKey(kMenuKeyMenu);
    if (!confirm && !menu)
        return processUntakenPresses();
    CMenuItem* chosen = list.getSelectedItem();
    const struct {
        CTextItem* item;
        int menu;
    } kNext[] = { { &controls, eMenuControllerOptions }, { &audio, eMenuAudioOptions }, { &video, eMenuVideoOptions } };
    for (const auto& n : kNext)
        if (chosen == n.item) {
            nextMenu = n.menu;
            return eMenuResultNextMenu;
        }
    // Saving and loading stay on this screen. They are given a position two and a half lines below
    // the y of the last entry.
    if (chosen == &saveGame || chosen == &loadGame) {
        // The game shows its message below the last entry.
        const float x = loadGame.x;
        const float y = loadGame.y + 2.5f * menuFontHeight(gMediumFont);
        if (chosen == &saveGame)
            gMenuGame->saveGame(x, y);
        else
            gMenuGame->loadGame(x, y);
    }
    return processUntakenPresses();
}

// ---- CControllerOptionsMenu ------------------------------------------------------------------

CControllerOptionsMenu::CControllerOptionsMenu()
{
    type = eMenuControllerOptions;
}

CControllerOptionsMenu::~CControllerOptionsMenu()
{
    list.empty();
}

void CControllerOptionsMenu::init()
{
    setCodedTitle("Control Options");
    list.setWrap(false);
    cameraHeading.setText(menuText("Camera"), eJustifyLeft);
    cameraHeading.setForegroundColor(kMenuHeadingColour);
    items.add(&cameraHeading);
    invertY.setText(menuText("Invert Y-Axis"), menuText("Yes"), menuText("No"));
    invertX.setText(menuText("Invert X-Axis"), menuText("Yes"), menuText("No"));
    // The switches edit the integers that gMenuGame hands out, axis 0 for Y and axis 1 for X, so a
    // change is in force at once and there is nothing to apply on closing.
    invertY.setDataModel(eMenuDataInt, gMenuGame->invertAxis(0), 0);
    invertX.setDataModel(eMenuDataInt, gMenuGame->invertAxis(1), 0);
    list.addItem(&invertY);
    list.addItem(&invertX);
    controlsHeading.setText(menuText("Controls"), eJustifyLeft);
    controlsHeading.setForegroundColor(kMenuHeadingColour);
    items.add(&controlsHeading);
    customize.setText(menuText("Customize buttons"), eJustifyLeft);
    restoreDefaults.setText(menuText("Restore default controls"), eJustifyLeft);
    list.addItem(&customize);
    list.addItem(&restoreDefaults);
    items.add(&list);
}

void CControllerOptionsMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    cameraHeading.setBounds(safeLeft, titleY, safeWidth, h);
    invertY.setBounds(safeLeft, titleY + h, safeWidth - 4.0f, h);
    controlsHeading.setBounds(safeLeft, titleY + 2.0f * h, safeWidth, h);
    invertX.setBounds(safeLeft, titleY + 3.0f * h, safeWidth - 4.0f, h);
    customize.setBounds(safeLeft, titleY + 4.0f * h, safeWidth - 4.0f, h);
    restoreDefaults.setBounds(safeLeft, titleY + 5.0f * h, safeWidth - 4.0f, h);
}

int CControllerOptionsMenu::processInput()
{
    if (list.processInput() && invertX.valueChanged())
        return eMenuResultNothing;
    // Both keys are taken before either is tested, so a menu press arriving together with a
    // confirm is not left over for processUntakenPresses().
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool menu = takeMenuKey(kMenuKeyMenu);
    if (!confirm && !menu)
        return processUntakenPresses();
    CMenuItem* chosen = list.getSelectedItem();
    if (chosen == &customize) {
        nextMenu = eMenuButtonAssignment;
        return eMenuResultNextMenu;
    }
    // Restoring goes through the menu controller, and the prompt that follows has only an OK
    // button, so there is no question to answer. The screen stays open afterwards.
    if (chosen == &restoreDefaults) {
        if (gMenuController)
            gMenuController->restoreDefaultControls();
        CDialogMenu::prompt(CDialogMenu::eDialogOk, menuText("Controls Restored"),
                            menuText("Default control settings restored"), false);
        return eMenuResultNothing;
    }
    return processUntakenPresses();
}

// ---- CSelectGamepadMenu ----------------------------------------------------------------------

CSelectGamepadMenu::CSelectGamepadMenu() : chosen(-1)
{
    type = eMenuSelectGamepad;
}

CSelectGamepadMenu::~CSelectGamepadMenu() {}

void CSelectGamepadMenu::init()
{
    setCodedTitle("Select Gamepad Device");
    instructions.setText("Use the D-Pad of the controller you would like,\nuntil you return to the previous screen",
                         eJustifyLeft);
    escapeHint.setText("(Press ESC to cancel controller selection)", eJustifyLeft);
    items.add(&instructions);
    items.add(&escapeHint);
}

void CSelectGamepadMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    // The instructions contain a line break and so need two lines; the hint starts three lines
    // down, which leaves one free between them.
    instructions.setBounds(safeLeft, titleY, safeWidth, h);
    escapeHint.setBounds(safeLeft, titleY + 3.0f * h, safeWidth, h);
}

void CSelectGamepadMenu::aboutToOpen()
{
    // A controller that used the menus before this screen opened has not
    // chosen anything on it.
    chosen = -1;
    // processInput() takes any value from 0 up as a choice, so the global has to be put back to -1
    // here, or the screen would close again in its first step.
    gLastControllerToPushMenuControls = -1;
    if (gGameBase)
        gGameBase->resetControls();
}

int CSelectGamepadMenu::processInput()
{
    // No list and no confirm: the first controller that works the menu controls is the choice, and
    // the screen closes at once. The port is switched only in aboutToClose().
    if (gLastControllerToPushMenuControls >= 0) {
        chosen = gLastControllerToPushMenuControls;
        return eMenuResultPop;
    }
    return processUntakenPresses();
}

void CSelectGamepadMenu::aboutToClose()
{
    // A screen closed without a choice still has chosen at -1, and player 0 then keeps the port
    // used so far. The range test also keeps out numbers the game has no controller for.
    if (gGameBase && chosen >= 0 && chosen < kMaxControllers)
        gGameBase->setPlayerPhysicalControllerPort(0, chosen);
    // Controls and keys are reset after the port has changed, so that the press that closed this
    // screen does not carry over to the one below it.
    if (gGameBase)
        gGameBase->resetControls();
    for (int key = 0; key < kMaxKeys; key++)
        gKey.debounce(key);
}

// ---- CButtonAssignmentMenu -------------------------------------------------------------------

CButtonAssignmentMenu::CButtonAssignmentMenu() : listedCount(0)
{
    type = eMenuButtonAssignment;
    // The two arrays are indexed differently: controls by row of the list, doubleAssigned by
    // control number. The flag for a row is therefore doubleAssigned[controls[row]], not
    // doubleAssigned[row].
    for (int i = 0; i < kMaxControls; i++) {
        controls[i] = -1;
        doubleAssigned[i] = false;
    }
}

CButtonAssignmentMenu::~CButtonAssignmentMenu()
{
    deleteRows(list);
}

void CButtonAssignmentMenu::init()
{
    // Without gGameBase the count is 0, so the loop can use gGameBase without testing it. The rows
    // are allocated here and belong to this screen until deleteRows() in the destructor.
    listedCount = listControls(eMappingButton, false, controls, kMaxControls);
    for (int i = 0; i < listedCount; i++) {
        CExtendedTextItem* row = new CExtendedTextItem;
        char bound[128];
        boundButtonText(controls[i], bound, sizeof bound);
        const char* name = gGameBase->getLogicalControlDisplayName(controls[i]);
        row->setText(name ? name : "", bound, true);
        list.addItem(row);
    }
    setCodedTitle("Customize Buttons");
    setButtonBar(buttonBar, kAssignmentBar, "Accept", "Cancel", "Reassign");
    items.add(&buttonBar);
    list.setHighlightSelection(true);
    items.add(&list);
    // Comes last because it needs the finished rows: it marks the assignments that are already
    // doubled when the screen opens.
    refreshAll();
}

void CButtonAssignmentMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    // Rows get their size before list.layout() arranges them. The height set for the list leaves
    // two lines free at the bottom of the safe area.
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - 2.0f * h);
    list.layout();
    // The button's picture is centred on its line: half a line lower.
    for (int i = 0; i < list.items.n(); i++) {
        // Has to run after list.layout(), as it moves the second part relative to where that put
        // it: a part 20 high goes down by 10. Rows that are not made of exactly two parts are left
        // alone.
        CMenuItem* row = list.items[i];
        if (!(row->getTypeFlags() & kComponentFlag) || static_cast<CMenuComponent*>(row)->getChildCount() != 2)
            continue;
        CMenuItem* second = static_cast<CMenuComponent*>(row)->getChild(1);
        second->setPos(second->x, second->y + second->h / 2.0f);
    }
}

// Brings the rows in line with the mapping in three steps: the button texts, the flags for double
// assignment, then the colours that depend on the flags. Call it after any change to a mapping.
void CButtonAssignmentMenu::refreshAll()
{
    for (int i = 0; i < listedCount; i++)
        if (CExtendedTextItem* row = assignmentRow(list, i)) {
            char bound[128];
            boundButtonText(controls[i], bound, sizeof bound);
            row->setText(nullptr, bound, true);
        }
    // The flags are cleared first because the loops below only ever set them; otherwise a conflict
    // already resolved would stay marked.
    for (bool& flag : doubleAssigned)
        flag = false;
    // Each pair is visited in both orders and each visit marks only the first of the two. If
    // controls 3 and 7 both have index 5, the visit (3, 7) marks 3 and the visit (7, 3) marks 7,
    // so both rows get the warning colour.
    for (int i = 0; i < listedCount; i++)
        for (int j = 0; j < listedCount; j++) {
            const SControlMapping* a = controlMapping(controls[i]);
            const SControlMapping* b = controlMapping(controls[j]);
            if (i != j && a && b && a->index == b->index)
                doubleAssigned[controls[i]] = true;
        }
    for (int i = 0; i < listedCount; i++) {
        CMenuItem* row = list.itemAt(i);
        if (!row)
            continue;
        const bool warn = doubleAssigned[controls[i]];
        row->setForegroundColor(warn ? kWarningColour : 0xFFFAFAFAu);
        row->setSelectedForegroundColor(warn ? kWarningSelectedColour : 0xFFFFFFFFu);
    }
}

int CButtonAssignmentMenu::processInput()
{
    // All three keys are taken before any is acted on. Reassign comes first: in that step the list
    // gets no input, and a confirm or cancel made at the same time is dropped.
    const bool reassign = takeMenuKey(kMenuKeyReassign);
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool cancel = takeMenuKey(kMenuKeyCancel);
    if (!reassign) {
        list.processInput();
        if (!confirm)
            return cancel ? eMenuResultBack : eMenuResultNothing;
        // Every listed control counts: two sharing a button keep the editor open.
        for (int i = 0; i < listedCount; i++)
            if (doubleAssigned[controls[i]]) {
                CDialogMenu::prompt(CDialogMenu::eDialogOk, menuText("Warning"),
                                    menuText("Some actions are double assigned."), false);
                return eMenuResultNothing;
            }
        return eMenuResultBack;
    }
    // Returns only when the prompt is over. The list has not moved meanwhile, so the selected row
    // is still the one the player meant.
    const int captured = captureInput(CGetInputMenu::eInputButton, "Reassign Button",
                                      "Press desired button on the controller");
    SControlMapping* m = controlMapping(getListedControl(list.getSelectedRow()));
    // A capture of -1 or of the button already bound changes nothing. Otherwise only the index is
    // replaced and the rest of the mapping stays, unlike in the axis editor, which writes a whole
    // new mapping.
    if (m && captured >= 0 && captured != m->index)
        m->index = captured;
    refreshAll();
    return eMenuResultNothing;
}

// ---- CAxisAssignmentMenu ---------------------------------------------------------------------

CAxisAssignmentMenu::CAxisAssignmentMenu() : listedCount(0)
{
    type = eMenuAxisAssignment;
    for (int& c : controls)
        c = -1;
}

CAxisAssignmentMenu::~CAxisAssignmentMenu()
{
    deleteRows(list);
}

void CAxisAssignmentMenu::init()
{
    // Only controls with a display name are listed, so the name can be passed on without a test
    // for null. The tag may still be missing and is then shown as empty text.
    listedCount = listControls(eMappingAxis, true, controls, kMaxControls);
    for (int i = 0; i < listedCount; i++) {
        CExtendedTextItem* row = new CExtendedTextItem;
        const char* tag = gGameBase->getLogicalControlParserTag(controls[i]);
        row->setText(gGameBase->getLogicalControlDisplayName(controls[i]), tag ? tag : "", false);
        list.addItem(row);
    }
    setCodedTitle("Customize Axis");
    setButtonBar(buttonBar, kAssignmentBar, "Accept", "Cancel", "Reassign");
    items.add(&buttonBar);
    list.setHighlightSelection(true);
    items.add(&list);
}

void CAxisAssignmentMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - 2.0f * h);
    list.layout();
}

void CAxisAssignmentMenu::refreshAll()
{
    for (int i = 0; i < listedCount; i++)
        if (CExtendedTextItem* row = assignmentRow(list, i)) {
            const char* tag = gGameBase ? gGameBase->getLogicalControlParserTag(controls[i]) : nullptr;
            row->setText(nullptr, tag ? tag : "", false);
        }
}

int CAxisAssignmentMenu::processInput()
{
    // Tested before the list and the other keys get their turn, so the step that reassigns does
    // nothing else.
    if (takeMenuKey(kMenuKeyReassign)) {
        const int captured = captureInput(CGetInputMenu::eInputAxis, "Reassign Axis", "Move an axis on the controller");
        SControlMapping* m = controlMapping(getListedControl(list.getSelectedRow()));
        // Replaces the whole mapping, not only its index, so that it is an axis mapping whatever
        // it held before. A prompt that captured nothing leaves it as it was.
        if (m && captured >= 0)
            *m = SControlMapping{ captured, eMappingAxis, -1 };
        refreshAll();
        return eMenuResultNothing;
    }
    list.processInput();
    // Both keys are taken before the result is chosen, so neither remains for the screen that
    // follows; either of them goes back.
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool cancel = takeMenuKey(kMenuKeyCancel);
    return confirm || cancel ? eMenuResultBack : eMenuResultNothing;
}

// ---- CAudioOptionsMenu -------------------------------------------------------------------------

CAudioOptionsMenu::CAudioOptionsMenu()
{
    type = eMenuAudioOptions;
    for (float& v : volumes)
        v = 0.0f;
}

CAudioOptionsMenu::~CAudioOptionsMenu()
{
    list.empty();
}

// Copies the engine's volumes into the array the sliders are bound to. Without a sound engine each
// reads 0.
void CAudioOptionsMenu::readVolumes()
{
    for (int i = 0; i < kChannels; i++)
        volumes[i] = gSound ? gSound->getChannelVolume(i) : 0.0f;
}

// One index ties everything together: label, slider, row, volumes[] and the engine's channel, so
// the order of the labels must follow the channel numbers: 0 effects, 1 dialog, 2 music, 3
// ambience.
void CAudioOptionsMenu::init()
{
    setCodedTitle("Audio Options");
    static const char* const kLabels[kChannels] = { "Effects volume", "Dialog volume", "Music volume",
                                                    "Ambience volume" };
    for (int i = 0; i < kChannels; i++) {
        labels[i].setText(menuText(kLabels[i]), eJustifyLeft);
        makeVolumeSlider(sliders[i], &volumes[i]);
        rows[i].add(&labels[i]);
        rows[i].add(&sliders[i]);
        list.addItem(&rows[i]);
    }
    items.add(&list);
    setButtonBar(buttonBar, "@@okButtonName@@ %s    @@cancelButtonName@@ %s    @@TagButtonName@@ %s", "Accept",
                 "Cancel", "Toggle Min/Max Volume");
    items.add(&buttonBar);
    readVolumes();
}

void CAudioOptionsMenu::aboutToOpen()
{
    // Read again on opening, although init() has done so, because the engine's volumes may have
    // changed since.
    readVolumes();
    menuLog("Audio Options");
}

void CAudioOptionsMenu::aboutToClose()
{
    // Sends each channel once more. Changes were already sent as they were made, so this settles
    // the engine on exactly what the sliders show.
    for (int i = 0; i < kChannels; i++)
        if (gSound)
            gSound->setChannelVolume(i, volumes[i]);
    menuLog("Volumes %.2f %.2f %.2f %.2f", (double)volumes[0], (double)volumes[1], (double)volumes[2],
            (double)volumes[3]);
}

void CAudioOptionsMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    // Label and slider are placed within their row, so their positions start from 0. With a safe
    // width of 600 the slider starts at 0.8 * 600 - 4 = 476 and is 120 wide, ending at 596, the
    // width of the row.
    for (int i = 0; i < kChannels; i++) {
        labels[i].setBounds(0.0f, 0.0f, safeWidth, h);
        sliders[i].setBounds(0.8f * safeWidth - 4.0f, 0.0f, 0.2f * safeWidth, h);
        rows[i].setSize(safeWidth - 4.0f, h);
    }
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - h);
    list.layout();
}

int CAudioOptionsMenu::processInput()
{
    // Every slider that reports a change sets its channel: a slider keeps
    // its mark until it takes input again, so the first one marked need not
    // be the one that moved.
    if (list.processInput())
        for (int i = 0; i < kChannels; i++)
            if (sliders[i].valueChanged() && gSound)
                gSound->setChannelVolume(i, volumes[i]);
    const int row = list.getSelectedRow();
    if (takeMenuKey(kMenuKeyToggle) && row >= 0 && row < kChannels) {
        // Any volume other than exactly 0 goes to 0, and 0 goes to full: 0.35 becomes 0 and then
        // 1. The earlier level is not kept. The row is tested beforehand because it indexes the
        // array.
        volumes[row] = volumes[row] == 0.0f ? 1.0f : 0.0f;
        if (gSound)
            gSound->setChannelVolume(row, volumes[row]);
        // Reads the volumes back, so the sliders show what the engine holds rather than what was
        // asked for.
        readVolumes();
    }
    if (takeMenuKey(kMenuKeyConfirm) || takeMenuKey(kMenuKeyCancel))
        return eMenuResultPop;
    return processUntakenPresses();
}

// ---- CVideoOptionsMenu -------------------------------------------------------------------------

CVideoOptionsMenu::CVideoOptionsMenu()
{
    type = eMenuVideoOptions;
}

CVideoOptionsMenu::~CVideoOptionsMenu()
{
    list.empty();
}

void CVideoOptionsMenu::init()
{
    setCodedTitle("Video Options");
    brightnessLabel.setText(menuText("Brightness"), eJustifyLeft);
    makeVolumeSlider(brightness, &gameBrightness);
    brightnessRow.add(&brightnessLabel);
    brightnessRow.add(&brightness);
    list.addItem(&brightnessRow);
    // The switch edits the game's subtitle mode directly. Without gGameBase the row is still
    // listed but is bound to nothing.
    subtitles.setText(menuText("Subtitles"), menuText("Off"), menuText("On"));
    if (gGameBase)
        subtitles.setDataModel(eMenuDataInt, &gGameBase->subtitleMode, 0);
    list.addItem(&subtitles);
    char size[32];
    // A line for information only: the size is written into the text once, here, and no code on
    // this screen changes it.
    snprintf(size, sizeof size, "%d x %d", PIXX, PIXY);
    screenSize.setText(menuText("Screen"), size, false);
    list.addItem(&screenSize);
    items.add(&list);
}

void CVideoOptionsMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    brightnessLabel.setBounds(0.0f, 0.0f, safeWidth, h);
    // The same division as on the audio screen, a fifth of the width for the slider, so the two
    // screens line up.
    brightness.setBounds(0.8f * safeWidth - 4.0f, 0.0f, 0.2f * safeWidth, h);
    brightnessRow.setSize(safeWidth - 4.0f, h);
    subtitles.setSize(safeWidth - 4.0f, h);
    screenSize.setSize(safeWidth - 4.0f, h);
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - h);
    list.layout();
}

int CVideoOptionsMenu::processInput()
{
    // Input the list has used ends the step here; other presses go to the common handling, which
    // also provides the way out, as this screen tests no key itself.
    if (list.processInput())
        return eMenuResultNothing;
    return processUntakenPresses();
}
