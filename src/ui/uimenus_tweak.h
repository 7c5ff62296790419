// The tweak menus over the engine's table of tweakable variables
// (core/vartable.h). CTweakMenu (73), titled "Developer", lists the
// categories and opens one as a page of rows, one per variable: its
// run-time mark, its name and a toggle or slider that edits it in place. The
// main page also switches the free camera, clears every run-time mark and
// saves the persistent variables to the tweak file. CRuntimeTweakMenu (74)
// shows the marked variables over the running game, driven by a second
// controller while the menus are closed.
//
// Keys: 18 (the remote's "2") marks the chosen variable for the run-time
// display, only on a category page; 24 (the remote's "1") hides or shows
// the menu so that the game behind it can be seen.
#pragma once

#include "core/containers/woxarray.h"
#include "ui/uimenus_coded.h"

struct CGlobalVariable;

class CTweakMenu : public CMenu {
public:
    enum { kCategoryNameSize = 128 };

    CTweakMenu();
    // Deletes the items it made.
    ~CTweakMenu() override;
    void init() override;
    void layout() override;
    // The main page afresh.
    void aboutToOpen() override;
    int processInput() override;

    // The main page: the slew switch, "Remove all tags", "Save to ini
    // file" and the categories; the row chosen there last.
    void prepareMainMenu();
    // The open category's page; the row chosen on a category page last.
    void prepareSubMenu();
    // A row of the variable: its run-time mark, its name and its toggle
    // (a range of exactly one step) or slider. A null variable adds none.
    void addGlobalVariable(CGlobalVariable* variable);
    // Every run-time mark cleared; the main page afresh.
    void clearAllTags();

    bool isOnCategoryPage() const { return pageMode; }
    const char* getCategoryName() const { return categoryName; }

    bool developerFlag;
    char categoryName[kCategoryNameSize];
    int mainRow;
    int categoryRow;
    bool pageMode;   // a category's page
    CMenuScrollList list;
    CTextItem slewEntry;
    CTextItem removeTags;
    CTextItem saveIni;
    CTextItem buildLabel;
    Array<CMenuItem*> owned;

protected:
    void deleteOwned();
    void selectRow(int row);
};

class CRuntimeTweakMenu : public CTweakMenu {
public:
    CRuntimeTweakMenu();
    ~CRuntimeTweakMenu() override;
    // The rows of the marked variables, in table order.
    void aboutToOpen() override;
    // The directions of the first connected controller that is not player
    // 0's move through the rows and change the values.
    int processInput() override;
    bool hasTags() const { return tagCount > 0; }

    int tagCount;
};
