// The menu screens: CMenu, the base of every screen (title, button bar, the
// safe area it lays itself out in, its type, the screen to open next and the
// background the controller draws behind it), and CDynamicMenu, the ruvu
// screens whose image buttons are built in code into one table, chosen with
// the remote's pointer or the directions and confirmed with A.
#pragma once

#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "render/resources/texture_struct.h"
#include "ui/menu_seam.h"
#include "ui/uiparts_lists.h"

// What a screen's processInput answers besides a button's action id.
enum EMenuResult : int {
    eMenuResultNothing = 0,
    eMenuResultResume = 2,   // close the menus and play on
    eMenuResultBack = 8,
    eMenuResultPop = 9,
    eMenuResultNextMenu = 10,
};

// The delete screen asks before a profile goes: its NEXT shows a question
// with yes and no (default no) in place of its arrows and NEXT. Their
// actions and cells (the question's label is cell 16).
enum {
    kActionDeleteProfileYes = 118,
    kActionDeleteProfileNo = 119,
    kDeleteYesCell = 14,
    kDeleteNoCell = 15,
    kDeleteQuestionCell = 16,
};

class CStrList;

// Every picture the ruvu screens and the HUD's table name (backgrounds,
// buttons, highlights, animation frames, the pointer and the hints), with
// repeats: what a disc must hold for the menus.
void listMenuPictureNames(CStrList& names);

class CMenu {
public:
    CMenu();
    // Empties the item list; the items are not deleted.
    virtual ~CMenu();
    virtual void init() = 0;
    // The title across the top of the safe area, the button bar at its foot.
    virtual void layout();
    virtual void aboutToOpen() {}
    virtual void aboutToClose() {}
    // Every item, while the game is in developer mode.
    virtual void render();
    // B (back; on the pause screen, resume) and A, first press wins; A while
    // a level runs resumes.
    virtual int processInput();

    int getType() const { return type; }
    int getNextMenu() const { return nextMenu; }
    int getMenuBackground() const { return background; }
    // The safe area from the game base's title-safe border.
    void resize();
    void cache() {}

    CTextItem title;
    CMenuButtonBar buttonBar;
    float safeLeft, safeRight, safeTop, safeBottom, safeWidth, safeHeight, safeCentreX, safeCentreY, titleY;
    int type;         // EMenu
    int nextMenu;     // EMenu; -1 none
    int background;   // 0 none, 1 and 2 opaque black
    Array<CMenuItem*> items;

protected:
    // Reads and clears B and A over the controller records (B first on
    // each); 1 back, 2 select, 0 none. B is not read on the start screen.
    int scanBackAndSelect();
    // What a screen answers to scanBackAndSelect's press.
    int resultOfBackAndSelect(int pressed) const;
    // The coded screens' title: the text, left-justified in the title
    // font across the top of the safe area, first among the items.
    void setCodedTitle(const char* text);
    // The coded screens' way to CMenu::processInput: an A or B press whose
    // own key (confirm or cancel) the screen or its widgets have taken is
    // theirs, so it is dropped first and B and A are read only when no one
    // has answered them.
    int processUntakenPresses();
};

class CDynamicMenu : public CMenu {
public:
    CDynamicMenu(const char* layoutFile, int type);
    // Deletes each widget of the table once, however many cells it fills.
    ~CDynamicMenu() override;
    void init() override;
    // Each cell's pixel bounds from its percentages of the whole screen.
    void layout() override;
    // Caches the screen's pictures (not while the pause screen is on top)
    // and applies the initial selection.
    void aboutToOpen() override;
    void render() override;
    // B, A, the table's directions and page keys, then the pointer; a chosen
    // button answers its action id and sets the next menu.
    int processInput() override;

    CMenuTable* getTable() { return &table; }
    // Builds the screen's widgets for its type.
    void updateTable();
    // The caching of aboutToOpen, whatever screen is on top.
    void cache();
    const char* getLayoutFile() const { return layoutFile; }
    void setBackgroundPicture(const char* name);

    bool texturesCached;
    DynamicString layoutFile;   // kept, never opened
    CMenuTable table;
    int initialRow, initialColumn;   // applied on opening unless -1
    textureStruct handCursor;
    textureStruct aButton;
    textureStruct bButton;
    textureStruct backgroundPicture;
    DynamicString backgroundName;

private:
    void cachePictures();
    void selectUnderPointer();
    void renderHints();
    void renderCursor();
};
