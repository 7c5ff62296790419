// The developer's cheat menu (75), which switches the game base's cheat
// flags and the cheat time factor, and the debug menu (72), which shows the
// developer-menu tree (gamebase/devmenu.h) one page at a time as rows of
// widgets: pages and entries open with confirm and close with cancel,
// values change in place, and the toggle key (18, the remote's "2") marks
// a value for the run-time display.
#pragma once

#include "core/containers/woxarray.h"
#include "ui/uimenus_coded.h"

class CDevMenuNode;

class CCheatMenu : public CMenu {
public:
    enum { kToggles = 8 };

    CCheatMenu();
    ~CCheatMenu() override;
    void init() override;
    void layout() override;
    void aboutToOpen() override;
    // "Uber mode" sets or clears god mode and unlimited ammo together; the
    // time factor goes to the game's clock; "Go to warp room" calls the
    // level's warp room and resumes.
    int processInput() override;

    bool uber;
    float timeFactor;
    CMenuScrollList list;
    CExtendedTextToggle toggles[kToggles];   // uber, god, ammo, freeze, names, triggers, safe area, collision
    CMenuComponent timeRow;
    CTextItem timeLabel;
    CSliderWithText timeSlider;
    CTextItem warpRoom;
    CTextItem restoreHealth;
};

class CDebugMenu : public CMenu {
public:
    CDebugMenu();
    // Deletes the rows.
    ~CDebugMenu() override;
    void init() override;
    void layout() override;
    // The developer menu's pages, the first selected.
    void aboutToOpen() override;
    // The rows go and the developer menu lets its pages go.
    void aboutToClose() override;
    // Confirm opens the chosen entry (with none, switches the free camera
    // and resumes); cancel closes a page (8 on the top page); 18 marks the
    // value for the run-time display; the menu button resumes.
    int processInput() override;

    void push();
    void pop();
    void toggleRuntime();
    // One row for the node, by its kind.
    void addVariable(CDevMenuNode* node);
    // The node of a row (its user data); null for none.
    static CDevMenuNode* rowNode(const CMenuItem* row);
    // The widgets' changes go to the node's change callback, the value
    // converted by the node's kind (1 and 5 int, 2 float, 3 bool, 4 and 6
    // unsigned; numbers outside a type's range kept at its ends) and handed
    // over as its 32-bit pattern; the callback's answer. False for other
    // kinds, and for a node without a callback.
    static bool static_setValueCallback(CMenuItem* item, float value);

    int getDepth() const { return rowStack.n(); }

    Array<int> rowStack;   // per open page, the row chosen on the page below
    CTextItem path;
    CMenuScrollList list;

private:
    void buildPage();
    void deleteRows();
};
