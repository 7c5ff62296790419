// The developer's level picker (61): the level files named in
// "world\level_list.txt" that the disc has, sorted, in a scrolling list;
// confirm starts the chosen one. The list is read afresh at each opening,
// and the entry chosen last is found again.
//
// The list file: one level file name a line, relative to "world" (such as
// "Floor_1_Hall.lvl"); empty lines are skipped. A line may be read with up
// to 511 characters, but a level name holds 255 at most: longer lines are
// skipped, and so are names that would leave the "world" folder. With the
// archives mounted (and no staging area), a level only the loose disc has
// is not listed.
//
// The "Debug Build" footer some builds show is not drawn here.
#pragma once

#include "ui/uimenus_coded.h"

class CInStream;
class CStrList;

// The entries of a level list, in file order; their number.
int readLevelList(CInStream& in, CStrList& entries);

class CSelectLevelMenu : public CMenu {
public:
    enum { kRememberedSize = 100 };

    CSelectLevelMenu();
    // Deletes the rows.
    ~CSelectLevelMenu() override;
    void init() override;
    void layout() override;
    // No level queued; the list read again.
    void aboutToOpen() override;
    // The chosen entry is remembered for the next opening.
    void aboutToClose() override;
    // Confirm or the menu button start the chosen level (1); the remote's
    // "1" goes back (8) while a pose room's guru is busy or a floor's guide
    // is on its way.
    int processInput() override;
    // The rows from the file: the entries the disc has, sorted; the
    // selection stays (the last row when the list shrank).
    void updateList();

    char remembered[kRememberedSize];
    CMenuScrollList list;
};
