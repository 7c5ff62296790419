// The containers: list selection and paging, the scroll list's window, scroll
// bar and type-to-find, the table's grid navigation and page turning through
// the controller's seam, and the component's relative drawing.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/controls.h"
#include "render/resources/mini3d.h"
#include "support/input_support.h"
#include "ui/menu_seam.h"
#include "ui/uiparts_lists.h"

namespace {

// A widget that notes where it was drawn and how.
class CProbeItem : public CMenuItem {
public:
    // The default height of 10 keeps the sums in the tests simple: the third row of a list starts
    // 20 below its top.
    CProbeItem(float height = 10.0f) { h = height; }
    unsigned int getTypeFlags() const override { return kMenuItemFlag; }
    // The flag in the record tells which of the two draw methods was called; the selected argument
    // is ignored. The position is copied at the time of the draw, which matters for the component,
    // as it moves its children only while it draws them.
    void render(bool selected) override { draws.push_back({ x, y, false }); }
    void renderSelected() override { draws.push_back({ x, y, true }); }
    bool processInput() override
    {
        inputs++;
        return false;
    }
    struct SDraw {
        float x, y;
        bool selected;
    };
    std::vector<SDraw> draws;
    int inputs = 0;
};

// The controller as the table sees it.
class CSeamStandIn : public IMenuControllerSeam {
public:
    // The value -100 stands for no active screen: type is still written, but the result is false.
    bool getActiveMenuType(int& type) override
    {
        type = activeType;
        return activeType != -100;
    }
    void callMenu(int menu) override { called.push_back(menu); }
    void processSelectionChange(CMenuItem* item) override { selections.push_back(item); }
    int activeType = 3;
    std::vector<int> called;
    std::vector<CMenuItem*> selections;
};

class MenuContainers : public testing::Test {
protected:
    void SetUp() override
    {
        CMini3D::init();
        clearInput();
        for (SController& c : gController)
            c = SController();
        gController[0].type = eControllerRemote;
        saved = gMenuControllerSeam;
        gMenuControllerSeam = &seam;
    }
    void TearDown() override
    {
        gMenuControllerSeam = saved;
        clearInput();
        for (SController& c : gController)
            c = SController();
    }
    // Sets the flag as a fresh press. A container that reads the flag sets it to 0, so a flag that
    // is still 1 afterwards was not consumed.
    static void pressButton(int record, int button) { gController[record].pressed[button] = 1; }
    // Buffers the whole text at once; the next processInput then finds all its characters in one
    // frame.
    static void type(const char* text)
    {
        for (const char* p = text; *p; p++)
            bufferKey(*p);
    }

    CSeamStandIn seam;
    IMenuControllerSeam* saved = nullptr;
};

// Key 80 moves down and 72 up. At either end the row changes only with wrap on, and selectNext
// reports whether it moved. processInput is true even when the row stays, because it reports the
// key and not the move.
TEST_F(MenuContainers, ListWrapsOnlyWhenAskedTo)
{
    CProbeItem a, b, c;
    for (bool wrap : { true, false }) {
        CMenuList list;
        list.addItem(&a);
        list.addItem(&b);
        list.addItem(&c);
        list.setWrap(wrap);
        list.setSelectedRow(2);
        gKey.press(80);
        EXPECT_TRUE(list.processInput()) << "a key was pressed, wrap " << wrap;
        EXPECT_EQ(wrap ? 0 : 2, list.getSelectedRow()) << "wrap " << wrap;
        list.setSelectedRow(2);
        EXPECT_EQ(wrap, list.selectNext()) << "wrap " << wrap;
        list.setSelectedRow(0);
        gKey.press(72);
        list.processInput();
        EXPECT_EQ(wrap ? 2 : 0, list.getSelectedRow()) << "up from row 0, wrap " << wrap;
    }
}

TEST_F(MenuContainers, ListInsertsAndIgnoresRowsOutsideIt)
{
    CProbeItem a, b, c;
    CMenuList list;
    list.addItem(&a);
    list.addItem(&c);
    // Inserting at row 1 moves the old row 1 down and returns the new index. Index 5 lies beyond
    // the end, so it gives -1 and the count stays 3.
    EXPECT_EQ(1, list.addItem(&b, 1));
    EXPECT_EQ(-1, list.addItem(&b, 5));
    EXPECT_EQ(3, list.getRowCount());
    EXPECT_EQ(&b, list.itemAt(1));
    EXPECT_EQ(&c, list.itemAt(2));
    EXPECT_EQ(nullptr, list.itemAt(3));
    // A row outside the list is ignored, not clamped, so the selection stays at 0 and does not go
    // to the last row.
    list.setSelectedRow(7);
    EXPECT_EQ(0, list.getSelectedRow());
    list.setBounds(20, 30, 100, 100);
    // Rows get their positions in layout: c is third, so its y is 30 + 10 + 10 = 50.
    list.layout();
    EXPECT_EQ(20.0f, c.x);
    EXPECT_EQ(50.0f, c.y) << "stacked by the rows' heights";
    list.empty();
    EXPECT_EQ(0, list.getRowCount());
    EXPECT_EQ(nullptr, list.getSelectedItem());
}

// Key 81 pages down and 73 up. A page is the list's height divided by the selected row's height,
// less one: 40 / 10 - 1 = 3, so row 0 leads to row 3 and back.
TEST_F(MenuContainers, PageKeysStepByTheRowHeightAndDoNothingOnAnEmptyList)
{
    CMenuList empty;
    empty.setBounds(0, 0, 100, 40);
    gKey.press(81);
    EXPECT_TRUE(empty.processInput());
    EXPECT_EQ(0, empty.getSelectedRow());

    // The vector has its full size from the start. The list keeps pointers to its elements, so it
    // must not grow later.
    std::vector<CProbeItem> rows(10);
    CMenuList list;
    for (CProbeItem& r : rows)
        list.addItem(&r);
    list.setWrap(false);
    list.setBounds(0, 0, 100, 40);   // four rows of 10
    gKey.press(81);
    gKey.press(77);
    list.processInput();
    EXPECT_EQ(3, list.getSelectedRow());
    EXPECT_FALSE(gKey.pressed(77)) << "a side key of the same frame is consumed";
    gKey.press(73);
    list.processInput();
    EXPECT_EQ(0, list.getSelectedRow());
    // Row 0 is the selected one and its height is the divisor. With 0 there is no page size to
    // work out, and the key must still move one row.
    rows[0].h = 0.0f;
    gKey.press(81);
    list.processInput();
    EXPECT_EQ(1, list.getSelectedRow()) << "a row without height pages one step";
}

// A row hears input only when it is selected and active and the list is active too. The count
// therefore rises once and then stays.
TEST_F(MenuContainers, ListPassesInputToAnActiveSelectedRowOnly)
{
    CProbeItem a, b;
    CMenuList list;
    list.addItem(&a);
    list.addItem(&b);
    list.processInput();
    EXPECT_EQ(0, a.inputs);
    a.active = true;
    list.processInput();
    EXPECT_EQ(1, a.inputs);
    list.active = false;
    list.processInput();
    EXPECT_EQ(1, a.inputs);
}

// Without highlighting the list calls renderSelected on the selected row. With it the row is drawn
// by render like the others, and the list draws a bar to mark it.
TEST_F(MenuContainers, HighlightedListMarksTheRowWithABarOnly)
{
    CProbeItem a, b;
    CMenuList list;
    list.addItem(&a);
    list.addItem(&b);
    list.setSelectedRow(1);
    list.render(false);
    ASSERT_EQ(1u, b.draws.size());
    EXPECT_TRUE(b.draws[0].selected);
    EXPECT_FALSE(a.draws[0].selected);
    list.setHighlightSelection(true);
    list.render(false);
    ASSERT_EQ(2u, b.draws.size());
    EXPECT_FALSE(b.draws[1].selected) << "the bar stands for the row's selected look";
}

// ---- The scroll list ---------------------------------------------------------------------

// The scroll list owns its rows.
CMenuScrollList* scrollListOf(const std::vector<float>& heights, float listHeight)
{
    // The caller takes over the list, and the list takes over the rows made here. The tests hold
    // the result in a unique_ptr, which frees both.
    CMenuScrollList* list = new CMenuScrollList;
    for (float h : heights) {
        CProbeItem* row = new CProbeItem(h);
        // The rows are made wider than the list's 100, so a smaller width found later was set by
        // the list.
        row->setSize(200, h);
        list->addItem(row);
    }
    // The bounds are set after the rows have been added, so the list can tell from their total
    // height whether it needs a scroll bar.
    list->setBounds(10, 20, 100, listHeight);
    return list;
}

// Three rows of 10 fill a height of 30 exactly and still count as fitting, so they get 100 - 10 =
// 90. A fourth row brings in the scroll bar, which takes another 16 and leaves 74.
TEST_F(MenuContainers, ScrollListRowsThatFitKeepTheWidthLessTen)
{
    std::unique_ptr<CMenuScrollList> fits(scrollListOf({ 10, 10, 10 }, 30));
    EXPECT_EQ(90.0f, fits->itemAt(0)->w);
    float a, b, c, d;
    fits->getScrollBarPos(&a, &b, &c, &d);
    EXPECT_EQ(30.0f, d);
    EXPECT_EQ(30.0f, b);
    std::unique_ptr<CMenuScrollList> scrolls(scrollListOf({ 10, 10, 10, 10 }, 30));
    EXPECT_EQ(74.0f, scrolls->itemAt(0)->w) << "less the scroll bar";
}

// The window is 30 high and shows three rows of 10. With row 4 selected it holds rows 2 to 4.
TEST_F(MenuContainers, ScrollListWindowFollowsTheSelection)
{
    std::unique_ptr<CMenuScrollList> list(scrollListOf({ 10, 10, 10, 10, 10, 10 }, 30));
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(list->selectNext());
    EXPECT_EQ(4, list->getSelectedRow());
    EXPECT_EQ(2, list->getFirstVisibleRow());
    float a, b, c, d;
    // The first two values are the top and bottom of the window within the content, here 2 * 10 =
    // 20 and 20 + 30 = 50. The last is the height of all rows, 6 * 10 = 60.
    list->getScrollBarPos(&a, &b, &c, &d);
    EXPECT_EQ(20.0f, a);
    EXPECT_EQ(50.0f, b);
    EXPECT_EQ(60.0f, d);
    list->selectNext();
    EXPECT_FALSE(list->selectNext()) << "no wrap";
    // Going back up moves the window too: the selection becomes its first row, and rows 0 to 2 are
    // visible.
    list->setSelectedRow(0);
    EXPECT_EQ(0, list->getFirstVisibleRow());
    EXPECT_TRUE(list->isVisibleOnScreen(2));
    EXPECT_FALSE(list->isVisibleOnScreen(3));
    list->render(false);
    const CProbeItem* first = static_cast<CProbeItem*>(list->itemAt(0));
    const CProbeItem* fourth = static_cast<CProbeItem*>(list->itemAt(3));
    ASSERT_EQ(1u, first->draws.size());
    EXPECT_TRUE(first->draws[0].selected);
    EXPECT_TRUE(fourth->draws.empty()) << "below the window";
}

// The window moves down until the selected row shows in full. A row of 50 in a list of 30 and a
// hidden row never do, so the move has to end at the selected row itself instead of running on
// past it.
TEST_F(MenuContainers, ScrollListWindowStopsAtRowsThatCanNeverShow)
{
    std::unique_ptr<CMenuScrollList> tall(scrollListOf({ 10, 50, 10 }, 30));
    EXPECT_TRUE(tall->selectNext());
    EXPECT_EQ(1, tall->getSelectedRow());
    EXPECT_EQ(1, tall->getFirstVisibleRow()) << "the window stops at the row taller than the list";
    EXPECT_TRUE(tall->selectNext());
    EXPECT_EQ(2, tall->getFirstVisibleRow());

    std::unique_ptr<CMenuScrollList> hidden(scrollListOf({ 10, 10, 10, 10, 10 }, 20));
    // The hidden row can still be selected, and the window then starts at that row, the last of
    // the list.
    hidden->itemAt(4)->visible = false;
    hidden->setSelectedRow(4);
    EXPECT_EQ(4, hidden->getSelectedRow());
    EXPECT_EQ(4, hidden->getFirstVisibleRow());
    hidden->setSelectedRow(0);
    EXPECT_EQ(0, hidden->getFirstVisibleRow());
}

// Text rows of the scroll list, owned by it.
CMenuScrollList* textListOf(const std::vector<const char*>& texts)
{
    CMenuScrollList* list = new CMenuScrollList;
    for (const char* t : texts) {
        CTextItem* row = new CTextItem;
        row->setText(t, eJustifyLeft);
        row->setSize(50, 10);
        list->addItem(row);
    }
    list->setBounds(0, 0, 100, 100);
    return list;
}

// Typed characters build up a prefix that is compared without regard to case. From row 0, "b"
// finds "Beta"; "br" then finds "0Bravo". "be" still fits the selected row, so the selection stays
// on row 1.
TEST_F(MenuContainers, TypingFindsRowsByTheirBeginning)
{
    const struct {
        const char* typed;   // typed in one frame each, then the expected row
        int row;
    } kCases[][2] = {
        { { "b", 1 }, { "r", 2 } },   // a leading 0 is skipped
        { { "b", 1 }, { "x", 2 } },   // a failed search walks the selection down
        { { "B", 1 }, { "e", 1 } },
    };
    for (const auto& c : kCases) {
        // Each case gets a new list, so the prefix starts empty and the selection at row 0.
        std::unique_ptr<CMenuScrollList> list(textListOf({ "Alpha", "Beta", "0Bravo" }));
        for (const auto& step : c) {
            type(step.typed);
            list->processInput();
            EXPECT_EQ(step.row, list->getSelectedRow()) << "typed " << step.typed;
        }
    }
}

TEST_F(MenuContainers, TypingStartsAfreshAfterAPause)
{
    std::unique_ptr<CMenuScrollList> list(textListOf({ "Alpha", "Beta", "Alps" }));
    // With frames of a quarter of a second, the frame that takes the letter and one idle frame add
    // up to the 0.5 s after which the prefix is dropped. If it were kept, "b" would make "ab",
    // which no row begins with.
    gGame->frameSeconds = 0.25f;
    type("a");
    list->processInput();
    EXPECT_EQ(2, list->getSelectedRow()) << "the next row that starts with a";
    list->processInput();
    EXPECT_STREQ("", list->getTypedPrefix()) << "0.5 s without typing";
    type("b");
    list->processInput();
    EXPECT_EQ(1, list->getSelectedRow()) << "a new search, wrapping round to row 0";
    // The frame time belongs to the shared game object, so it is set back for the tests that
    // follow.
    gGame->frameSeconds = 1.0f / 30.0f;
}

TEST_F(MenuContainers, TheTypedPrefixKeeps101Characters)
{
    std::unique_ptr<CMenuScrollList> list(textListOf({ "Alpha" }));
    // No time passes between the frames, so the pause that clears the prefix never comes and only
    // the length limit can stop its growth.
    gGame->frameSeconds = 0.0f;
    // More keys than fit are typed, one a frame; those past the limit are dropped and the prefix
    // stays at 101.
    for (int i = 0; i < 130; i++) {
        bufferKey('q');
        list->processInput();
    }
    EXPECT_EQ(101u, strlen(list->getTypedPrefix()));
    gGame->frameSeconds = 1.0f / 30.0f;
}

// ---- The table -------------------------------------------------------------------------

TEST_F(MenuContainers, TableSkipsTheCellsOfTheSelectedItemAndUnselectables)
{
    CProbeItem top, bottom, label, other;
    label.SetSelectable(false);
    // Column 1 holds top twice, then the label, then bottom; column 2 has a widget in row 3 only.
    // A move goes on in its direction until it finds a selectable widget other than the selected
    // one, and changes nothing if it reaches the edge first.
    CMenuTable table;
    table.setTableSize(4, 3);
    table.addItem(&top, 0, 1);
    table.addItem(&top, 1, 1);
    table.addItem(&label, 2, 1);
    table.addItem(&bottom, 3, 1);
    table.addItem(&other, 3, 2);
    table.addItem(&other, 4, 0);   // outside: ignored
    table.setSelection(0, 1);
    const struct {
        int button;
        int row, column;
    } kMoves[] = {
        { kPadButtonDown, 3, 1 },    // past the same item and the label
        { kPadButtonDown, 3, 1 },    // the last row: no wrap
        { kPadButtonRight, 3, 2 },
        { kPadButtonRight, 3, 2 },
        { kPadButtonUp, 3, 2 },      // nothing above in that column
        { kPadButtonLeft, 3, 1 },
        { kPadButtonUp, 1, 1 },      // past the label to the first cell of the other item
        { kPadButtonUp, 1, 1 },      // row 0 holds the selected item again: nothing moves
    };
    for (const auto& m : kMoves) {
        pressButton(0, m.button);
        // The result is true even for the moves that lead nowhere, as the press itself was
        // consumed.
        EXPECT_TRUE(table.processInput());
        EXPECT_EQ(m.row, table.selectedRow) << "button " << m.button;
        EXPECT_EQ(m.column, table.selectedColumn) << "button " << m.button;
    }
}

// One pass acts on one direction and leaves the rest for later passes. Up is consumed first
// although nothing lies above row 0; down is acted on in the second pass and selects (1, 0), while
// right has not moved the column yet.
TEST_F(MenuContainers, TableScansRecordsInOrderAndLeavesLaterFlags)
{
    CProbeItem a, b;
    CMenuTable table;
    table.setTableSize(2, 2);
    table.addItem(&a, 0, 0);
    table.addItem(&b, 1, 0);
    table.addItem(&b, 0, 1);
    gController[1].type = eControllerNone;
    gController[2].type = eControllerRemote;
    pressButton(1, kPadButtonDown);   // a record without a controller is not read
    pressButton(2, kPadButtonRight);
    pressButton(2, kPadButtonDown);
    pressButton(2, kPadButtonUp);
    table.processInput();
    EXPECT_EQ(0, gController[2].pressed[kPadButtonUp]) << "up is read first and consumed";
    EXPECT_EQ(1, gController[2].pressed[kPadButtonDown]) << "the flags after it stay set";
    EXPECT_EQ(1, gController[1].pressed[kPadButtonDown]);
    EXPECT_EQ(0, table.selectedRow);
    table.processInput();
    EXPECT_EQ(1, table.selectedRow);
    EXPECT_EQ(0, table.selectedColumn);
}

// On the main menu a direction selects a fixed cell of the cross, wherever the selection was:
// right is (1, 2), up (0, 1), down (2, 1) and left (1, 0).
TEST_F(MenuContainers, MainMenuDirectionsReachTheCrossDirectly)
{
    CProbeItem a;
    CMenuTable table;
    table.setTableSize(3, 3);
    // All nine cells hold the same widget. The usual search skips the cells of the selected widget
    // and would find nothing, so only a direct jump can explain the moves.
    for (int i = 0; i < 9; i++)
        table.addItem(&a, i / 3, i % 3);
    seam.activeType = eMenuMain;
    const struct {
        int button, row, column;
    } kCases[] = { { kPadButtonRight, 1, 2 }, { kPadButtonRight, 1, 2 }, { kPadButtonUp, 0, 1 },
                   { kPadButtonDown, 2, 1 },  { kPadButtonLeft, 1, 0 } };
    for (const auto& c : kCases) {
        pressButton(0, c.button);
        table.processInput();
        EXPECT_EQ(c.row, table.selectedRow) << c.button;
        EXPECT_EQ(c.column, table.selectedColumn) << c.button;
    }
    seam.activeType = -100;   // no active screen: directions move nothing
    table.setSelection(0, 0);
    pressButton(0, kPadButtonRight);
    table.processInput();
    EXPECT_EQ(0, table.selectedColumn);
}

// Plus and minus call the next or previous screen within a group of pages. At a group's end the
// same screen is called again: 17 with plus stays at 17 and 18 with minus at 18, although the
// numbers are neighbours. Screens 1, 10 and 14 belong to no group and call nothing.
TEST_F(MenuContainers, PlusAndMinusTurnPagesWithinTheirGroup)
{
    CProbeItem a;
    CMenuTable table;
    table.setTableSize(1, 1);
    table.addItem(&a, 0, 0);
    const struct {
        int screen, button, called;   // -1: nothing called
    } kCases[] = {
        { 3, kPadButtonMinus, 3 }, { 3, kPadButtonPlus, 4 }, { 5, kPadButtonPlus, 5 }, { 4, kPadButtonMinus, 3 },
        { 17, kPadButtonPlus, 17 }, { 18, kPadButtonMinus, 18 }, { 20, kPadButtonMinus, 19 },
        { 33, kPadButtonPlus, 33 }, { 26, kPadButtonPlus, 27 },
        { 58, kPadButtonPlus, 58 }, { 56, kPadButtonMinus, 56 },
        { 1, kPadButtonPlus, -1 }, { 10, kPadButtonMinus, -1 }, { 14, kPadButtonPlus, -1 },
    };
    for (const auto& c : kCases) {
        seam.activeType = c.screen;
        seam.called.clear();
        pressButton(0, c.button);
        table.processInput();
        if (c.called < 0)
            EXPECT_TRUE(seam.called.empty()) << "screen " << c.screen;
        else
            EXPECT_EQ(std::vector<int>{ c.called }, seam.called) << "screen " << c.screen;
    }
}

// A is read before plus and ends the scan, so the first pass turns no page and leaves plus set.
// The second pass finds plus alone and goes from screen 4 to 5.
TEST_F(MenuContainers, BOrAConsumeThePageScanWithoutEffect)
{
    CProbeItem a;
    CMenuTable table;
    table.setTableSize(1, 1);
    table.addItem(&a, 0, 0);
    seam.activeType = 4;
    pressButton(0, kPadButtonA);
    pressButton(0, kPadButtonPlus);
    table.processInput();
    EXPECT_TRUE(seam.called.empty());
    EXPECT_EQ(0, gController[0].pressed[kPadButtonA]);
    EXPECT_EQ(1, gController[0].pressed[kPadButtonPlus]);
    table.processInput();
    EXPECT_EQ(std::vector<int>{ 5 }, seam.called);
    ASSERT_EQ(2u, seam.selections.size());
    EXPECT_EQ(&a, seam.selections[1]) << "the selected item is reported every time";
}

// The widget fills cells 0 to 2 and the selection is on cell 1. Cell 0 is drawn plain, and the
// widget's cells from the selected one on are drawn selected, so the last draw of a shared widget
// shows the selected look.
TEST_F(MenuContainers, TableDrawsTheSelectedItemSelectedInItsLaterCells)
{
    CProbeItem a, b;
    CMenuTable table;
    table.setTableSize(1, 4);
    table.addItem(&a, 0, 0);
    table.addItem(&a, 0, 1);
    table.addItem(&a, 0, 2);
    table.addItem(&b, 0, 3);
    table.setSelection(0, 1);
    table.visible = false;   // a table draws its cells whatever its own flag
    table.render(false);
    ASSERT_EQ(3u, a.draws.size());
    EXPECT_FALSE(a.draws[0].selected);
    EXPECT_TRUE(a.draws[1].selected);
    EXPECT_TRUE(a.draws[2].selected);
    ASSERT_EQ(1u, b.draws.size());
    EXPECT_FALSE(b.draws[0].selected);
    // The grid has four cells, so index 11 gives -1, while index 3 is row 0, column 3.
    EXPECT_EQ(-1, table.getRow(11)) << "outside the grid";
    EXPECT_EQ(0, table.getRow(3));
    EXPECT_EQ(3, table.getColumn(3));
    // Emptying removes the cells but not the selection, so code that uses selectedColumn
    // afterwards must allow for a cell that is gone.
    table.empty();
    EXPECT_EQ(0, table.getCellCount());
    EXPECT_EQ(1, table.selectedColumn) << "the selection survives";
}

// ---- The component ---------------------------------------------------------------------

TEST_F(MenuContainers, ComponentDrawsItsChildrenRelativeToItself)
{
    CProbeItem child, second;
    child.setPos(10, 5);
    second.setPos(0, 20);
    second.active = true;
    CMenuComponent component;
    // The user data is set before the children are added, and add hands it on to them.
    component.setUserData(42);
    component.add(&child);
    component.add(&second);
    EXPECT_EQ(42u, child.getUserData());
    component.setPos(100, 50);
    component.render(false);
    ASSERT_EQ(1u, child.draws.size());
    EXPECT_EQ(110.0f, child.draws[0].x);
    EXPECT_EQ(55.0f, child.draws[0].y);
    EXPECT_FALSE(child.draws[0].selected);
    EXPECT_EQ(10.0f, child.x);
    EXPECT_EQ(5.0f, child.y);
    // renderSelected reaches both children, so the component is highlighted as a whole and not by
    // a single child.
    component.renderSelected();
    EXPECT_TRUE(child.draws[1].selected);
    EXPECT_TRUE(second.draws[1].selected);
    component.setForegroundColor(0xFF123456u);
    EXPECT_EQ(0xFF123456u, second.foregroundColour);
    component.processInput();
    EXPECT_EQ(0, child.inputs) << "an inactive child hears nothing";
    EXPECT_EQ(1, second.inputs);
}

} // namespace
