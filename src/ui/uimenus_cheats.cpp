/*
 * Runs two developer screens over live engine state. The cheat screen binds its rows straight to
 * the game base's switches and to two fields of its own, so the widgets store the values and
 * processInput only passes on changes that need more work. The debug screen shows gDevMenu's
 * current page as one heap-allocated row per node, with the node's address in the row's user word
 * so that input and callbacks can find it again. rowStack moves in step with gDevMenu's page stack
 * and holds the rows to return to; aboutToOpen starts both and aboutToClose ends both.
 */
#include "ui/uimenus_cheats.h"

#include <stdint.h>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "core/timefact.h"
#include "gamebase/devmenu.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "ui/ui_fonts.h"
#include "ui/ui_hooks.h"

namespace {

// The cast is unchecked, so the font passed in must really be a CBitFont; null stays null.
CBitFont* bitFont(ITextFont* font)
{
    return static_cast<CBitFont*>(font);
}

// Truncated toward zero, kept within the int's range (NaN gives 0).
s32 toInt(float v)
{
    // Only NaN differs from itself, and converting it to an integer would be undefined.
    if (v != v)
        return 0;
    // The bound is 2^31, one past the largest int. The next float below it is 2147483520, so
    // whatever gets past both range tests fits the cast.
    if (v >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (v <= -2147483648.0f)
        return (s32)0x80000000u;
    return (s32)v;
}

// 0 below 0 (and for NaN), 0xFFFFFFFF from 2^32, else truncated.
u32 toUnsigned(float v)
{
    // The negated test catches NaN along with the negatives, because every ordered comparison with
    // NaN is false.
    if (!(v >= 0.0f))
        return 0;
    if (v >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return (u32)v;
}

// Frees a row built by addVariable together with its child widgets. The type flag is tested before
// the cast because the child calls are valid on a component only; a null row is allowed.
void deleteComponent(CMenuItem* row)
{
    if (row && (row->getTypeFlags() & kComponentFlag)) {
        CMenuComponent* component = static_cast<CMenuComponent*>(row);
        for (int i = 0; i < component->getChildCount(); i++)
            delete component->getChild(i);
    }
    delete row;
}

} // namespace

// ---- CCheatMenu -----------------------------------------------------------------------------

CCheatMenu::CCheatMenu() : uber(false), timeFactor(1.0f)
{
    type = eMenuCheats;
}

CCheatMenu::~CCheatMenu()
{
    // The rows are members: the list must not delete them.
    list.empty();
}

void CCheatMenu::init()
{
    setCodedTitle(menuText("Cheats"));
    list.setHighlightSelection(true);
    items.add(&list);
    static const struct {
        const char* label;
        int developerSwitch;   // -1: the menu's uber flag
    } kToggleRows[kToggles] = {
        { "Uber mode", -1 },
        { "God mode", CGameBase::eSwitchGodMode },
        { "Unlimited ammo", CGameBase::eSwitchUnlimitedAmmo },
        { "Freeze enemies", CGameBase::eSwitchFreezeEnemies },
        { "Show actor names", CGameBase::eSwitchShowActorNames },
        { "Show triggers", CGameBase::eSwitchShowTriggers },
        { "Show safe area", CGameBase::eSwitchShowSafeArea },
        { "Character collision", CGameBase::eSwitchCharacterCollision },
    };
    for (int i = 0; i < kToggles; i++) {
        toggles[i].setText(menuText(kToggleRows[i].label), menuText("Off"), menuText("On"));
        // A negative index stands for the menu's own flag. The other rows point into
        // developerSwitches itself, and stay without a data model when no game base exists as init
        // runs.
        if (kToggleRows[i].developerSwitch < 0)
            toggles[i].setDataModel(eMenuDataBool, &uber, 0);
        else if (gGameBase)
            toggles[i].setDataModel(eMenuDataInt, &gGameBase->developerSwitches[kToggleRows[i].developerSwitch], 0);
    }
    timeLabel.setText(menuText("Time factor"), eJustifyLeft);
    timeSlider.active = true;
    timeSlider.setFont(bitFont(gMediumFont));
    // The range is 0.1 to 4.0 in steps of 0.1, so the slider cannot bring the time factor down to
    // zero.
    timeSlider.setDataModel(eMenuDataFloat, &timeFactor, 0.1f, 4.0f, 0.1f);
    timeRow.add(&timeLabel);
    timeRow.add(&timeSlider);
    // The table's order: the five first toggles, the time factor, the rest.
    for (int i = 0; i < 5; i++)
        list.addItem(&toggles[i]);
    list.addItem(&timeRow);
    // The time row thus sits at list index 5 and toggles[5] at index 6. List positions and toggle
    // indices differ from there on, which is why processInput compares row addresses.
    for (int i = 5; i < kToggles; i++)
        list.addItem(&toggles[i]);
    warpRoom.setText(menuText("Go to warp room"), eJustifyLeft);
    restoreHealth.setText(menuText("Restore health"), eJustifyLeft);
    list.addItem(&warpRoom);
    list.addItem(&restoreHealth);
}

void CCheatMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    timeLabel.setBounds(0.0f, 0.0f, safeWidth, h);
    // With a safeWidth of 600 the slider runs from 476 to 596, ending flush with the row, which is
    // made 596 wide below.
    timeSlider.setBounds(0.8f * safeWidth - 4.0f, 0.0f, 0.2f * safeWidth, h);
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY - h);
    list.layout();
}

void CCheatMenu::aboutToOpen()
{
    menuLog("Cheats");
}

// The list gets the keys first. When it reports that it used one, the widget has already stored
// its new value, so uber and timeFactor are read here as they now stand, and no other key is
// looked at in this call.
int CCheatMenu::processInput()
{
    if (list.processInput()) {
        // Only the chosen row took input; another row's mark of a change is
        // an old one.
        const CMenuItem* chosen = list.getSelectedItem();
        for (CExtendedTextToggle& toggle : toggles)
            if (chosen == &toggle && toggle.valueChanged())
                menuLog("Cheat '%s' %s", toggle.label.getText(), toggle.toggle.isOn() ? "on" : "off");
        // Both switches get uber's new state, so turning it off also clears a god mode that was
        // set on its own row. Changing those rows later leaves uber as it was.
        if (chosen == &toggles[0] && toggles[0].valueChanged()) {
            if (gGameBase) {
                gGameBase->setDeveloperSwitch(CGameBase::eSwitchGodMode, uber ? 1 : 0);
                gGameBase->setDeveloperSwitch(CGameBase::eSwitchUnlimitedAmmo, uber ? 1 : 0);
            }
        } else if (chosen == &timeRow && timeSlider.valueChanged()) {
            // timeFactor is only the menu's copy; the clock learns of it through this call, made
            // on a change of the slider.
            if (gTimeFactor)
                gTimeFactor->setCheatTimeFactor(timeFactor);
        }
        return eMenuResultNothing;
    }
    // The key is asked for last, so a confirm on another row is not taken here and remains for
    // processUntakenPresses.
    if (list.getSelectedItem() == &warpRoom && takeMenuKey(kMenuKeyConfirm)) {
        if (gGameBase)
            gGameBase->activateWarpRoom();
        return eMenuResultResume;
    }
    return processUntakenPresses();
}

// ---- CDebugMenu -----------------------------------------------------------------------------

CDebugMenu::CDebugMenu()
{
    type = eMenuDebug;
}

// Covers a menu destroyed while still open. After aboutToClose the list is already empty and this
// does nothing.
CDebugMenu::~CDebugMenu()
{
    deleteRows();
}

void CDebugMenu::init()
{
    setCodedTitle(menuText("Debug (Under Construction)"));
    list.setHighlightSelection(true);
    path.setFont(bitFont(gSmallFont));
    items.add(&path);
    items.add(&list);
}

void CDebugMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gSmallFont);
    path.setBounds(safeLeft, safeTop + menuFontHeight(gTitleFont), safeWidth, h);
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    list.setBounds(safeLeft, titleY, safeWidth, safeBottom - titleY);
    list.layout();
}

// Frees the rows, then empties the list so that it keeps no dangling pointers. Row pointers taken
// earlier are invalid afterwards, so callers fetch the index and node they need before rebuilding
// a page.
void CDebugMenu::deleteRows()
{
    for (int i = 0; i < list.items.n(); i++)
        deleteComponent(list.items[i]);
    list.empty();
}

// Widens the 32-bit user word back to a pointer, with the upper half zero. A user word of 0 gives
// null, which callers treat as a row without a node.
CDevMenuNode* CDebugMenu::rowNode(const CMenuItem* row)
{
    return row ? (CDevMenuNode*)(uintptr_t)row->getUserData() : nullptr;
}

// Shows whatever page gDevMenu is on, so activate, push or pop must come first. Rows follow the
// node order one for one, and pop relies on this when it reselects a row by its index.
void CDebugMenu::buildPage()
{
    deleteRows();
    DynamicString full, shortened;
    gDevMenu->getPathToTopOfStack(full);
    CDevMenuNode::static_formatLabel(full, shortened, 64);
    path.setText(shortened, eJustifyLeft);
    for (CDevMenuNode* node = gDevMenu->getFirstNode(); node; node = gDevMenu->getNextNode(node))
        addVariable(node);
}

// Builds one row and puts it in the list, which holds it until deleteRows. A kind without a value
// widget still gets its row, so row indices keep matching node positions.
void CDebugMenu::addVariable(CDevMenuNode* node)
{
    // The row keeps its node in its 32-bit user word: engine memory lies
    // below 4 GB, and the nodes live in a static pool.
    const uintptr_t address = (uintptr_t)node;
    if ((address >> 32) != 0)
        GTFO("CDebugMenu::addVariable - node %p lies beyond the menus' 32-bit user word", (void*)node);
    resize();
    const float h = menuFontHeight(gSmallFont), w = safeWidth;
    CBitFont* font = bitFont(gSmallFont);
    CMenuComponent* row = new CMenuComponent;
    row->setSize(w, h);
    row->setUserData((unsigned int)address);
    row->setOnSetCallback(&CDebugMenu::static_setValueCallback);
    list.addItem(row);

    const int kind = node->kind;
    // Kinds 5 and 6 are left out because the enumeration and flag widgets show the node's label
    // themselves. Kinds 7 to 10 and 12 get a label and no value widget.
    const bool labelled = (kind >= 1 && kind <= 4) || (kind >= 7 && kind <= 10) || kind == 12;
    if (labelled) {
        CTextItem* label = new CTextItem;
        label->setFont(font);
        label->setText(node->label, eJustifyLeft);
        label->setBounds(20.0f, 0.0f, w, h);
        row->add(label);
    }
    if (kind >= 1 && kind <= 6) {
        CCheckBox* box = new CCheckBox;
        // The box is 12 units square and centred on the row's height: with h at 20 its top is at
        // 4.
        box->setBounds(4.0f, (h - 12.0f) / 2.0f, 12.0f, 12.0f);
        box->setDataModel(eMenuDataBool, &node->tagged);
        row->add(box);
        // The box stores into the run-time mark itself, not through the
        // node's change callback, which is for the node's value.
        box->setOnSetCallback(&CMenuItem::static_setValueCallback);
    }
    auto addToggle = [&](int dataType) {
        CTextToggle* toggle = new CTextToggle;
        toggle->setFont(font);
        toggle->setBounds(w - 4.0f, 0.0f, w, h);
        toggle->setText(menuText("False"), menuText("True"));
        toggle->setDataModel(dataType, node->data, 0);
        row->add(toggle);
    };
    auto addSlider = [&](int dataType, float minimum, float maximum, float step) {
        CSliderWithText* slider = new CSliderWithText;
        slider->active = true;
        slider->setFont(font);
        slider->setBounds(0.75f * w, 0.0f, 0.25f * w - 4.0f, h);
        slider->setDataModel(dataType, node->data, minimum, maximum, step);
        row->add(slider);
    };
    switch (kind) {
    case CDevMenuNode::eKindToggle:
    case CDevMenuNode::eKindToggle4: {
        // The same 32-bit words are read by sign: a maximum of 0xFFFFFFFF is -1 in a signed row
        // but about 4.29 billion in an unsigned one.
        const bool isSigned = kind == CDevMenuNode::eKindToggle;
        const s32 minimum = node->getWord(0), maximum = node->getWord(1), step = node->getWord(2);
        const float low = isSigned ? (float)minimum : (float)(u32)minimum;
        const float high = isSigned ? (float)maximum : (float)(u32)maximum;
        const float by = isSigned ? (float)step : (float)(u32)step;
        // Two neighbouring values, such as 0 to 1 by 1, make a toggle; 0 to 10 by 1 makes a
        // slider. The kind is passed on as the data type, so the numbers of these two kinds must
        // agree with the menu data types.
        if (by == 1.0f && high - low == 1.0f)
            addToggle(kind);
        else
            addSlider(kind, low, high, by);
        break;
    }
    case CDevMenuNode::eKindNumber:
        addSlider(eMenuDataFloat, node->getFloatWord(0), node->getFloatWord(1), node->getFloatWord(2));
        break;
    case CDevMenuNode::eKindToggle3:
        addToggle(eMenuDataBool);
        break;
    case CDevMenuNode::eKindEnum: {
        CEnumeratedTextItem* item = new CEnumeratedTextItem;
        item->setFont(font);
        item->setText(node->label);
        item->setBounds(20.0f, 0.0f, w - 24.0f, h);
        row->add(item);
        item->setDataModel(eMenuDataInt, (int*)node->data, (const SEnumProperty*)node->getEnumTable(),
                           node->getEnumCount());
        break;
    }
    // The mask selects the part of the word at node->data that this toggle stands for. The word's
    // other bits must survive a change, so the callback fetches the whole pending word.
    case CDevMenuNode::eKindChoice: {
        CExtendedTextToggle* item = new CExtendedTextToggle;
        item->setFont(font);
        item->setBounds(20.0f, 0.0f, w - 24.0f, h);
        item->setText(node->label, menuText("Clear"), menuText("Set"));
        row->add(item);
        item->setDataModel(eMenuDataFlag, node->data, node->getBitMask());
        break;
    }
    default:
        break;
    }
}

// The developer menu must be active before buildPage reads its page. The 0 added last stands for
// the top page, so a depth of 1 means that cancel leaves the menu.
void CDebugMenu::aboutToOpen()
{
    menuLog("Debug");
    rowStack.empty();
    gDevMenu->activate();
    buildPage();
    rowStack.add(0);
}

// gDevMenu decides whether the node opens; if it refuses, rowStack is left alone and the two
// stacks stay equally deep. Opening row 3 of the top page makes the stack 0, 3.
void CDebugMenu::push()
{
    const int row = list.getSelectedRow();
    CDevMenuNode* node = rowNode(list.itemAt(row));
    if (!node || !gDevMenu->push(node))
        return;
    rowStack.add(row);
    buildPage();
    list.firstVisibleRow = 0;
    list.setSelectedRow(0);
}

void CDebugMenu::pop()
{
    if (!list.itemAt(list.getSelectedRow()))
        return;
    // An empty stack is the sign to processInput that the top page was closed. gDevMenu is not
    // popped here, since aboutToClose deactivates it.
    if (rowStack.n() == 1) {
        rowStack.empty();
        return;
    }
    if (!gDevMenu->pop())
        return;
    buildPage();
    // From a stack of 0, 3 this reads 3 and leaves 0. The page has just been rebuilt and may have
    // changed length, so the row is checked against the new list before it is selected.
    const int row = rowStack[rowStack.n() - 1];
    rowStack.n(rowStack.n() - 1);
    list.firstVisibleRow = 0;
    // Row 0 of a page is never taken from the stack: it is where the page opens anyway.
    list.setSelectedRow(row >= 1 && row < list.items.n() ? row : 0);
}

void CDebugMenu::toggleRuntime()
{
    CMenuItem* row = list.getSelectedItem();
    CDevMenuNode* node = rowNode(row);
    if (!node || !(row->getTypeFlags() & kComponentFlag))
        return;
    CMenuComponent* component = static_cast<CMenuComponent*>(row);
    for (int i = 0; i < component->getChildCount(); i++) {
        CMenuItem* child = component->getChild(i);
        if (child->getTypeFlags() & kCheckBoxFlag) {
            gDevMenu->toggleRuntimeDisplay(node);
            // The box is set from the node after the request, not flipped, so it shows what was
            // really recorded.
            static_cast<CCheckBox*>(child)->setChecked(node->tagged);
            return;
        }
    }
}

int CDebugMenu::processInput()
{
    // The list goes first so that the selected row's widgets can use left and right to change
    // their values; presses still left over are then taken and dropped.
    list.processInput();
    takeMenuKey(kMenuKeyLeft);
    takeMenuKey(kMenuKeyRight);
    takeMenuKey(kMenuKeyReassign);
    if (takeMenuKey(kMenuKeyToggle)) {
        toggleRuntime();
        return eMenuResultNothing;
    }
    if (takeMenuKey(kMenuKeyConfirm)) {
        if (list.getSelectedItem()) {
            push();
            return eMenuResultNothing;
        }
        if (gGameBase) {
            // The current state is asked for, so the same key both starts and ends the slew.
            if (gGameBase->getDeveloperSwitch(CGameBase::eSwitchSlew))
                gMenuGame->endSlew();
            else
                gMenuGame->startSlew();
        }
        return eMenuResultResume;
    }
    if (takeMenuKey(kMenuKeyCancel)) {
        pop();
        return rowStack.n() == 0 ? eMenuResultBack : eMenuResultNothing;
    }
    if (takeMenuKey(kMenuKeyMenu))
        return eMenuResultResume;
    return eMenuResultNothing;
}

// The rows hold node addresses and their widgets point at node data, so they go before gDevMenu is
// deactivated.
void CDebugMenu::aboutToClose()
{
    deleteRows();
    rowStack.empty();
    gDevMenu->deactivate();
}

// Converts the widget's float to the 32-bit word the node's callback expects and hands it over;
// the value is not stored here.
bool CDebugMenu::static_setValueCallback(CMenuItem* item, float value)
{
    CDevMenuNode* node = item ? rowNode(item) : nullptr;
    if (!node || !node->callback)
        return false;
    u32 word;
    switch (node->kind) {
    case CDevMenuNode::eKindToggle:
    case CDevMenuNode::eKindEnum:
        word = (u32)toInt(value);
        break;
    case CDevMenuNode::eKindNumber:
        // The bits are copied, not the number: 1.0f is passed as 0x3F800000.
        memcpy(&word, &value, sizeof word);
        break;
    case CDevMenuNode::eKindToggle3:
        word = value != 0.0f ? 1u : 0u;
        break;
    case CDevMenuNode::eKindToggle4:
        word = toUnsigned(value);
        break;
    // As a float, 0x01000001 would become 0x01000000 and lose its lowest flag.
    case CDevMenuNode::eKindChoice:
        // A flag toggle keeps the whole word, which a float carries only
        // below 2^24.
        if ((item->getTypeFlags() & kTextToggleFlag) && item->dataType == eMenuDataFlag)
            word = static_cast<CTextToggle*>(item)->getPendingWord();
        else
            word = toUnsigned(value);
        break;
    default:
        return false;
    }
    // The cast checks nothing, so the callback stored in a node must have the signature of
    // FDevMenuChange.
    return ((FDevMenuChange)node->callback)(node, word);
}
