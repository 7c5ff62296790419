/*
 * Keeps the single ruvu HUD: a menu whose table cells are shown in sets, and a message tree under
 * root. SetHUD chooses the visible cells, while the DisplayMessage overloads end in the one taking
 * an array, which rebuilds messageWindow and optionList and hangs them under root. That root has
 * children is what counts as an open message. shownStrings outlives a closed message, so that the
 * next one can be compared with it and keep its selection. On each frame processInput moves
 * optionList.selected, and renderHUD lays out and draws the menu before the message.
 */
#include "game/hud/RuvuHUD.h"

#include <string.h>

#include <new>

#include "core/text/strlist.h"
#include "gamebase/gamebase.h"
#include "platform/controller.h"
#include "platform/controls.h"
#include "render/resources/mini3d.h"
#include "ui/menu_seam.h"
#include "ui/uimenus.h"

CRuvuHUD* CRuvuHUD::m_pInstance;

namespace {

// The kButton values index SController::pressed, while the kKey values are handed to
// gKey.debounce; the two number ranges are unrelated.
enum {
    kButtonUp = 8,
    kButtonDown = 9,
    kKeyUp = 72,
    kKeyDown = 80,
    kKeyNextHUD = 31,
    kKeyNextColumn = 32,
    kKeyPreviousOption = 74,
    kKeyNextOption = 78,
};

// The table cells each HUD item set shows.
const std::initializer_list<int> kItemSets[eRuvuHUDSets] = {
    { 0, 2 }, { 0, 1, 2, 3 }, { 4, 5, 6, 7, 8 }, { 5, 6, 7, 8 }, { 9, 10 }, { 11, 12, 13, 14 },
};

void getWindowSize(float& width, float& height)
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    width = x2 - x1;
    height = y2 - y1;
}

} // namespace

CRuvuHUD::CRuvuHUD() : hudState(eRuvuHUDNone)
{
    hudMenu = new CDynamicMenu("data\\ui\\RuvuBalanceboardHUD.xml", eMenuHUD);
    for (int i = 0; i < eRuvuHUDSets; i++)
        for (int cell : kItemSets[i])
            itemSets[i].add(cell);
}

// root holds the addresses of messageWindow and optionList, which are members declared after it
// and so destroyed before it. Emptying root first keeps it from pointing at destroyed windows.
CRuvuHUD::~CRuvuHUD()
{
    delete hudMenu;
    root.RemoveChildren();
}

CRuvuHUD* CRuvuHUD::Create()
{
    if (m_pInstance)
        return nullptr;
    m_pInstance = new CRuvuHUD;
    return m_pInstance;
}

bool CRuvuHUD::Destroy()
{
    if (!m_pInstance)
        return false;
    delete m_pInstance;
    m_pInstance = nullptr;
    return true;
}

// hudState is not touched here, so on a new HUD it still says -1 while every item is visible,
// until the first SetHUD.
void CRuvuHUD::init()
{
    root.setPos(CVector(0.0f, 0.0f, 0.0f));
    InitializeHUD();
    hudMenu->init();
    CMenuTable* table = hudMenu->getTable();
    for (int i = 0; i < table->getCellCount(); i++)
        if (CMenuItem* cell = table->cellAt(i))
            cell->visible = true;
    for (int i = 0; i < hudMenu->items.n(); i++)
        if (hudMenu->items[i])
            hudMenu->items[i]->visible = true;
}

void CRuvuHUD::cache()
{
    CDialogue::cache();
}

// y grows downwards. In a 640 by 480 window, a message window of 500 by 100 lands at x = 320 - 250
// = 70 and y = 470.4 - 100 - 16 = 354.4. The list is placed second because it takes its y from the
// message window: 80 high, it starts at 354.4 - 80 - 1.6 = 272.8.
void CRuvuHUD::InitializeHUD()
{
    float width, height;
    getWindowSize(width, height);
    root.setPos(CVector(0.0f, 0.0f, 0.0f));
    messageWindow.setPos(CVector(0.5f * width - 0.5f * messageWindow.getBoundWidth(),
                                 0.98f * height - messageWindow.getBoundHeight() - 16.0f, 0.0f));
    optionList.setPos(CVector(0.5f * width - 0.5f * optionList.getBoundWidth(),
                              messageWindow.getYPos() - optionList.getBoundHeight() - 1.6f, 0.0f));
}

void CRuvuHUD::SetHUD(int state)
{
    // With no strings left, the count comparison in DisplayMessage fails for the next message,
    // which is what makes its selection start at 0.
    shownStrings.empty();
    CMenuTable* table = hudMenu->getTable();
    if (hudMenu->items.n() > 0 && hudMenu->items[0])
        for (int i = 0; i < table->getCellCount(); i++)
            if (CMenuItem* cell = table->cellAt(i))
                cell->visible = false;
    hudState = eRuvuHUDNone;
    // Any state outside 0-5 ends here, with the cells hidden and hudState at -1.
    if (state < 0 || state >= eRuvuHUDSets)
        return;
    const Array<int>& set = itemSets[state];
    for (int i = 0; i < set.n(); i++)
        if (CMenuItem* cell = table->cellAt(set[i]))
            cell->visible = true;
    hudState = state;
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType type, const char* const texts[kMaxTexts], bool showA)
{
    // A null list is a null message.
    const char* message = texts ? texts[0] : nullptr;
    // Closing returns before shownStrings is replaced and without touching selected, so
    // GetSelectedMSGOption still gives the answer afterwards.
    if (!message) {
        root.RemoveChildren();
        messageWindow.reset();
        optionList.reset();
        return;
    }
    Array<DynamicString> strings;
    for (int i = 0; i < kMaxTexts; i++)
        if (texts[i])
            strings.add(DynamicString(texts[i]));
    // The comparison must run before shownStrings is overwritten. After "Q", "Yes", "No", the
    // message "R", "Yes", "No" also has three strings and matches at index 1, so the selection is
    // kept; "Q", "Yes" has two and starts at 0.
    bool keepSelection = false;
    if (strings.n() == shownStrings.n())
        for (int i = 0; i < strings.n() && !keepSelection; i++)
            keepSelection = strcmp(strings[i], shownStrings[i]) == 0;
    shownStrings = strings;

    root.RemoveChildren();
    messageWindow.reset();
    optionList.reset();
    messageWindow.create((CDialogue::eDlgType)type);
    messageWindow.AddText(message, kTextWidth);
    messageWindow.SetArrowStyle(-1);
    messageWindow.SetAVisible(showA);
    root.AddChild(&messageWindow);
    // A null first option means a message without a list. The selection of an earlier question is
    // left alone in that case.
    if (!texts[1])
        return;
    messageWindow.SetAVisible(false);
    optionList.create((CDialogue::eDlgType)type);
    if (!keepSelection)
        optionList.selected = 0;
    for (int k = 0; k < kMaxOptions; k++) {
        const char* option = texts[k + 1];
        if (!option)
            continue;
        // A leading "#" wins over a kept selection: "Q", "Yes", "#No" sets selected to 1 and adds
        // the option as "No".
        if (option[0] == '#') {
            optionList.selected = k;
            option++;
        }
        optionList.AddOption(option);
    }
    root.AddChild(&optionList);
    // The windows get their sizes in update, and InitializeHUD centres them by those sizes, so
    // this order matters; the zero time step is there for the layout alone.
    root.update(0.0f);
    InitializeHUD();
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType type, const char* message, const char* option1, const char* option2,
                              const char* option3, const char* option4, const char* option5, const char* option6,
                              const char* option7, const char* option8, const char* option9, bool showA)
{
    const char* const texts[kMaxTexts] = { message, option1, option2, option3, option4,
                                           option5, option6, option7, option8, option9 };
    DisplayMessage(type, texts, showA);
}

void CRuvuHUD::DisplayMessage(const char* message, const char* option1, const char* option2, const char* option3,
                              const char* option4, const char* option5, const char* option6, const char* option7,
                              const char* option8, const char* option9, bool showA)
{
    DisplayMessage(eRuvuMSGPoseRoom, message, option1, option2, option3, option4, option5, option6, option7,
                   option8, option9, showA);
}

void CRuvuHUD::DisplayMessage(const char* message, const CStrList& options, bool showA)
{
    if (options.n() > kMaxOptions)
        return;
    // The entries after the message start out null, so the slots the list does not fill count as
    // absent options.
    const char* texts[kMaxTexts] = { message };
    for (int i = 0; i < options.n(); i++)
        texts[i + 1] = options.get(i);
    DisplayMessage(eRuvuMSGPoseRoom, texts, showA);
}

void CRuvuHUD::DisplayMessage(ERuvuMSGType type, std::initializer_list<const char*> list, bool showA)
{
    const char* texts[kMaxTexts] = {};
    int i = 0;
    // Strings beyond the tenth are dropped, whereas the CStrList overload refuses a list that is
    // too long.
    for (const char* t : list)
        if (i < kMaxTexts)
            texts[i++] = t;
    DisplayMessage(type, texts, showA);
}

void CRuvuHUD::DisplayMessage(std::initializer_list<const char*> list, bool showA)
{
    DisplayMessage(eRuvuMSGPoseRoom, list, showA);
}

void CRuvuHUD::HideMessage()
{
    const char* const none[kMaxTexts] = {};
    DisplayMessage(eRuvuMSGPoseRoom, none, false);
}

void CRuvuHUD::DisplayAButton(bool show)
{
    if (CHUDBase* mark = messageWindow.getChild(messageWindow.getAMarkIndex()))
        mark->setVisible(show);
}

const char* CRuvuHUD::getOption(int i) const
{
    // Option i sits at i + 1, behind the message: with three strings stored, 0 and 1 are valid and
    // 2 gives "". The open check is needed because the strings stay after closing.
    if (!isMessageOpen() || i < 0 || i + 1 >= shownStrings.n())
        return "";
    const char* option = shownStrings[i + 1];
    return option[0] == '#' ? option + 1 : option;
}

void CRuvuHUD::processInput()
{
    // At most one direction is taken per call, from the first slot that yields one. Clearing a
    // pressed entry uses that press up, so one press moves the selection one step.
    bool up = false, down = false;
    for (int i = 0; i < kMaxControllers && !up && !down; i++) {
        SController& c = gController[i];
        if (c.type == eControllerNone || c.type == eControllerKeyboard)
            continue;
        if (gKey.debounce(kKeyUp)) {
            up = true;
            break;
        }
        if (c.pressed[kButtonUp]) {
            c.pressed[kButtonUp] = 0;
            up = true;
            break;
        }
        if (gKey.debounce(kKeyDown)) {
            down = true;
            break;
        }
        if (c.pressed[kButtonDown]) {
            c.pressed[kButtonDown] = 0;
            down = true;
            break;
        }
    }
    if (shownStrings.n() >= 2)
        gController[0].setPointerOn(true);
    if (gKey.debounce(kKeyNextColumn)) {
        CMenuTable* table = hudMenu->getTable();
        if (table->cellAt(0) && hudMenu->items.n() > 0 && hudMenu->items[0]) {
            table->selectedRow = 0;
            table->selectedColumn++;
        }
    }
    if (gKey.debounce(kKeyNextHUD)) {
        // Steps through -1, 0, 1 and so on to 5, then back to -1. The return leaves the option
        // selection alone in that call.
        SetHUD(hudState + 1 >= eRuvuHUDSets ? eRuvuHUDNone : hudState + 1);
        return;
    }
    int& selected = optionList.selected;
    const bool previous = gKey.debounce(kKeyPreviousOption) || up;
    const bool next = !previous && (gKey.debounce(kKeyNextOption) || down);
    if (!previous && !next)
        return;
    // The selection stops at the ends and does not wrap: with three options, down from 2 gives 3
    // and is put back to 2, and up from 0 stays at 0.
    selected += previous ? -1 : 1;
    if (selected < 0)
        selected = 0;
    else if (selected >= optionList.count)
        selected = optionList.count - 1;
}

void CRuvuHUD::renderHUD()
{
    hudMenu->resize();
    hudMenu->layout();
    hudMenu->render();
    renderMessage();
}

void CRuvuHUD::renderMessage()
{
    // Placed anew on each frame, so the windows follow a change of the window's size or of their
    // own bounds.
    InitializeHUD();
    root.update(gGameBase ? gGameBase->frameSeconds : 0.0f);
    root.draw();
}
