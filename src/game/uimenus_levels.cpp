/*
 * Reads the level names in the list file, drops those the disc lacks, shows the rest as sorted
 * rows and turns a confirm into a queued level. Opening empties the level queue and rebuilds the
 * rows, which the menu allocates and frees itself. Closing keeps the selected row's text, and the
 * next rebuild scrolls back to it. Input goes to the list first, then the remote's "1" is looked
 * at, and last the confirm and menu keys.
 */
#include "game/uimenus_levels.h"

#include <stdio.h>
#include <string.h>

#include "core/io/dosio.h"
#include "core/io/woxstream_file.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "game/FloorGameplay.h"
#include "game/RoomGameplay.h"
#include "game/RuvuGuru.h"
#include "game/game.h"
#include "platform/controls.h"

namespace {

enum {
    kLineSize = 512,
    kButtonOne = 2,   // the remote's "1"
};

bool onePressedAnywhere()
{
    for (const SController& c : gController)
        if (c.type != eControllerNone && c.type != eControllerKeyboard && c.pressed[kButtonOne])
            return true;
    return false;
}

// A pose room whose guru is busy, or a floor whose guide rides its path.
bool levelIsBusy()
{
    // The words are looked for anywhere in the name, the room words first: a name holding both
    // "Room" and "Floor" is judged by its guru alone. With no game base the name is empty and
    // nothing is busy.
    const char* name = gGameBase ? gGameBase->levelName : "";
    if (stristr(name, "Room") || stristr(name, "Training") || stristr(name, "Routine")) {
        const CRuvuGuru* guru = findRoomGuru();
        return guru && guru->getPoseMode() > 0;
    }
    if (stristr(name, "Floor") && gFloorGame) {
        float time = 0.0f;
        return gFloorGame->getGuideFollowerTime(&time) && time != 0.0f;
    }
    return false;
}

// The disc has the level where the game would load it from: a loose file
// does not count while the archives are mounted.
bool levelIsOnDisc(const char* entry)
{
    SFileInfo info;
    if (!lookUpFile("world", entry, &info))
        return false;
    return !(gUsePods && !gUseStagingArea && info.location == eFileOnDisc);
}

} // namespace

int readLevelList(CInStream& in, CStrList& entries)
{
    char line[kLineSize];
    int n = 0;
    for (;;) {
        const int length = in.getLine(line, sizeof line);
        if (length < 0)
            break;
        if (length == 0 || !line[0])
            continue;
        // The name is copied into the level queue, which holds 255 characters.
        if (strlen(line) >= (size_t)kLevelToLoadLength || !isWorldFileName(line))
            continue;
        entries.add(line);
        n++;
    }
    return n;
}

CSelectLevelMenu::CSelectLevelMenu()
{
    type = eMenuSelectLevel;
    remembered[0] = 0;
}

CSelectLevelMenu::~CSelectLevelMenu()
{
    // The list is emptied after the deletes so that its own destructor, which runs next, finds no
    // freed rows.
    for (int i = 0; i < list.items.n(); i++)
        delete list.items[i];
    list.empty();
}

void CSelectLevelMenu::init()
{
    setCodedTitle(menuText("Select Level"));
    list.setHighlightSelection(true);
    items.add(&list);
}

void CSelectLevelMenu::layout()
{
    CMenu::layout();
    const float h = menuFontHeight(gMediumFont);
    for (int i = 0; i < list.items.n(); i++)
        list.items[i]->setSize(safeWidth - 4.0f, h);
    const float top = safeTop + 0.15f * safeHeight;
    list.setBounds(safeLeft, top, safeWidth, safeBottom - top - 1.5f * h);
    list.layout();
}

void CSelectLevelMenu::aboutToOpen()
{
    clearLevelQueue();
    updateList();
}

void CSelectLevelMenu::updateList()
{
    const int selected = list.getSelectedRow();
    for (int i = 0; i < list.items.n(); i++)
        delete list.items[i];
    list.empty();

    // Disk access is allowed for the list file and also for the lookup of each entry, so the old
    // flag goes back only after the filter loop.
    const bool savedNoDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CStrList entries;
    CInStreamFile in;
    if (in.open("world", "level_list.txt", eFileModeText)) {
        readLevelList(in, entries);
        in.close();
    }
    for (int i = 0; i < entries.n();) {
        if (levelIsOnDisc(entries[i]))
            i++;
        else
            entries.remove(i);   // the next entry moves into its place
    }
    gShouldNotHitTheDisk = savedNoDisk;

    entries.sort();
    for (int i = 0; i < entries.n(); i++) {
        CTextItem* row = new CTextItem;
        row->setText(entries[i], eJustifyLeft);
        list.addItem(row);
    }
    // The new rows get their size only in layout(), so it runs before the scroll.
    if (remembered[0]) {
        layout();
        list.scrollToSubstring(0, list.items.n(), remembered);
    }
    // With row 12 selected before and 10 rows now, row 9 is selected; an empty list gives -1.
    list.setSelectedRow(selected < list.items.n() ? selected : list.items.n() - 1);
    menuLog("Select Level: %d levels", list.items.n());
}

void CSelectLevelMenu::aboutToClose()
{
    remembered[0] = 0;
    const CMenuItem* row = list.getSelectedItem();
    if (!row || !(row->getTypeFlags() & kTextItemFlag))
        return;
    const char* text = static_cast<const CTextItem*>(row)->getText();
    // A leading '0' is dropped: "0Test.lvl" is kept as "Test.lvl", which is still a substring of
    // the full row.
    if (text[0] == '0')
        text++;
    copyMenuText(remembered, kRememberedSize, text);
}

int CSelectLevelMenu::processInput()
{
    list.processInput();
    if (onePressedAnywhere() && levelIsBusy())
        return eMenuResultBack;
    // Both keys are taken before either is tested; calling them inside one || would leave the menu
    // key untaken when confirm is pressed.
    const bool confirm = takeMenuKey(kMenuKeyConfirm);
    const bool menu = takeMenuKey(kMenuKeyMenu);
    if (!confirm && !menu)
        return processUntakenPresses();
    const CMenuItem* row = list.getSelectedItem();
    if (!row || !(row->getTypeFlags() & kTextItemFlag) || !static_cast<const CTextItem*>(row)->getText()[0])
        return processUntakenPresses();
    queueLevel(static_cast<const CTextItem*>(row)->getText());
    gSaveGameId = -1;
    return eMenuResultStartLevel;
}
