/*
 * Runs the menu containers: lists that move a selected row, a scrolling list that shows a window
 * of its rows, a table that moves between cells, and a component whose children sit relative to
 * it. A container's processInput first moves its own selection from keyboard keys or controller
 * presses, then hands the input to the item now selected; the component instead offers it to its
 * children in order. Drawing gives the selected item its own look, and the scrolling list and the
 * component move each item into place only while it is drawn. Items are held by pointer, and among
 * the destructors here only the scrolling list's deletes them. Null rows and cells are allowed, so
 * the loops over them test for null.
 */
#include "ui/uiparts_lists.h"

#include <string.h>

#include "core/text/strutil.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "render/resources/mini3d.h"
#include "ui/menu_seam.h"

// May be null. The table then still takes button presses, but moves no selection, turns no page
// and reports no selected item.
IMenuControllerSeam* gMenuControllerSeam;

namespace {

// Menu key codes.
enum {
    kKeyLeft = 75,
    kKeyRight = 77,
    kKeyUp = 72,
    kKeyDown = 80,
    kKeyPageUp = 73,
    kKeyPageDown = 81,
};

// Controller buttons whose just-pressed flags the menus read.
enum {
    // These values index the pressed array of a controller record.
    kButtonA = 0,
    kButtonB = 1,
    kButtonPlus = 4,
    kButtonMinus = 5,
    kButtonLeft = 6,
    kButtonRight = 7,
    kButtonUp = 8,
    kButtonDown = 9,
};

// The first just-pressed flag of the buttons, in their order, over the
// records the menus read (types 0 and 4 are skipped); it is cleared and its
// button answered, -1 when none is set. Later flags stay set.
int takeFirstPress(const int* buttons, int count)
{
    // Controllers come before buttons: a press of the last listed button on an earlier controller
    // wins over the first listed button on a later one. Clearing the flag makes one press count
    // once, so a caller must act on the answer or the press is lost.
    for (int i = 0; i < kMaxControllers; i++) {
        SController& c = gController[i];
        if (c.type == eControllerNone || c.type == eControllerKeyboard)
            continue;
        for (int k = 0; k < count; k++)
            if (c.pressed[buttons[k]]) {
                c.pressed[buttons[k]] = 0;
                return buttons[k];
            }
    }
    return -1;
}

// Both ends belong to the group.
struct SPageGroup {
    int first, last;
};
// The training screens, then the about-ruvu topics.
const SPageGroup kPageGroups[] = {
    { 3, 5 },   { 15, 17 }, { 18, 20 }, { 21, 22 }, { 23, 25 }, { 26, 33 }, { 34, 35 }, { 36, 38 },
    { 39, 41 }, { 42, 43 }, { 44, 45 }, { 46, 47 }, { 48, 50 }, { 51, 53 }, { 54, 55 }, { 56, 58 },
};

// Leaves the colour set, so callers save the current colour before and restore it after.
void fillColouredBox(int x1, int y1, int x2, int y2, u32 colour)
{
    CMini3D::setARGB(colour);
    CMini3D::boxFill(x1, y1, x2, y2);
}

} // namespace

// The ranges do not overlap, so the first match is the only one. Menu 16 gives 15 and 17; menu 10
// lies in no group, answers false and leaves first and last unwritten.
bool getMenuPageGroup(int menu, int& first, int& last)
{
    for (const SPageGroup& g : kPageGroups)
        if (menu >= g.first && menu <= g.last) {
            first = g.first;
            last = g.last;
            return true;
        }
    return false;
}

// ---- CMenuList ---------------------------------------------------------------------------------

CMenuList::CMenuList() : rowCount(0), selectedRow(0), wrap(true), highlight(false)
{
    active = true;
}

CMenuList::~CMenuList()
{
    items.freeMemory();
}

int CMenuList::addItem(CMenuItem* item)
{
    const int index = items.add(item);
    rowCount = items.n();
    return index;
}

// An index equal to the row count appends; one outside 0 to the count answers -1 and adds nothing.
int CMenuList::addItem(CMenuItem* item, int index)
{
    if (index < 0 || index > items.n())
        return -1;
    // The null entry grows the array by one; the rows then shift from the end down so that none is
    // overwritten before it has been copied.
    items.add(nullptr);
    for (int i = items.n() - 1; i > index; i--)
        items[i] = items[i - 1];
    items[index] = item;
    rowCount = items.n();
    return index;
}

// Stacks the rows from the list's top edge: with y 100 and heights 20 and 30, the rows stand at
// 100 and 120. Hidden rows take up their height here too, unlike in visibleRowsHeight.
void CMenuList::layout()
{
    float top = y;
    for (int i = 0; i < items.n(); i++) {
        CMenuItem* item = items[i];
        if (!item)
            continue;
        item->setPos(x, top);
        top += item->h;
    }
}

void CMenuList::setSelectedRow(int row)
{
    if (row >= 0 && row < items.n())
        selectedRow = row;
}

void CMenuList::empty()
{
    items.empty();
    rowCount = 0;
    selectedRow = 0;
}

// The answer tells the paging loop in processInput whether it can go on. With wrap on, any list
// that has rows answers true, even a single row that stays selected. Hidden rows are not skipped
// here; the scrolling list's version does that.
bool CMenuList::selectNext()
{
    if (items.n() == 0)
        return false;
    if (selectedRow < items.n() - 1) {
        selectedRow++;
        return true;
    }
    if (!wrap)
        return false;
    selectedRow = 0;
    return true;
}

bool CMenuList::selectPrev()
{
    if (items.n() == 0)
        return false;
    if (selectedRow > 0) {
        selectedRow--;
        return true;
    }
    if (!wrap)
        return false;
    selectedRow = items.n() - 1;
    return true;
}

float CMenuList::visibleRowsHeight() const
{
    float total = 0.0f;
    for (int i = 0; i < items.n(); i++)
        if (items[i] && items[i]->visible)
            total += items[i]->h;
    return total;
}

// The bar reaches 2 pixels past the row on both sides: x 50 and a width of 200 fill from 48 to
// 252. The colour's alpha of 0x80 is about half, so blending is switched on for the fill; the
// colour and both blend settings are put back because later drawing shares them.
void CMenuList::drawSelectionBar(CMenuItem* row, float barWidth) const
{
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    const int savedDestBlend = CMini3D::destBlendFlag;
    const int savedBlend = CMini3D::blendFlag;
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    fillColouredBox((int)(row->x - 2.0f), (int)row->y, (int)(row->x + barWidth + 2.0f), (int)(row->y + row->h),
                    0x801932FFu);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::setARGB(a, r, g, b);
}

void CMenuList::renderSelection(int row)
{
    CMenuItem* item = itemAt(row);
    if (!visible || !item)
        return;
    if (highlight) {
        // The bar goes first so that the row is drawn over it, in its ordinary look since the bar
        // already marks it.
        drawSelectionBar(item, w);
        item->render(false);
    } else {
        item->renderSelected();
    }
}

void CMenuList::render(bool)
{
    if (!visible)
        return;
    for (int i = 0; i < items.n(); i++) {
        if (!items[i])
            continue;
        if (i == selectedRow)
            renderSelection(i);
        else
            items[i]->render(false);
    }
}

bool CMenuList::processInput()
{
    changed = false;
    if (!active)
        return false;
    int key = 0;
    // One navigation key is acted on per call, the first found in this order.
    if (gKey.debounce(kKeyUp))
        key = kKeyUp;
    else if (gKey.debounce(kKeyDown))
        key = kKeyDown;
    else if (gKey.debounce(kKeyPageUp))
        key = kKeyPageUp;
    else if (gKey.debounce(kKeyPageDown))
        key = kKeyPageDown;
    if (key == kKeyUp) {
        selectPrev();
    } else if (key == kKeyDown) {
        selectNext();
    } else if (key != 0) {
        // A page: rows of the selected row's height until the list's height
        // is used up. An empty list, or a row without height, does nothing
        // more than one step.
        if (CMenuItem* row = getSelectedItem()) {
            const float r = row->h;
            // The selected row's own height is taken off first, so a page is one row less than the
            // list holds. With h 100 and rows of 20, remaining starts at 80 and the selection
            // moves 4 rows: one step, then three more as remaining falls to 60, 40 and 20.
            float remaining = h - r;
            bool more = key == kKeyPageUp ? selectPrev() : selectNext();
            // The test for r above 0 is what ends the loop for rows without height: remaining
            // would never shrink, and a wrapping list always has a next row.
            while (more && r > 0.0f && remaining > r) {
                remaining -= r;
                more = key == kKeyPageUp ? selectPrev() : selectNext();
            }
        }
    }
    if (key != 0) {
        // A side key of the same frame does not reach the row.
        gKey.debounce(kKeyLeft);
        gKey.debounce(kKeyRight);
    }
    bool result = key != 0;
    // Looked up after the move, so the newly selected row gets this frame's input, not the one
    // just left.
    CMenuItem* row = getSelectedItem();
    if (row && row->active && row->processInput())
        result = true;
    return result;
}

// ---- CMenuScrollList ---------------------------------------------------------------------------

CMenuScrollList::CMenuScrollList() : typedLength(0), searchedLength(0), typeTimer(0.0f), firstVisibleRow(0)
{
    typed[0] = 0;
}

CMenuScrollList::~CMenuScrollList()
{
    // The rows must be deleted while the array still holds their pointers.
    for (int i = 0; i < items.n(); i++)
        delete items[i];
    items.freeMemory();
}

void CMenuScrollList::setBounds(float px, float py, float pw, float ph)
{
    // The position and size come first because layout reads x, y and w.
    setPos(px, py);
    setSize(pw, ph);
    layout();
}

// Narrows rows that are too wide and then stacks them: a list 300 wide without a scroll bar allows
// 290. Rows are never widened, so a row once cut keeps its smaller width when the list grows.
void CMenuScrollList::layout()
{
    float widest = w - 10.0f;
    if (scrollBarShows())
        widest -= (float)kScrollBarWidth;
    for (int i = 0; i < items.n(); i++)
        if (items[i] && items[i]->w > widest)
            items[i]->setSize(widest, items[i]->h);
    CMenuList::layout();
}

void CMenuScrollList::empty()
{
    CMenuList::empty();
    // Without this the window would start past the first rows added afterwards, and they would not
    // be drawn.
    firstVisibleRow = 0;
}

// True only when the whole row fits, counting the visible rows from the top of the window. With h
// 100, rows of 30 and the window at row 0, rows 0 to 2 end at 90 and show, while row 3 would end
// at 120 and does not. A row that ends exactly at h still shows.
bool CMenuScrollList::isVisibleOnScreen(int row)
{
    CMenuItem* item = itemAt(row);
    if (row < firstVisibleRow || !item || !item->visible)
        return false;
    float total = 0.0f;
    for (int i = firstVisibleRow; i < items.n(); i++) {
        CMenuItem* it = items[i];
        if (!it || !it->visible)
            continue;
        total += it->h;
        if (total > h)
            return false;
        if (i == row)
            return true;
    }
    return false;
}

// Steps to the next visible row and never wraps, whatever the wrap flag says. When only hidden
// rows follow, neither the selection nor the window changes.
bool CMenuScrollList::selectNext()
{
    if (selectedRow >= items.n() - 1)
        return false;
    int next = selectedRow + 1;
    while (next < items.n() && !(items[next] && items[next]->visible))
        next++;
    if (next >= items.n())
        return false;
    selectedRow = next;
    // The window moves down until the row shows; a row that can never show
    // (taller than the list) stops it at the row itself.
    while (!isVisibleOnScreen(selectedRow) && firstVisibleRow < selectedRow)
        firstVisibleRow++;
    return true;
}

bool CMenuScrollList::selectPrev()
{
    if (selectedRow <= 0)
        return false;
    int prev = selectedRow - 1;
    while (prev >= 0 && !(items[prev] && items[prev]->visible))
        prev--;
    if (prev < 0)
        return false;
    selectedRow = prev;
    // Moves the window up only as far as the selected row, which then becomes the top one.
    while (!isVisibleOnScreen(selectedRow) && firstVisibleRow > 0 && firstVisibleRow > selectedRow)
        firstVisibleRow--;
    return true;
}

void CMenuScrollList::setSelectedRow(int row)
{
    if (row < 0 || row >= items.n() || row == selectedRow)
        return;
    // The direction comes from the old selection, so selectedRow may be changed only after the
    // window has moved.
    const bool up = row < selectedRow;
    // One row at a time toward the row; a row that cannot show (hidden, or
    // taller than the list) stops the window at the row itself.
    while (!isVisibleOnScreen(row)) {
        if (up) {
            if (firstVisibleRow <= row || firstVisibleRow <= 0)
                break;
            firstVisibleRow--;
        } else {
            if (firstVisibleRow >= row)
                break;
            firstVisibleRow++;
        }
    }
    selectedRow = row;
}

// Measures the visible rows in pixels: a gets the height above the window, b the bottom of the
// shown rows counted from the very first row, d the height of all of them; c stays 0. Ten rows of
// 20 in a list 100 high with the window at row 3 give a 60, b 160 and d 200. A null output makes
// the call do nothing.
void CMenuScrollList::getScrollBarPos(float* a, float* b, float* c, float* d)
{
    if (!a || !b || !c || !d)
        return;
    *a = *b = *c = *d = 0.0f;
    float shown = 0.0f;
    for (int i = 0; i < items.n(); i++) {
        CMenuItem* it = items[i];
        if (!it || !it->visible)
            continue;
        *d += it->h;
        if (i < firstVisibleRow) {
            *a += it->h;
            *b += it->h;
        } else if (shown + it->h <= h) {
            *b += it->h;
            shown += it->h;
        }
    }
}

void CMenuScrollList::renderSelection(int row)
{
    CMenuItem* item = itemAt(row);
    if (!visible || !item)
        return;
    if (highlight) {
        // drawSelectionBar adds 2 pixels on the right, so taking 2 off here ends the bar at the
        // list's right edge, or short of it by the scroll bar's width when that shows.
        float barWidth = w - 2.0f;
        if (scrollBarShows())
            barWidth -= (float)kScrollBarWidth;
        drawSelectionBar(item, barWidth);
        item->render(false);
    } else {
        item->renderSelected();
    }
}

void CMenuScrollList::render(bool)
{
    if (!visible)
        return;
    float offset = 0.0f;
    for (int i = 0; i < items.n(); i++) {
        CMenuItem* it = items[i];
        // A row that does not fit in the height left is skipped without ending the loop, so a
        // shorter row after it can still be drawn. getScrollBarPos counts rows the same way.
        if (!it || !it->visible || i < firstVisibleRow || offset + it->h > h)
            continue;
        float ix, iy;
        it->getPos(&ix, &iy);
        // The row is moved before renderSelection because the selection bar reads the row's x and
        // y. Its stacked position is put back afterwards, so scrolling never alters what layout
        // set.
        it->setPos(x, y + offset);
        if (i == selectedRow)
            renderSelection(i);
        else
            it->render(false);
        it->setPos(ix, iy);
        offset += it->h;
    }
    if (!scrollBarShows())
        return;
    float above, shown, unused, total;
    getScrollBarPos(&above, &shown, &unused, &total);
    // Scales row heights to the bar's height. With h 100 and a total of 200, s is 0.5, and a
    // window from 60 to 160 draws the thumb from y + 30 to y + 80. Here shown includes the height
    // above the window, so it is the thumb's bottom and not its length.
    const float s = h / total;
    const int bx = (int)(x + w - 10.0f);
    const int top = (int)y, bottom = (int)(y + h);
    const int t1 = (int)(y + s * above), t2 = (int)(y + s * shown);
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    fillColouredBox(bx - 1, top, bx + 11, bottom, 0xFF64AFFAu);
    fillColouredBox(bx, t1, bx + 10, t2, 0xFF1932FAu);
    // The thumb's bevel: light at its top and left, dark at its bottom and right.
    const struct {
        u32 colour;
        int lineY, lineX;
    } kBevel[] = {
        { 0xFF5972FFu, t1, bx }, { 0xFF3952FFu, t1 + 1, bx + 1 }, { 0xFF0012DAu, t2, bx + 10 }, { 0xFF0000BAu, t2 - 1, bx + 9 },
    };
    for (const auto& line : kBevel) {
        CMini3D::setARGB(line.colour);
        CMini3D::hLine(bx, line.lineY, bx + 10);
        CMini3D::vLine(line.lineX, t1, t2);
    }
    CMini3D::setARGB(a, r, g, b);
}

// Looks in rows first to end - 1 for a text that begins with the given one, ignoring case. One
// leading 0 in the row may be left out, so typing 7 finds "07". Each row that does not match also
// steps the selection on, so selectedRow changes during the search.
bool CMenuScrollList::scrollToSubstring(int first, int end, const char* text)
{
    const int length = (int)strlen(text);
    for (int i = first; i < end; i++) {
        CMenuItem* it = itemAt(i);
        // The flag test is what permits the cast below: only text items and classes built on them
        // carry that bit.
        if (it && it->visible && (it->getTypeFlags() & kTextItemFlag)) {
            const char* rowText = static_cast<CTextItem*>(it)->getText();
            if ((int)strlen(rowText) >= length &&
                (__zevi_strnicmp(rowText, text, length) == 0 ||
                 (rowText[0] == '0' && __zevi_strnicmp(rowText + 1, text, length) == 0))) {
                setSelectedRow(i);
                return true;
            }
        }
        selectNext();
    }
    return false;
}

void CMenuScrollList::typeToFind()
{
    while (keyPending()) {
        // The mask keeps the key within 256 table entries; the table's lower case lets the filter
        // below test small letters only.
        const char c = (char)gCharToLowerTable[getKey() & 0xFF];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            continue;
        // Characters past the prefix's room are dropped.
        if (typedLength < kPrefixSize - 1) {
            typed[typedLength++] = c;
            typed[typedLength] = 0;
        }
        // Every accepted character restarts the timeout, even one dropped for lack of room.
        typeTimer = 0.0f;
    }
    if (typedLength > 0) {
        // Without a game object, a frame counts as a thirtieth of a second.
        typeTimer += gGameBase ? gGameBase->frameSeconds : 1.0f / 30.0f;
        // Searches only when the prefix has grown, not on every frame while it waits for the
        // timeout.
        if (typedLength > searchedLength) {
            // Saved because the search itself moves selectedRow; the second pass covers the rows
            // before this one.
            const int start = selectedRow;
            bool found;
            // A first character looks below the selected row, so typing the same letter again
            // after the timeout goes on to the next match. A longer prefix starts at the selected
            // row, which may still match. From row 0 of "alpha", "beta", "bravo", typing b selects
            // row 1, and r then moves on to row 2.
            if (typedLength == 1) {
                selectNext();
                found = scrollToSubstring(start + 1, items.n(), typed);
            } else {
                found = scrollToSubstring(selectedRow, items.n(), typed);
            }
            if (!found)
                scrollToSubstring(0, start, typed);
            searchedLength = typedLength;
        }
    }
    // After the timeout the next character starts a new prefix.
    if (typeTimer > kTypeTimeout) {
        typed[0] = 0;
        typedLength = searchedLength = 0;
        typeTimer = 0.0f;
    }
}

bool CMenuScrollList::processInput()
{
    if (!active)
        return false;
    // The answer covers the navigation keys and the row's own input; a selection moved by typing
    // is not reported in it.
    const bool result = CMenuList::processInput();
    typeToFind();
    return result;
}

// ---- CMenuTable ------------------------------------------------------------------------------

CMenuTable::CMenuTable() : rows(0), columns(0), selectedRow(0), selectedColumn(0)
{
    active = true;
}

CMenuTable::~CMenuTable()
{
    cells.freeMemory();
}

// Drops the previous cells. A negative size in either direction gives an empty table.
void CMenuTable::setTableSize(int newRows, int newColumns)
{
    cells.empty();
    if (newRows < 0 || newColumns < 0)
        newRows = newColumns = 0;
    rows = newRows;
    columns = newColumns;
    cells.n(rows * columns);
    // Null marks a cell without an item, which drawing and moving skip.
    for (int i = 0; i < cells.n(); i++)
        cells[i] = nullptr;
}

void CMenuTable::addItem(CMenuItem* item, int row, int column)
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return;
    // Cells are stored row by row: in a table of 3 columns, row 2 column 1 is index 7, and getRow
    // and getColumn turn 7 back into 2 and 1.
    cells[column + row * columns] = item;
}

CMenuItem* CMenuTable::itemAt(int row, int column) const
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return nullptr;
    return cells[column + row * columns];
}

int CMenuTable::getRow(int index) const
{
    // The test on columns guards the division; an index outside the table gives -1.
    return index >= 0 && index < cells.n() && columns > 0 ? index / columns : -1;
}

int CMenuTable::getColumn(int index) const
{
    return index >= 0 && index < cells.n() && columns > 0 ? index % columns : -1;
}

void CMenuTable::empty()
{
    cells.empty();
    rows = columns = 0;
}

void CMenuTable::render(bool)
{
    CMenuItem* selected = getSelectedItem();
    // One item may fill several cells and is then drawn once for each. Only the selected cell and
    // those after it draw the selected look, so an ordinary drawing never lands on top of it. With
    // nothing selected the index lies past the last cell.
    const int selectedIndex = selected ? selectedColumn + selectedRow * columns : cells.n();
    for (int i = 0; i < cells.n(); i++) {
        CMenuItem* item = cells[i];
        if (!item)
            continue;
        if (item == selected && i >= selectedIndex)
            item->renderSelected();
        else
            item->render(false);
    }
}

// The first cell from the selection in the direction of the button that
// holds a selectable item other than the selected one becomes selected; the
// main menu screen's cross of four buttons is reached directly.
bool CMenuTable::moveSelection(int button, int activeType)
{
    if (activeType == eMenuMain) {
        switch (button) {
        // These cells depend on the button alone, not on the present selection, and are not
        // checked for a selectable item.
        case kButtonUp: setSelection(0, 1); break;
        case kButtonDown: setSelection(2, 1); break;
        case kButtonRight: setSelection(1, 2); break;
        default: setSelection(1, 0); break;
        }
        return true;
    }
    CMenuItem* current = getSelectedItem();
    int dr = 0, dc = 0;
    switch (button) {
    case kButtonUp: dr = -1; break;
    case kButtonDown: dr = 1; break;
    case kButtonRight: dc = 1; break;
    default: dc = -1; break;
    }
    // Walks in a straight line and stops at the table's edge without wrapping. Cells holding the
    // current item are passed over; otherwise an item spanning two cells would take a second press
    // to leave.
    for (int r = selectedRow + dr, c = selectedColumn + dc; r >= 0 && r < rows && c >= 0 && c < columns;
         r += dr, c += dc) {
        CMenuItem* item = itemAt(r, c);
        if (item && item->IsSelectable() && item != current) {
            setSelection(r, c);
            return true;
        }
    }
    return false;
}

bool CMenuTable::processInput()
{
    changed = false;
    if (!active)
        return false;
    static const int kDirections[] = { kButtonUp, kButtonDown, kButtonRight, kButtonLeft };
    // One direction press is taken per call, even when no menu is active to move in.
    const int direction = takeFirstPress(kDirections, 4);
    int activeType = -1;
    const bool hasActive = gMenuControllerSeam && gMenuControllerSeam->getActiveMenuType(activeType);
    if (direction >= 0 && hasActive)
        moveSelection(direction, activeType);
    // A press counts as input even if no cell could be selected in that direction.
    bool result = direction >= 0;
    CMenuItem* item = getSelectedItem();
    if (item && item->active && item->processInput())
        result = true;

    static const int kPageKeys[] = { kButtonB, kButtonA, kButtonMinus, kButtonPlus };
    // Read after the selected item has had its turn, so the item can take these presses first. A
    // and B are cleared here with no further effect, and since they are listed ahead of minus and
    // plus, a waiting one delays a page turn on the same controller to a later call.
    const int page = takeFirstPress(kPageKeys, 4);
    int first, last;
    if ((page == kButtonMinus || page == kButtonPlus) && hasActive && getMenuPageGroup(activeType, first, last)) {
        int target = activeType + (page == kButtonPlus ? 1 : -1);
        // Keeps the page inside its group: in group 3 to 5, plus on menu 5 gives 6, which is cut
        // back to 5, and callMenu is still called with 5.
        target = target < first ? first : target > last ? last : target;
        gMenuControllerSeam->callMenu(target);
    }
    // Looked up again, as the steps above may have changed the selection. The controller is told
    // on every call that has a selected item, whether or not it moved.
    item = getSelectedItem();
    if (item && gMenuControllerSeam)
        gMenuControllerSeam->processSelectionChange(item);
    return result;
}

// ---- CMenuComponent --------------------------------------------------------------------------

CMenuComponent::CMenuComponent()
{
    active = true;
}

CMenuComponent::~CMenuComponent()
{
    children.freeMemory();
}

void CMenuComponent::add(CMenuItem* child)
{
    // Refusing null here is what lets the other loops over the children go without a test.
    if (!child)
        return;
    children.add(child);
    // The child receives the user data and callback the component holds at this moment. Its
    // colours are left alone.
    child->setUserData(userData);
    child->setOnSetCallback(onSet);
}

void CMenuComponent::renderChildren(bool selectedLook)
{
    if (!visible)
        return;
    for (int i = 0; i < children.n(); i++) {
        CMenuItem* child = children[i];
        float cx, cy;
        child->getPos(&cx, &cy);
        // A child's position is an offset from the component: with the component at 100, 50, a
        // child at 10, 5 is drawn at 110, 55. The offset is put back after drawing, or the child
        // would drift further with each frame.
        child->setPos(cx + x, cy + y);
        if (selectedLook)
            child->renderSelected();
        else
            child->render(false);
        child->setPos(cx, cy);
    }
}

void CMenuComponent::render(bool)
{
    renderChildren(false);
}

void CMenuComponent::renderSelected()
{
    renderChildren(true);
}

bool CMenuComponent::processInput()
{
    changed = false;
    if (!active)
        return false;
    // The first active child that reports input ends the loop, so the children after it get no
    // turn in this call.
    for (int i = 0; i < children.n(); i++)
        if (children[i]->active && children[i]->processInput())
            return true;
    return false;
}

// Each setter stores the colour in the component and passes it to the children present now; a
// child added later keeps its own until the next call.
#define COMPONENT_COLOUR_SETTER(name)                      \
    void CMenuComponent::name(unsigned int colour)         \
    {                                                      \
        CMenuItem::name(colour);                           \
        for (int i = 0; i < children.n(); i++)             \
            children[i]->name(colour);                     \
    }
COMPONENT_COLOUR_SETTER(setForegroundColor)
COMPONENT_COLOUR_SETTER(setBackgroundColor)
COMPONENT_COLOUR_SETTER(setSelectedForegroundColor)
COMPONENT_COLOUR_SETTER(setSelectedBackgroundColor)
COMPONENT_COLOUR_SETTER(setDisabledForegroundColor)
COMPONENT_COLOUR_SETTER(setDisabledBackgroundColor)
#undef COMPONENT_COLOUR_SETTER
